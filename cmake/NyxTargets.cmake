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
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${NYX_TEST_ENV};${T_ENV}")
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
  add_test(NAME ${target}_xvfb
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-on-xvfb 1280x1024x24 $<TARGET_FILE:${target}> --gtest_brief=1)
  set_tests_properties(${target}_xvfb PROPERTIES LABELS "gui;xvfb" TIMEOUT 300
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
