// What a camera writes into its own images besides the test pattern: the
// binary time stamp (14 BCD samples at the start of the first line), the
// ASCII time stamp (text in the first 8 lines) and the metadata record in the
// lines after the image. All of them carry the image counter and the camera
// clock at the moment the image is read out.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"
#include "sim/profile.h"

#include <cstddef>
#include <cstdint>

namespace nyx::sim {

// The camera clock: the date and time SET_DATE_TIME gave, run on by camera time.
struct StampTime {
    uint16_t year = 2024;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint32_t micro = 0;
};
NYXSIM_API StampTime stampTimeAt(const DateTime& clock, uint64_t clockSetNs, uint64_t nowNs);

// Time-stamp modes (GET_TIMESTAMP_MODE): 1 binary, 2 binary and ASCII, 3 ASCII.
constexpr uint16_t kStampBinaryOnly = 1, kStampBoth = 2, kStampAsciiOnly = 3;
// Geometry of the ASCII stamp: text from column 20, 8 lines of 8x8 cells.
constexpr uint32_t kAsciiStampColumn = 20;
constexpr uint32_t kAsciiStampWidth = 272;
constexpr uint32_t kAsciiStampLines = 8;
constexpr uint32_t kBinaryStampSamples = 14;

// The 14 BCD bytes of the binary stamp: counter (4 bytes, most significant
// first), century, year, month, day, hour, minute, second, microseconds (3).
NYXSIM_API void binaryStampBytes(uint32_t counter, const StampTime& t, uint8_t out[kBinaryStampSamples]);
// The text of the ASCII stamp.
NYXSIM_API void asciiStampText(uint32_t counter, const StampTime& t, char* out, size_t size);

// The camera writes its stamps into the first lines it transfers: text line
// k into transferred line k (plain order) or 2k (readout orders 1 to 4). The
// image row that line holds, for an image of `lines` transferred lines.
NYXSIM_API uint32_t stampRow(unsigned order, uint32_t textLine, uint32_t lines);

// Writes the stamps of `mode` into an image of width x height samples (only
// what fits), `lines` transferred lines in readout order `order`. Samples are
// values of `bits` placed by the alignment.
NYXSIM_API void renderStamps(uint16_t* img, uint16_t width, uint16_t height, uint16_t mode, uint32_t counter,
                             const StampTime& t, uint16_t bits, uint16_t alignment, unsigned order = 0,
                             uint32_t lines = 0);

// What the camera writes of itself into an image's metadata record.
struct MetadataCamera {
    uint16_t exposureTimebase = 1;  // 0 ns, 1 us, 2 ms
    uint32_t exposure = 0;
    uint32_t frameRateMilliHz = 0;
    int16_t sensorTemp = -32768;  // degrees; -32768: not measured
    uint8_t binH = 1, binV = 1;
    uint32_t pixelRate = 0;  // Hz
    uint16_t convFactor = 0;
    uint16_t darkOffset = 0xFFFF;  // none
    uint8_t triggerMode = 0, syncMode = 0;
};
// The part of it the settings hold (no temperature, no frame rate).
NYXSIM_API MetadataCamera metadataCameraOf(const Settings& s);

// The metadata record (58 bytes, little-endian: size, version, counter as 8
// BCD digits low byte first, microseconds as 6 BCD digits low byte first,
// second, minute, hour, day, month, year - 2000, all BCD; time source at 17,
// exposure time base at 18, exposure at 20, frame rate in mHz at 24, sensor
// temperature at 28, binning at 34 and 35, pixel rate at 36, conversion
// factor at 40, dark offset at 50, trigger mode at 52, synchronisation mode at
// 54) in `lines` lines of `width` pixels, one byte per pixel (high byte
// MSB-aligned, low byte LSB-aligned).
NYXSIM_API void renderMetadataRecord(uint16_t* dst, uint16_t width, uint16_t lines, uint32_t counter,
                                     const StampTime& t, uint16_t alignment, const MetadataCamera& cam = {});

// The live image of frame `number` read out at camera time `t`: pattern,
// stamps and metadata lines. With `order` the stamps sit in the rows of the
// lines the camera sends first (the image as it arrives after line sorting);
// without, in rows 0 to 7 (the image as the camera renders it, before the
// cable moves them). Bytes written, 0 when dst is too small.
// The record carries `cam`, or without it what the settings hold.
NYXSIM_API size_t renderCameraImage(const Profile& p, const Settings& s, const StampTime& t, uint32_t number,
                                    uint16_t* dst, size_t dstBytes, unsigned order = 0,
                                    const MetadataCamera* cam = nullptr);
// The same image with its pattern computed pixel by pixel from the formula:
// the independent reference tests compare against.
NYXSIM_API size_t renderCameraReference(const Profile& p, const Settings& s, const StampTime& t, uint32_t number,
                                        uint16_t* dst, size_t dstBytes, unsigned order = 0,
                                        const MetadataCamera* cam = nullptr);

// The reference of an image the camera sent (number and camera time as its
// transcript lists them), rendered with the camera's current settings, its
// stamps in rows 0 to 7, the pattern from the formula, and the metadata record
// the camera writes at that time (sensor temperature and rate included).
NYXSIM_API size_t renderReferenceImage(Camera& cam, uint32_t number, uint64_t cameraTimeNs, uint16_t* dst,
                                       size_t dstBytes);

}  // namespace nyx::sim
