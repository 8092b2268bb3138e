#!/usr/bin/env bash
# Checks an installed Python module: the module and its stub lie in one folder under the
# prefix, that folder is one the interpreter reads without PYTHONPATH when the prefix is
# SEEN_PREFIX (the prefix the files were installed for: /usr for the Debian package, the
# default /usr/local for any other prefix), and the installed module recognises the installed
# samples exactly as the built matcher does.
#
#   InstalledPython.sh PYTHON PREFIX SEEN_PREFIX BUILT_MATCHER
set -euo pipefail

python=$1
prefix=$2
seen_prefix=$3
built=$4
fail() { echo "FAIL: $*"; exit 1; }

mapfile -t modules < <(cd "$prefix" && find lib -name 'harrissift*.so')
[ ${#modules[@]} -eq 1 ] || fail "expected one module under $prefix/lib, found ${#modules[*]}"
folder=$(dirname "${modules[0]}")
[ -f "$prefix/$folder/harrissift.pyi" ] || fail "no harrissift.pyi beside ${modules[0]}"
echo "module: $folder/$(basename "${modules[0]}")"

search_path=$("$python" -c 'import sys; print("\n".join(sys.path))')
grep -qxF "$seen_prefix/$folder" <<<"$search_path" ||
  fail "$seen_prefix/$folder is not on the interpreter's path"

samples=$prefix/share/harrissift
expected=$("$built" --json "$samples/training_image.bmp" "$samples/scene_left.bmp" |
  "$python" -c 'import json, sys; s = json.load(sys.stdin)["scenes"][0]
print(s["found"], s["features"], s["matches_kept"])')
# Only the installed folder: the build tree's module must not be the one imported.
found=$(cd / && env -u PYTHONPATH PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 \
  "$python" -S -c 'import sys; sys.path.insert(0, sys.argv[1]); sys.argv = sys.argv[1:]
import site; site.main()
import harrissift
assert harrissift.__file__.startswith(sys.argv[0]), harrissift.__file__
s = sys.argv[1]
r = harrissift.Recognizer(s + "/training_image.bmp").recognize(s + "/scene_left.bmp")
print(r.found, r.features, r.matches_kept)' "$prefix/$folder" "$samples") ||
  fail "the installed module failed on the installed samples"
[ "$found" = "$expected" ] || fail "installed module: $found, built matcher: $expected"
echo "Python module: ok ($found)"
