// The firmware's command table: one row per telegram code with its exact
// request and reply sizes and the handler that fills the reply. Each command
// group registers its rows in a function of its own, so a new group is one
// more file and one more call in registerAllGroups().
#pragma once

#include "sim/export.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nyx::sim {

class Camera;

// Firmware error numbers (the number field of a firmware-layer code).
namespace fw {
constexpr uint32_t kTimeout = 1;            // Timeout in telegram.
constexpr uint32_t kChecksum = 2;           // Wrong checksum in telegram.
constexpr uint32_t kWrongSize = 4;          // Wrong size in array.
constexpr uint32_t kUnknownCommand = 6;     // Unknown command telegram.
constexpr uint32_t kAddressRange = 14;      // An address is out of range.
constexpr uint32_t kValueRange = 22;        // Value is out of allowed range.
constexpr uint32_t kNotPossible = 23;       // Desired function not possible.
constexpr uint32_t kSegmentSize = 28;       // Segment size is too large.
constexpr uint32_t kSegmentRange = 29;      // Segment is out of range.
constexpr uint32_t kRange = 30;             // Value is out of range.
constexpr uint32_t kNotSupported = 32;      // Command/data not supported by this hardware.
constexpr uint32_t kNotArmed = 33;          // Starting record failed due not armed.
constexpr uint32_t kArmWhileRecording = 34; // Arm is not possible while record active.
constexpr uint32_t kTriggerInvalid = 48;
constexpr uint32_t kPixelRateInvalid = 49;
constexpr uint32_t kSensorFormatInvalid = 51;
constexpr uint32_t kRoiBinningInvalid = 52;
constexpr uint32_t kRoiDoubleInvalid = 53;
constexpr uint32_t kDelayInvalid = 55;
constexpr uint32_t kExposureInvalid = 56;
constexpr uint32_t kTimebaseInvalid = 57;
constexpr uint32_t kAcquireModeInvalid = 58;
constexpr uint32_t kInterfaceInvalid = 59;
constexpr uint32_t kRoiWrong = 60;
constexpr uint32_t kRoiSteps = 61;
constexpr uint32_t kInvalidParameters = 133;
}  // namespace fw

// Read access to a request telegram; offsets past its end read as 0 (the
// table guarantees the size, so that only happens for variable rows).
class NYXSIM_API Request {
public:
    Request(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint16_t code() const { return u16(0); }
    uint16_t size() const { return static_cast<uint16_t>(size_); }
    uint8_t u8(size_t off) const { return off < size_ ? data_[off] : 0; }
    uint16_t u16(size_t off) const { return static_cast<uint16_t>(u8(off) | (u8(off + 1) << 8)); }
    int16_t s16(size_t off) const { return static_cast<int16_t>(u16(off)); }
    uint32_t u32(size_t off) const { return u16(off) | (static_cast<uint32_t>(u16(off + 2)) << 16); }
    const uint8_t* data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// The reply being built: sized, coded and checksummed by the engine; the
// handler writes fields at their offsets. Writes past the end are dropped.
class NYXSIM_API ReplyWriter {
public:
    explicit ReplyWriter(std::vector<uint8_t>& bytes) : b_(bytes) {}
    size_t size() const { return b_.size(); }
    void u8(size_t off, uint8_t v) { if (off < b_.size()) b_[off] = v; }
    void u16(size_t off, uint16_t v) { u8(off, static_cast<uint8_t>(v)); u8(off + 1, static_cast<uint8_t>(v >> 8)); }
    void s16(size_t off, int16_t v) { u16(off, static_cast<uint16_t>(v)); }
    void u32(size_t off, uint32_t v) { u16(off, static_cast<uint16_t>(v)); u16(off + 2, static_cast<uint16_t>(v >> 16)); }
    // Text in a fixed field: not terminated when it fills the field.
    void text(size_t off, size_t field, const std::string& s)
    {
        for (size_t i = 0; i < field; ++i) u8(off + i, i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    // Copies the request's parameter bytes (the usual reply of a setter).
    void echo(const Request& rq)
    {
        for (size_t off = 4; off + 1 < b_.size() && off + 1 < rq.size(); ++off) b_[off] = rq.u8(off);
    }

private:
    std::vector<uint8_t>& b_;
};

// A handler returns 0 or a firmware error number; the engine turns a number
// into an error reply with the camera's device byte.
using Handler = std::function<uint32_t(Camera&, const Request&, ReplyWriter&)>;

struct Command {
    uint16_t code = 0;
    uint16_t requestSize = 0;  // exact size including the checksum
    uint16_t replySize = 0;    // exact size including the checksum
    Handler handler;
};

class NYXSIM_API CommandTable {
public:
    void add(uint16_t code, uint16_t requestSize, uint16_t replySize, Handler h);
    const Command* find(uint16_t code) const;
    size_t size() const { return rows_.size(); }

private:
    std::unordered_map<uint16_t, Command> rows_;
};

// Codes the firmware knows by name (all groups); see named_codes.cpp.
NYXSIM_API const std::vector<uint16_t>& namedCodes();
NYXSIM_API bool isNamedCode(uint16_t code);

// The groups of the firmware. A later group adds one declaration here and one
// call in registerAllGroups().
void registerGeneralGroup(CommandTable& t);
void registerSensorGroup(CommandTable& t);
void registerTimingGroup(CommandTable& t);
void registerRecordingGroup(CommandTable& t);
void registerImageGroup(CommandTable& t);
void registerInterfaceGroup(CommandTable& t);
void registerHwIoGroup(CommandTable& t);
void registerSensorOptionsGroup(CommandTable& t);
void registerTimingOptionsGroup(CommandTable& t);
void registerRecordingOptionsGroup(CommandTable& t);
void registerSegmentsGroup(CommandTable& t);
void registerClConfigGroup(CommandTable& t);
void registerStorageGroup(CommandTable& t);
void registerImageSettingsGroup(CommandTable& t);
void registerFlimGroup(CommandTable& t);
void registerGigeGroup(CommandTable& t);
void registerAllGroups(CommandTable& t);

// The shared table (built once; read-only afterwards).
NYXSIM_API const CommandTable& firmwareCommands();

}  // namespace nyx::sim
