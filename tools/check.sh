#!/usr/bin/env bash
# The whole test suite, as CI runs it on a fresh clone: installs what is needed, checks the
# layer order and the source format, then builds every configuration below and runs all its
# tests, runs clang-tidy over the sources, fuzzes the readers for a bounded time and
# builds the benchmarks (not timed). Warnings are errors. Build trees go to build/check-*.
#
# Each tree's tests run in the background while the next tree builds; only one tree's tests
# run at a time, so the tests that start an X server never meet one of another tree.
# Compiler results are cached with ccache where it is installed (its default directory,
# ~/.cache/ccache, or CCACHE_DIR); CCACHE_DISABLE=1 builds cold.
#
#   CHECK_JOBS=N     parallel compile and test jobs (default: every processor)
#   FUZZ_SECONDS=N   fuzzing time, shared by the fuzz targets (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=${CHECK_JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
logs=build/check-logs
rm -rf "$logs"
mkdir -p "$logs"
started=$SECONDS

step() { printf '\n=== %s (%d s) ===\n' "$*" $((SECONDS - started)); }

common=(-G Ninja -DHARRISSIFT_WARNINGS_AS_ERRORS=ON)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build_tree NAME CMAKE_OPTION...: configures and builds build/check-NAME.
build_tree() {
  local name=$1
  shift
  step "build $name"
  cmake -S . -B "build/check-$name" "${common[@]}" "$@" >"$logs/$name-configure.txt" ||
    { cat "$logs/$name-configure.txt"; exit 1; }
  cmake --build "build/check-$name" -j "$jobs"
}

# start_tests NAME [VAR=value...] [-- COMMAND PREFIX...]: runs the tree's tests in the
# background with that environment; finish_tests waits for them and reports.
tests_pid=
tests_tree=
passed=0
start_tests() {
  local name=$1
  shift
  local environment=() prefix=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do environment+=("$1"); shift; done
  [ $# -gt 0 ] && shift && prefix=("$@")
  finish_tests
  step "tests of $name started"
  env "${environment[@]}" "${prefix[@]}" ctest --test-dir "build/check-$name" \
    --output-on-failure -j "$jobs" --timeout 1200 >"$logs/$name-tests.txt" 2>&1 &
  tests_pid=$!
  tests_tree=$name
}
finish_tests() {
  [ -n "$tests_pid" ] || return 0
  local status=0 log=$logs/$tests_tree-tests.txt
  wait "$tests_pid" || status=$?
  tests_pid=
  if [ "$status" -ne 0 ]; then
    step "tests of $tests_tree FAILED"
    cat "$log"
    exit "$status"
  fi
  step "tests of $tests_tree passed"
  grep -E 'tests passed|Total Test time' "$log"
  # "100% tests passed, 0 tests failed out of N": N counts the tree's entries.
  passed=$((passed + $(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)))
}
stop_tests() {
  if [ -n "$tests_pid" ]; then
    kill "$tests_pid" 2>/dev/null || true
    wait "$tests_pid" 2>/dev/null || true
  fi
}
trap stop_tests EXIT
trap 'exit 130' INT TERM

step "layers"
bash tools/check-layers.sh

step "format"
bash tools/format.sh --check

# The everyday build, with the benchmarks; its compile_commands.json feeds clang-tidy.
build_tree relwithdebinfo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_BUILD_BENCHMARKS=ON
start_tests relwithdebinfo

build_tree asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_SANITIZE="address;undefined"
start_tests asan ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The libraries and programs; the test programs are left out: they are most of clang-tidy's
# time (each case expands into classes the checks walk) and their faults fail tests anyway.
step "clang-tidy"
bash tools/tidy.sh build/check-relwithdebinfo "$jobs" --no-tests

# The configuration tools/demo.sh ships (-O3): an optimiser setting must never change a
# result. Tuned for this processor, only the computing code and its tests (no window toolkit,
# matcher or video): the other code does no arithmetic that the instruction set could change.
build_tree release -DCMAKE_BUILD_TYPE=Release
start_tests release
build_tree native -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-march=native \
  -DCMAKE_CXX_FLAGS=-march=native -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_MATCH=OFF \
  -DHARRISSIFT_BUILD_VIDEO=OFF
start_tests native

# clang's optimiser and warnings beside GCC's, in the configuration that ships; the window
# toolkit and the video code, which GCC builds in three trees, are left out.
build_tree clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_VIDEO=OFF
start_tests clang

# The threaded operations (classification, feature calculation) and everything that calls
# them, under ThreadSanitizer; the window toolkit and the video code, which do not use them,
# are left out.
# The sanitizer's memory layout needs the address space without full randomisation, which
# newer kernels give; run without it where the system allows.
build_tree tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_SANITIZE=thread \
  -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_VIDEO=OFF
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
start_tests tsan TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}" \
  -- "${norandom[@]}"

finish_tests
if [ -f tools/fuzz.sh ]; then
  step "fuzzing (${fuzz_seconds} s)"
  bash tools/fuzz.sh "$fuzz_seconds"
fi

step "all checks passed"
echo "ctest: $passed passed, 0 failed"
