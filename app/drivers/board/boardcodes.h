// Result codes and log lines the board-camera classes share.
#pragma once

#include <cstdint>

namespace board {

// A driver library missing or incomplete.
constexpr std::int32_t kDriverMissing = static_cast<std::int32_t>(0x80104004u);
// A camera index the board cameras cannot use (they serve positions 0..3).
constexpr std::int32_t kBadCameraIndex = static_cast<std::int32_t>(0x80104005u);
// A dialog library entry point that is not bound.
constexpr std::int32_t kDialogMissing = static_cast<std::int32_t>(0x80104003u);
constexpr char kStarLine[] = "*****************************************\r\n\r\n";

// Loads a driver library by name; on failure logs the format line with the
// system's error and returns null. The caller owns the module.
void* loadDriverLibrary(const char* name, const char* failureFormat, bool log);
// The system's own text of an error code (used until a driver's table is bound); 0.
int systemErrorText(int code, char* buffer, int size);
// Frees a module and clears the pointer.
void freeModule(void*& module);

} // namespace board
