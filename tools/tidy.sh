#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every project source of a build tree,
# in parallel, and fails on any finding: tools/tidy.sh BUILD_DIR [JOBS] [--no-tests]
# --no-tests leaves out the test programs (tests/, bench/); the headers they include are still
# checked through the libraries.
# BUILD_DIR is a configured tree with compile_commands.json (every configuration writes it),
# built at least once so that the generated sources exist.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: tools/tidy.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
skip='^$'
[ "${3:-}" = "--no-tests" ] && skip='^(tests|bench)$'
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing; configure that tree first"
  exit 1
fi
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$runner" ]; then
  echo "tidy: run-clang-tidy not found (Debian package clang-tidy)"
  exit 1
fi

# The project's own folders, from the repository root: sources and headers in them are
# checked, generated files in the build trees and system headers are not.
root=$(pwd)
folders=$(git ls-files '*.cpp' '*.h' | sed -n 's|/.*||p' | sort -u | grep -Ev "$skip" | paste -sd '|')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$runner" -quiet -j "$jobs" -p "$build" -header-filter="^$root/($folders)/" \
  "^$root/($folders)/" >"$log" 2>&1 || status=$?
# Findings are errors (WarningsAsErrors in .clang-tidy); show them without the progress lines.
if [ "$status" -ne 0 ] || grep -q 'error:' "$log"; then
  grep -vE '^(clang-tidy-14|clang-tidy|\[[0-9]+/[0-9]+\]) ' "$log" | grep -v '^Suppressed\|^Use -header-filter\|warnings generated' || true
  echo "tidy: findings above"
  exit 1
fi
units=$(grep -cE "\"file\": \"$root/($folders)/" "$build/compile_commands.json" || true)
echo "tidy: no findings in $units translation units"
