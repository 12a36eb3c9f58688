#!/usr/bin/env bash
# Times quillmere-extract against ripgrep (read mode and mmap mode) and GNU
# grep, side by side in one run, on the real result pages concatenated:
#   1. one file of 395 MB;
#   2. eight files of 50 MB each, given together.
# Prefix "http://", marker "baidu.com", window 50. Builds nothing: pass the
# build directory (default "build", relative to the repository). The inputs
# are made once in bench/out/ (git-ignored; QUILLMERE_BENCH_OUT overrides).
#
# The patterns for rg and grep are approximations, not equivalents. The scan
# examines a window at every byte position, so overlapping records are all
# found (the prefix twice before one marker gives two records), the marker is
# found in any letter case and <em> tags around it are removed. A regular
# expression with -o reports non-overlapping matches only, and rg and grep
# work line by line (a match never spans a line break). With W = 50, a record
# is the prefix (7 bytes), at most 34 more bytes and the marker (9 bytes),
# hence 'http://(?s:.){0,34}?(?i:baidu\.com)'. The line counts printed next
# to the times show how close the results are.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$repo/$build"
serp="${QUILLMERE_SERP_DIR:-$repo/../shared/fixtures/serp}"
out_dir="${QUILLMERE_BENCH_OUT:-$repo/bench/out}"
# The build names its programs in programs.sh.
if [[ ! -f "$build/programs.sh" ]]; then
    echo "compare.sh: $build/programs.sh not found; configure and build first (scripts/build)" >&2
    exit 1
fi
# shellcheck source=/dev/null
source "$build/programs.sh"
extract="$QUILLMERE_EXTRACT"
runs="${QUILLMERE_BENCH_RUNS:-3}"
pattern='http://(?s:.){0,34}?(?i:baidu\.com)'

if [[ ! -x "$extract" ]]; then
    echo "compare.sh: $extract not found; build the quillmere-extract target first" >&2
    exit 1
fi
shopt -s nullglob
pages=("$serp"/*.html)
if (( ${#pages[@]} == 0 )); then
    echo "compare.sh: no result pages (*.html) in $serp (set QUILLMERE_SERP_DIR)" >&2
    exit 1
fi
mkdir -p "$out_dir"

# Writes `size` bytes of the pages (names sorted bytewise, repeated) to `file`,
# unless it is already there with that size.
make_input() {
    local file="$1" size="$2"
    [[ -f "$file" && $(stat -c %s "$file") -eq $size ]] && return 0
    local unit="$out_dir/unit.html"
    mapfile -t sorted < <(printf '%s\n' "${pages[@]}" | LC_ALL=C sort)
    cat "${sorted[@]}" > "$unit"
    : > "$file"
    while (( $(stat -c %s "$file") < size )); do cat "$unit" >> "$file"; done
    truncate -s "$size" "$file"
}

big="$out_dir/pages_395mb.html"
make_input "$big" $((395 * 1024 * 1024))
small=()
for i in 1 2 3 4 5 6 7 8; do
    small+=("$out_dir/pages_50mb_$i.html")
    make_input "${small[-1]}" $((50 * 1024 * 1024))
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Best wall-clock time of `runs` runs after a warm-up that also fills the file
# cache, with that run's user and system time. Output goes to a file for
# every tool: GNU grep stops at the first match when its output is /dev/null.
best_of() {
    local cmd="$1" out="$2" best="" line t
    eval "$cmd" > "$out" 2> /dev/null || true
    for ((r = 0; r < runs; r++)); do
        line=$( { TIMEFORMAT='%R %U %S'; time eval "$cmd" > "$out" 2> /dev/null || true; } 2>&1 )
        t="${line%% *}"
        if [[ -z "$best" ]] || awk -v a="$t" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best="$line"
        fi
    done
    echo "$best"
}

# One table: the tools on the same input.
race() {
    local title="$1" mb="$2"
    shift 2
    local files=""
    for f in "$@"; do files+=" '$f'"; done
    local names=() commands=()
    names+=("quillmere-extract")
    commands+=("'$extract' -m baidu.com -w 50 --no-filename$files")
    names+=("quillmere-extract -j 1")
    commands+=("'$extract' -j 1 -m baidu.com -w 50 --no-filename$files")
    if command -v rg > /dev/null; then
        names+=("rg --no-mmap")
        commands+=("rg --no-config --no-mmap -a -o --no-filename '$pattern'$files")
        names+=("rg (mmap)")
        commands+=("rg --no-config --mmap -a -o --no-filename '$pattern'$files")
    fi
    names+=("grep -P (C locale)")
    commands+=("LC_ALL=C grep -a -o -h -P '$pattern'$files")

    echo
    echo "$title: $mb MB, best of $runs runs"
    printf '%-24s %8s %8s %8s %9s %12s %12s %9s\n' "tool" "seconds" "user" "system" "MB/s" \
        "vs rg-nommap" "cpu vs rg" "lines"
    local i rg_time="" rg_cpu=""
    local -a results=()
    for i in "${!names[@]}"; do
        results[$i]="$(best_of "${commands[$i]}" "$tmp/out.$i") $(wc -l < "$tmp/out.$i")"
        if [[ "${names[$i]}" == "rg --no-mmap" ]]; then
            rg_time="${results[$i]%% *}"
            rg_cpu=$(awk -v r="${results[$i]}" 'BEGIN { split(r, f, " "); print f[2] + f[3] }')
        fi
    done
    for i in "${!names[@]}"; do
        awk -v n="${names[$i]}" -v mb="$mb" -v rg="$rg_time" -v rgc="$rg_cpu" \
            -v r="${results[$i]}" 'BEGIN {
            split(r, f, " ")
            rate = (f[1] > 0) ? mb / f[1] : 0
            ratio = (rg > 0 && f[1] > 0) ? sprintf("%.2fx", rg / f[1]) : "-"
            cpu = f[2] + f[3]
            cpu_ratio = (rgc > 0 && cpu > 0) ? sprintf("%.2fx", rgc / cpu) : "-"
            printf "%-24s %8.3f %8.3f %8.3f %9.0f %12s %12s %9d\n", n, f[1], f[2], f[3], rate,
                ratio, cpu_ratio, f[4]
        }'
    done
}

echo "$(nproc) processors; $(ls "${pages[@]}" | wc -l) result pages repeated"
race "One file" 395 "$big"
race "Eight files" 400 "${small[@]}"
echo
echo "(vs rg-nommap: rg --no-mmap's wall-clock time divided by the tool's; cpu vs rg: the same"
echo " for user + system time, which other load on the machine disturbs less; above 1 means"
echo " faster / cheaper than rg --no-mmap)"
