#!/usr/bin/env bash
# The whole test suite, as CI runs it on a fresh clone: installs what is needed, checks the
# layer order and the source format, then builds every configuration below and runs all its
# tests, runs clang-tidy over the sources, builds and tests for Windows under Wine and for
# 64-bit ARM Linux under emulation, fuzzes the readers for a bounded time and builds the
# benchmarks (not timed). Warnings are errors. Build trees go to build/check-*, the output of
# every step to build/check-logs/.
#
# Every step runs, also after an earlier one has failed. The end shows one table of the steps
# (passed or FAILED, seconds) and the line "ctest: N passed, N failed" summed over every
# tree's tests, Windows included; the exit status is non-zero when any step failed.
#
# Each tree's tests run in the background while the next tree builds; only one tree's tests
# run at a time, so the tests that start an X server never meet one of another tree.
# Compiler results are cached with ccache where it is installed (its default directory,
# ~/.cache/ccache, or CCACHE_DIR); CCACHE_DISABLE=1 builds cold.
#
#   CHECK_JOBS=N     parallel compile and test jobs (default: every processor)
#   FUZZ_SECONDS=N   fuzzing time, shared by the fuzz targets (default 60)
#
# Adding a step is one line in the list at the end of this file:
#   step NAME COMMAND [ARG...]        runs COMMAND now; any ctest summary in its output
#                                     ("N% tests passed, F tests failed out of T") counts
#                                     towards the closing line
#   tree NAME CMAKE_OPTION...         configures and builds build/check-NAME (step "build NAME")
#   tests NAME [VAR=value...] [-- COMMAND PREFIX...]
#                                     runs that tree's ctest in the background with that
#                                     environment, under that prefix (step "tests of NAME");
#                                     it is waited for before the next tests or the end. The
#                                     step fails also when the tests leave a file in their
#                                     temporary directory
# A step that must not run beside a tree's tests (one that starts an X server, or uses every
# processor) calls finish_tests first: `finish_tests; step NAME COMMAND...`.
set -uo pipefail # no -e: a failed step is recorded and the next one runs
cd "$(dirname "$0")/.." || exit 1

jobs=${CHECK_JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
logs=build/check-logs
rm -rf "$logs"
mkdir -p "$logs"
started=$SECONDS

common=(-G Ninja -DHARRISSIFT_WARNINGS_AS_ERRORS=ON)
if command -v ccache >/dev/null; then
  common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The checkout's own path and the build folder do not enter the cache keys (also of the
  # Windows and aarch64 steps, which inherit them), so a fresh clone in another folder, as CI
  # makes one, reuses what an earlier check compiled, the trees with debug information too.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

banner() { printf '\n=== %s (%d s) ===\n' "$*" $((SECONDS - started)); }

# The table: one entry per step, in the order the steps started.
step_names=()
step_results=()
step_seconds=()
ctest_passed=0
ctest_failed=0

# record INDEX STATUS SECONDS LOG: fills in a step's entry and adds the ctest counts of its log.
record() {
  local index=$1 status=$2 seconds=$3 log=$4 failed total
  step_seconds[index]=$seconds
  if [ "$status" -eq 0 ]; then step_results[index]=passed; else step_results[index]=FAILED; fi
  while read -r failed total; do
    ctest_failed=$((ctest_failed + failed))
    ctest_passed=$((ctest_passed + total - failed))
  done < <(sed -n 's/.*tests passed, \([0-9][0-9]*\) tests* failed out of \([0-9][0-9]*\).*/\1 \2/p' "$log")
  banner "${step_names[index]} ${step_results[index]}"
}

# new_step NAME: adds a step's entry to the table, still running.
new_step() {
  step_names+=("$1")
  step_results+=(running)
  step_seconds+=(0)
}

# log_of NAME: the log file of a step.
log_of() { echo "$logs/${1//[^A-Za-z0-9_.]/-}.txt"; }

step() {
  local name=$1 status=0 begin=$SECONDS
  shift
  local log index=${#step_names[@]}
  log=$(log_of "$name")
  new_step "$name"
  banner "$name"
  "$@" 2>&1 | tee "$log" || status=$?
  record "$index" "$status" $((SECONDS - begin)) "$log"
}

# configure_and_build NAME CMAKE_OPTION...: the configure output goes to a log of its own
# and is shown only when it fails. The build goes on after a failed target (-k 0), so that
# the tests of everything else still run.
configure_and_build() {
  local name=$1
  shift
  cmake -S . -B "build/check-$name" "${common[@]}" "$@" >"$logs/configure-$name.txt" 2>&1 ||
    { cat "$logs/configure-$name.txt"; return 1; }
  cmake --build "build/check-$name" -j "$jobs" -- -k 0
}
tree() { step "build $1" configure_and_build "$@"; }

tests_pid=
tests_index=
tests_log=
tests() {
  local name=$1
  shift
  local environment=() prefix=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do environment+=("$1"); shift; done
  [ $# -gt 0 ] && shift && prefix=("$@")
  finish_tests
  tests_index=${#step_names[@]}
  tests_log=$(log_of "tests of $name")
  new_step "tests of $name"
  banner "tests of $name started"
  # The subshell times the run and leaves its status and seconds beside the log; ended, it
  # ends ctest and every test it started (ctest runs in a process group of its own). The tests get a temporary directory of their own (TMPDIR, and TEST_TMPDIR
  # for GoogleTest's TempDir()), which must be empty when they end: every test removes what
  # it creates, a death test's child included.
  (
    child=
    trap '[ -z "$child" ] || kill -TERM -- "-$child" 2>/dev/null; exit 143' TERM
    begin=$SECONDS
    status=0
    temporary=$(mktemp -d)
    if [ -f "build/check-$name/CTestTestfile.cmake" ]; then
      setsid env TMPDIR="$temporary" TEST_TMPDIR="$temporary" "${environment[@]}" "${prefix[@]}" \
        ctest --test-dir "build/check-$name" --output-on-failure --no-tests=error \
        -j "$jobs" --timeout 1200 >"$tests_log" 2>&1 &
      child=$!
      wait "$child" || status=$?
      if [ -n "$(ls -A "$temporary")" ]; then
        { echo "error: the tests left files in their temporary directory:"; ls -A "$temporary"; } \
          >>"$tests_log"
        status=1
      fi
    else
      echo "build/check-$name was not configured" >"$tests_log"
      status=1
    fi
    rm -rf "$temporary"
    echo "$status $((SECONDS - begin))" >"$tests_log.result"
  ) &
  tests_pid=$!
}
finish_tests() {
  [ -n "$tests_pid" ] || return 0
  wait "$tests_pid"
  tests_pid=
  local status=1 seconds=0
  [ -f "$tests_log.result" ] && read -r status seconds <"$tests_log.result"
  if [ "$status" -ne 0 ]; then
    cat "$tests_log"
  else
    grep -E 'tests passed|Total Test time' "$tests_log"
  fi
  record "$tests_index" "$status" "$seconds" "$tests_log"
}
stop_tests() {
  if [ -n "$tests_pid" ]; then
    kill "$tests_pid" 2>/dev/null
    wait "$tests_pid" 2>/dev/null
  fi
}
trap stop_tests EXIT
trap 'exit 130' INT TERM

step dependencies bash tools/install-deps.sh
step layers bash tools/check-layers.sh
step format bash tools/format.sh --check

# The everyday build, with the benchmarks; its compile_commands.json feeds clang-tidy.
tree relwithdebinfo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_BUILD_BENCHMARKS=ON
tests relwithdebinfo

tree asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_SANITIZE="address;undefined"
tests asan ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The libraries and programs; the test programs are left out: they are most of clang-tidy's
# time (each case expands into classes the checks walk) and their faults fail tests anyway.
step clang-tidy bash tools/tidy.sh build/check-relwithdebinfo "$jobs" --no-tests

# The configuration tools/demo.sh ships (-O3): an optimiser setting must never change a
# result. Tuned for this processor, only the computing code and its tests (no window toolkit,
# matcher or video): the other code does no arithmetic that the instruction set could change.
# The memory checks run in the trees built for the baseline instruction set only: valgrind
# cannot run AVX-512 code (HARRISSIFT_MEMCHECK, off by default with -march).
# Its tests run in random order and in two passes, first those outside the fixtures with the
# fixtures' files removed, so that a test reading a generated file without requiring its
# fixture fails (see the script).
tree release -DCMAKE_BUILD_TYPE=Release
tests release -- bash tools/ctest-fixtures-apart.sh
step python bash tools/check-python.sh build/check-release # the module exists and imports
tree native -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-march=native \
  -DCMAKE_CXX_FLAGS=-march=native -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_MATCH=OFF \
  -DHARRISSIFT_BUILD_VIDEO=OFF -DHARRISSIFT_MEMCHECK=OFF
tests native

# clang's optimiser and warnings beside GCC's, in the configuration that ships; the window
# toolkit and the video code, which GCC builds in three trees, are left out.
tree clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_VIDEO=OFF
tests clang

# The threaded operations (classification, feature calculation) and everything that calls
# them, under ThreadSanitizer; the window toolkit and the video code, which do not use them,
# are left out.
# The sanitizer's memory layout needs the address space without full randomisation, which
# newer kernels give; run without it where the system allows.
tree tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARRISSIFT_SANITIZE=thread \
  -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_VIDEO=OFF
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
tests tsan TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}" \
  -- "${norandom[@]}"

finish_tests
step windows bash tools/check-windows.sh # the Windows build, every test under Wine
step arm64 bash tools/check-arm64.sh # the aarch64 build, every test under qemu-user
step fuzzing bash tools/fuzz.sh "$fuzz_seconds" # FUZZ_SECONDS in all

finish_tests
banner "summary"
failures=0
printf '%-32s %-7s %8s\n' step result seconds
for index in "${!step_names[@]}"; do
  printf '%-32s %-7s %8d\n' "${step_names[index]}" "${step_results[index]}" \
    "${step_seconds[index]}"
  [ "${step_results[index]}" = passed ] || failures=$((failures + 1))
done
echo "ctest: $ctest_passed passed, $ctest_failed failed"
[ "$failures" -eq 0 ]
