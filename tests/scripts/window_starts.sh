#!/usr/bin/env bash
# Starts the program the way a user does, through scripts/run, on the display
# in $DISPLAY (scripts/test gives it one with xvfb-run); waits for the main
# window "Quillmere  Ver1.0", closes it through 文件(File) → 退出 with the
# keyboard, and checks that the program ends by itself with status 0.
# Settings and the session journal go to a folder of their own, so nothing
# of the user's is read or changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
title='Quillmere  Ver1.0'
wait_seconds=${QUILLMERE_WINDOW_WAIT:-120}

if [[ -z "${DISPLAY:-}" ]]; then
    echo "window_starts: needs a display (run it under xvfb-run)" >&2
    exit 1
fi
home=$(mktemp -d)
log="$home/run.log"
cleanup() {
    if [[ -n "${pid:-}" ]] && kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" \
    XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    "$root/scripts/run" >"$log" 2>&1 &
pid=$!

# Wait for the main window by its exact title (the window appears once the
# build, which scripts/run repeats, has nothing left to do).
window=""
deadline=$((SECONDS + wait_seconds))
while [[ -z "$window" ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "window_starts: scripts/run ended before a window titled '$title' showed" >&2
        cat "$log" >&2
        exit 1
    fi
    if ((SECONDS > deadline)); then
        echo "window_starts: no window titled '$title' within ${wait_seconds} s" >&2
        cat "$log" >&2
        exit 1
    fi
    window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] || sleep 0.5
done
echo "window_starts: window '$title' is shown (X window $window)"

# 文件(File) → 退出: Alt+F opens the menu, Up wraps to its last item, Enter.
# The open menu is a second visible window of the program; wait for it.
visible_windows() { xdotool search --onlyvisible --classname quillmere 2>/dev/null | wc -l; }
before=$(visible_windows)
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+f
deadline=$((SECONDS + 10))
until (($(visible_windows) > before)); do
    if ((SECONDS > deadline)); then
        echo "window_starts: Alt+F opened no menu within 10 s" >&2
        exit 1
    fi
    sleep 0.1
done
xdotool key Up Return

deadline=$((SECONDS + 30))
while kill -0 "$pid" 2>/dev/null; do
    if ((SECONDS > deadline)); then
        echo "window_starts: the program did not end within 30 s of 退出" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.2
done
status=0
wait "$pid" || status=$?
pid=""
if ((status != 0)); then
    echo "window_starts: the program ended with status $status" >&2
    cat "$log" >&2
    exit 1
fi
echo "window_starts: closed through 文件(File) → 退出, status 0"
