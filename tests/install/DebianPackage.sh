#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, checks what it holds and what it
# depends on, unpacks it and runs the matcher it holds on the samples it holds; the report
# must match the built matcher's (times aside).
#
#   DebianPackage.sh BUILD_DIR WORK_DIR BUILT_MATCHER SOURCE_DATA [OTHER_PROGRAM...]
#
# With HARRISSIFT_PYTHON naming the interpreter of a built Python module, the package must
# hold the module, depend on the interpreter and numpy, and its module must work unpacked.
set -euo pipefail

build=$1
work=$2
built=$3
data=$4
others=("${@:5}")
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
packages=("$work"/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one .deb in $work"
deb=${packages[0]}
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents.txt"
expected=(./usr/bin/harrissift-match ./usr/share/harrissift/training_image.bmp
  ./usr/share/harrissift/scene_left.bmp ./usr/share/man/man1/harrissift-match.1.gz
  ./usr/share/doc/harrissift/LICENSE)
for program in "${others[@]}"; do
  expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/contents.txt" || { cat "$work/contents.txt"; fail "not in the package: $file"; }
done

[ "$(dpkg-deb -f "$deb" Package)" = harrissift ] || fail "wrong package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libc6 libpng16-16 libjpeg62-turbo; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library"
done
if [[ " ${others[*]} " == *" harrissift-demo "* ]]; then
  for library in libqt6widgets6 libgl1-mesa-dri; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library"
  done
fi

dpkg-deb -x "$deb" "$work/unpacked"
# The package's install prefix (CPACK_PACKAGING_INSTALL_PREFIX), inside the unpacked tree.
package_prefix=usr
packaged=$work/unpacked/$package_prefix
report() { sed -e 's/ (ms: [^)]*)$//' -e '/^  times (ms):/d'; }
(cd "$packaged/share/harrissift" &&
  "$packaged/bin/harrissift-match" training_image.bmp scene_left.bmp) |
  report >"$work/packaged.txt" || fail "the packaged matcher failed on the packaged samples"
(cd "$data" && "$built" training_image.bmp scene_left.bmp) | report >"$work/built.txt"
diff -u "$work/built.txt" "$work/packaged.txt" ||
  fail "the packaged matcher's report differs from the built one's"
if [ -n "${HARRISSIFT_PYTHON:-}" ]; then
  for dependency in python3 python3-numpy; do
    grep -qE "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency"
  done
  bash "$(dirname "$0")/InstalledPython.sh" "$HARRISSIFT_PYTHON" "$packaged" "/$package_prefix" \
    "$built" || fail "the packaged Python module"
fi
echo "Debian package: ok"
