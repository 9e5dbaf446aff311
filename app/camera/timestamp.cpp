/*
 * Converts BCD bytes, two decimal digits each, into integers, either from the leading pixels of an
 * image or from a plain byte array. Both paths share bcdValue and differ in the order in which
 * they join the digit pairs.
 */
#include "camera/timestamp.h"

namespace {

// 0x47 gives 4 * 10 + 7 = 47.
int bcdValue(std::uint8_t byte) { return (byte >> 4) * 10 + (byte & 15); }

}  // namespace

int DecodeTimestamp(TimeStampRec* rec, const std::uint16_t* pixels, bool upperAligned, int bits) {
    if (!rec || !pixels) return static_cast<int>(0xA0104001u);
    // Upper-aligned 14-bit data is shifted by 2; a bit count outside 1 to 15 leaves the pixels
    // unshifted.
    const int shift = upperAligned && bits > 0 && bits < 16 ? 16 - bits : 0;
    int v[TIMESTAMP_PIXELS];
    for (int k = 0; k < TIMESTAMP_PIXELS; ++k) v[k] = bcdValue(static_cast<std::uint8_t>(pixels[k] >> shift));
    rec->iImageCounter = v[0] * 1000000 + v[1] * 10000 + v[2] * 100 + v[3];
    rec->iYear = v[4] * 100 + v[5];
    rec->iMonth = v[6];
    rec->iDay = v[7];
    rec->iHour = v[8];
    rec->iMinute = v[9];
    rec->iSecond = v[10];
    rec->iMicroSeconds = v[11] * 10000 + v[12] * 100 + v[13];
    return 0;
}

std::int64_t TimestampToMicroseconds(const TimeStampRec& rec) {
    return (std::int64_t(rec.iHour) * 3600 + std::int64_t(rec.iMinute) * 60 + rec.iSecond) * 1000000 +
           rec.iMicroSeconds;
}

std::int64_t BcdToInt(const std::uint8_t* bytes, int n) {
    std::int64_t result = 0;
    // Starts at the last byte: {0x34, 0x12} gives 12 * 100 + 34 = 1234.
    for (int i = n - 1; i >= 0; --i) result = result * 100 + bcdValue(bytes[i]);
    return result;
}
