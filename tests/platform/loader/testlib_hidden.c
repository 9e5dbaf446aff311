/* Needed by nyxtest_ldneeds, but built where the dynamic linker does not look. */
__attribute__((visibility("default"))) int nyxtest_hidden_value(void) { return 42; }
