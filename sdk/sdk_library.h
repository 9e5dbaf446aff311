// Library attach and detach. Nothing runs in an ELF constructor: the first
// export that needs the library state attaches it (the lists are cleared,
// the log name read and the log started, then the configuration read).
// Detach runs when the library is unloaded or the process ends.
#pragma once

namespace nyx::sdk {

void ensureAttached();
bool attached();

// The unload's closing work (what callers left open). Registered again after
// each interface library is loaded: the work then runs, at process exit,
// before that library's own shutdown, and when this library is unloaded,
// before the log stops. It may run more than once and must do nothing when
// nothing is left open.
void registerDetachWork(void (*work)());

}  // namespace nyx::sdk
