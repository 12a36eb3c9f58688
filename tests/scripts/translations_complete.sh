#!/usr/bin/env bash
# The window's English catalogue is complete and current: lupdate, run over the
# window's sources with the build's own project and options into a copy of
# translations/quillmere_en.ts, changes nothing (every text the window shows is
# there, no text is there that it no longer shows), and no entry still waits
# for its English. On a failure it names the texts concerned.
#
# Usage: translations_complete.sh LUPDATE PROJECT.cmake GENERATOR.cmake CATALOGUE.ts [OPTION...]
#   PROJECT.cmake    the lupdate project qt_add_translations wrote at configure time
#   GENERATOR.cmake  Qt's GenerateLUpdateProject.cmake, which turns it into lupdate's JSON
#   OPTION...        lupdate's options, as the build passes them
set -euo pipefail
lupdate=$1 project=$2 generator=$3 catalogue=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/quillmere_en.ts
cp "$catalogue" "$copy"

cmake -DIN_FILE="$project" -DOUT_FILE="$work/project.json" -P "$generator"
json=$(<"$work/project.json")
if [[ "$json" != *"\"$catalogue\""* ]]; then
    echo "translations: the lupdate project does not name $catalogue" >&2
    exit 1
fi
printf '%s\n' "${json//"\"$catalogue\""/"\"$copy\""}" >"$work/project.json"
"$lupdate" -project "$work/project.json" "$@" >"$work/lupdate.log" 2>&1 || {
    cat "$work/lupdate.log" >&2
    exit 1
}

status=0
if ! diff -u "$catalogue" "$copy" >"$work/changes.diff"; then
    echo "translations: $catalogue is not current with the sources:" >&2
    grep -E '^[-+] *<source>' "$work/changes.diff" | sed -e 's/^+ */  shown but missing: /' \
        -e 's/^- */  no longer shown: /' >&2 || true
    echo "  (run: cmake --build build --target update_translations, then give the new texts" \
        "their English)" >&2
    status=1
fi

# Each entry's source and translation on one line, to name the unfinished ones.
unfinished=$(awk '
    /<source>/ { source = $0; sub(/^ *<source>/, "", source); sub(/<\/source>.*/, "", source) }
    /<translation[^>]*type="(unfinished|vanished|obsolete)"/ { print "  " source }
' "$catalogue")
if [[ -n "$unfinished" ]]; then
    echo "translations: entries of $catalogue without a finished English text:" >&2
    printf '%s\n' "$unfinished" >&2
    status=1
fi
# An entry marked finished but left empty shows nothing in English.
empty=$(awk '
    /<source>/ { source = $0; sub(/^ *<source>/, "", source); sub(/<\/source>.*/, "", source) }
    /<translation><\/translation>|<translation\/>/ { print "  " source }
' "$catalogue")
if [[ -n "$empty" ]]; then
    echo "translations: entries of $catalogue with an empty English text:" >&2
    printf '%s\n' "$empty" >&2
    status=1
fi
[[ $status -eq 0 ]] && echo "translations: $catalogue is complete and current"
exit $status
