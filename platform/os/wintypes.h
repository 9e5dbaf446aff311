/* Results and constants of the Windows kernel API that our code branches on
   or writes into its logs. Usable from C and C++. */
#ifndef NYX_OS_WINTYPES_H
#define NYX_OS_WINTYPES_H

#include <nyx_types.h>

#define WAIT_OBJECT_0 ((DWORD)0x00000000u)
#define WAIT_ABANDONED ((DWORD)0x00000080u)
#define WAIT_ABANDONED_0 ((DWORD)0x00000080u)
#define WAIT_TIMEOUT ((DWORD)258u)
#define WAIT_FAILED ((DWORD)0xFFFFFFFFu)
#define INFINITE ((DWORD)0xFFFFFFFFu)
/* Our wait-any takes at most this many objects. */
#define NYX_MAXIMUM_WAIT_OBJECTS 16

#define ERROR_SUCCESS ((DWORD)0u)
#define ERROR_FILE_NOT_FOUND ((DWORD)2u)
#define ERROR_PATH_NOT_FOUND ((DWORD)3u)
#define ERROR_ACCESS_DENIED ((DWORD)5u)
#define ERROR_INVALID_HANDLE ((DWORD)6u)
#define ERROR_NOT_ENOUGH_MEMORY ((DWORD)8u)
#define ERROR_INVALID_PARAMETER ((DWORD)87u)
#define ERROR_MOD_NOT_FOUND ((DWORD)126u)
#define ERROR_PROC_NOT_FOUND ((DWORD)127u)
#define ERROR_ALREADY_EXISTS ((DWORD)183u)
#define ERROR_BAD_EXE_FORMAT ((DWORD)193u)
#define ERROR_MORE_DATA ((DWORD)234u)
#define ERROR_NO_MORE_ITEMS ((DWORD)259u)
#define ERROR_NOT_OWNER ((DWORD)288u)
#define ERROR_TIMEOUT ((DWORD)1460u)

/* Thread priority levels; mapped to nice values (never real-time). */
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

#ifdef __cplusplus
#include "os/export.h"

namespace nyx::os {

// The calling thread's last-error value, as the named-object opens and the
// C handle surface leave it (ERROR_ALREADY_EXISTS after opening an existing
// object, ERROR_INVALID_HANDLE for a foreign handle, ...).
NYXPLAT_API DWORD getLastError();
NYXPLAT_API void setLastError(DWORD err);

}  // namespace nyx::os
#endif

#endif
