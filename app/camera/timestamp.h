// The camera's time stamp: BCD digits in the first 14 pixels of an image
// (one BCD byte per pixel, shifted to the top of the word for upper-aligned
// data).
#pragma once

#include <cstdint>

struct TimeStampRec {
    std::int32_t iImageCounter = 0;
    std::int32_t iPrevCounter = -1;  // -1 when there is none
    std::int32_t iYear = 0;
    std::int32_t iMonth = 0;
    std::int32_t iDay = 0;
    std::int32_t iHour = 0;
    std::int32_t iMinute = 0;
    std::int32_t iSecond = 0;
    std::int32_t iMicroSeconds = 0;
};
static_assert(sizeof(TimeStampRec) == 9 * 4);

// Number of pixels that carry the time stamp.
constexpr int TIMESTAMP_PIXELS = 14;

// Fills the record from the first 14 pixels: image counter (8 digits), year
// (4), month, day, hour, minute, second (2 each) and microseconds (6). Upper-
// aligned data of fewer than 16 bits is shifted down by 16 - bits first. The
// previous counter is not touched. Returns 0.
int DecodeTimestamp(TimeStampRec* rec, const std::uint16_t* pixels, bool upperAligned, int bits);

// Time of day in microseconds; the date is ignored.
std::int64_t TimestampToMicroseconds(const TimeStampRec& rec);

// Value of n BCD bytes, the last byte most significant.
std::int64_t BcdToInt(const std::uint8_t* bytes, int n);
