#!/usr/bin/env bash
# The aarch64 step of the suite: cross-builds everything (the computing libraries, the demo
# and harrissift-live, the matcher, the benchmarks and the tests) for 64-bit ARM Linux with
# Debian's cross compiler and arm64 libraries (cmake/aarch64-linux-gnu.cmake), and runs every
# test under user-mode emulation (qemu-user-static): the regression checksums with the same
# constants as on x86-64, the Qt window tests, the real X server test and the programs end to
# end; then makes the Debian package for arm64 from that tree and runs its matcher. Called by
# tools/check.sh; runs alone as well.
#
# The tree is built as it ships (Release, -O3): the optimiser's strongest setting must not
# change a result on this processor either.
#
#   CHECK_JOBS=N   parallel compile and test jobs (default: every processor)
#
# Build tree: build/check-arm64 (the package in build/check-arm64/package). Tests that start programs of the build run them through the
# emulator too (the kernel cannot start them without a binfmt handler, which this step
# neither needs nor installs).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh arm64

jobs=${CHECK_JOBS:-$(nproc)}
build=build/check-arm64
started=$SECONDS

step() { printf '\n=== arm64: %s (%d s) ===\n' "$*" $((SECONDS - started)); }

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

step "cross build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DHARRISSIFT_WARNINGS_AS_ERRORS=ON \
  -DHARRISSIFT_BUILD_BENCHMARKS=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

step "tests under emulation"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 1200 \
  >"$build/tests.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$build/tests.txt"
  step "FAILED"
  exit "$status"
fi
grep -E 'tests passed|Total Test time' "$build/tests.txt"

# The Debian package for arm64 from the same tree, and its matcher, unpacked, on its samples.
step "Debian package"
rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >"$build/package.txt" 2>&1 ||
  { cat "$build/package.txt"; exit 1; }
package=$(ls "$build"/package/harrissift_*_arm64.deb)
[ "$(dpkg-deb -f "$package" Architecture)" = arm64 ] || { echo "error: not an arm64 package"; exit 1; }
dpkg-deb -x "$package" "$build/package/unpacked"
shared=$build/package/unpacked/usr/share/harrissift
qemu-aarch64-static \
  "$build/package/unpacked/usr/bin/harrissift-match" "$shared/training_image.bmp" \
  "$shared/scene_left.bmp" >"$build/package/match.txt"
grep -q '^  object found: *yes$' "$build/package/match.txt" ||
  { cat "$build/package/match.txt"; echo "error: the packaged matcher did not find the object"; exit 1; }
echo "$(basename "$package"): $(dpkg-deb -c "$package" | wc -l) entries, the matcher finds the object"
step "passed"
