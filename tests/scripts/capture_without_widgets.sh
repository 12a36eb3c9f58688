#!/usr/bin/env bash
# The capture runs without a window: no file of SOURCE_FOLDER (src/capture/)
# includes anything of src/gui/ or a header of Qt's widget modules (QtWidgets,
# QtWebEngineWidgets), and PROGRAM (the capture's test program) needs neither
# widget library.
#   capture_without_widgets.sh SOURCE_FOLDER PROGRAM 'INCLUDE_DIR;INCLUDE_DIR...'
# The include folders are those of Qt6::Widgets and Qt6::WebEngineWidgets; a
# header found in their QtWidgets/ or QtWebEngineWidgets/ folder is a widget
# header.
set -euo pipefail
source_folder=$1
program=$2
IFS=';' read -ra include_dirs <<< "$3"

widget_dirs=()
for dir in "${include_dirs[@]}"; do
    case "$(basename "$dir")" in
        QtWidgets | QtWebEngineWidgets) widget_dirs+=("$dir") ;;
    esac
done
if [[ ${#widget_dirs[@]} -ne 2 ]]; then
    echo "capture_without_widgets: the widget modules' header folders are not among: $3" >&2
    exit 1
fi
# The check itself would catch a widget header.
for header in QWidget QWebEngineView; do
    found=no
    for dir in "${widget_dirs[@]}"; do [[ -e "$dir/$header" ]] && found=yes; done
    if [[ $found == no ]]; then
        echo "capture_without_widgets: <$header> is not in ${widget_dirs[*]}" >&2
        exit 1
    fi
done

failures=0
while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -E 's/^[^#]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<< "${line#*:*:}")
    why=
    case "$header" in
        gui/*) why="a header of src/gui/" ;;
        QtWidgets/* | QtWebEngineWidgets/*) why="a widget header" ;;
        *)
            for dir in "${widget_dirs[@]}"; do
                if [[ -e "$dir/$header" ]]; then why="a widget header ($dir)"; fi
            done
            ;;
    esac
    if [[ -n $why ]]; then
        echo "capture_without_widgets: ${file#"$source_folder"/} includes <$header>, $why" >&2
        failures=$((failures + 1))
    fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$source_folder" \
             --include='*.h' --include='*.cc')

needed=$(readelf -d "$program" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
if ! grep -q '^libQt6WebEngineCore' <<< "$needed"; then
    echo "capture_without_widgets: $program does not need the web engine: readelf found: $needed" >&2
    failures=$((failures + 1))
fi
if grep -E '^libQt6(Widgets|WebEngineWidgets)\.' <<< "$needed" >&2; then
    echo "capture_without_widgets: $program needs the widget libraries above" >&2
    failures=$((failures + 1))
fi

if [[ $failures -ne 0 ]]; then exit 1; fi
echo "capture_without_widgets: $(find "$source_folder" -name '*.h' -o -name '*.cc' | wc -l) files, no widget header; $(basename "$program") needs no widget library"
