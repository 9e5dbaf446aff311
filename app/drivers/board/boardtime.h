// Time for the board-camera runs: the tick count and the pauses go through
// the GUI layer's one injectable clock, and the start and stop log lines
// begin with the local date and time.
#pragma once

#include "nyx_types.h"

#include <cstddef>
#include <cstdint>

namespace board {

// Milliseconds on the program's clock (wraps at 32 bits).
DWORD tickNow();
// Sleeps on the program's clock.
void pauseMs(std::uint32_t ms);
// "dd.mm.yyyy hh:mm:ss" of the local time.
void dateStamp(char* out, std::size_t size);

}  // namespace board
