# HARRISSIFT_SANITIZE=address;undefined builds every target with those sanitizers; UBSan findings abort.
if(HARRISSIFT_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${HARRISSIFT_SANITIZE}")
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers})
  if("undefined" IN_LIST HARRISSIFT_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
