# Helpers that keep the module CMakeLists.txt files short lists of sources and dependencies.

# Flags for every target of the project. Floating-point results must be reproducible bit for
# bit: no fast-math, no contraction of a*b+c into FMA, and SSE arithmetic without excess
# precision on 32-bit x86.
set(PROJECT_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(HARRISSIFT_WARNINGS_AS_ERRORS)
  list(APPEND PROJECT_WARNING_FLAGS -Werror)
endif()
set(PROJECT_FP_FLAGS -ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  list(APPEND PROJECT_FP_FLAGS -msse2 -mfpmath=sse)
endif()

function(project_apply_flags target)
  target_compile_options(${target} PRIVATE ${PROJECT_WARNING_FLAGS} ${PROJECT_FP_FLAGS})
  if(WIN32)
    # <windows.h> without its min and max macros, which break std::min and std::max.
    target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
  endif()
endfunction()

# project_add_library(name SOURCES a.cpp b.cpp DEPS other_lib ... [EXCEPTIONS])
# A static library whose include root is the repository root ("image/PixelImage.h").
# Core code is built without exceptions; EXCEPTIONS keeps them for code around libraries
# that need them.
function(project_add_library name)
  cmake_parse_arguments(ARG "EXCEPTIONS" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  project_apply_flags(${name})
  if(NOT ARG_EXCEPTIONS)
    target_compile_options(${name} PRIVATE -fno-exceptions)
  endif()
endfunction()

# project_add_kernel_sources(target PATH file.cpp ...): the kernel files of one vector path
# of the capability list (numerics/SimdDispatch.h), compiled with that instruction set's flags
# and added only where the processor family has it. The library then gets the definition that
# lets its dispatch name those kernels (HARRISSIFT_X86_KERNELS for avx2 and avx512,
# HARRISSIFT_ARM_KERNELS for neon). A kernel
# file uses only intrinsics and functions of its own, never an inline function or template of
# a shared header: compiled with wider instructions, that copy could be the one the linker
# keeps for every caller.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(PROJECT_KERNEL_FAMILY_avx2 X86)
  set(PROJECT_KERNEL_FAMILY_avx512 X86)
  set(PROJECT_KERNEL_FLAGS_avx2 -mavx2 -mfma)
  set(PROJECT_KERNEL_FLAGS_avx512 -mavx512f -mavx512bw -mavx512dq -mavx512vl -mavx2 -mfma)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$"
       AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # Advanced SIMD (NEON) is part of every 64-bit ARM processor and of the compiler's baseline:
  # the kernel files need no flags of their own.
  set(PROJECT_KERNEL_FAMILY_neon ARM)
  set(PROJECT_KERNEL_FLAGS_neon "")
endif()
function(project_add_kernel_sources target path)
  if(NOT DEFINED PROJECT_KERNEL_FAMILY_${path})
    return()
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "${PROJECT_KERNEL_FLAGS_${path}}")
  target_compile_definitions(${target} PRIVATE HARRISSIFT_${PROJECT_KERNEL_FAMILY_${path}}_KERNELS)
endfunction()

# project_add_test(name SOURCES x_test.cpp DEPS lib ... [ENVIRONMENT VAR=value ...]
#                  [ARGS --gtest_filter=... other args] [LABELS ...] [TARGET exe] [NO_MAIN]
#                  [PROPERTIES test_property value ...])
# One GoogleTest executable <name>_test (or TARGET, an executable defined before); each of its
# test cases becomes a CTest entry of its own, "<name>.<Suite>.<Case>", so that a run names
# every failing case. A --gtest_filter in ARGS selects the cases (the same program can be
# registered again under another name with other cases and another environment); the other
# ARGS are passed to every case. The cases are listed when CTest starts (PRE_TEST), so a build,
# also a cross build, never runs a test program; the list is made again only when the program
# has changed. Test properties are given as PROPERTIES here: the cases do not exist yet when
# CMake runs, so set_tests_properties cannot name them.
include(GoogleTest)
function(project_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "TARGET" "SOURCES;DEPS;ENVIRONMENT;ARGS;LABELS;PROPERTIES" ${ARGN})
  set(exe ${name}_test)
  if(ARG_TARGET)
    set(exe ${ARG_TARGET})
  endif()
  if(NOT TARGET ${exe})
    add_executable(${exe} ${ARG_SOURCES})
    if(ARG_NO_MAIN)
      target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    else()
      target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    project_apply_flags(${exe})
  endif()
  set(filter "")
  set(args "")
  foreach(arg IN LISTS ARG_ARGS)
    if(arg MATCHES "^--gtest_filter=(.*)$")
      set(filter "${CMAKE_MATCH_1}")
    else()
      list(APPEND args "${arg}")
    endif()
  endforeach()
  set(properties ${ARG_PROPERTIES})
  # The environment comes through `cmake -E env` in front of the program (and of an emulator):
  # the discovery script splits a property's list value, so an ENVIRONMENT property would keep
  # only its first entry. Listing the cases runs under the same environment as the cases.
  get_target_property(emulator ${exe} CROSSCOMPILING_EMULATOR)
  if(ARG_ENVIRONMENT)
    set(launcher ${CMAKE_COMMAND} -E env ${ARG_ENVIRONMENT})
    if(emulator)
      list(APPEND launcher ${emulator})
    endif()
    set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # A sanitizer or a loaded machine can make even listing the cases slow.
  gtest_discover_tests(${exe}
    TEST_PREFIX ${name}.
    TEST_FILTER "${filter}"
    EXTRA_ARGS ${args}
    NO_PRETTY_VALUES
    TEST_LIST ${name}_cases
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
  # Several calls may share one program with environments of their own.
  if(ARG_ENVIRONMENT)
    if(emulator)
      set_target_properties(${exe} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    else()
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR)
    endif()
  endif()
endfunction()

# project_run_programs_through_emulator(target): for a test program that starts programs of the
# build itself. In a cross build whose programs run under an emulator (CMAKE_CROSSCOMPILING_EMULATOR,
# such as qemu-user for aarch64) the kernel cannot start them directly, so the test starts them
# through the same emulator. HARRISSIFT_PROGRAM_RUNNER is the emulator's command line as C string
# literals, each followed by a comma ("qemu-aarch64-static",), and empty otherwise; Windows
# programs under Wine start other Windows programs themselves, so it stays empty there.
function(project_run_programs_through_emulator target)
  set(words "")
  if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words "\"${word}\",")
    endforeach()
  endif()
  target_compile_definitions(${target} PRIVATE "HARRISSIFT_PROGRAM_RUNNER=${words}")
endfunction()

# project_add_benchmark(name SOURCES x.cpp DEPS lib ...): a Google Benchmark program, built
# when HARRISSIFT_BUILD_BENCHMARKS is on (it is off by default) and run by hand
# (tools/bench.sh, bench/README.md).
function(project_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  project_apply_flags(${name})
endfunction()

# project_write_layer_graph(file): writes the libraries' link graph by folder, one line per
# folder of the libraries ("app/match: app picture image numerics capture"), for
# tools/check-layers.sh to compare with its table. Only the project's own libraries count
# (not those of tests/, tools/ and bench/); imported libraries are left out.
function(project_write_layer_graph output)
  set(folders "")
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${directory})
    if(folder STREQUAL "" OR folder MATCHES "^(tests|tools|bench)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        get_target_property(links ${target} LINK_LIBRARIES)
      elseif(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      else()
        continue()
      endif()
      if(NOT folder IN_LIST folders)
        list(APPEND folders ${folder})
        set(deps_${folder} "")
      endif()
      foreach(link IN LISTS links)
        if(NOT TARGET ${link})
          continue()
        endif()
        get_target_property(imported ${link} IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(link_directory ${link} SOURCE_DIR)
        file(RELATIVE_PATH link_folder ${PROJECT_SOURCE_DIR} ${link_directory})
        if(NOT link_folder STREQUAL folder AND NOT link_folder IN_LIST deps_${folder})
          list(APPEND deps_${folder} ${link_folder})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(text "")
  foreach(folder IN LISTS folders)
    list(JOIN deps_${folder} " " deps)
    string(APPEND text "${folder}: ${deps}\n")
  endforeach()
  file(WRITE ${output} "${text}")
endfunction()
