// printf-style formatting that always writes a decimal point, whatever
// locale the host program has set (a host may run with a comma-decimal
// LC_NUMERIC). For libraries without Qt; thread-safe.
#pragma once

#include "os/export.h"

#include <cstdarg>
#include <cstddef>
#include <string>

namespace nyx::os {

// Like snprintf, in the "C" locale: returns the length the full text needs
// (without the terminator), or a negative value on a format error.
NYXPLAT_API int formatC(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
NYXPLAT_API int vformatC(char* buffer, std::size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// The same into a string of exactly the needed length (empty on a format error).
NYXPLAT_API std::string stringFormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nyx::os
