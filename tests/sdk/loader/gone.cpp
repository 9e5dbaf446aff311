// A library the missing-dependency test library needs; it is built into a
// folder the dependent library does not search.
extern "C" __attribute__((visibility("default"))) int nyxt_gone_value() { return 1; }
