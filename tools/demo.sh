#!/usr/bin/env bash
# The run command: installs what is needed, builds the demo (release) and runs it on the
# bundled sample pictures, with data/ as its working directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_BENCHMARKS=OFF
cmake --build build/release -j "$(nproc)"

demo=$(pwd)/build/release/app/harrissift-demo
cd data
exec "$demo"
