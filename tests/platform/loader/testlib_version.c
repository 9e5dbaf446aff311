/* A library with nothing but a version block and one entry point. */
__attribute__((visibility("default"))) int nyxtest_library_id(void) { return TESTLIB_ID; }
