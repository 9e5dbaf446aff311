// The camera's per-image metadata block: raw form (one byte in the high byte
// of each word) packed in place, then copied into the image information.
#include "kamvq4.h"

#include <cstring>

namespace {

// Words a block needs for every field read below (bytes up to 55).
constexpr std::size_t kMinBlockWords = 28;
constexpr std::uint16_t kPackedBits = 0xC000;

int bcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

template <class T>
T at(const std::uint8_t* block, std::size_t offset) {
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

}  // namespace

int CKamVQ4::DecodeMetaData(std::uint16_t* pixels, int width, int height, std::size_t capacityWords) {
    CameraMetaData& meta = stActImage.info.stMeta;
    meta.wMetaValid = 0;
    if (!pixels || width <= 0 || height <= 0) return 0;
    const std::size_t start = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (start >= capacityWords) return 0;
    std::uint16_t* words = pixels + start;
    const std::size_t size = words[0] >> 8;
    // A block of another size, one too short for its fields or one that would
    // reach past the buffer is no block: the pixels stay as they are.
    if (size != MetaDataSize || size < kMinBlockWords || size > capacityWords - start) return 0;

    auto* block = reinterpret_cast<std::uint8_t*>(words);
    if (!(words[1] & kPackedBits)) {
        // Byte i lands in word i / 2, which was read before (i >= 2).
        for (std::size_t i = 2; i < size; ++i) {
            std::uint16_t w;
            std::memcpy(&w, block + 2 * i, sizeof w);
            block[i] = static_cast<std::uint8_t>(w >> 8);
        }
        std::uint16_t w1;
        std::memcpy(&w1, block + 2, sizeof w1);
        w1 = static_cast<std::uint16_t>(w1 | kPackedBits);
        std::memcpy(block + 2, &w1, sizeof w1);
    }

    ImageTime& t = stActImage.info.stCaptureTime;
    t.wYear = static_cast<std::uint16_t>(bcd(block[16]) + 2000);
    t.wMonth = static_cast<std::uint16_t>(bcd(block[15]));
    t.wDay = static_cast<std::uint16_t>(bcd(block[14]));
    t.wHour = static_cast<std::uint16_t>(bcd(block[13]));
    t.wMinute = static_cast<std::uint16_t>(bcd(block[12]));
    t.wSecond = static_cast<std::uint16_t>(bcd(block[11]));
    // Bytes 8 to 10 hold the microseconds, two BCD digits each, the last byte
    // most significant (as the image counter in bytes 4 to 7).
    t.wMilliseconds = static_cast<std::uint16_t>(BcdToInt(block + 8, 3) / 1000);

    std::memcpy(meta.bImageCounterBcd, block + 4, sizeof meta.bImageCounterBcd);
    std::memcpy(meta.bTimeMicroBcd, block + 8, sizeof meta.bTimeMicroBcd);
    meta.bTimeStatus = block[17];
    meta.wExposureTimebase = at<std::uint16_t>(block, 18);
    meta.sSensorTemp = at<std::int16_t>(block, 28);
    meta.dwExposure = at<std::uint32_t>(block, 20);
    meta.dwFrameRateMilliHz = at<std::uint32_t>(block, 24);
    meta.bBinningX = block[34];
    meta.bBinningY = block[35];
    meta.bTriggerMode = block[52];
    meta.bCameraSyncMode = block[54];
    meta.wConvFactor = at<std::uint16_t>(block, 40);
    meta.wMetaValue1 = at<std::uint16_t>(block, 46);
    meta.wDarkOffset = at<std::uint16_t>(block, 50);
    meta.dwReadoutFrequency = at<std::uint32_t>(block, 36);
    meta.dwMetaValue2 = at<std::uint32_t>(block, 42);
    meta.wMetaValid = 1;
    return 1;
}
