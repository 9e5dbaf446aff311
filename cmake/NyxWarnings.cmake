# Warning set for all of our own code.
set(NYX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(NYX_WERROR)
  list(APPEND NYX_WARNINGS -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports bounds it cannot prove inside the standard library's
    # string code once that is inlined into ours (optimised builds): these
    # stay warnings
    list(APPEND NYX_WARNINGS -Wno-error=array-bounds -Wno-error=stringop-overflow)
  endif()
endif()

function(nyx_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${NYX_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:${NYX_WARNINGS}>)
endfunction()
