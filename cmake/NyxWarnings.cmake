# Warning set for all of our own code.
set(NYX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(NYX_WERROR)
  list(APPEND NYX_WARNINGS -Werror)
endif()

function(nyx_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${NYX_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:${NYX_WARNINGS}>)
endfunction()
