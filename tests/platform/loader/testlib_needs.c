/* Needs libnyxtest_ldhidden.so, so it loads only where that library is found,
   zlib, which the system's folders hold, and the C library (a call into it,
   so every build needs it). */
#include <stdlib.h>
#include <zlib.h>

int nyxtest_hidden_value(void);
__attribute__((visibility("default"))) int nyxtest_needs_value(void) { return nyxtest_hidden_value() + 1; }
__attribute__((visibility("default"))) const char* nyxtest_needs_zlib(void) { return zlibVersion(); }
__attribute__((visibility("default"))) const char* nyxtest_needs_env(const char* name) { return getenv(name); }
