// Library attach and detach. Nothing runs in an ELF constructor: the first
// export that needs the library state attaches it (the lists are cleared,
// the log name read and the log started, then the configuration read).
// Detach runs when the library is unloaded or the process ends.
#pragma once

namespace nyx::sdk {

void ensureAttached();
bool attached();

}  // namespace nyx::sdk
