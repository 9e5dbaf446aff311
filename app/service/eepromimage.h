// The 512-byte head EEPROM of a VQ4 camera as the service tool holds it:
// byte n is EEPROM address n. An EEPROM image file (".bin") is these 512
// bytes in address order, with no header, length or checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct EepromImage {
    static constexpr std::size_t kSize = 512;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    bool operator==(const EepromImage&) const = default;
};
static_assert(sizeof(EepromImage) == 512);

namespace nyx::service {

enum class BinResult { Ok, CannotOpen, ReadFailed, WriteFailed };

// The start of the image from a block of file bytes: the first min(size, 512)
// bytes replace the image's start, the rest of the image keeps its bytes.
// Returns how many bytes were taken.
std::size_t loadBinBytes(const std::uint8_t* data, std::size_t size, EepromImage& image);

// Reads a .bin file as loadBinBytes does (a longer file gives its first 512
// bytes). Only regular files are read. On any failure the image is unchanged.
BinResult readBinFile(const std::string& path, EepromImage& image, std::size_t* taken = nullptr);

// Writes exactly the 512 image bytes. The file is written beside the target
// and renamed over it only when complete, so a failed write leaves any
// former file as it was and no partial file behind.
BinResult writeBinFile(const std::string& path, const EepromImage& image);

}  // namespace nyx::service
