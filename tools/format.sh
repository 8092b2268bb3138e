#!/usr/bin/env bash
# Formats the project's C++ sources with clang-format; --check only reports differences.
# The sources are the files git tracks, so this runs in a git checkout only: anywhere else it
# fails instead of passing on no files.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v git >/dev/null 2>&1; then
  echo "format: git is not installed (tools/install-deps.sh installs it); the sources are the files git tracks" >&2
  exit 1
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: $(pwd) is not a git checkout; the sources are the files git tracks" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  echo "format: git tracks no C++ sources here" >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
