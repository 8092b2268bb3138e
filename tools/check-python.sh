#!/usr/bin/env bash
# Checks that a build tree made the Python module and that it imports the way the README
# says: PYTHONPATH at the tree's python/ folder, the interpreter the tree was configured for.
# (The module's tests run with the tree's ctest; this catches a tree that silently built no
# module, because pybind11, the Python headers or numpy were missing, and so ran none of them.)
#
#   tools/check-python.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: tools/check-python.sh BUILD_DIR}

python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
enabled=$(sed -n 's/^HARRISSIFT_BUILD_PYTHON:[A-Z]*=//p' "$build/CMakeCache.txt")
[ "$enabled" = ON ] || { echo "FAIL: $build was configured without the Python module"; exit 1; }
PYTHONPATH=$build/python "$python" -c "import harrissift; print('python module:', harrissift.__file__)"
