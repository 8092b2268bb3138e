#!/usr/bin/env bash
# The run command: installs what is needed, builds the demo (release) and runs it on the
# bundled sample pictures, with data/ as its working directory. With a display it opens the
# window and runs until the window is closed. Without one it runs the demo for a few seconds
# under a virtual X server, saves a screenshot of the window, closes it and says where the
# screenshot is.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_BENCHMARKS=OFF
cmake --build build/release -j "$(nproc)"

if [ -n "${WAYLAND_DISPLAY:-}" ] || { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  demo=$(pwd)/build/release/app/harrissift-demo
  cd data
  exec "$demo"
fi

echo "no display: running the demo for a few seconds under a virtual X server"
exec bash tools/screenshot.sh build/demo-screenshot.png 5
