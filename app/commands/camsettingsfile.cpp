/*
 * Converts camera setting sets to and from fixed-size byte records and reads such records from a
 * file. Encoding and decoding both go through eachInt, so a single list of offsets rules the
 * integers, while the timing text is handled apart. Reading only cuts the file into records; their
 * text is checked later, record by record, in DecodeRecord.
 */
#include "commands/camsettingsfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora_ncs {

namespace {

// Shifting byte by byte keeps the file order independent of the host: 0x0102 is stored as 02 01 00
// 00.
void putInt(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t getInt(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

constexpr std::size_t kTimingField = sizeof(SettingsRecord::timing);

// The integers of a record in file order with their offsets.
template <class Set, class F>
void eachInt(Set& s, F&& f) {
    f(offsetof(SettingsRecord, mode), s.mode);
    f(offsetof(SettingsRecord, trigger), s.trigger);
    f(offsetof(SettingsRecord, roiX1), s.roiX1);
    f(offsetof(SettingsRecord, roiX2), s.roiX2);
    f(offsetof(SettingsRecord, roiY1), s.roiY1);
    f(offsetof(SettingsRecord, roiY2), s.roiY2);
    f(offsetof(SettingsRecord, binHorz), s.binHorz);
    f(offsetof(SettingsRecord, binVert), s.binVert);
    f(offsetof(SettingsRecord, analog1), s.analog1);
    f(offsetof(SettingsRecord, analog2), s.analog2);
    f(offsetof(SettingsRecord, analog3), s.analog3);
}

}  // namespace

RecordBytes EncodeRecord(const CameraSettings& s) {
    // The zero fill also supplies the text's terminator, since at most 399 of the field's 500
    // bytes are copied.
    RecordBytes r{};
    eachInt(s, [&r](std::size_t at, std::int32_t v) { putInt(r.data() + at, v); });
    // The length is taken up to the first zero, so characters after an embedded zero are not
    // written.
    const std::size_t n = std::min(std::strlen(s.timing.c_str()), CameraSettings::kMaxTiming);
    std::memcpy(r.data() + offsetof(SettingsRecord, timing), s.timing.data(), n);
    return r;
}

RecordStatus DecodeRecord(const std::uint8_t* bytes, CameraSettings& out) {
    const auto* text = reinterpret_cast<const char*>(bytes + offsetof(SettingsRecord, timing));
    // The search stops at the end of the field; a result equal to the field size means that no
    // zero was found.
    const std::size_t n = strnlen(text, kTimingField);
    if (n == kTimingField) return RecordStatus::NoTerminator;
    if (n > CameraSettings::kMaxTiming) return RecordStatus::TextTooLong;
    CameraSettings s;
    eachInt(s, [bytes](std::size_t at, std::int32_t& v) { v = getInt(bytes + at); });
    s.timing.assign(text, n);
    out = std::move(s);
    return RecordStatus::Ok;
}

bool ReadSettingsFile(const std::string& path, std::size_t maxRecords, std::vector<RecordBytes>& records) {
    records.clear();
    // without O_NONBLOCK a pipe would hold the program until a writer comes
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<std::uint8_t> bytes;
    if (ok) {
        // Caps the memory by the caller's limit, whatever the file size: 4 records allow at most
        // 2176 bytes.
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), maxRecords * kRecordSize);
        bytes.resize(want);
        std::size_t got = 0;
        while (got < want) {
            const ssize_t r = ::read(fd, bytes.data() + got, want - got);
            // A read interrupted by a signal is repeated and does not count as an error.
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) ok = false;
            if (r <= 0) break;  // a file that shrank meanwhile gives the records that arrived whole
            got += static_cast<std::size_t>(r);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (!ok) return false;
    // 1100 bytes give two records, and the last 12 bytes are dropped; an empty file succeeds with
    // no records.
    for (std::size_t i = 0; i + kRecordSize <= bytes.size(); i += kRecordSize) {
        RecordBytes r;
        std::memcpy(r.data(), bytes.data() + i, kRecordSize);
        records.push_back(r);
    }
    return true;
}

}  // namespace velmora_ncs
