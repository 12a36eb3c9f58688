#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs
# each for a bounded time, starting from the committed seeds in fuzz/corpus/.
# The corpus a run grows stays in build-fuzz/fuzz-corpus/, crash inputs go to
# build-fuzz/fuzz-artifacts/. Prints one summary line per target; exits non-zero
# when any target found a crash, a failed check, a leak or a timeout.
#
#   bench/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default: $FUZZ_SECONDS or 60). TARGET: any of scan_fuzz,
# whole_number_fuzz, line_list_fuzz, record_list_fuzz, extract_options_fuzz, session_store_fuzz,
# batch_place_fuzz, library_store_fuzz (default: all).
# FUZZ_JOBS=2 runs two targets at a time (default 1).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
    seconds="$1"
    shift
fi
jobs="${FUZZ_JOBS:-1}"
all_targets=(scan_fuzz whole_number_fuzz line_list_fuzz record_list_fuzz extract_options_fuzz session_store_fuzz batch_place_fuzz
    library_store_fuzz)
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=("${all_targets[@]}")

for t in "${targets[@]}"; do
    if [[ ! " ${all_targets[*]} " == *" $t "* ]]; then
        echo "fuzz.sh: unknown target '$t' (known: ${all_targets[*]})" >&2
        exit 2
    fi
done
if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ not found (apt-get install clang libclang-rt-14-dev)" >&2
    exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQUILLMERE_FUZZ=ON \
    -DQUILLMERE_GUI=OFF -DQUILLMERE_BENCH=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 2; }
rm -f "$build.configure.log"
ninja -C "$build" -j2 "${targets[@]}" >/dev/null || { echo "fuzz.sh: build failed" >&2; exit 2; }

run_target() {
    local t="$1"
    local corpus="$build/fuzz-corpus/$t"
    local artifacts="$build/fuzz-artifacts"
    mkdir -p "$corpus" "$artifacts"
    local rc=0
    # New inputs go to the first folder (the grown corpus); the seeds are only read.
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "$corpus" "$root/fuzz/corpus/$t" \
        >"$build/fuzz-$t.log" 2>&1 || rc=$?
    echo "$rc" >"$build/fuzz-$t.rc"
}

summary() {
    local t="$1" log="$build/fuzz-$t.log"
    local rc runs speed cov ft corp findings
    rc="$(cat "$build/fuzz-$t.rc")"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
    # The last status line holds the coverage and corpus figures.
    local status
    status="$(grep -E '^#[0-9]+' "$log" | tail -1 || true)"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")"
    corp="$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$status")"
    findings="$(grep -c -E 'Test unit written to|ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error' \
        "$log" || true)"
    local verdict="ok"
    if [[ "$rc" != 0 || "$findings" != 0 ]]; then
        verdict="CRASH (exit $rc; see $log)"
        local unit
        unit="$(sed -n 's/.*Test unit written to \(.*\)/\1/p' "$log" | tail -1)"
        [[ -n "$unit" ]] && verdict+=" input: $unit"
    fi
    printf '%-22s runs: %-10s exec/s: %-7s cov: %-5s ft: %-6s corpus: %-12s %s\n' \
        "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$verdict"
    [[ "$verdict" == ok ]]
}

echo "Fuzzing ${#targets[@]} target(s) for ${seconds}s each, $jobs at a time (build: $build)"
pending=("${targets[@]}")
while [[ ${#pending[@]} -gt 0 ]]; do
    batch=("${pending[@]:0:$jobs}")
    pending=("${pending[@]:$jobs}")
    pids=()
    for t in "${batch[@]}"; do
        run_target "$t" &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
done

failed=0
for t in "${targets[@]}"; do
    summary "$t" || failed=1
done
if [[ $failed != 0 ]]; then
    echo "fuzz.sh: a target found a fault; minimise its input with" \
        "$build/fuzz/TARGET -minimize_crash=1 -max_total_time=60 INPUT" >&2
fi
exit "$failed"
