// The one command path to the camera: a telegram goes through the camera's
// bound Control_Command entry point, and each exchange is written to the SDK
// log as a hex dump headed by the command's name.
#pragma once

#include "nyx_structures.h"
#include "nyx_telegram.h"

#include <string>

namespace nyx::sdk {

// Sends a telegram (size_in = its wSize) and reads size_out bytes of reply
// into reply (which may be the telegram itself). The interface library
// stores the checksum into the telegram's last byte. A camera that is not
// connected, or has no interface handle, gets 0xA00A3002 and nothing is sent.
NYX_ErrorCode CallControlCommand(NYX_Camera* camera, void* telegram, DWORD sizeIn, void* reply, DWORD sizeOut);

// The log's name line of a code, without CR LF: the name record ("NAME"
// padded to 40 characters (43 in group 0x1B), then "0x%04X") or "not
// assigned" in the named groups 0x10..0x16, 0x1A, 0x1B; "Unknown or internal
// command!" for every other group.
std::string telegramNameLine(WORD code);

// Hex dump of a buffer as the command log writes it: "%02X " per byte, a
// line break after the 13th byte and after every further 16th, a closing
// CR LF, cut with "\r\n<what> too long!\r\n" at 1500 characters.
std::string telegramDump(const BYTE* data, DWORD size, const char* what);

}  // namespace nyx::sdk
