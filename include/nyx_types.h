/* Fixed-width types of the camera interfaces. Every structure that crosses a
   library or file boundary is built from these, never from long. */
#ifndef NYX_TYPES_H
#define NYX_TYPES_H

#include <stdint.h>
#include <stddef.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HWND;
typedef char CHAR;
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define NYX_MAX_PATH 260

#endif
