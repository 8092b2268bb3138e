# SANITIZE=address;undefined builds every target with those sanitizers; UBSan findings abort.
if(SANITIZE)
  string(REPLACE ";" "," _sanitizers "${SANITIZE}")
  add_compile_options(-fsanitize=${_sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers})
  if("undefined" IN_LIST SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
