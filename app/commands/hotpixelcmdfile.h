// The ".hot" file as the Hotpixel Correction command reads it: a 176-byte
// header ("NYX-HOTPix", version 256, the record count, flags with bits 0 and
// 1 set) and 16-byte HotPixel records. Bounded reader without Qt, so the fuzz
// target links it alone.
#pragma once

#include "camera/hotpixel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hotpixelfile {

inline constexpr std::size_t kHeaderSize = 176;
inline constexpr std::uint16_t kVersion = 256;

struct Parsed {
    enum Status {
        Ok,
        BadHeader,   // shorter than the header, or wrong text, version or flags
        Short,       // the file ends before its records
        Outside,     // a record lies outside the sensor
    } status = BadHeader;
    std::uint16_t count = 0;        // the header's record count (0 for a bad header)
    std::vector<HotPixel> records;  // filled only when status is Ok
};

// Checks the header, then that the file holds all of its records, then that
// every record lies inside a sensor of width x height pixels.
Parsed Parse(const std::uint8_t* data, std::size_t size, int width, int height);

}  // namespace hotpixelfile
