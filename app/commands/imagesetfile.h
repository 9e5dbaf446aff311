// The image set file (.set): free text (header, parameter text, comment), the
// marker line, and the settings part with the double-image mask and one
// 53-byte record per open image window. Writer and bounded reader; no Qt, so
// the fuzz target links it alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora_set {

inline constexpr const char* kHeader = "NYX - Velmora File Set\r\n\r\n";
inline constexpr const char* kCommentHead = "\r\nComment:\r\n\r\n";
inline constexpr const char* kMarker = "\r\nDo not change the following lines!!\r\n";
inline constexpr std::size_t kRecordSize = 53;

struct WindowRecord {
    char kind = 'N';  // 'N' black-and-white, 'C' colour
    int camera = 0;   // digit value ('0'..'7' as written; anything as read)
    int half = 0;
    std::array<std::int32_t, 11> placement{};  // the 44-byte WINDOWPLACEMENT, little-endian
    double zoom = 1.0;
};

// The 53 bytes of one record; the camera and half must be single digits.
std::string RecordBytes(const WindowRecord& r);
// Settings part after the free text: marker, "0", "\r\nSettings:", the mask "%x", the records.
std::string SettingsPart(unsigned mask, const std::vector<WindowRecord>& records);

struct ParsedSet {
    enum Status { Ok, NoMarker, Truncated } status = NoMarker;
    std::string text;  // everything before the marker
    unsigned mask = 0;
    std::vector<WindowRecord> records;
    bool unknownTag = false;  // reading stopped at a record that starts with neither N nor C
};
// Every skip is checked against the length; the mask reads up to the first
// "N" or "C" (so a two-digit mask reads back); records while a whole one remains.
ParsedSet ParseSetFile(const char* data, std::size_t size);

}  // namespace velmora_set
