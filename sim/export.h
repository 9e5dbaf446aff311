// Visibility of the simulation library's internal API. libnyxsim is loaded by
// the stand-ins and the tests only; no deliverable exports these symbols.
#pragma once

#define NYXSIM_API __attribute__((visibility("default")))

// Keeps GCC's vectoriser out of a function whose scalar loop is the fast one
// (clang takes no per-function optimize attribute).
#if defined(__clang__)
#define NYXSIM_NO_VECTORIZE
#else
#define NYXSIM_NO_VECTORIZE __attribute__((optimize("no-tree-vectorize")))
#endif
