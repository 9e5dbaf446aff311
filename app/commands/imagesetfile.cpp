/*
 * Turns the settings part of an image set into bytes and back. RecordBytes and ParseSetFile share
 * one fixed layout (three tag characters, a blank, eleven little-endian integers, five characters
 * of zoom), so a change to one must be matched in the other. The reader reports damage through a
 * status or a flag and leaves the range checks on camera, half and zoom to its caller.
 */
#include "commands/imagesetfile.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace velmora_set {

namespace {

void putLe32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t getLe32(const char* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return static_cast<std::int32_t>(u);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not a digit: counts as 0
}

}  // namespace

std::string RecordBytes(const WindowRecord& r) {
    std::string out;
    out += r.kind;
    out += static_cast<char>('0' + r.camera);
    out += static_cast<char>('0' + r.half);
    out += ' ';
    for (const std::int32_t v : r.placement) putLe32(out, v);
    char zoom[16];
    // A zoom of 1.5 becomes "Z1.50"; the cut to five characters holds the record at 3 + 1 + 44 + 5
    // = 53 bytes.
    std::snprintf(zoom, sizeof zoom, "Z%4.2f", r.zoom);
    out += std::string(zoom).substr(0, 5);
    return out;
}

std::string SettingsPart(unsigned mask, const std::vector<WindowRecord>& records) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", mask);
    std::string out = std::string(kMarker) + "0" + "\r\nSettings:" + hex;
    for (const WindowRecord& r : records) out += RecordBytes(r);
    return out;
}

ParsedSet ParseSetFile(const char* data, std::size_t size) {
    ParsedSet set;
    const std::string_view bytes(data, size);
    const std::size_t marker = bytes.find(kMarker);
    if (marker == std::string_view::npos) return set;
    set.text.assign(data, marker);
    // the marker, "0" and CR LF, then "Settings:"
    const std::size_t settings = marker + std::strlen(kMarker) + 3;
    std::size_t at = settings + 9;
    // Past this check at never exceeds size, which keeps the unsigned size - at below from
    // wrapping.
    if (at > size) {
        set.status = ParsedSet::Truncated;
        return set;
    }
    set.status = ParsedSet::Ok;
    int digits = 0;
    // Only an upper-case C ends the mask, so the lower-case digits of "%x" pass: "1cN" gives 0x1c.
    while (at < size && data[at] != 'N' && data[at] != 'C') {
        if (digits < 8) set.mask = (set.mask << 4) | static_cast<unsigned>(hexDigit(data[at]));
        ++digits;
        ++at;
    }
    while (size - at >= kRecordSize) {
        const char* p = data + at;
        if (p[0] != 'N' && p[0] != 'C') {
            set.unknownTag = true;
            break;
        }
        WindowRecord r;
        r.kind = p[0];
        r.camera = p[1] - '0';
        r.half = p[2] - '0';
        for (int i = 0; i < 11; ++i) r.placement[i] = getLe32(p + 4 + 4 * i);
        r.zoom = 0;
        // Starts behind the Z at offset 48; an unreadable number gives zoom 0, which
        // OnOpenRawFileSet rejects.
        const auto res = std::from_chars(p + 49, p + 53, r.zoom);
        if (res.ec != std::errc()) r.zoom = 0;
        set.records.push_back(r);
        at += kRecordSize;
    }
    return set;
}

}  // namespace velmora_set
