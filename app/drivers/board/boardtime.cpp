/*
 * Supplies ticks and pauses from one clock and date stamps from the system's local time.
 */
#include "drivers/board/boardtime.h"

#include "os/clock.h"
#include "qt/clock.h"

#include <cstdio>

namespace board {

DWORD tickNow() { return nyx::qt::tickCount(); }

void pauseMs(std::uint32_t ms) { nyx::qt::clock().sleepMs(ms); }

void dateStamp(char* out, std::size_t size) {
    const nyx::os::SystemTime t = nyx::os::localTime();
    // The stamp takes 19 characters plus the terminator; a smaller size truncates it.
    std::snprintf(out, size, "%02d.%02d.%04d %02d:%02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
}

}  // namespace board
