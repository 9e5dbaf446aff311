# Unity builds: with NYX_UNITY, each target's C++ sources are compiled in
# batches of NYX_UNITY_BATCH files, one compiler run per batch. A compile's
# cost here is mostly the headers it parses and the inline and template code
# it emits, and the files of one target share nearly all of that; a batch
# pays it once. The presets the scripts build (ci, release, tsan, and the
# fuzz build) turn it on; a plain configure keeps one compile per file.
#
# A batch is one translation unit, so names in anonymous namespaces and
# statics of the files of one target must not collide: give file-local
# helpers names of their own. A source that must stay alone (one that tests
# for a weak definition, say) gets SKIP_UNITY_BUILD_INCLUSION; a target that
# cannot be batched sets the property NYX_NO_UNITY.
option(NYX_UNITY "Compile each target's C++ sources in batches" OFF)
set(NYX_UNITY_BATCH 16 CACHE STRING "Files per unity batch")

# Called once at the end of the top-level CMakeLists, when every target exists.
function(nyx_unity_apply)
  if(NOT NYX_UNITY)
    return()
  endif()
  _nyx_compiled_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(no_unity ${target} NYX_NO_UNITY)
    # the precompiled-header hosts are one empty file each
    if(no_unity OR target MATCHES "^nyx_pch_")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx_count 0)
    set(c_sources)
    set(generated)
    foreach(src IN LISTS sources)
      string(FIND "${src}" "${CMAKE_BINARY_DIR}/" in_build)
      if(in_build EQUAL 0)
        # generated (embedded resources): tables of the same names per file
        list(APPEND generated ${src})
      elseif(src MATCHES "\\.(cpp|cc|cxx)$")
        math(EXPR cxx_count "${cxx_count} + 1")
      elseif(src MATCHES "\\.c$")
        list(APPEND c_sources ${src})
      endif()
    endforeach()
    if(cxx_count LESS 2)
      continue()
    endif()
    get_target_property(merged ${target} NYX_MERGED_TESTS)
    if(merged)
      # a program of merged test files is one batch (see nyx_test_merge_apply)
      set(batch 0)
    else()
      set(batch ${NYX_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    if(generated)
      set_source_files_properties(${generated} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(c_sources)
      # C files keep their own compile (and no precompiled header)
      set_source_files_properties(${c_sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # a batch includes its files, and GCC then takes a class of one file
      # with a base or member from that file's anonymous namespace (a test
      # fixture, a private helper type) for one defined in a header
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()
