// One listed hot pixel: the same 16 bytes in memory and in ".hot" files
// (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

// Flags of the direct neighbours that are listed as hot too.
constexpr std::uint8_t HOTPIX_UP = 0x1;     // y - 1
constexpr std::uint8_t HOTPIX_RIGHT = 0x2;  // x + 1
constexpr std::uint8_t HOTPIX_DOWN = 0x4;   // y + 1
constexpr std::uint8_t HOTPIX_LEFT = 0x8;   // x - 1

struct HotPixel {
    std::uint16_t x;             // column on the full sensor (0-based)
    std::uint16_t y;             // row on the full sensor (0-based)
    std::uint8_t reserved1[6];   // written 0
    std::uint8_t neighbours;     // HOTPIX_* flags
    std::uint8_t reserved2;      // written 0
    std::uint16_t reserved3[2];  // written 0
};
static_assert(sizeof(HotPixel) == 16);
static_assert(offsetof(HotPixel, y) == 2);
static_assert(offsetof(HotPixel, neighbours) == 10);
static_assert(offsetof(HotPixel, reserved3) == 12);
