# Shared conventions for our libraries, programs and tests.

# Linker flags for every shared library we build: symbols bind inside the
# library (several libraries export the same entry-point names), and no
# STB_GNU_UNIQUE symbols, so dlclose really unloads.
set(NYX_SHARED_LINK_FLAGS -Wl,-Bsymbolic-functions -Wl,--no-undefined -Wl,-z,defs)

# GCC marks some template statics STB_GNU_UNIQUE, which keeps a library from
# ever unloading; clang does not, and does not know the flag.
set(NYX_NO_GNU_UNIQUE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fno-gnu-unique>")

# EXPORTS names a version script: the library then exports only the names
# it lists (a deliverable's own C entry points), never the C++ template
# instances that the standard headers give default visibility.
function(nyx_library target)
  cmake_parse_arguments(L "NODELETE" "EXPORTS" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${target} SHARED ${L_SOURCES})
  # every shared library outside the tests is part of what the program loads
  string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/tests/" in_tests)
  if(NOT in_tests EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY NYX_RUNTIME_TARGETS ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${NYX_NO_GNU_UNIQUE})
  set(flags ${NYX_SHARED_LINK_FLAGS})
  if(NYX_SANITIZE)
    # sanitizer runtimes resolve from the executable
    list(REMOVE_ITEM flags -Wl,--no-undefined -Wl,-z,defs)
  endif()
  if(L_NODELETE)
    list(APPEND flags -Wl,-z,nodelete)
  endif()
  if(L_EXPORTS)
    list(APPEND flags -Wl,--version-script=${L_EXPORTS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${L_EXPORTS})
  endif()
  target_link_options(${target} PRIVATE ${flags})
  if(L_LIBS)
    target_link_libraries(${target} PRIVATE ${L_LIBS})
  endif()
  if(L_PUBLIC_LIBS)
    target_link_libraries(${target} PUBLIC ${L_PUBLIC_LIBS})
  endif()
  nyx_warnings(${target})
endfunction()

# Environment every test runs in. The test main points all known folders
# at a fresh temp folder of its own as well.
# The leak checker does not follow dynamic thread-local blocks
# (intercept_tls_get_addr=0): with a library loaded at run time, its exit scan
# of them crashes now and then ("Tracer caught signal 11"). Unscanned, such a
# block could only cause a false report, never hide a leak.
set(NYX_TEST_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_odr_violation=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${NYX_LSAN_SUPPRESSIONS}:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=suppressions=${NYX_TSAN_SUPPRESSIONS}:halt_on_error=1:second_deadlock_stack=1"
  "QT_QPA_PLATFORM=offscreen")


# A test whose sources are not all there yet (a folder being written in a
# shared working tree) is left out with a warning, so it does not stop the
# rest of the build; under CI every source must exist.
function(nyx_sources_present out)
  set(${out} TRUE PARENT_SCOPE)
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE "${src}")
      set(path "${src}")
    else()
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${src}")
    endif()
    if(NOT EXISTS "${path}" AND NOT src MATCHES "^\\$<")
      if(DEFINED ENV{CI})
        message(FATAL_ERROR "missing source ${path}")
      endif()
      message(WARNING "left out: missing source ${path}")
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Test programs built as one (NYX_TEST_MERGE, with NYX_UNITY): nearly all of
# a test file's compile goes into the templates and inline code of
# GoogleTest, Qt and our headers that it shares with the other test files,
# and every program links the same libraries again. The tests of the tree
# that link the same libraries with the same options and include folders
# (and no clashing definitions) become one program of at most
# NYX_TEST_MERGE_FILES test files, compiled as one batch; each ctest entry
# still runs in a process of its own and runs exactly the tests of the files
# it names (the test main's --nyx_test_files). One batch per program makes a
# name that two of its files define a compile error, never two definitions
# of one class in one program. A test that must stay a program of its own
# (it starts something before main, say) sets the property NYX_NO_MERGE.
option(NYX_TEST_MERGE "Build test programs that link the same libraries as one (needs NYX_UNITY)" OFF)
set(NYX_TEST_MERGE_FILES 16 CACHE STRING "Test files per merged test program")

# The command that runs a test program: its own, or the program it was merged into.
function(_nyx_test_command target out)
  set(files $<TARGET_PROPERTY:${target},NYX_TEST_FILES>)
  set(${out} $<TARGET_FILE:$<TARGET_PROPERTY:${target},NYX_RUN_TARGET>> $<$<BOOL:${files}>:--nyx_test_files=${files}>
    PARENT_SCOPE)
endfunction()

#   nyx_test_again(NAME name TARGET test ARGS ...)
# Registers the test program `test` once more under another name (other
# arguments; set its properties with set_tests_properties).
function(nyx_test_again)
  cmake_parse_arguments(A "" "NAME;TARGET" "ARGS" ${ARGN})
  _nyx_test_command(${A_TARGET} command)
  add_test(NAME ${A_NAME} COMMAND ${command} ${A_ARGS})
endfunction()

#   nyx_test(name SOURCES a.cpp b.cpp LIBS lib... [LABELS unit] [TIMEOUT s] [NO_MAIN])
# Builds one GoogleTest program and registers it with ctest as one test.
function(nyx_test name)
  cmake_parse_arguments(T "NO_MAIN" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  nyx_sources_present(present ${T_SOURCES})
  if(NOT present)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE nyx_test_main)
  endif()
  nyx_warnings(${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # the test files by their path from the top of the tree, as the test main matches them
  set(files)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH path "${CMAKE_SOURCE_DIR}" "${path}")
    list(APPEND files "${path}")
  endforeach()
  string(REPLACE ";" "," files "${files}")
  set_target_properties(${name} PROPERTIES NYX_RUN_TARGET ${name})
  if(T_NO_MAIN)
    set(command ${name})
  else()
    # the test main runs the tests of these files (see nyx_test_merge_apply)
    set_target_properties(${name} PROPERTIES NYX_TEST_FILES "${files}")
    set_property(GLOBAL APPEND PROPERTY NYX_MERGE_CANDIDATES ${name})
    _nyx_test_command(${name} command)
  endif()
  add_test(NAME ${name} COMMAND ${command} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${NYX_TEST_ENV};${T_ENV}")
endfunction()

# What must be the same for tests to share a program.
function(_nyx_test_merge_key target out)
  set(key)
  foreach(property LINK_LIBRARIES COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS COMPILE_FEATURES
                   CXX_STANDARD POSITION_INDEPENDENT_CODE)
    get_target_property(value ${target} ${property})
    string(APPEND key "${property}=${value}|")
  endforeach()
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# Whether a test can join a program: only C++ test files of the tree, no
# property that keeps it alone.
function(_nyx_test_mergeable target out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(property NYX_NO_MERGE NYX_NO_UNITY NYX_NO_PCH ENABLE_EXPORTS UNITY_BUILD OUTPUT_NAME LINK_FLAGS
                   COMPILE_FLAGS)
    get_target_property(value ${target} ${property})
    if(value)
      return()
    endif()
  endforeach()
  # a program that must live elsewhere, or find its libraries elsewhere
  foreach(property RUNTIME_OUTPUT_DIRECTORY BUILD_RPATH INSTALL_RPATH)
    get_target_property(value ${target} ${property})
    if(NOT value)
      set(value "")
    endif()
    if(NOT "${value}" STREQUAL "${CMAKE_${property}}")
      return()
    endif()
  endforeach()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
      return()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
    string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
    if(in_build EQUAL 0)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

# Whether two definition lists agree on every name both define.
function(_nyx_definitions_agree a b out)
  set(${out} TRUE PARENT_SCOPE)
  foreach(x IN LISTS a)
    string(REGEX REPLACE "=.*" "" xname "${x}")
    foreach(y IN LISTS b)
      string(REGEX REPLACE "=.*" "" yname "${y}")
      if(xname STREQUAL yname AND NOT x STREQUAL y)
        set(${out} FALSE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

# Called once at the end of the top-level CMakeLists, when every test and its
# settings exist (before the precompiled-header and unity passes).
function(nyx_test_merge_apply)
  if(NOT NYX_TEST_MERGE OR NOT NYX_UNITY)
    return()
  endif()
  get_property(candidates GLOBAL PROPERTY NYX_MERGE_CANDIDATES)
  set(groups)  # group ids; per id: _g_<id>_key, _members, _defs, _files
  set(next 0)
  foreach(t IN LISTS candidates)
    _nyx_test_mergeable(${t} ok)
    if(NOT ok)
      continue()
    endif()
    _nyx_test_merge_key(${t} key)
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(NOT defs)
      set(defs)
    endif()
    get_target_property(sources ${t} SOURCES)
    list(LENGTH sources count)
    set(chosen)
    foreach(g IN LISTS groups)
      if(NOT _g_${g}_key STREQUAL key)
        continue()
      endif()
      math(EXPR total "${_g_${g}_files} + ${count}")
      if(total GREATER NYX_TEST_MERGE_FILES)
        continue()
      endif()
      _nyx_definitions_agree("${_g_${g}_defs}" "${defs}" agree)
      if(agree)
        set(chosen ${g})
        break()
      endif()
    endforeach()
    if("${chosen}" STREQUAL "")
      set(chosen ${next})
      math(EXPR next "${next} + 1")
      list(APPEND groups ${chosen})
      set(_g_${chosen}_key "${key}")
      set(_g_${chosen}_members)
      set(_g_${chosen}_defs)
      set(_g_${chosen}_files 0)
    endif()
    list(APPEND _g_${chosen}_members ${t})
    list(APPEND _g_${chosen}_defs ${defs})
    list(REMOVE_DUPLICATES _g_${chosen}_defs)
    math(EXPR _g_${chosen}_files "${_g_${chosen}_files} + ${count}")
  endforeach()

  foreach(g IN LISTS groups)
    list(LENGTH _g_${g}_members n)
    if(n LESS 2)
      continue()
    endif()
    # named after its first test, so that a test added elsewhere renames nothing
    list(GET _g_${g}_members 0 first)
    set(program ${first}_and_more)
    set(sources)
    set(deps)
    foreach(t IN LISTS _g_${g}_members)
      get_target_property(s ${t} SOURCES)
      get_target_property(dir ${t} SOURCE_DIR)
      foreach(src IN LISTS s)
        get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
        list(APPEND sources "${path}")
      endforeach()
      get_target_property(d ${t} MANUALLY_ADDED_DEPENDENCIES)
      if(d)
        list(APPEND deps ${d})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES sources)
    list(GET _g_${g}_members 0 first)
    # imported targets a test's folder found are known only there: find
    # Qt's modules here as well; a group with any other stays apart
    get_target_property(libs ${first} LINK_LIBRARIES)
    set(known TRUE)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "^Qt6::([A-Za-z]+)$" AND NOT TARGET ${lib})
        find_package(Qt6 REQUIRED COMPONENTS ${CMAKE_MATCH_1})
      endif()
      if(lib MATCHES "::" AND NOT TARGET ${lib})
        set(known FALSE)
      endif()
    endforeach()
    if(NOT known)
      continue()
    endif()
    add_executable(${program} ${sources})
    foreach(property LINK_LIBRARIES COMPILE_OPTIONS INCLUDE_DIRECTORIES LINK_OPTIONS COMPILE_FEATURES
                     CXX_STANDARD POSITION_INDEPENDENT_CODE)
      get_target_property(value ${first} ${property})
      if(value)
        set_property(TARGET ${program} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    set_property(TARGET ${program} PROPERTY COMPILE_DEFINITIONS "${_g_${g}_defs}")
    set_target_properties(${program} PROPERTIES NYX_MERGED_TESTS "${_g_${g}_members}"
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    if(deps)
      list(REMOVE_DUPLICATES deps)
      add_dependencies(${program} ${deps})
    endif()
    foreach(t IN LISTS _g_${g}_members)
      set_target_properties(${t} PROPERTIES NYX_RUN_TARGET ${program} EXCLUDE_FROM_ALL ON)
    endforeach()
  endforeach()
endfunction()

#   nyx_xvfb_test(target)
# Registers <target>_xvfb: the test program again on an X server of its own
# (1280x1024x24) with QT_QPA_PLATFORM unset, so the GUI fixture runs on the
# display instead of offscreen. Nothing without Xvfb.
function(nyx_xvfb_test target)
  find_program(NYX_XVFB Xvfb)
  if(NOT NYX_XVFB)
    return()
  endif()
  _nyx_test_command(${target} command)
  add_test(NAME ${target}_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-on-xvfb 1280x1024x24 ${command} --gtest_brief=1)
  set_tests_properties(${target}_xvfb PROPERTIES LABELS "gui;xvfb" TIMEOUT 300
    ENVIRONMENT "${NYX_TEST_ENV}" ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
endfunction()

#   nyx_xvfb_wm_test(target)
# Registers <target>_xvfb_wm: the same as <target>_xvfb with the window
# manager openbox running on the X server, so that activation, stacking and
# placement are checked both with and without one. The run fails with a
# message when openbox is not installed (scripts/install-deps installs it).
function(nyx_xvfb_wm_test target)
  find_program(NYX_XVFB Xvfb)
  if(NOT NYX_XVFB)
    return()
  endif()
  _nyx_test_command(${target} command)
  add_test(NAME ${target}_xvfb_wm
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-on-xvfb --wm openbox 1280x1024x24 ${command} --gtest_brief=1)
  set_tests_properties(${target}_xvfb_wm PROPERTIES LABELS "gui;xvfb;wm" TIMEOUT 300
    ENVIRONMENT "${NYX_TEST_ENV}" ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
endfunction()

# Fuzz targets: a source with LLVMFuzzerTestOneInput. In the GCC builds it is
# linked with a replay main and runs every file of its corpus folder as a
# plain test (label fuzz-corpus); scripts/fuzz builds it with clang/libFuzzer.
#   nyx_fuzz_target(name SOURCES fuzz_x.cpp LIBS ... CORPUS <dir>)
function(nyx_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  nyx_sources_present(present ${F_SOURCES})
  if(NOT present)
    return()
  endif()
  if(NYX_FUZZ)
    # clang/libFuzzer build (scripts/fuzz): libFuzzer brings the main.
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY NYX_FUZZ_TARGETS "${name}|${F_CORPUS}")
    return()
  endif()
  add_executable(${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  nyx_warnings(${name})
  add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz-corpus TIMEOUT 300
    ENVIRONMENT "${NYX_TEST_ENV}")
endfunction()
