// Steps of Open_Cam_Ext and Close_Cam that both Camera Link interface
// libraries take alike: the serial channel of a new open, taking a port-table
// entry, the configuration file name, and the look-up of the entry to close.
// What each library does with its grabber stays in the library.
#pragma once

#include "cl_library.h"
#include "cl_port.h"

#include "nyx_types.h"
#include "vq4_interface.h"

namespace nyx::cl {

// The argument checks every Open_Cam_Ext starts with (library attached, a
// handle pointer, a port number in the table): 0 with *port set, else the
// open's error, logged.
DWORD checkOpenArguments(DWORD dwFlags, const HANDLE* phIface, int* port);

// Open of a port without a handle (*phIface null): hands out the handle of
// the port when this process has it open already (*reused set, open count
// raised), else claims the port for this process (refused when another live
// process holds it; the claim and the check are one step across processes),
// loads the first serial
// library of `serialLibs` (null-terminated) that can be had, checks the port
// number against the serial ports and opens the port's serial channel (*ref).
// 0 or the open's error; on an error *phIface is null and the claim is given
// back. After a success the caller's failure paths give it back (releasePort).
DWORD openSerialChannel(LibState& st, int port, const char* const* serialLibs, HANDLE* phIface, void** ref,
                        bool* reused);

// Takes a free port-table entry for h, reset (resetLib resets the library's
// own state of the entry) and filled in. Null when there is none to take:
// *result is 0 when h is open already (logged with shownHandle), else
// CL_ERR_NOFREEENTRY (*phIface null). Either way ref is closed again.
DriverEntry* claimEntry(HANDLE h, int port, DWORD dwFlags, void* ref, DWORD shownHandle, HANDLE* phIface,
                        void (*resetLib)(const DriverEntry&), DWORD* result);

// The configuration file name of NYX_VQ4_CL_CONFIG_NAME into the entry (id:
// the port's, for the log).
// 0, or CL_ERR_WRONGVALUE when the open structure or the name is missing.
DWORD takeConfigName(DriverEntry& e, DWORD id, DWORD dwFlags, const VQ4_OpenStruct* pOpen);

// Close_Cam up to the entry's release: the entry to release, or null when
// there is nothing to release (*result is what Close_Cam returns: the handle
// was closed before, is unknown, or stays open for further users).
DriverEntry* entryToClose(HANDLE* phIface, DWORD* result);

}  // namespace nyx::cl
