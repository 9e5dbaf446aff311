# Every build keeps its frame pointers, the release build users run as well:
# the crash report walks the chain of frame records from the faulting
# function down to main. Leaf functions keep theirs too, so a fault in one
# still names its caller. (The sanitizer builds set their own in
# NyxSanitizers.cmake.)
include(CheckCXXCompilerFlag)
if(NYX_SANITIZE STREQUAL "")
  add_compile_options(-fno-omit-frame-pointer)
  check_cxx_compiler_flag(-mno-omit-leaf-frame-pointer NYX_HAVE_LEAF_FRAME_POINTER)
  if(NYX_HAVE_LEAF_FRAME_POINTER)
    add_compile_options(-mno-omit-leaf-frame-pointer)
  endif()
endif()
