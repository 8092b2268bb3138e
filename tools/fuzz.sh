#!/usr/bin/env bash
# Fuzzes the image file readers for a bounded time: tools/fuzz.sh [SECONDS] (default 60).
# Builds the libFuzzer driver with clang and AddressSanitizer in build/fuzz, writes its seed
# corpus, then fuzzes with per-allocation and memory limits so that an unbounded allocation
# counts as a failure. Exits non-zero on a crash, a leak, a limit exceeded or a failed check;
# the input that caused it is left in build/fuzz/run/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
memory_limit_mb=512
build=build/fuzz
run=$build/run

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DHARRISSIFT_SANITIZE=address -DHARRISSIFT_BUILD_FUZZERS=ON -DHARRISSIFT_BUILD_GUI=OFF \
  -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target harrissift-fuzz-readers

fuzzer=$build/tools/fuzz/harrissift-fuzz-readers
rm -rf "$run"
mkdir -p "$run/seeds" "$run/corpus"
"$fuzzer" --make-seeds "$run/seeds"

# libFuzzer reports every new input on standard error: keep that in a log and show its end
# (the whole report of a finding, or the final statistics).
log=$run/fuzz.log
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb="$memory_limit_mb" \
  -malloc_limit_mb="$memory_limit_mb" -max_len=4096 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$run/" "$run/corpus" "$run/seeds" 2>"$log" || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log"
  echo "fuzzing failed (exit $status); the input is in $run/, the whole log in $log"
  exit "$status"
fi
grep -E '^(INFO: seed corpus|Done|stat::)' "$log" || true
echo "fuzzing: no findings in $seconds s (log: $log)"
