/* A companion library for the camera base's loading tests. */
__attribute__((visibility("default"))) int nyx_companion_answer(void) { return 42; }
