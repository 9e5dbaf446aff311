// The life of a Camera Link interface library in a process: attach on first
// use (the shared record, the log, the parameter file), detach when it is
// unloaded, and the error-message output of Enable_Error_Messages. Each
// library passes its own names; the exports both libraries have alike are in
// cl_exports.cpp, compiled into each of them.
#pragma once

#include "cl_port.h"

#include "nyx_types.h"

#include "os/mutex.h"
#include "os/shm.h"

#include <memory>
#include <string>

namespace nyx::cl {

// What a library calls itself in its shared record, log and banner.
struct LibraryIdentity {
    const char* mappingName;  // the shared record ("VQ4_CL_ME4")
    const char* logName;      // the log file and banner name ("vq4_cl_me4")
    const char* versionText;
    const char* description;
    const char* buildDate;
    // Library state made afresh at attach, after the port table was reset.
    void (*onAttach)();
    // Library state ended at detach, after every port was closed.
    void (*onDetach)();
};

struct LibState {
    std::unique_ptr<nyx::os::SharedMemory> shm;
    NYXCLSharedRecord* rec = nullptr;
    std::string paramPath;
    // Guards the port marks of the shared record across processes: a check
    // and the mark it leads to are one step, so two processes opening one
    // port at once cannot both find it free.
    std::unique_ptr<nyx::os::NamedMutex> portLock;
};

// The port marks of the shared record under the library's cross-process port
// lock. claimPort marks the port for this process unless a live process other
// than this one holds it (false then); a mark whose process has ended is taken
// over (*staleOwner = its pid). releasePort clears this process's mark of the
// port; markPortOf marks a port for this process unless another live process
// holds it (the other port of a board).
bool claimPort(LibState& st, int port, DWORD* staleOwner);
void releasePort(LibState& st, int port);
bool markPortOf(LibState& st, int port);
// True while a live process other than this one holds the port (a mark of an
// ended process is cleared on the way).
bool portHeldElsewhere(LibState& st, int port);

// Attaches once per process; null when the shared record cannot be had (and
// from then on).
LibState* attachLibrary(const LibraryIdentity& ident);

// Each library defines this: attachLibrary with its own identity.
LibState* attached();

// Closes every port this process still holds (closeCam: the library's
// Close_Cam), so no mark of this process outlives it, then ends the log.
void detachLibrary(const LibraryIdentity& ident, NYX_ErrorCode (*closeCam)(HANDLE*));

// Enable_Error_Messages: bit 0 enables the output, bit 2 sends it to the
// function, bit 3 prints it.
void setErrorMessageOutput(DWORD flags, void (*func)(const char*));
void errorMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nyx::cl
