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

# project_add_test(name SOURCES x_test.cpp DEPS lib ... [ENVIRONMENT VAR=value ...]
#                  [ARGS --gtest_filter=...] [NO_MAIN])
# One GoogleTest executable <name>_test registered with CTest as <name>.
function(project_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "TARGET" "SOURCES;DEPS;ENVIRONMENT;ARGS;LABELS" ${ARGN})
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
  add_test(NAME ${name} COMMAND ${exe} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# project_add_benchmark(name SOURCES x.cpp DEPS lib ...): a Google Benchmark program,
# built by default and run by hand (see bench/README.md).
function(project_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  project_apply_flags(${name})
endfunction()
