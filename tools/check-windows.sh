#!/usr/bin/env bash
# The Windows step of the suite: cross-builds the core, the demo and the tests for 64-bit
# Windows with mingw-w64 (cmake/mingw-w64-x86_64.cmake) and runs every test under Wine on a
# private virtual X server: the core tests, the Win32 backend's tests and the demo end to end
# (screenshot, delete request, exit code). Called by tools/check.sh; runs alone as well.
#
#   tools/check-windows.sh                 build and run every test
#   tools/check-windows.sh screenshot [OUT.png [SECONDS]]
#                                          build, then save a screenshot of the demo's window on
#                                          the bundled samples under Wine (default
#                                          docs/screenshot-windows.png, after 3 seconds)
#
#   CHECK_JOBS=N       parallel compile and test jobs (default: every processor)
#   GTEST_SOURCE=DIR   GoogleTest's sources (default: those of Debian's googletest package)
#
# Build trees: build/check-windows (the cross build), build/check-windows-gtest (GoogleTest
# for the target), build/check-windows-host (the host's harrissift-wmclose, and the host's
# harrissift-match, harrissift-picturecompare and harrissift-clipgen whose results the Windows
# ones' must equal). FFmpeg and libjpeg for the target are built once into cache folders outside
# the checkout (tools/windows-ffmpeg.sh, tools/windows-libjpeg.sh, run by tools/install-deps.sh
# windows). The Wine prefix
# is made fresh in build/check-windows-wine. Every Wine and X command runs under timeout;
# the X server and the Wine server started here are ended on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=${1:-test}
screenshot=${2:-docs/screenshot-windows.png}
screenshot_seconds=${3:-3}

bash tools/install-deps.sh windows

jobs=${CHECK_JOBS:-$(nproc)}
gtest_source=${GTEST_SOURCE:-/usr/src/googletest}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
build=build/check-windows
gtest_build=build/check-windows-gtest
host_build=build/check-windows-host
started=$SECONDS

step() { printf '\n=== windows: %s (%d s) ===\n' "$*" $((SECONDS - started)); }

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

step "GoogleTest for the target"
if [ ! -f "$gtest_build/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S "$gtest_source" -B "$gtest_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$root/$gtest_build/install" \
    "${launcher[@]}" >/dev/null
  cmake --build "$gtest_build" -j "$jobs" >/dev/null
  cmake --install "$gtest_build" >/dev/null
fi

step "the host's close tool, matcher and clip generator"
cmake -S . -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARRISSIFT_BUILD_TESTS=OFF \
  -DHARRISSIFT_BUILD_MATCH=ON -DHARRISSIFT_BUILD_VIDEO=ON "${launcher[@]}" >/dev/null
cmake --build "$host_build" -j "$jobs" --target harrissift-wmclose harrissift-match \
  harrissift-picturecompare harrissift-clipgen >/dev/null

# The matcher takes CLI11 and nlohmann-json from the private prefix that install-deps.sh
# fills; it reads PNG there through the Windows Imaging Component, part of Windows, and JPEG
# through the libjpeg that install-deps.sh cross-built into its cache folder
# (tools/windows-libjpeg.sh), which decodes as the Linux build's does.
# The video programs link the FFmpeg that install-deps.sh cross-built into its cache folder
# (tools/windows-ffmpeg.sh).
step "cross build"
deps=${HARRISSIFT_WINDOWS_DEPS:-$root/build/windows-deps}/usr/share/cmake
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_WARNINGS_AS_ERRORS=ON \
  -DHARRISSIFT_BUILD_MATCH=ON -DHARRISSIFT_BUILD_VIDEO=ON \
  -DHARRISSIFT_WITH_PNG=ON -DHARRISSIFT_WITH_JPEG=ON \
  -DHARRISSIFT_FFMPEG_PREFIX="$(bash tools/windows-ffmpeg.sh prefix)" \
  -DHARRISSIFT_WINDOWS_LIBJPEG_PREFIX="$(bash tools/windows-libjpeg.sh prefix)" \
  -DHARRISSIFT_HOST_CLIPGEN="$root/$host_build/tools/clipgen/harrissift-clipgen" \
  -DCLI11_DIR="$deps/CLI11" -Dnlohmann_json_DIR="$deps/nlohmann_json" \
  -DGTest_DIR="$root/$gtest_build/install/lib/cmake/GTest" \
  -DHARRISSIFT_HOST_WMCLOSE="$root/$host_build/tools/wmclose/harrissift-wmclose" \
  -DHARRISSIFT_HOST_MATCH="$root/$host_build/app/match/harrissift-match" \
  -DHARRISSIFT_HOST_PICTURECOMPARE="$root/$host_build/tools/picturecompare/harrissift-picturecompare" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

export WINEPREFIX=$root/build/check-windows-wine
export WINEDEBUG=-all
unset WINEPATH
# A program that crashes ends at once with its fault on the output, instead of waiting in
# Wine's debugger until the test's timeout.
export WINEDLLOVERRIDES=winedbg.exe=d
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  timeout 30 wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then kill "$xvfb_pid" || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One X server for the whole step: a Wine prefix takes its screen from the display it is set
# up on, and Wine's desktop process keeps the display it was started with. -noreset: the
# server must not reset when its last client leaves, between two Wine processes.
step "X server and Wine prefix"
timeout 3600 Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
timeout 20 bash -c "until [ -s '$work/display' ]; do sleep 0.1; done" ||
  { echo "error: the virtual X server did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

rm -rf "$WINEPREFIX"
timeout 120 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 ||
  { echo "error: the Wine prefix could not be made"; cat "$work/wineboot.log"; exit 1; }
timeout 60 wineserver -w
# Without a window manager, DestroyWindow would wait two seconds for each top-level window.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null \
  >/dev/null 2>&1
timeout 60 wineserver -w
# Wine's service processes are started here, outside ctest: started by a test, they would
# inherit its output pipe, and ctest would wait for them.
wineserver -p
timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1

if [ "$mode" = screenshot ]; then
  step "screenshot"
  title="HarrisSIFT Demo"
  (cd data && exec timeout 300 wine "$root/$build/app/harrissift-demo.exe") >"$work/demo.out" 2>&1 &
  demo_pid=$!
  timeout 60 bash -c "until xwininfo -name '$title' >/dev/null 2>&1; do sleep 0.2; done" ||
    { echo "error: the demo opened no window"; cat "$work/demo.out"; exit 1; }
  sleep "$screenshot_seconds"
  window=$(timeout 10 xwininfo -name "$title" | awk '/Window id:/ {print $4}')
  mkdir -p "$(dirname "$screenshot")"
  timeout 30 import -window "$window" "$screenshot"
  timeout 20 "$root/$host_build/tools/wmclose/harrissift-wmclose" "$title" 10
  demo_status=0
  wait "$demo_pid" || demo_status=$?
  [ "$demo_status" -eq 0 ] || { echo "error: the demo ended with $demo_status"; exit 1; }
  echo "screenshot of the demo window under Wine: $(realpath "$screenshot")"
  exit 0
fi

step "tests under Wine"
# Now and then a Wine process hangs at its start without using any processor time, or fails
# to start at all and the test ends at once without output (seen once in some thousand starts,
# on a loaded two-core machine); such a test is ended after two minutes and run again, up to
# three times. A test that really fails fails every time.
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 \
  --repeat until-pass:3 >"$work/tests.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/tests.txt"
  step "FAILED"
  exit "$status"
fi
grep -E 'tests passed|Total Test time' "$work/tests.txt"
step "passed"
