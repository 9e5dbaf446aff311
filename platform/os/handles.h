/* Kernel-object handles that cross C interfaces: an event the caller hands to
   the SDK, set by an interface library and waited on by the program. Every
   HANDLE is looked up in one process-wide table before use, so a foreign or
   closed value is an error (FALSE or WAIT_FAILED with ERROR_INVALID_HANDLE),
   never a crash. Handle values are never reused. */
#ifndef NYX_OS_HANDLES_H
#define NYX_OS_HANDLES_H

#include "os/export.h"
#include "os/wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* name may be NULL (unnamed, this process only). A named event is shared by
   every process of the same common data folder; opening an existing one leaves
   ERROR_ALREADY_EXISTS in the last error and keeps its reset kind. NULL on failure. */
NYXPLAT_API HANDLE nyx_CreateEvent(BOOL manualReset, BOOL initialState, const char* name);
NYXPLAT_API BOOL nyx_SetEvent(HANDLE h);
NYXPLAT_API BOOL nyx_ResetEvent(HANDLE h);
/* WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (last error says why). */
NYXPLAT_API DWORD nyx_WaitForSingleObject(HANDLE h, DWORD milliseconds);
/* Wait for any of 1..16 events: WAIT_OBJECT_0 + index of the first signalled
   one in array order. waitAll is not supported (WAIT_FAILED, ERROR_INVALID_PARAMETER). */
NYXPLAT_API DWORD nyx_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                             DWORD milliseconds);
/* Removes the handle from the table; a thread still waiting keeps the object alive. */
NYXPLAT_API BOOL nyx_CloseHandle(HANDLE h);
NYXPLAT_API DWORD nyx_GetLastError(void);
NYXPLAT_API void nyx_SetLastError(DWORD err);

#ifdef __cplusplus
}

#include <memory>

namespace nyx::os {

class Event;

// Gives an event a handle of its own (the table keeps a reference until closed).
NYXPLAT_API HANDLE handleForEvent(std::shared_ptr<Event> ev);
// The event behind a handle, or null (last error ERROR_INVALID_HANDLE) for a
// foreign, closed or null value.
NYXPLAT_API std::shared_ptr<Event> eventFromHandle(HANDLE h);

}  // namespace nyx::os
#endif

#endif
