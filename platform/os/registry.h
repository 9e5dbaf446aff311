// The registry: a store of keys and typed values with Win32-shaped calls and
// results. One SQLite database per hive:
//   HKEY_CURRENT_USER   userConfigDir()/registry.db
//   HKEY_LOCAL_MACHINE  commonAppDataDir()/registry-hklm.db
// Key and value names are case-insensitive (the spelling of the first write
// is kept for enumeration); paths use backslashes. Values keep their type and
// exact bytes (strings with the terminating zero the caller wrote).
// Enumeration follows creation order of keys and values, stable across runs.
// A hive whose store file (or folder) is not writable opens read-only: reads
// work, writes answer ERROR_ACCESS_DENIED. Several threads and processes may
// use a hive at once.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <cstdint>

// Registry results beyond the kernel's set.
#ifndef ERROR_BADDB
#define ERROR_BADDB ((DWORD)1009u)  // the store is not a registry database
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED ((DWORD)1016u)
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED ((DWORD)1018u)  // the handle's key was deleted meanwhile
#endif

namespace nyx::os {

struct RegKeyTag;
using HKEY = RegKeyTag*;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name component and value name, in bytes without the zero.
inline constexpr DWORD REG_MAX_KEY_NAME = 255;
inline constexpr DWORD REG_MAX_VALUE_NAME = 16383;

// Opens subKey below key, creating it and missing parents. disposition (may
// be null) tells REG_CREATED_NEW_KEY from REG_OPENED_EXISTING_KEY. A null or
// empty subKey opens key itself again.
NYXPLAT_API LONG regCreateKey(HKEY key, const char* subKey, REGSAM sam, HKEY* result,
                              DWORD* disposition = nullptr);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
NYXPLAT_API LONG regOpenKey(HKEY key, const char* subKey, REGSAM sam, HKEY* result);
NYXPLAT_API LONG regCloseKey(HKEY key);

// Reads a value (null or "" name = the key's default value). type may be
// null. data null with size set answers the size; a size smaller than the
// value gives ERROR_MORE_DATA with the size needed in *size.
NYXPLAT_API LONG regQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
NYXPLAT_API LONG regSetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
NYXPLAT_API LONG regDeleteValue(HKEY key, const char* name);
// Deletes subKey with all its subkeys and values; a null or empty subKey
// deletes everything below key (values and subkeys) but key itself.
NYXPLAT_API LONG regDeleteTree(HKEY key, const char* subKey);

// The index-th value of key in creation order. nameLen is the name buffer's
// size in bytes (with room for the zero) on input and the name's length
// without the zero on output. A name or data buffer that is too small gives
// ERROR_MORE_DATA (*dataSize then holds the size needed); past the last
// value ERROR_NO_MORE_ITEMS. type, data and dataSize may be null.
NYXPLAT_API LONG regEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLen, DWORD* type,
                              BYTE* data, DWORD* dataSize);
// The index-th subkey of key in creation order; buffers as regEnumValue.
NYXPLAT_API LONG regEnumKey(HKEY key, DWORD index, char* name, DWORD* nameLen);

// Closes the hive stores; the next call opens them again from the current
// folders. Open key handles stay valid.
NYXPLAT_API void regCloseHives();

}  // namespace nyx::os
