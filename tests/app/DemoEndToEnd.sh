#!/usr/bin/env bash
# End-to-end run of the real demo under a virtual X server, on a copy of the bundled samples:
# waits for the window, takes screenshots until the first frames show (red crosses in both
# panes, green match lines in the left one, checked by the screenshot checker, which also
# checks the window size), then closes the window as a user does (the delete request through
# the X server) and expects exit code 0 with nothing on standard output.
#
#   DemoEndToEnd.sh DEMO WMCLOSE CHECKER DATA_DIR [TITLE ARGUMENT...]
#
# With a TITLE, the program is run with the ARGUMENTs and its window is found by that title
# (harrissift-live on a clip of 640 x 480 frames and the 640 x 480 training picture).
#
# With HARRISSIFT_E2E_RUNNER set (wine), DEMO and CHECKER are Windows programs run through it,
# on the X server of DISPLAY (a Wine prefix belongs to the X server it was set up on; skipped
# with 77 when DISPLAY is empty). Wine draws the frame of a window itself when no window
# manager runs, so the window is its client area plus a frame of a few pixels.
#
# With HARRISSIFT_E2E_EMULATOR set (qemu-user), DEMO, WMCLOSE and CHECKER are programs for
# another processor, run through it on a virtual X server of their own as natively built ones.
#
# Every step runs under timeout; everything started here is ended by its process id.
set -euo pipefail
read -r -a runner <<<"${HARRISSIFT_E2E_RUNNER:-}"
read -r -a emulator <<<"${HARRISSIFT_E2E_EMULATOR:-}"

demo=$1
wmclose=$2
checker=$3
data=$4
title=${5:-"HarrisSIFT Demo"}
shift $(( $# < 5 ? $# : 5 ))
arguments=("$@")
frame_width=640
frame_height=480

work=$(mktemp -d)
xvfb_pid=
demo_pid=
cleanup() {
  if [ -n "$demo_pid" ] && kill -0 "$demo_pid" 2>/dev/null; then kill "$demo_pid" || true; fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill "$xvfb_pid" || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- demo stdout"; cat "$work/demo.out" 2>/dev/null || true
  echo "--- demo stderr"; cat "$work/demo.err" 2>/dev/null || true
  exit 1
}

cp "$data/scene_left.bmp" "$data/training_image.bmp" "$work/"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

if [ ${#runner[@]} -gt 0 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "skipped: no X server (DISPLAY is empty)"
    exit 77
  fi
else
  # A free display number, reported by the server itself. -noreset: without it the server
  # resets when its last client leaves, and a client that connects at that moment is refused.
  timeout 300 Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  timeout 20 bash -c "until [ -s '$work/display' ]; do sleep 0.1; done" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
fi

(cd "$work" && exec timeout 240 "${emulator[@]}" "${runner[@]}" "$demo" "${arguments[@]}") >"$work/demo.out" \
  2>"$work/demo.err" &
demo_pid=$!

timeout 60 bash -c "until xwininfo -name '$title' >/dev/null 2>&1; do sleep 0.2; done" ||
  fail "no window titled '$title'"

geometry() { timeout 10 xwininfo -name "$title" | awk -v key="$1" -F: '$1 ~ key {gsub(/ /, "", $2); print $2}'; }
left=$(geometry "Absolute upper-left X")
top=$(geometry "Absolute upper-left Y")
width=$(geometry "^ *Width")
height=$(geometry "^ *Height")
echo "window ${width}x${height} at ($left, $top)"
if [ ${#runner[@]} -gt 0 ]; then
  # Borders of equal width left, right and below, the caption above.
  border=$(( (width - 2 * frame_width) / 2 ))
  caption=$(( height - frame_height - 100 - border ))
  [ "$border" -ge 0 ] && [ "$border" -le 8 ] || fail "window width $width"
  [ "$caption" -ge 0 ] && [ "$caption" -le 40 ] || fail "window height $height"
  left=$((left + border))
  top=$((top + caption))
  width=$((width - 2 * border))
  height=$((height - caption - border))
  echo "client area ${width}x${height} at ($left, $top)"
fi
[ "$width" -eq $((2 * frame_width)) ] || fail "window width $width"
[ "$height" -eq $((frame_height + 100)) ] || fail "window height $height"

shown=no
for _ in $(seq 1 120); do
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before it was closed"
  timeout 20 import -window root "$work/shot.png"
  timeout 20 convert "$work/shot.png" "$work/shot.ppm"
  if timeout 20 "${emulator[@]}" "${runner[@]}" "$checker" "$work/shot.ppm" "$left" "$top" "$width" "$height" "$frame_width"; then
    shown=yes
    break
  fi
  sleep 0.5
done
[ "$shown" = yes ] || fail "the first frames never showed crosses and match lines"

timeout 20 "${emulator[@]}" "$wmclose" "$title" 10 || fail "could not send the delete request"
status=0
timeout 60 tail --pid="$demo_pid" -f /dev/null || fail "the demo did not end after the close"
wait "$demo_pid" || status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "exit code $status"
[ ! -s "$work/demo.out" ] || fail "unexpected standard output"
echo "PASS: closed with exit code 0"
