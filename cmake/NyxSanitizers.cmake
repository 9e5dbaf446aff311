# Sanitizers apply to everything in the tree, deliverables and tests alike,
# because a handle or buffer crosses library boundaries.
# NYX_SANITIZE_ADDRESS / NYX_SANITIZE_THREAD tell the code which one runs
# (GCC says so itself, clang 14 only through __has_feature).
if(NYX_SANITIZE STREQUAL "address")
  add_compile_definitions(NYX_SANITIZE_ADDRESS)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links a C program without the C++ part of the UB checker (and
    # the C++ library it needs); our C hosts load C++ libraries that use it
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
elseif(NYX_SANITIZE STREQUAL "thread")
  add_compile_definitions(NYX_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT NYX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NYX_SANITIZE must be empty, 'address' or 'thread'")
endif()

set(NYX_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan.supp)
set(NYX_TSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/tsan.supp)
