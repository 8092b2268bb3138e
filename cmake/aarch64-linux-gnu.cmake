# Cross-compiles for 64-bit ARM Linux (aarch64) with Debian's cross compiler (package
# g++-aarch64-linux-gnu) against the target's libraries from Debian's arm64 packages, installed
# beside the host's (dpkg --add-architecture arm64; tools/install-deps.sh arm64):
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Tests run under user-mode emulation (qemu-user-static; tools/check-arm64.sh).
#
# The build keeps -ffp-contract=off on every target (cmake/ProjectTargets.cmake): GCC contracts
# a*b+c into one fused multiply-add by default on aarch64, which rounds once where the code
# rounds twice.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(HARRISSIFT_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${HARRISSIFT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HARRISSIFT_CROSS_TRIPLET}-g++)

# Debian's multiarch layout: the target's libraries in /usr/lib/aarch64-linux-gnu, headers in
# /usr/include (shared) and /usr/include/aarch64-linux-gnu. The compiler knows these folders;
# CMake searches the target's library folder and never the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${HARRISSIFT_CROSS_TRIPLET})
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu
  /usr/lib/x86_64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config looks at the target's libraries (and the architecture-independent ones) only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HARRISSIFT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators (moc and friends) are the host's; Qt's CMake files need to know where.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Test programs run under user-mode emulation; CTest prefixes every test command with it. The
# target's loader and C library come from the libc6:arm64 package (pulled in by the arm64
# development packages), so the emulator needs no separate root folder.
find_program(HARRISSIFT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(HARRISSIFT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HARRISSIFT_QEMU_AARCH64})
endif()
