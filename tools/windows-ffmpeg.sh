#!/usr/bin/env bash
# FFmpeg's libraries for the Windows programs' video files and cameras: Debian's own source
# package of the FFmpeg version the host's build uses (it carries Debian's security fixes),
# cross-built once with mingw-w64 into a cache folder outside the checkout, where every later
# call finds it at once. Called by tools/install-deps.sh windows.
#
#   tools/windows-ffmpeg.sh            build, unless the cache holds this version and configuration
#   tools/windows-ffmpeg.sh prefix     print the installation prefix (lib/pkgconfig, include)
#
#   HARRISSIFT_WINDOWS_FFMPEG=DIR  the cache folder (default: harrissift/windows-ffmpeg in
#                                  $XDG_CACHE_HOME, which defaults to ~/.cache)
#   CHECK_JOBS=N                   parallel compile jobs (default: every processor)
#
# The source comes through an apt state of the script's own (tools/windows-source.sh): the
# system's apt configuration, lists and cache are never changed.
#
# The configuration is minimal: static libraries, the file protocol only, the demuxers of the
# containers the programs play (MP4/QuickTime, Matroska, AVI; image2 for pictures, which the
# capture refuses as it does on Linux), the decoders of the common camera and clip codecs, the
# MPEG-4 part 2 encoder with the MP4, QuickTime, Matroska and AVI muxers for the programs'
# outputs, libswscale, and the DirectShow input device for cameras. The cache is stamped by the
# source version, the compilers' versions and these options; a change of any rebuilds it.
set -euo pipefail
. "$(dirname "$0")/windows-source.sh"

cache=${HARRISSIFT_WINDOWS_FFMPEG:-${XDG_CACHE_HOME:-$HOME/.cache}/harrissift/windows-ffmpeg}
prefix=$cache/usr
if [ "${1:-}" = prefix ]; then
  echo "$prefix"
  exit 0
fi

target=x86_64-w64-mingw32
options=(
  --enable-cross-compile --arch=x86_64 --target-os=mingw32 --cross-prefix=$target-
  --cc=$target-gcc-posix --cxx=$target-g++-posix --pkg-config=pkg-config
  --enable-static --disable-shared --disable-programs --disable-doc --disable-debug
  --disable-autodetect --disable-network --disable-everything
  --disable-avfilter --disable-swresample --disable-postproc
  --enable-zlib --enable-protocol=file
  --enable-demuxer=mov,matroska,avi,image2
  --enable-decoder=h264,mpeg4,mjpeg,png,rawvideo
  --enable-parser=h264,mpeg4video,mjpeg,png
  --enable-encoder=mpeg4 --enable-muxer=mp4,mov,matroska,avi
  --enable-indev=dshow
)

# The host's FFmpeg (the Linux build's) names the source version.
version=$(dpkg-query -W -f='${source:Version}' "libavcodec-dev:$(dpkg --print-architecture)")
stamp_text="ffmpeg $version
compiler $($target-gcc-posix -dumpversion) $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)
zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
nasm $(dpkg-query -W -f='${Version}' nasm)
options ${options[*]}"

if cache_is_current "$cache" "$stamp_text"; then
  exit 0
fi
started=$SECONDS
echo "windows-ffmpeg: building FFmpeg $version for Windows into $cache (once)"
rm -f "$cache/stamp"
rm -rf "$prefix"

fetch_source windows-ffmpeg "$cache" ffmpeg "$version"

jobs=${CHECK_JOBS:-$(nproc)}
(
  cd "$source_dir"
  ./configure --prefix="$prefix" "${options[@]}" >"$cache/scratch/configure.log" 2>&1 ||
    { tail -n 30 "$cache/scratch/configure.log" >&2; exit 1; }
  make -j "$jobs" >"$cache/scratch/make.log" 2>&1 || { tail -n 30 "$cache/scratch/make.log" >&2; exit 1; }
  make install >"$cache/scratch/install.log" 2>&1
)
# The licence texts the Windows download carries: Debian's copyright file of the source package
# and the LGPL that this configuration (no GPL or non-free parts) puts FFmpeg under.
mkdir -p "$prefix/share/doc/ffmpeg"
cp "$source_dir/debian/copyright" "$source_dir/COPYING.LGPLv2.1" "$source_dir/LICENSE.md" \
  "$prefix/share/doc/ffmpeg/"
rm -rf "$cache/scratch"
printf '%s' "$stamp_text" >"$cache/stamp"
echo "windows-ffmpeg: built in $((SECONDS - started)) s"
