// Visibility of the simulation library's internal API. libnyxsim is loaded by
// the stand-ins and the tests only; no deliverable exports these symbols.
#pragma once

#define NYXSIM_API __attribute__((visibility("default")))
