// Clocks: a monotonic high-resolution counter, the tick count, local time with
// milliseconds, sleeping and yielding.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

namespace nyx::os {

// Monotonic counter in nanoseconds; perfFrequency() is always 1e9.
NYXPLAT_API LONGLONG perfCounter();
NYXPLAT_API LONGLONG perfFrequency();
// Milliseconds since boot (suspend included); the 32-bit value wraps as on Windows.
NYXPLAT_API ULONGLONG tickCount64();
NYXPLAT_API DWORD tickCount();

// Calendar time broken down as the logs print it.
struct SystemTime {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
NYXPLAT_API SystemTime localTime();

NYXPLAT_API void sleepMs(DWORD milliseconds);  // 0 yields
NYXPLAT_API void yieldThread();
// CPU the caller runs on (0 when unknown).
NYXPLAT_API DWORD currentProcessorNumber();

}  // namespace nyx::os
