#!/usr/bin/env bash
# The built program on an X server of its own (1920x1080x24, xcb), driven as
# a person would: View > B/W Window (Alt+V B), Acquisition > Live Preview
# (Alt+A L); after 3 s of preview the screen is saved as
# <artifacts>/velmora-live.png and the image window's region must show a
# picture (ImageMagick: more than one grey value). SIGTERM then closes it.
# Usage: velmora_live_xvfb.sh <bin dir> <artifacts dir>   (under run-on-xvfb)
set -uo pipefail
bin=$1
artifacts=$2
mkdir -p "$artifacts"
out="$artifacts/velmora-live.png"
rm -f "$out"

# every folder the program writes to lives in a sandbox of this run
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/nyx-xvfb-live.XXXXXX")
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$sandbox"' EXIT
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
"$bin/nyxreg" set HKCU 'Software\NYX\Velmora' Info dword 0 >/dev/null  # no information dialog at the first start

fail() { echo "velmora_live_xvfb: $*" >&2; exit 1; }

"$bin/velmora" /nosplash >"$sandbox/velmora.out" 2>&1 &
pid=$!

# the frame, then the camera's memory question of a first start (its default answer, Yes)
frame=$(xdotool search --sync --limit 1 --name "Velmora V3.17" 2>/dev/null) || fail "no frame window"
answered=0
for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(tail -5 "$sandbox/velmora.out")"
    box=
    for w in $(xdotool search --onlyvisible --class '' 2>/dev/null); do
        [[ $(xdotool getwindowname "$w" 2>/dev/null) == velmora ]] && box=$w
    done
    if [[ -n $box ]]; then
        # no window manager here: the box gets the keyboard focus directly
        xdotool windowfocus --sync "$box" key Return 2>/dev/null
        answered=1
    elif [[ $answered -eq 1 ]]; then
        break
    fi
    sleep 0.2
done
[[ $answered -eq 1 ]] || fail "the first start's memory question did not come"
# the scan's first images and the recorder's allocation
sleep 4
sleep 1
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

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=
[[ $rc -eq 0 ]] || fail "exit code $rc after SIGTERM: $(tail -30 "$sandbox/velmora.out")"
echo "velmora_live_xvfb: saved $out"
