#!/usr/bin/env bash
# The built program on an X server of its own (1920x1080x24, xcb), driven as
# a person would. A first start in a fresh sandbox (only the information text
# of the first start turned off, a test of its own shows it): the frame comes
# up, and 25 s later no message box or question is open (the camera found
# shows in the live picture below).
# Then View >
# B/W Window (Alt+V B), Acquisition > Live Preview (Alt+A L); after 3 s of
# preview the screen is saved as <artifacts>/velmora-live.png and the image
# window's region must show a picture (ImageMagick: more than one grey
# value); the preview stopped (Alt+A L), the picture stays. The typed word
# MEAS opens the live measurement window, File > Exit (Alt+F E) must end the
# program with exit code 0 within 5 s, and a second start comes up without
# asking about a running instance; SIGTERM closes it with exit code 0.
# Usage: velmora_live_xvfb.sh <bin dir> <artifacts dir>   (under run-on-xvfb)
set -uo pipefail
bin=$1
artifacts=$2
mkdir -p "$artifacts"
out="$artifacts/velmora-live.png"
stopped="$artifacts/velmora-stopped.png"
rm -f "$out" "$stopped"

# every folder the program writes to lives in a sandbox of this run
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/nyx-xvfb-live.XXXXXX")
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; [[ -n $pid ]] && wait "$pid" 2>/dev/null; rm -rf "$sandbox"' EXIT
for v in HOME:home XDG_CONFIG_HOME:home/.config XDG_DATA_HOME:home/.local/share XDG_CACHE_HOME:home/.cache \
         NYX_COMMON_APPDATA:common NYX_WINDOWS_DIR:windows NYX_SYSTEM_DIR:windows/system32 NYX_TEMP_DIR:temp \
         NYX_DOCUMENTS_DIR:home/Documents; do
    mkdir -p "$sandbox/${v#*:}"
    export "${v%%:*}=$sandbox/${v#*:}"
done
unset NYX_SIMULATION NYX_PLUGIN_DIR
export QT_QPA_PLATFORM=xcb
# the smallest recorder share: the run is about the display
"$bin/nyxreg" set HKCU 'Software\NYX\Velmora' MemGetProz dword 10 >/dev/null
"$bin/nyxreg" set HKCU 'Software\NYX\Velmora' Info dword 0 >/dev/null

fail() { echo "velmora_live_xvfb: $*" >&2; exit 1; }

# The names of the program's visible top-level windows other than the frame, one a line.
others() {
    for w in $(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null); do
        [[ $w == "$frame" ]] && continue
        xdotool getwindowname "$w" 2>/dev/null
    done
}

"$bin/velmora" /nosplash >"$sandbox/velmora.out" 2>&1 &
pid=$!
frame=$(xdotool search --sync --limit 1 --name "Velmora V3.17" 2>/dev/null) || fail "no frame window"
# 25 s of a first start: the scan, its first images and the recorder's allocation, and nothing to answer
sleep 25
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(tail -5 "$sandbox/velmora.out")"
open=$(others | sort -u)
[[ -z $open ]] || fail "25 s after the first start these windows are open besides the frame: '${open}'"
xdotool windowfocus --sync "$frame" 2>/dev/null
xdotool key --clearmodifiers alt+v b
sleep 1
xdotool key --clearmodifiers alt+w t   # Window > Tile: the image window fills the frame's client area
sleep 0.5
xdotool key --clearmodifiers alt+a l
sleep 3
import -window root "$out" || fail "import failed"

# the frame's geometry; the image window fills the middle of its client area
eval "$(xdotool getwindowgeometry --shell "$frame")"
cx=$((X + WIDTH / 2 - 100))
cy=$((Y + HEIGHT / 2 - 75))
spread=$(convert "$out" -crop "200x150+$cx+$cy" -colorspace Gray -format "%[fx:standard_deviation]" info:)
echo "velmora_live_xvfb: frame ${WIDTH}x${HEIGHT}+$X+$Y, spread of the picture area $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the image window's area is uniform"

xdotool key --clearmodifiers alt+a l   # Live Preview off: the last live image stays
sleep 2
import -window root "$stopped" || fail "import failed"
spread=$(convert "$stopped" -crop "200x150+$cx+$cy" -colorspace Gray -format "%[fx:standard_deviation]" info:)
echo "velmora_live_xvfb: spread of the picture area after the stop $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || fail "the image window's area is uniform after the stop"

# the live measurement window of the typed word, then File > Exit
xdotool windowfocus --sync "$frame" 2>/dev/null
xdotool key --clearmodifiers --delay 150 m e a s
sleep 1
[[ -n $(others) ]] || fail "the typed word opened no measurement window"
xdotool windowfocus --sync "$frame" 2>/dev/null
xdotool key --clearmodifiers alt+f e
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program still runs 5 s after File > Exit"
wait "$pid"
rc=$?
pid=
[[ $rc -eq 0 ]] || fail "exit code $rc after File > Exit: $(tail -30 "$sandbox/velmora.out")"

# the next start: the frame, and no question about a running instance
"$bin/velmora" /nosplash >"$sandbox/velmora2.out" 2>&1 &
pid=$!
frame=$(xdotool search --sync --limit 1 --name "Velmora V3.17" 2>/dev/null) || fail "the second start shows no frame"
sleep 8
open=$(others | sort -u)
[[ -z $open ]] || fail "the second start shows these windows besides the frame: '${open}'"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[[ $rc -eq 0 ]] || fail "exit code $rc after SIGTERM: $(tail -30 "$sandbox/velmora2.out")"
echo "velmora_live_xvfb: saved $out and $stopped"
