#!/usr/bin/env bash
# Takes a screenshot of the demo running on the bundled sample pictures under a private
# virtual X server (Xvfb): starts the server and the demo in data/, waits until the window is
# up and SECONDS more, saves the window as a PNG, then closes the window as a user does
# (harrissift-wmclose sends the delete request) and checks that the demo ended with 0.
#
#   tools/screenshot.sh [OUTPUT.png [SECONDS [live]]]
#                                  (default docs/screenshot.png, 3 seconds)
#
# With "live", harrissift-live plays a test clip made by harrissift-clipgen (the sample poster
# moving over clutter) instead: tools/screenshot.sh docs/live-screenshot.png 3 live
#
# Builds the release tree build/release when the demo or the close tool is missing. Needs
# the packages of tools/install-deps.sh (xvfb, x11-utils, imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

output=${1:-docs/screenshot.png}
seconds=${2:-3}
mode=${3:-demo}
build=build/release
wmclose=$root/$build/tools/wmclose/harrissift-wmclose
if [ "$mode" = live ]; then
  title="HarrisSIFT Live"
  demo=$root/$build/app/harrissift-live
  clipgen=$root/$build/tools/clipgen/harrissift-clipgen
  targets=(harrissift-live harrissift-clipgen harrissift-wmclose)
else
  title="HarrisSIFT Demo"
  demo=$root/$build/app/harrissift-demo
  clipgen=
  targets=(harrissift-demo harrissift-wmclose)
fi

if [ ! -x "$demo" ] || [ ! -x "$wmclose" ] || { [ -n "$clipgen" ] && [ ! -x "$clipgen" ]; }; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_BENCHMARKS=OFF
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi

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

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# The server picks a free display number and reports it.
timeout 600 Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! timeout 20 bash -c "until [ -s '$work/display' ]; do sleep 0.1; done"; then
  echo "error: the virtual X server did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"

command=("$demo")
if [ "$mode" = live ]; then
  "$clipgen" data/training_image.bmp "$work/clip.mp4" "$work/poses.txt" 48
  command+=(training_image.bmp "$work/clip.mp4")
fi
(cd data && exec timeout 300 "${command[@]}") &
demo_pid=$!
# Wait for the window; a demo that ends before it shows one (missing pictures, training
# failure) is reported at once with its exit code.
window_wait_steps=300  # 60 seconds in steps of 0.2 s
until timeout 10 xwininfo -name "$title" >/dev/null 2>&1; do
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    status=0
    wait "$demo_pid" || status=$?
    demo_pid=
    echo "error: the demo ended with exit code $status before it opened its window" >&2
    exit 1
  fi
  window_wait_steps=$((window_wait_steps - 1))
  if [ "$window_wait_steps" -le 0 ]; then
    echo "error: the demo opened no window" >&2
    exit 1
  fi
  sleep 0.2
done
sleep "$seconds"
window=$(timeout 10 xwininfo -name "$title" | awk '/Window id:/ {print $4}')
mkdir -p "$(dirname "$output")"
timeout 30 import -window "$window" "$output"

timeout 20 "$wmclose" "$title" 10
status=0
wait "$demo_pid" || status=$?
demo_pid=
if [ "$status" -ne 0 ]; then
  echo "error: the demo ended with exit code $status" >&2
  exit 1
fi
echo "screenshot of the demo window: $(realpath "$output")"
