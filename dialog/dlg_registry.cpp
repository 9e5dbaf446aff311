/*
 * Keeps the dialog's window position and the model names in the registry. Both go through
 * ReadRegValue and WriteRegValue, which open the key, handle one value and close it again. The
 * position and name functions pass no error on: a failed read gives 0 or a default name, and a
 * failed write is ignored. Names are stored with the halves of each byte swapped.
 */
#include "dlg_registry.h"

#include "os/registry.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace nyx::dlg {
namespace {

using namespace nyx::os;

constexpr const char* kRoot = "Software\\NYX\\";
constexpr const char* kCamInfoKey = "VQ4 NYXCamInfo";
constexpr DWORD kNameBuffer = 100;
// One less than an entry's 30 chars, so the last byte stays 0 and ends the name.
constexpr std::size_t kNameChars = 29;

std::string positionKey(DWORD serial) {
    char key[32];
    std::snprintf(key, sizeof key, "VQ4 %x\\Dialog", serial);
    return key;
}

// Its own inverse, so it both encodes and decodes: 'p' is 0x70, stored as 0x07, and swapping again
// gives 0x70.
BYTE swapHalves(BYTE b) { return static_cast<BYTE>((b << 4) | (b >> 4)); }

}  // namespace

LONG ReadRegValue(const char* subkey, const char* name, BYTE* buffer, DWORD* size) {
    HKEY key = nullptr;
    LONG r = regCreateKey(HKEY_CURRENT_USER, (std::string(kRoot) + subkey).c_str(), KEY_READ, &key);
    if (r != 0) return r;
    DWORD type = 0;
    r = regQueryValue(key, name, &type, buffer, size);
    regCloseKey(key);
    return r;
}

LONG WriteRegValue(const char* subkey, const char* name, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = nullptr;
    LONG r = regCreateKey(HKEY_CURRENT_USER, (std::string(kRoot) + subkey).c_str(), KEY_ALL_ACCESS, &key);
    if (r != 0) return r;
    r = regSetValue(key, name, type, data, size);
    regCloseKey(key);
    return r;
}

void readDialogPosition(DWORD serial, int* x, int* y) {
    const std::string key = positionKey(serial);
    const char* names[2] = {"XPos", "YPos"};
    int* out[2] = {x, y};
    for (int i = 0; i < 2; ++i) {
        DWORD v = 0, size = sizeof v;
        // A value of another size counts as missing; v is cleared because the read may already
        // have written to it.
        if (ReadRegValue(key.c_str(), names[i], reinterpret_cast<BYTE*>(&v), &size) != 0 || size != sizeof v) v = 0;
        std::int32_t s;
        std::memcpy(&s, &v, sizeof s);  // the DWORD carries a signed position
        *out[i] = s;
    }
}

void writeDialogPosition(DWORD serial, int x, int y) {
    const std::string key = positionKey(serial);
    // Fixed at 32 bits to match the DWORD: -5 is stored as 0xFFFFFFFB and reads back as -5.
    const std::int32_t v[2] = {x, y};
    WriteRegValue(key.c_str(), "XPos", REG_DWORD, reinterpret_cast<const BYTE*>(&v[0]), 4);
    WriteRegValue(key.c_str(), "YPos", REG_DWORD, reinterpret_cast<const BYTE*>(&v[1]), 4);
}

const char* defaultCamInfoName(int row, int column) {
    if (row == 1 && column == 0) return "pixelcam";
    // Row 2 names even columns only: column 2 gives "velocam HS", column 1 falls through to
    // "camera".
    if (row == 2) {
        switch (column) {
        case 0: return "velocam";
        case 2: return "velocam HS";
        case 4: return "velocam S";
        case 6: return "velocam CS";
        default: break;
        }
    }
    if (row == 8 && column == 0) return "edgecam";
    return "camera";
}

DWORD loadCamInfoNames(CamInfoTable* names) {
    DWORD valid = 0, size = sizeof valid;
    if (ReadRegValue(kCamInfoKey, "Valid", reinterpret_cast<BYTE*>(&valid), &size) != 0 || size != sizeof valid)
        valid = 0;
    const bool writeDefaults = valid == 0;
    DWORD force = 0;
    size = sizeof force;
    if (ReadRegValue(kCamInfoKey, "ForceName", reinterpret_cast<BYTE*>(&force), &size) != 0 || size != sizeof force)
        force = 0;
    for (int row = 0; row < 9; ++row) {
        for (int col = 0; col < 7; ++col) {
            char valueName[32];
            std::snprintf(valueName, sizeof valueName, "%d_%d", row, col);
            BYTE buf[kNameBuffer] = {};
            // Set anew for each entry, since the read replaces it with the value's size.
            DWORD len = kNameBuffer;
            std::string name;
            if (ReadRegValue(kCamInfoKey, valueName, buf, &len) == 0) {
                // Stored names carry no end mark, so the length ends them; a zero byte also does.
                for (DWORD i = 0; i < len && i < kNameBuffer && buf[i] != 0; ++i)
                    name.push_back(static_cast<char>(swapHalves(buf[i])));
            } else {
                name = defaultCamInfoName(row, col);
                // With "Valid" set, a missing name still gets its default, but the registry is
                // left alone.
                if (writeDefaults) {
                    std::string stored;
                    for (char c : name) stored.push_back(static_cast<char>(swapHalves(static_cast<BYTE>(c))));
                    WriteRegValue(kCamInfoKey, valueName, REG_BINARY, reinterpret_cast<const BYTE*>(stored.data()),
                                  static_cast<DWORD>(stored.size()));
                }
            }
            auto& entry = (*names)[row][col];
            entry.fill(0);
            std::memcpy(entry.data(), name.data(), std::min(name.size(), kNameChars));
        }
    }
    return force;
}

}  // namespace nyx::dlg
