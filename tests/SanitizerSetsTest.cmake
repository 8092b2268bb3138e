# Configures the project with sanitizer sets that cannot be combined and expects each to be
# refused with its message, before any build; the trees it makes are removed again.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -P SanitizerSetsTest.cmake
foreach(set "address,thread" "undefined,leak,thread" "memory,address")
  file(REMOVE_RECURSE "${WORK_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" "-DHARRISSIFT_SANITIZE=${set}"
      -DHARRISSIFT_BUILD_TESTS=OFF -DHARRISSIFT_BUILD_GUI=OFF -DHARRISSIFT_BUILD_MATCH=OFF
      -DHARRISSIFT_BUILD_VIDEO=OFF
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  file(REMOVE_RECURSE "${WORK_DIR}")
  if(result EQUAL 0 OR NOT errors MATCHES "cannot be combined")
    message(FATAL_ERROR "HARRISSIFT_SANITIZE=${set} was not refused:\n${errors}")
  endif()
endforeach()
