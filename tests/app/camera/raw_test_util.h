// Raw image tests: the expansion table and packed test images made by the
// simulated camera's packer.
#pragma once

#include "camera/rawdecompress.h"
#include "sim/grabber_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace raw_test {

inline std::unique_ptr<std::uint16_t[]> Lut() {
    std::uint16_t* t = nullptr;
    EXPECT_EQ(BuildDecompressLut(12, 16, &t), 0);
    return std::unique_ptr<std::uint16_t[]>(t);
}

inline std::uint16_t Entry(const std::uint16_t* lut, int code, int d = 0) { return lut[128 + code * 32 + d]; }

// Codes of a test image and its packed form, made by the simulated camera's packer.
struct Packed {
    int width, height;
    std::vector<std::uint16_t> codes;
    std::vector<std::uint16_t> words;
    Packed(int w, int h) : width(w), height(h), codes(std::size_t(w) * h), words(std::size_t(w) * h * 3 / 4) {
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint16_t>((i * 2654435761u >> 7) & 0xFFF);
        for (int y = 0; y < h; ++y)
            nyx::sim::pack12(&codes[std::size_t(y) * w], static_cast<std::uint32_t>(w),
                             reinterpret_cast<std::uint8_t*>(&words[std::size_t(y) * w * 3 / 4]));
    }
};

}  // namespace raw_test
