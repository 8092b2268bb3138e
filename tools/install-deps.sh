#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run the demo (with the
# argument windows also those of the Windows step, with arm64 those of the aarch64 step).
# Runs apt-get only when something is missing, so repeated calls are quick.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ make pkg-config ccache git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # fuzzing and the sanitizer runtime of clang
  clang libclang-rt-14-dev
  # window toolkit backend
  qt6-base-dev libqt6opengl6-dev libgl-dev libxcb1-dev libx11-dev libxtst-dev
  libgl1-mesa-dri libglx-mesa0 fontconfig fonts-dejavu-core
  # virtual X server, screenshots and window control for GUI tests and the headless demo
  xvfb xauth x11-apps x11-utils imagemagick
  # picture files and the command-line matcher
  libpng-dev zlib1g-dev libjpeg-dev nlohmann-json3-dev libcli11-dev
  # video files and cameras
  libavformat-dev libavcodec-dev libavdevice-dev libswscale-dev libavutil-dev
  # the Debian package (CPack finds the programs' library dependencies with dpkg-shlibdeps,
  # which needs file) and gzip for the manual page
  dpkg-dev file gzip
  # the test lists of tools/ctest-fixtures-apart.sh
  jq
  # style check
  clang-format
  # the recognition quality benchmark (bench/quality) and its reference pipelines
  python3-numpy python3-opencv
  # the Python module, its tests and examples (numpy arrays, pytest, matplotlib, OpenCV, Dask)
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib python3-opencv
  python3-dask python3-distributed
)

# tools/install-deps.sh windows: also the cross compiler, Wine and GoogleTest's sources for
# the Windows step (tools/check-windows.sh).
if [ "${1:-}" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
  # FFmpeg's cross build (tools/windows-ffmpeg.sh): its assembler and zlib for the target
  # (the assembler also for libjpeg's, tools/windows-libjpeg.sh).
  packages+=(nasm libz-mingw-w64-dev)
fi

# tools/install-deps.sh arm64: also the cross compiler, the emulator and the target's libraries
# (Debian's arm64 packages installed beside the host's) for the aarch64 step
# (tools/check-arm64.sh).
if [ "${1:-}" = arm64 ]; then
  packages+=(g++-aarch64-linux-gnu qemu-user-static
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
    qt6-base-dev:arm64 libqt6opengl6-dev:arm64 libgl-dev:arm64 libxcb1-dev:arm64
    libx11-dev:arm64 libxtst-dev:arm64 libgl1-mesa-dri:arm64 libglx-mesa0:arm64
    libpng-dev:arm64 zlib1g-dev:arm64 libjpeg-dev:arm64
    libavformat-dev:arm64 libavcodec-dev:arm64 libavdevice-dev:arm64 libswscale-dev:arm64
    libavutil-dev:arm64)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  echo "installing: ${missing[*]}"
  # Packages of another architecture need it among dpkg's foreign ones first.
  for p in "${missing[@]}"; do
    case $p in
      *:*)
        architecture=${p#*:}
        if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
          "${sudo[@]}" dpkg --add-architecture "$architecture"
        fi
        ;;
    esac
  done
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows step's header-only libraries (CLI11, nlohmann-json) in a private prefix of their
# own, so that the cross build never searches the host's /usr/include: the files of the Debian
# packages, headers and CMake package files, copied with their layout below
# ${HARRISSIFT_WINDOWS_DEPS:-build/windows-deps}/usr.
if [ "${1:-}" = windows ]; then
  deps=${HARRISSIFT_WINDOWS_DEPS:-$(cd "$(dirname "$0")/.." && pwd)/build/windows-deps}
  for p in libcli11-dev nlohmann-json3-dev; do
    stamp=$deps/$p.$(dpkg-query -W -f='${Version}' "$p")
    [ -f "$stamp" ] && continue
    dpkg -L "$p" | grep -E '^/usr/(include|share/cmake)/' | while read -r file; do
      if [ -f "$file" ]; then
        mkdir -p "$deps$(dirname "$file")"
        cp "$file" "$deps$file"
      fi
    done
    touch "$stamp"
  done
fi

# FFmpeg for the Windows video programs, cross-built once into a cache folder outside the
# checkout (see tools/windows-ffmpeg.sh).
if [ "${1:-}" = windows ]; then
  bash "$(dirname "$0")/windows-ffmpeg.sh"
fi

# libjpeg for the Windows programs' JPEG pictures, cross-built the same way (see
# tools/windows-libjpeg.sh).
if [ "${1:-}" = windows ]; then
  bash "$(dirname "$0")/windows-libjpeg.sh"
fi
