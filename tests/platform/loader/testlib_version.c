/* A library with nothing but a version block and two entry points. The
   second calls into the C library, so the library needs libc.so.6 in every
   build (an optimised build of a library that calls nothing needs nothing). */
#include <stdlib.h>

__attribute__((visibility("default"))) int nyxtest_library_id(void) { return TESTLIB_ID; }
__attribute__((visibility("default"))) const char* nyxtest_library_env(const char* name) { return getenv(name); }
