# Precompiled headers: most of a test's or a window's compile time goes into
# parsing the same toolkit, test-library and standard headers again. With
# NYX_PCH (default with GCC) those headers are parsed once per flag set: every
# C++ target uses the precompiled header of a host target (nyx_pch_<key>) for
# its visibility (default, or hidden as the shared libraries have), with Qt
# Core, Gui and Widgets when it sees Qt's headers and with GoogleTest when it
# sees that. So each build compiles a handful of them, whatever the number of
# targets, and a new file or target needs nothing.
# Only system headers are precompiled, so nothing of ours moves or collides;
# a source file still includes what it uses (a NYX_PCH=OFF build checks that).
# A target sets the property NYX_NO_PCH to stay out (a test that checks that
# headers stand alone). A test whose flags do not match the shared header fails
# to compile with NYX_WERROR ("not used because ..."): give it NYX_NO_PCH or
# make its flags match.
include(CheckCXXCompilerFlag)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(_nyx_pch_default ON)
else()
  set(_nyx_pch_default OFF)
endif()
option(NYX_PCH "Precompile the system headers (GCC)" ${_nyx_pch_default})

# The test code's own optimisation (the code under test keeps the build
# type's): nearly all of a test file's compile time is code generation for
# its test bodies and assertions. Empty keeps the build type's.
set(NYX_TEST_OPTIMIZE "" CACHE STRING "Optimisation of the code that sees GoogleTest, e.g. -O0")

set(NYX_PCH_STD
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(NYX_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

if(NYX_PCH)
  # found here, so that their targets are known at the top, where the headers
  # are chosen (other Qt modules lead to these)
  find_package(Qt6 QUIET COMPONENTS Core Gui Widgets)
endif()

# The compilers' heap in huge pages (glibc's malloc asks the kernel for them):
# a compile of a large file takes some hundred thousand page faults, which on
# a virtual machine can cost a tenth of its time. Older C libraries ignore it.
foreach(lang C CXX)
  set(CMAKE_${lang}_COMPILER_LAUNCHER env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 ${CMAKE_${lang}_COMPILER_LAUNCHER})
endforeach()

if(NYX_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches compiles that use a precompiled header only with these
  # (the header's own compile is cached too, so a fresh build dir gets
  # the same bytes back and the sources that use it hit as well)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Every target defined in dir and below.
function(_nyx_pch_collect dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _nyx_pch_collect(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target of the tree that compiles sources (no interface, imported or
# custom targets).
function(_nyx_compiled_targets out)
  _nyx_pch_collect(${CMAKE_SOURCE_DIR} all)
  set(result)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      list(APPEND result ${target})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Which of Qt6::Core, Qt6::Gui, Qt6::Widgets and GTest::gtest a target's
# compile sees: what it links, and what those pass on to their users (not
# what they link privately or link-only).
#   _nyx_pch_sees(target out [USAGE])  USAGE: what the target passes on
function(_nyx_pch_sees target out)
  set(mode OWN)
  if(ARGN)
    set(mode USAGE)
  endif()
  set(key _NYX_PCH_SEES_${mode}_${target})
  get_property(known GLOBAL PROPERTY ${key} SET)
  if(known)
    get_property(result GLOBAL PROPERTY ${key})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY ${key} "")  # cycles end here
  set(result)
  set(libs)
  get_target_property(type ${target} TYPE)
  if(mode STREQUAL "OWN" AND NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libs ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND libs ${iface})
  endif()
  foreach(lib IN LISTS libs)
    if(lib MATCHES "^(Qt6::Core|Qt6::Gui|Qt6::Widgets|GTest::gtest|GTest::gmock)$")
      list(APPEND result ${lib})
      if(lib STREQUAL "GTest::gmock")
        list(APPEND result GTest::gtest)
      elseif(NOT lib STREQUAL "Qt6::Core" AND TARGET ${lib})
        # Widgets brings Gui, Gui brings Core
        _nyx_pch_sees(${lib} sub USAGE)
        list(APPEND result ${sub})
      endif()
    elseif(NOT lib MATCHES "[<>$]" AND TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _nyx_pch_sees(${lib} sub USAGE)
        list(APPEND result ${sub})
      elseif(lib MATCHES "^Qt6::" AND TARGET ${lib})
        # another Qt module brings Core (and Gui for the GUI modules)
        _nyx_pch_sees(${lib} sub USAGE)
        list(APPEND result ${sub})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set_property(GLOBAL PROPERTY ${key} "${result}")
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Qt module headers for what a target sees.
function(_nyx_pch_qt_headers sees out)
  set(headers)
  if("Qt6::Core" IN_LIST sees)
    list(APPEND headers <QtCore/QtCore>)
  endif()
  if("Qt6::Gui" IN_LIST sees)
    list(APPEND headers <QtGui/QtGui>)
  endif()
  if("Qt6::Widgets" IN_LIST sees)
    list(APPEND headers <QtWidgets/QtWidgets>)
  endif()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# The headers for C++ sources only (a target's C sources get none).
function(_nyx_pch_cxx_only out)
  set(result)
  foreach(header IN LISTS ARGN)
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND result "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One host per flag set: visibility ("default" or "hidden"), whether its
# users see Qt, whether they see GoogleTest.
function(_nyx_pch_host name visibility qt gtest)
  set(src ${CMAKE_BINARY_DIR}/nyx_pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// host of a shared precompiled header\n")
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
  nyx_warnings(${name})
  if(visibility STREQUAL "hidden")
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_compile_options(${name} PRIVATE ${NYX_NO_GNU_UNIQUE})
  endif()
  # The hosts see the headers but take as few definitions as their users
  # have in common: a user may define more macros than its host, never fewer.
  set(headers ${NYX_PCH_STD})
  if(gtest)
    target_link_libraries(${name} PRIVATE GTest::gtest)
    target_compile_options(${name} PRIVATE ${NYX_TEST_OPTIMIZE})
    list(APPEND headers ${NYX_PCH_GTEST})
  endif()
  if(qt)
    target_include_directories(${name} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>
      $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    # every user sees Qt Core, so it has Core's definitions (QT_NO_DEBUG in
    # the release build, which Qt's headers read)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Core,INTERFACE_COMPILE_OPTIONS>)
    list(APPEND headers <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets>)
  endif()
  _nyx_pch_cxx_only(headers ${headers})
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Called once at the end of the top-level CMakeLists, when every target exists.
function(nyx_pch_apply)
  _nyx_compiled_targets(targets)
  if(NYX_TEST_OPTIMIZE)
    foreach(target IN LISTS targets)
      _nyx_pch_sees(${target} sees)
      if("GTest::gtest" IN_LIST sees)
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${NYX_TEST_OPTIMIZE}>)
      endif()
    endforeach()
  endif()
  if(NOT NYX_PCH)
    return()
  endif()
  foreach(target IN LISTS targets)
    get_target_property(no_pch ${target} NYX_NO_PCH)
    if(no_pch)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cxx FALSE)
    set(c_sources)
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx TRUE)
      elseif(src MATCHES "\\.c$")
        list(APPEND c_sources ${src})
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    get_target_property(inlines ${target} VISIBILITY_INLINES_HIDDEN)
    if(NOT visibility AND NOT inlines)
      set(key default)
    elseif(visibility STREQUAL "hidden" AND inlines)
      set(key hidden)
    else()
      continue()  # a flag set of its own
    endif()
    _nyx_pch_sees(${target} sees)
    set(qt FALSE)
    set(gtest FALSE)
    if("Qt6::Core" IN_LIST sees)
      set(qt TRUE)
      string(APPEND key _qt)
    endif()
    if("GTest::gtest" IN_LIST sees)
      set(gtest TRUE)
      string(APPEND key _gtest)
    endif()
    set(host nyx_pch_${key})
    if(NOT TARGET ${host})
      string(REGEX MATCH "^[a-z]+" visibility_key "${key}")
      _nyx_pch_host(${host} ${visibility_key} ${qt} ${gtest})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    if(c_sources)
      # the hosts precompile for C++ only
      set_source_files_properties(${c_sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    # the hosts are compiled position independent (-fPIC); a program's
    # -fPIE would not match (Qt's users have -fPIC already)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fPIC>)
  endforeach()
endfunction()
