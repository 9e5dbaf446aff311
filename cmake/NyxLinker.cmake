# Links with lld where it is installed (Debian package lld): a sanitizer
# build links a few hundred test programs of about 100 MB each, and lld does
# that several times faster than the default linker. NYX_LINKER=default
# keeps the compiler's own choice.
set(NYX_LINKER "lld" CACHE STRING "Linker: 'lld' (when installed) or 'default'")
if(NYX_LINKER STREQUAL "lld")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld NYX_HAVE_LLD)
  if(NYX_HAVE_LLD)
    # separate-code: code starts on a page of its own in the file as well, so
    # its file offset equals its link-time address, as with the default linker
    # (the crash report gives code offsets from the mapping's file offset, and
    # addr2line reads link-time addresses)
    add_link_options(-fuse-ld=lld LINKER:-z,separate-code)
  else()
    message(STATUS "lld not found: linking with the compiler's default linker")
  endif()
elseif(NOT NYX_LINKER STREQUAL "default")
  message(FATAL_ERROR "NYX_LINKER must be 'lld' or 'default'")
endif()
