# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# builds the demo and its libraries. The other parts default to off here: the matcher (PNG
# through the Windows Imaging Component on this target, JPEG through it too or through the
# libjpeg that HARRISSIFT_WINDOWS_LIBJPEG_PREFIX names; CLI11 and nlohmann-json from the
# private prefix that tools/install-deps.sh windows fills, see the README), the video programs
# (FFmpeg, which tools/install-deps.sh windows cross-builds from Debian's sources into a cache
# folder whose prefix HARRISSIFT_FFMPEG_PREFIX names) and, unless GTest_DIR names a GoogleTest
# built for the target (as tools/check-windows.sh does), the tests. -D...=ON switches one on
# again.
# The -posix compilers are used: the -win32 ones have no std::mutex (GoogleTest needs it) and no
# clock_gettime. Programs link the compiler's runtime statically, so they import system DLLs
# only and run from any folder. Tests run under Wine (tools/check-windows.sh).
set(HARRISSIFT_BUILD_MATCH OFF CACHE BOOL "Build the command-line matcher")
set(HARRISSIFT_BUILD_VIDEO OFF CACHE BOOL "Build the video capture and programs")
if(NOT GTest_DIR)
  set(HARRISSIFT_BUILD_TESTS OFF CACHE BOOL "Build the unit tests")
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HARRISSIFT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HARRISSIFT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HARRISSIFT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HARRISSIFT_MINGW_PREFIX}-windres)

# Libraries and headers of the target only; programs (code generators, Wine) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HARRISSIFT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config looks at the target's libraries only, never at the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# No OpenMP (the parallel operations use the project's own worker pool). A program that has run an
# OpenMP parallel region (mingw's static libgomp over winpthreads) now and then never ends
# under Wine: its exit waits, without using any processor time, after main has returned.
set(CMAKE_DISABLE_FIND_PACKAGE_OpenMP TRUE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run through Wine; CTest prefixes every test command with it.
find_program(HARRISSIFT_WINE wine)
if(HARRISSIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HARRISSIFT_WINE})
endif()
