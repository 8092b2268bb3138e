#!/usr/bin/env bash
# libjpeg for the Windows programs' JPEG pictures: Debian's own source package of the
# libjpeg-turbo version the host's build uses (it carries Debian's security fixes), cross-built
# once with mingw-w64 into a cache folder outside the checkout, where every later call finds it
# at once. The same decoder as on Linux, SIMD included, gives the same pixels; the platform's
# own JPEG decoder (Windows Imaging Component) does not quite. Called by tools/install-deps.sh
# windows.
#
#   tools/windows-libjpeg.sh            build, unless the cache holds this version and configuration
#   tools/windows-libjpeg.sh prefix     print the installation prefix (lib, include)
#
#   HARRISSIFT_WINDOWS_LIBJPEG=DIR  the cache folder (default: harrissift/windows-libjpeg in
#                                   $XDG_CACHE_HOME, which defaults to ~/.cache)
#   CHECK_JOBS=N                    parallel compile jobs (default: every processor)
#
# The source comes through an apt state of the script's own (tools/windows-source.sh): the
# system's apt configuration, lists and cache are never changed.
#
# The configuration is the library alone, static, with the libjpeg 6.2 interface Debian's
# libjpeg62-turbo has and its SIMD code (assembled by nasm). The cache is stamped by the source
# version, the compilers' versions and these options; a change of any rebuilds it.
set -euo pipefail
. "$(dirname "$0")/windows-source.sh"

cache=${HARRISSIFT_WINDOWS_LIBJPEG:-${XDG_CACHE_HOME:-$HOME/.cache}/harrissift/windows-libjpeg}
prefix=$cache/usr
if [ "${1:-}" = prefix ]; then
  echo "$prefix"
  exit 0
fi

target=x86_64-w64-mingw32
options=(
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64
  -DCMAKE_C_COMPILER=$target-gcc-posix -DCMAKE_RC_COMPILER=$target-windres
  -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_BUILD_TYPE=Release
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
  -DWITH_SIMD=ON -DWITH_ARITH_DEC=ON -DWITH_ARITH_ENC=ON
)

# The host's libjpeg (the Linux build's) names the source version.
version=$(dpkg-query -W -f='${source:Version}' "libjpeg62-turbo-dev:$(dpkg --print-architecture)")
stamp_text="libjpeg-turbo $version
compiler $($target-gcc-posix -dumpversion) $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
nasm $(dpkg-query -W -f='${Version}' nasm)
options ${options[*]}"

if cache_is_current "$cache" "$stamp_text"; then
  exit 0
fi
started=$SECONDS
echo "windows-libjpeg: building libjpeg-turbo $version for Windows into $cache (once)"
rm -f "$cache/stamp"
rm -rf "$prefix"

fetch_source windows-libjpeg "$cache" libjpeg-turbo "$version"

jobs=${CHECK_JOBS:-$(nproc)}
(
  # libjpeg-turbo takes the library folder as given, relative to where cmake runs.
  cmake -S "$source_dir" -B "$cache/scratch/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" "${options[@]}" >"$cache/scratch/configure.log" 2>&1 ||
    { tail -n 30 "$cache/scratch/configure.log" >&2; exit 1; }
  cmake --build "$cache/scratch/build" -j "$jobs" >"$cache/scratch/make.log" 2>&1 ||
    { tail -n 30 "$cache/scratch/make.log" >&2; exit 1; }
  cmake --install "$cache/scratch/build" >"$cache/scratch/install.log" 2>&1
)
# The licence texts the Windows download carries: Debian's copyright file of the source package
# and the project's own licence summary (IJG licence, modified BSD licence for the SIMD code).
mkdir -p "$prefix/share/doc/libjpeg-turbo"
cp "$source_dir/debian/copyright" "$source_dir/LICENSE.md" "$source_dir/README.ijg" \
  "$prefix/share/doc/libjpeg-turbo/"
rm -rf "$cache/scratch"
printf '%s' "$stamp_text" >"$cache/stamp"
echo "windows-libjpeg: built in $((SECONDS - started)) s"
