// The start-up's clean-up of named objects that killed processes left behind.
#pragma once

#include "os/export.h"

namespace nyx::os {

// Removes the named objects (shared memory, named events and mutexes) of
// this user's object folder that only processes now gone were using. Never
// touches one in use or still being made, nor anything that is not a file
// of this user's. Returns how many were removed.
NYXPLAT_API int removeStaleKernelObjects();

}  // namespace nyx::os
