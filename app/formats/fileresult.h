// Results of the single-image file library.
#pragma once

#include <cstdint>

constexpr std::int32_t FILE_OK = 0;
constexpr std::int32_t FILE_ERROR = static_cast<std::int32_t>(0xA0104004);        // any file or format error
constexpr std::int32_t FILE_TOO_MUCH_DATA = static_cast<std::int32_t>(0xA0104003);
constexpr std::int32_t FILE_UNSUPPORTED = static_cast<std::int32_t>(0xA0104001);  // unsupported or inconsistent TIFF
