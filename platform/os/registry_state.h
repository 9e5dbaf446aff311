// Whether the registry's hives keep what is written to them, and where they
// live: for telling the user at the start that settings will not be saved.
#pragma once

#include "os/registry.h"

#include <string>

namespace nyx::os {

// ERROR_SUCCESS when the hive (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE) keeps
// what is written; ERROR_ACCESS_DENIED for a store that opened read-only;
// ERROR_BADDB for a store that is not a registry database (it is left as it
// is); another error when it cannot be opened at all.
NYXPLAT_API LONG regHiveState(HKEY root);
// The file that holds a hive; empty for any other key.
NYXPLAT_API std::string regHivePath(HKEY root);

}  // namespace nyx::os
