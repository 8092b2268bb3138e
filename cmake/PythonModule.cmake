# Whether the Python module (python/) is built, and the interpreter it is built for.
#
# The module is built by default wherever pybind11, the Python headers and numpy are found;
# -DHARRISSIFT_BUILD_PYTHON=OFF leaves it out, ON makes a missing piece an error. The
# interpreter is the first python3 on the search path that imports numpy (so a private
# interpreter without the system's packages, put first on PATH by a version manager, is
# skipped); -DPython3_EXECUTABLE=... names one directly.
#
# A cross build (Windows, another processor) leaves it out unless asked for: the interpreter
# found on the build machine is not the target's.
#
# Included before the libraries are added: a module is a shared object, so every static
# library linked into it must be position independent.

function(harrissift_python_has_numpy result candidate)
  execute_process(COMMAND ${candidate} -c "import numpy"
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(_python_wanted "${HARRISSIFT_BUILD_PYTHON}")
set(_python_found FALSE)
if(HARRISSIFT_BUILD_PYTHON OR (NOT DEFINED HARRISSIFT_BUILD_PYTHON AND NOT CMAKE_CROSSCOMPILING))
  if(NOT Python3_EXECUTABLE)
    find_program(HARRISSIFT_PYTHON3 NAMES python3 VALIDATOR harrissift_python_has_numpy
      NAMES_PER_DIR)
    if(HARRISSIFT_PYTHON3)
      set(Python3_EXECUTABLE ${HARRISSIFT_PYTHON3} CACHE FILEPATH "The interpreter of the Python module")
    endif()
  endif()
  if(Python3_EXECUTABLE)
    find_package(Python3 COMPONENTS Interpreter Development.Module NumPy QUIET)
    if(Python3_FOUND)
      find_package(pybind11 2.6 CONFIG QUIET)
      if(pybind11_FOUND)
        set(_python_found TRUE)
      endif()
    endif()
  endif()
  if(_python_wanted AND NOT _python_found)
    message(FATAL_ERROR "HARRISSIFT_BUILD_PYTHON is ON, but no python3 with numpy, its headers "
      "(python3-dev) and pybind11 (pybind11-dev) were found")
  endif()
endif()

option(HARRISSIFT_BUILD_PYTHON "Build the Python module harrissift (needs pybind11, the Python headers and numpy)"
  ${_python_found})
if(HARRISSIFT_BUILD_PYTHON)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Python module: for ${Python3_EXECUTABLE} (Python ${Python3_VERSION}, numpy ${Python3_NumPy_VERSION})")
endif()
