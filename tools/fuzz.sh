#!/usr/bin/env bash
# Fuzzes for a bounded time: tools/fuzz.sh [SECONDS] (default 60, shared by the targets).
#
#   readers   the image file readers behind CPixelImage::LoadFromFile      (2/5 of the time)
#   pictures  the matcher's picture loading (PNG, JPEG, BMP, PGM/PPM)      (2/5)
#   features  the feature-record reader                                    (1/5)
#
# Builds the libFuzzer drivers with clang and AddressSanitizer in build/fuzz, then fuzzes each
# from its committed seed corpus (tools/fuzz/corpus/<target>, made by the driver's
# --make-seeds) with per-allocation and memory limits, so that an unbounded allocation counts
# as a failure. Exits non-zero on a crash, a leak, a limit exceeded or a failed check; the
# input that caused it is left in build/fuzz/run/<target>/. Such an input belongs in the
# target's corpus folder afterwards, so that every later run starts from it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz
run=$build/run

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DHARRISSIFT_SANITIZE=address -DHARRISSIFT_BUILD_FUZZERS=ON -DHARRISSIFT_BUILD_GUI=OFF \
  -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_BENCHMARKS=OFF -DHARRISSIFT_BUILD_VIDEO=OFF
cmake --build "$build" --target harrissift-fuzz-readers harrissift-fuzz-pictures \
  harrissift-fuzz-features
rm -rf "$run"

# fuzz TARGET SECONDS MEMORY_MB MAX_LEN
fuzz() {
  local target=$1 time=$2 memory_mb=$3 max_len=$4
  local fuzzer=$build/tools/fuzz/harrissift-fuzz-$target
  local dir=$run/$target
  mkdir -p "$dir/corpus"
  # libFuzzer reports every new input on standard error: keep that in a log and show its end
  # (the whole report of a finding, or the final statistics).
  local log=$dir/fuzz.log status=0
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    "$fuzzer" -max_total_time="$time" -rss_limit_mb="$memory_mb" \
    -malloc_limit_mb="$memory_mb" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" "tools/fuzz/corpus/$target" 2>"$log" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    echo "fuzzing $target failed (exit $status); the input is in $dir/, the whole log in $log"
    exit "$status"
  fi
  grep -E '^(INFO: seed corpus|Done|stat::number_of_executed_units)' "$log" || true
  echo "fuzzing $target: no findings in $time s (log: $log)"
}

share=$((seconds / 5))
[ "$share" -ge 1 ] || share=1
# A picture may declare up to 8192 x 8192 pixels in a few bytes, and the loader then holds its
# 192 MiB buffer: its limit leaves room for that under AddressSanitizer.
fuzz readers $((2 * share)) 512 4096
fuzz pictures $((2 * share)) 1024 8192
fuzz features "$share" 512 4096
