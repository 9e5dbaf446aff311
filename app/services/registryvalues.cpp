/*
 * Reads and writes single registry values below fixed path prefixes. The exported functions turn a
 * subkey into a full path and hand it to readValue or writeValue, which own the key handle for the
 * length of the call. Nothing is cached between calls. The two DWORD functions also need the
 * program's short name, taken afresh from g_TextModule each time, so they do nothing useful until
 * that is set.
 */
#include "services/registryvalues.h"

#include "formats/textmodule.h"

#include <string>

using namespace nyx::os;

namespace {

// size is both input and output: the buffer's capacity going in, the registry's count coming out.
// If the key cannot be opened, *size keeps the caller's value.
LONG readValue(HKEY root, const std::string& path, const char* valueName, void* data, unsigned* size) {
    HKEY key = nullptr;
    LONG r = regCreateKey(root, path.c_str(), KEY_QUERY_VALUE, &key);
    if (r != static_cast<LONG>(ERROR_SUCCESS)) return r;
    DWORD n = size ? *size : 0;
    r = regQueryValue(key, valueName, nullptr, static_cast<BYTE*>(data), size ? &n : nullptr);
    // Copied back before the result is looked at, so a caller whose buffer was too small still
    // learns the size it needs.
    if (size) *size = n;
    regCloseKey(key);
    return r;
}

LONG writeValue(HKEY root, const std::string& path, const char* valueName, DWORD type, const void* data,
                unsigned size) {
    HKEY key = nullptr;
    LONG r = regCreateKey(root, path.c_str(), KEY_ALL_ACCESS, &key);
    if (r != static_cast<LONG>(ERROR_SUCCESS)) return r;
    r = regSetValue(key, valueName, type, static_cast<const BYTE*>(data), size);
    regCloseKey(key);
    return r;
}

std::string makerKey(const char* subkey) { return std::string("Software\\NYX\\") + (subkey ? subkey : ""); }
std::string serviceKey(const char* subkey) {
    return std::string("SYSTEM\\CurrentControlSet\\Services\\") + (subkey ? subkey : "");
}

// The program key comes from the text module; before InitLib there is none,
// and nothing is read or written rather than using the maker's key itself.
bool programKey(std::string& path) {
    const char* name = g_TextModule.pszProgramShort;
    if (!name || !*name) return false;
    path = makerKey(name);
    return true;
}

}  // namespace

LONG ReadRegistryValue(const char* subkey, const char* valueName, void* data, unsigned* size, HKEY root) {
    return readValue(root, makerKey(subkey), valueName, data, size);
}

LONG WriteRegistryValue(const char* subkey, const char* valueName, DWORD type, const void* data, unsigned size,
                        HKEY root) {
    return writeValue(root, makerKey(subkey), valueName, type, data, size);
}

LONG ReadServiceValue(const char* subkey, const char* valueName, void* data, unsigned* size) {
    return readValue(HKEY_LOCAL_MACHINE, serviceKey(subkey), valueName, data, size);
}

LONG WriteServiceValue(const char* subkey, const char* valueName, DWORD type, const void* data, unsigned size) {
    return writeValue(HKEY_LOCAL_MACHINE, serviceKey(subkey), valueName, type, data, size);
}

int GetRegistryDword(const char* valueName) {
    std::string path;
    if (!programKey(path)) return 0;
    // Must start at zero, since a shorter value overwrites only some of the bytes. The value's
    // type is not asked for, so any data of up to four bytes is taken as a number.
    DWORD value = 0;
    unsigned size = sizeof value;
    if (readValue(HKEY_CURRENT_USER, path, valueName, &value, &size) != static_cast<LONG>(ERROR_SUCCESS)) return 0;
    return static_cast<int>(value);
}

int SetRegistryDword(const char* valueName, DWORD value) {
    std::string path;
    if (programKey(path)) writeValue(HKEY_CURRENT_USER, path, valueName, REG_DWORD, &value, sizeof value);
    return 0;
}
