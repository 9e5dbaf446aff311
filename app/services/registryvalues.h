// One-call access to registry values: every call opens its key (creating it
// and missing parents), reads or writes one value and closes the key again.
#pragma once

#include "os/registry.h"

using nyx::os::HKEY;

// A value of any type under root "Software\NYX\<subkey>". Returns the
// registry's result (ERROR_MORE_DATA with the size needed when the buffer is small).
LONG ReadRegistryValue(const char* subkey, const char* valueName, void* data, unsigned* size, HKEY root);
LONG WriteRegistryValue(const char* subkey, const char* valueName, DWORD type, const void* data, unsigned size,
                        HKEY root);

// The same under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<subkey>".
LONG ReadServiceValue(const char* subkey, const char* valueName, void* data, unsigned* size);
LONG WriteServiceValue(const char* subkey, const char* valueName, DWORD type, const void* data, unsigned size);

// A 32-bit number under HKEY_CURRENT_USER "Software\NYX\<program short name>";
// 0 when the value is missing, longer than 4 bytes or unreadable. A shorter
// value fills the low bytes.
int GetRegistryDword(const char* valueName);
// Writes a REG_DWORD; always 0.
int SetRegistryDword(const char* valueName, DWORD value);
