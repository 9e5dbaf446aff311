// The life of a Camera Link interface library in a process: attach on first
// use (the shared record, the log, the parameter file), detach when it is
// unloaded, and the error-message output of Enable_Error_Messages. Each
// library passes its own names; the exports both libraries have alike are in
// cl_exports.cpp, compiled into each of them.
#pragma once

#include "cl_port.h"

#include "nyx_types.h"

#include "os/claim.h"
#include "os/shm.h"

#include <memory>
#include <mutex>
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
    // The shared record: counts and marks for diagnostics (the claims decide).
    NYXCLSharedRecord* rec = nullptr;
    std::string paramPath;
    // The ports' claims, seen by every process of every user: a lock per port
    // on "<log name>.ports" in the data folder, opened at the first claim.
    std::string claimPath;
    std::mutex claimMutex;
    std::unique_ptr<nyx::os::SlotClaims> claims;
};

// A port is claimed before anything touches its camera: the claim is a lock
// on the claim file, which the kernel drops when the process ends, so a
// process killed while it held a port does not keep it. claimPort claims the
// port for this process: 0, or CL_ERR_NOCAMERA when a process (this one too,
// for the other port of a board) holds it, or CL_ERR_NODRIVER when the claim
// file cannot be used (*why: its path and the reason). The shared record's
// mark of the port follows the claim; a mark left by an ended process of this
// user is taken over (*staleOwner = its pid). releasePort gives a claim of
// this process back; markPortOf claims a port unless a process holds it (the
// other port of a board).
DWORD claimPort(LibState& st, int port, DWORD* staleOwner, std::string* why);
void releasePort(LibState& st, int port);
bool markPortOf(LibState& st, int port);
// True while another process, of any user, holds the port.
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
