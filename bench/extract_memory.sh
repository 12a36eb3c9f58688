#!/usr/bin/env bash
# Peak memory of quillmere-extract on one long line whose marker is at its
# end, with -w 2000000000: the whole line is one window that waits for its
# marker, and one record. Prints the peak resident size (GNU time's figure)
# against the text's size, and the time, for one thread and for one per
# processor. The text is made in a temporary folder and removed afterwards.
#   bench/extract_memory.sh [BUILD_DIR] [MEGABYTES]     (defaults: build, 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
megabytes=${2:-300}
# shellcheck source=/dev/null
source "$build/programs.sh"
if [[ ! -x /usr/bin/time ]]; then
    echo "extract_memory: needs GNU time (/usr/bin/time, Debian package 'time')" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
text=$work/one_line.txt
{
    printf 'http://'
    head -c "$((megabytes * 1000 * 1000))" /dev/zero | tr '\0' 'a'
    printf 'taobao.com\n'
} >"$text"
size=$(stat -c %s "$text")
echo "one line of $size bytes, the marker at its end, -w 2000000000"
for threads in 1 0; do
    /usr/bin/time -f '%M %e' -o "$work/time" \
        "$QUILLMERE_EXTRACT" -j "$threads" -w 2000000000 "$text" >"$work/out"
    read -r peak_kb seconds <"$work/time"
    out_size=$(stat -c %s "$work/out")
    awk -v j="$threads" -v kb="$peak_kb" -v s="$seconds" -v size="$size" -v out="$out_size" 'BEGIN {
        printf "-j %s: peak %.0f MB = %.2f x the text, %s s, %d bytes out\n",
               j, kb * 1024 / 1e6, kb * 1024 / size, s, out }'
done
