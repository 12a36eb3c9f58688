#!/usr/bin/env bash
# Times quillmere-extract against ripgrep and GNU grep on the same 64 MB file:
# the real result pages concatenated and repeated, prefix "http://", marker
# "baidu.com", window 50. Builds nothing: pass the build directory (default
# "build", relative to the repository).
#
# The patterns for rg and grep are approximations, not equivalents. The scan
# examines a window at every byte position, so overlapping records are all
# found (the prefix twice before one marker gives two records), the marker is
# found in any letter case and <em> tags around it are removed. A regular
# expression with -o reports non-overlapping matches only. With W = 50, a
# record is the prefix (7 bytes), at most 34 more bytes and the marker
# (9 bytes), hence "http://[^\x00]{0,34}?baidu\.com" with a case-insensitive
# marker (a window ends at a NUL byte). rg and grep also work line by line (a
# match never spans a line break), and grep's extended expressions have
# neither lazy repetition nor "\x00", so grep gets ".{0,34}". The line counts
# printed next to the times show how close the results are.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$repo/$build"
serp="${QUILLMERE_SERP_DIR:-$repo/../shared/fixtures/serp}"
extract="$build/src/cli/quillmere-extract"
runs=3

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

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
data="$tmp/pages.html"
size=$((64 * 1024 * 1024))
# Same order as the benchmark: names sorted bytewise.
mapfile -t sorted < <(printf '%s\n' "${pages[@]}" | LC_ALL=C sort)
cat "${sorted[@]}" > "$tmp/unit"
: > "$data"
while (( $(stat -c %s "$data") < size )); do cat "$tmp/unit" >> "$data"; done
truncate -s "$size" "$data"
mb=$(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1048576 }')

names=()
commands=()
add() { names+=("$1"); commands+=("$2"); }
add "quillmere-extract" "'$extract' -p http:// -m baidu.com -w 50 '$data'"
if command -v rg > /dev/null; then
    add "rg -o" "rg --no-config -a -o '(?-u)http://[^\\x00]{0,34}?(?i:baidu\\.com)' '$data'"
fi
add "grep -oE (C locale)" \
    "LC_ALL=C grep -a -oE 'http://.{0,34}[bB][aA][iI][dD][uU]\\.[cC][oO][mM]' '$data'"

# Output goes to a file for every tool: GNU grep stops at the first match
# when its output is /dev/null, which would not be a fair race.
best_of() {
    local cmd="$1" out="$2" best="" t
    eval "$cmd" > "$out"  # warm-up (and the file cache)
    for ((r = 0; r < runs; r++)); do
        t=$( { TIMEFORMAT=%R; time eval "$cmd" > "$out"; } 2>&1 )
        if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best="$t"
        fi
    done
    echo "$best"
}

if command -v hyperfine > /dev/null; then
    echo "(hyperfine is installed; this script uses its own best-of-$runs timing for one table)"
fi
echo "Input: $mb MB ($(ls "${sorted[@]}" | wc -l) pages repeated), best of $runs runs"
printf '%-22s %10s %10s %12s %10s\n' "tool" "seconds" "MB/s" "vs extract" "lines"
base=""
for i in "${!names[@]}"; do
    out="$tmp/out.$i"
    t=$(best_of "${commands[$i]}" "$out")
    lines=$(wc -l < "$out")
    [[ -n "$base" ]] || base="$t"
    awk -v n="${names[$i]}" -v t="$t" -v mb="$mb" -v base="$base" -v l="$lines" 'BEGIN {
        rate = (t > 0) ? mb / t : 0
        ratio = (base > 0) ? t / base : 0
        printf "%-22s %10.3f %10.0f %11.2fx %10d\n", n, t, rate, ratio, l
    }'
done
echo "(vs extract: the tool's time divided by quillmere-extract's; above 1 means slower)"
