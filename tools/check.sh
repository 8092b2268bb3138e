#!/usr/bin/env bash
# The whole test suite: installs what is needed, then builds and runs every test in a normal
# build and in an AddressSanitizer + UndefinedBehaviorSanitizer build, runs the reader fuzzer
# for a bounded time, builds the benchmarks (not timed) and checks the source format.
# Warnings are errors. Build trees go to build/check-*.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

step() { printf '\n=== %s ===\n' "$*"; }

step "normal build"
cmake -S . -B build/check-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHARRISSIFT_WARNINGS_AS_ERRORS=ON -DHARRISSIFT_BUILD_BENCHMARKS=ON
cmake --build build/check-release -j "$jobs"
# Number of tests a ctest run reported ("... tests failed out of N"); the run has passed.
tests_run() { sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$1" | tail -n 1; }
logs=$(mktemp -d)

step "tests (normal build)"
ctest --test-dir build/check-release --output-on-failure -j "$jobs" --timeout 600 |
  tee "$logs/release.txt"

step "sanitizer build"
cmake -S . -B build/check-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHARRISSIFT_WARNINGS_AS_ERRORS=ON -DHARRISSIFT_SANITIZE="address;undefined"
cmake --build build/check-asan -j "$jobs"
step "tests (sanitizer build)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build/check-asan --output-on-failure -j "$jobs" --timeout 1200 |
  tee "$logs/asan.txt"

if [ -f tools/fuzz.sh ]; then
  step "reader fuzzing (${fuzz_seconds} s)"
  bash tools/fuzz.sh "$fuzz_seconds"
fi

step "format"
bash tools/format.sh --check

step "all checks passed"
passed=$(( $(tests_run "$logs/release.txt") + $(tests_run "$logs/asan.txt") ))
rm -rf "$logs"
echo "ctest: $passed passed, 0 failed"
