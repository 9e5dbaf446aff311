// The camera settings file (.ncs): one 544-byte record per camera, in slot
// order, no header. A record holds a camera's setting set: mode word, trigger
// mode, region of interest, binnings, the timing text in a 500-byte field and
// three analog values, every integer a little-endian int32. Writer and bounded
// reader; no Qt, so the fuzz target links it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora_ncs {

// A camera's setting set as the camera slots hand it over (getsettings,
// setcoc, setdialogcam, testcoc take the same twelve values in this order).
struct CameraSettings {
    static constexpr std::size_t kMaxTiming = 399;  // the cameras keep a text of 400 bytes with its zero
    std::int32_t mode = 0;
    std::int32_t trigger = 0;
    std::int32_t roiX1 = 0, roiX2 = 0, roiY1 = 0, roiY2 = 0;  // first column, last column, first line, last line
    std::int32_t binHorz = 0, binVert = 0;
    std::string timing;
    std::int32_t analog1 = 0, analog2 = 0, analog3 = 0;
    bool operator==(const CameraSettings&) const = default;
};

// The record as it stands in the file (byte offsets fixed by the format).
struct SettingsRecord {
    std::int32_t mode;
    std::int32_t trigger;
    std::int32_t roiX1, roiX2, roiY1, roiY2;
    std::int32_t binHorz, binVert;
    char timing[500];
    std::int32_t analog1, analog2, analog3;
};
static_assert(sizeof(SettingsRecord) == 544);
static_assert(offsetof(SettingsRecord, mode) == 0 && offsetof(SettingsRecord, trigger) == 4);
static_assert(offsetof(SettingsRecord, roiX1) == 8 && offsetof(SettingsRecord, roiX2) == 12);
static_assert(offsetof(SettingsRecord, roiY1) == 16 && offsetof(SettingsRecord, roiY2) == 20);
static_assert(offsetof(SettingsRecord, binHorz) == 24 && offsetof(SettingsRecord, binVert) == 28);
static_assert(offsetof(SettingsRecord, timing) == 32);
static_assert(offsetof(SettingsRecord, analog1) == 532 && offsetof(SettingsRecord, analog2) == 536);
static_assert(offsetof(SettingsRecord, analog3) == 540);

inline constexpr std::size_t kRecordSize = sizeof(SettingsRecord);
using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// The record of a set: the text (cut to kMaxTiming characters) zero-terminated, the rest of the field zero.
RecordBytes EncodeRecord(const CameraSettings& s);

enum class RecordStatus { Ok, NoTerminator, TextTooLong };
// One record from 544 bytes. A text without its zero inside the 500-byte
// field, or of 400 characters or more, is refused (out is left alone).
RecordStatus DecodeRecord(const std::uint8_t* bytes, CameraSettings& out);

// Whole records in a file of `size` bytes (a remainder is ignored).
inline std::size_t RecordCount(std::size_t size) { return size / kRecordSize; }

// The first `maxRecords` whole records of a regular file; false when it
// cannot be opened or read (a folder, a pipe, a device count as unreadable).
bool ReadSettingsFile(const std::string& path, std::size_t maxRecords, std::vector<RecordBytes>& records);

}  // namespace velmora_ncs
