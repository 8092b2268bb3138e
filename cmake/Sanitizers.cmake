# HARRISSIFT_SANITIZE=address;undefined builds every target with those sanitizers; UBSan findings abort.
# ThreadSanitizer cannot be combined with AddressSanitizer or LeakSanitizer (each wants the
# program's memory laid out its own way; the compilers refuse the pair, or the program
# fails when it starts), nor MemorySanitizer with either: such a set is refused here, when
# the tree is configured, instead of failing later in the build or in every test.
# The set may be written with semicolons or commas ("address,undefined").
string(REPLACE "," ";" _sanitize_list "${HARRISSIFT_SANITIZE}")
set(_sanitize_exclusive
  "thread:address" "thread:leak" "thread:memory" "memory:address" "memory:leak")
foreach(_pair IN LISTS _sanitize_exclusive)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _first)
  list(GET _pair 1 _second)
  if("${_first}" IN_LIST _sanitize_list AND "${_second}" IN_LIST _sanitize_list)
    message(FATAL_ERROR "HARRISSIFT_SANITIZE: ${_first} and ${_second} cannot be combined; "
      "build them in separate trees, e.g. \"address;undefined\" and \"thread\"")
  endif()
endforeach()
if(HARRISSIFT_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${_sanitize_list}")
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers})
  if("undefined" IN_LIST _sanitize_list)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
