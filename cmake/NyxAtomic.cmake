# Eight-byte atomics on fields that are only four-byte aligned (records shared
# between processes keep their packed layout) are library calls with clang
# (__atomic_exchange_8 and friends), which live in libatomic. GCC inlines them.
# Where the compiler needs the library, every C and C++ link gets it at the end
# of its command line, after the static libraries that may call it.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(_nyx_atomic_probe [[
#include <cstdint>
#pragma pack(push, 4)
struct Rec { std::uint32_t a; std::int64_t b; };
#pragma pack(pop)
Rec rec;
int main() {
    std::int64_t old = __atomic_exchange_n(&rec.b, 1, __ATOMIC_RELAXED);
    old += __atomic_add_fetch(&rec.b, 1, __ATOMIC_RELAXED);
    return static_cast<int>(old);
}
]])

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("${_nyx_atomic_probe}" NYX_ATOMIC_BUILTIN)
if(NOT NYX_ATOMIC_BUILTIN)
  set(CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${_nyx_atomic_probe}" NYX_ATOMIC_WITH_LIBATOMIC)
  if(NOT NYX_ATOMIC_WITH_LIBATOMIC)
    message(FATAL_ERROR "8-byte atomics need libatomic, which does not link (install libatomic1)")
  endif()
  message(STATUS "8-byte atomics: linking libatomic")
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -latomic")
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -latomic")
endif()
cmake_pop_check_state()
