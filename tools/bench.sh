#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own, build/bench (benchmarks on, tests
# off), and runs them one after the other. Benchmarks are timed by hand only, never in CI.
#
#   bash tools/bench.sh                          every benchmark program
#   bash tools/bench.sh app_bench numerics_bench the named ones
#   bash tools/bench.sh app_bench -- --benchmark_filter=Pass
#                                                arguments after -- go to every program
#
# JOBS sets the number of parallel compile jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  targets+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n \
    's/^ *\(project_add_benchmark\|add_executable\)(\([A-Za-z0-9_]*\).*/\2/p' \
    bench/*/CMakeLists.txt)
fi

bash tools/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHARRISSIFT_BUILD_BENCHMARKS=ON -DHARRISSIFT_BUILD_TESTS=OFF
cmake --build build/bench -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

for target in "${targets[@]}"; do
  program=$(find build/bench/bench -type f -perm -u+x -name "$target" | head -n 1)
  if [ -z "$program" ]; then
    echo "bench: no program $target in build/bench" >&2
    exit 1
  fi
  printf '\n=== %s ===\n' "$target"
  "$program" "$@"
done
