// The start-up's clean-up of named objects that killed processes left behind.
#pragma once

#include "os/export.h"

namespace nyx::os {

// Removes this namespace's named objects (shared memory, named events and
// mutexes) that only processes now gone were using. Never touches another
// user's objects, nor one in use or still being made. Returns how many were
// removed.
NYXPLAT_API int removeStaleKernelObjects();

}  // namespace nyx::os
