// Group 0x10 (general), the head EEPROM (0x03) and the reboot (0x04).
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <algorithm>
#include <iterator>

namespace nyx::sim {

namespace {

// The health handler ORs these bits into one word, so a recording camera in its default state with
// valid settings reports 0x0001 | 0x0002 | 0x0004 = 0x0007.
constexpr uint32_t kStatusDefaultState = 0x0001;
constexpr uint32_t kStatusSettingsValid = 0x0002;
constexpr uint32_t kStatusRecording = 0x0004;
constexpr uint32_t kStatusFrameRate = 0x0010;

// Serves both firmware queries. A block is ten devices, and ten 20-byte entries from offset 6 end
// at 206, which fills the 207-byte reply but for its last byte. The count at +4 is the total over
// all blocks, so a caller can tell how many blocks to ask for.
void writeFirmwareBlock(const Profile& p, size_t block, ReplyWriter& w)
{
    const size_t n = p.firmware.size();
    w.u16(4, static_cast<uint16_t>(n));
    for (size_t i = 0; i < 10; ++i) {
        const size_t dev = block * 10 + i;
        // With 12 devices, block 1 writes devices 10 and 11 at offsets 6 and 26 and stops here. A
        // block past the end writes no entry at all, only the total, and is not an error.
        if (dev >= n) break;
        const FirmwareVersion& f = p.firmware[dev];
        const size_t off = 6 + i * 20;
        w.text(off, 16, f.name);
        w.u8(off + 16, f.minor);
        w.u8(off + 17, f.major);
        w.u16(off + 18, f.variant);
    }
}

}  // namespace

// The two numbers of each entry are the request and reply sizes in bytes; values start at +4 and
// one byte follows the last of them. A handler returns 0 for success or an fw code. The lambdas
// declare no return type, so both kinds of return must have the same type: hence 0u and not 0.
void registerGeneralGroup(CommandTable& t)
{
    t.add(GET_CAMERA_TYPE, 5, 23, [](Camera& c, const Request&, ReplyWriter& w) {
        const Profile& p = c.profile();
        w.u16(4, p.cameraType);
        w.u16(6, p.cameraSubType);
        w.u32(8, p.serialNumber);
        w.u32(12, p.hardwareVersion);
        w.u32(16, p.firmwareVersion);
        w.u16(20, p.interfaceCode);
        return 0u;
    });

    t.add(GET_CAMERA_HEALTH_STATUS, 5, 17, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& in = c.internal();
        uint32_t status = 0;
        if (in.defaultState) status |= kStatusDefaultState;
        if (in.settingsValid) status |= kStatusSettingsValid;
        if (in.recording) status |= kStatusRecording;
        // Needs both: a frame rate mode set on a camera whose profile lacks frame rate control
        // does not show in the status.
        if (c.profile().frameRateControl && in.settings.frameRateMode != 0) status |= kStatusFrameRate;
        w.u32(4, in.healthWarnings);
        w.u32(8, in.healthErrors);
        w.u32(12, status);
        return 0u;
    });

    // Calls resetSettings alone, while REBOOT also ends a recording itself.
    t.add(RESET_SETTINGS_TO_DEFAULT, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        c.internal().resetSettings(c.profile());
        return 0u;
    });

    t.add(INITIATE_SELFTEST_PROCEDURE, 5, 13, [](Camera&, const Request&, ReplyWriter&) { return 0u; });

    t.add(GET_TEMPERATURE, 5, 11, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& in = c.internal();
        // The sensor value is worked out for the camera's current time, while the other two are
        // fixed numbers of the profile. All three are signed, so temperatures below zero survive
        // the trip.
        w.s16(4, sensorTemperature(c.profile(), in, in.now()));
        w.s16(6, c.profile().cameraTemp);
        w.s16(8, c.profile().powerTemp);
        return 0u;
    });

    t.add(GET_HARDWARE_VERSIONS, 5, 227, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& hw = c.profile().hardware;
        w.u16(4, static_cast<uint16_t>(hw.size()));
        // Ten entries of 22 bytes from offset 6 end at 226, the last place before the final byte
        // of the 227-byte reply; an eleventh would not fit.
        for (size_t i = 0; i < std::min<size_t>(hw.size(), 10); ++i) {
            const size_t off = 6 + i * 22;
            w.text(off, 16, hw[i].name);
            w.u16(off + 16, hw[i].batch);
            w.u16(off + 18, hw[i].revision);
            w.u16(off + 20, hw[i].variant);
        }
        return 0u;
    });

    t.add(GET_FIRMWARE_VERSIONS, 5, 207, [](Camera& c, const Request&, ReplyWriter& w) {
        writeFirmwareBlock(c.profile(), 0, w);
        return 0u;
    });

    t.add(GET_FIRMWARE_VERSIONS_EXT, 6, 207, [](Camera& c, const Request& rq, ReplyWriter& w) {
        // The block number is a single byte taken as it comes; writeFirmwareBlock copes with one
        // beyond the list.
        writeFirmwareBlock(c.profile(), rq.u8(4), w);
        return 0u;
    });

    t.add(GET_CAMERA_NAME, 5, 45, [](Camera& c, const Request&, ReplyWriter& w) {
        w.text(4, 40, c.profile().cameraName);
        return 0u;
    });

    t.add(GET_INFO_STRING, 9, 45, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const auto& strings = c.profile().infoStrings;
        auto it = strings.find(rq.u32(4));
        // An id the profile does not list is refused, so the caller can tell it from a string that
        // is present but empty.
        if (it == strings.end()) return fw::kValueRange;
        w.text(4, 40, it->second);
        return 0u;
    });

    t.add(GET_CAMERA_SETUP, 23, 23, [](Camera& c, const Request& rq, ReplyWriter& w) {
        // The WORD at +4 is handed back unchecked and selects nothing here: the same four setup
        // words are returned whatever it holds.
        w.u16(4, rq.u16(4));
        for (int i = 0; i < 4; ++i) w.u32(6 + 4 * i, c.internal().settings.setup[i]);
        return 0u;
    });

    t.add(SET_CAMERA_SETUP, 23, 23, [](Camera& c, const Request& rq, ReplyWriter& w) {
        for (int i = 0; i < 4; ++i) c.internal().settings.setup[i] = rq.u32(6 + 4 * i);
        w.echo(rq);
        return 0u;
    });

    t.add(GET_POWERSAVE_MODE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().settings.powerSaveMode);
        w.u16(6, c.internal().settings.powerSaveValue);
        return 0u;
    });

    t.add(SET_POWERSAVE_MODE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        // Checked before either field is stored, so a refused request leaves mode and value as
        // they were. Only modes 0 and 1 pass; the value at +6 has no limit.
        if (rq.u16(4) > 1) return fw::kValueRange;
        c.internal().settings.powerSaveMode = rq.u16(4);
        c.internal().settings.powerSaveValue = rq.u16(6);
        w.echo(rq);
        return 0u;
    });

    // Mains-powered cameras: no battery, every value 0.
    t.add(GET_BATTERY_STATUS, 5, 17, [](Camera&, const Request&, ReplyWriter&) { return 0u; });

    // The reply goes out before the restart; the camera comes back in its
    // default state.
    t.add(REBOOT, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        // The setup words are what a reboot is for: they survive it.
        c.internal().resetSettings(c.profile());
        // Stopping the recording is a step of the reboot's own, next to the settings reset it
        // shares with RESET_SETTINGS_TO_DEFAULT.
        c.internal().recording = false;
        return 0u;
    });

    t.add(NYX_TG_READ_HEAD_EEPROM, 7, 8, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t addr = rq.u16(4);
        // sizeof counts bytes, so this bound is right only while eeprom is a plain array of
        // one-byte elements. The check must stay ahead of the indexing below.
        if (addr >= sizeof(c.internal().eeprom)) return fw::kAddressRange;
        // A non-zero result becomes the answer to the read, and no data is put in the reply. The
        // first argument tells reads (false) from writes (true).
        if (const uint32_t e = c.internal().takeEepromFault(false, addr)) return e;
        w.u16(4, addr);
        w.u8(6, c.internal().eeprom[addr]);
        return 0u;
    });

    t.add(NYX_TG_WRITE_HEAD_EEPROM, 8, 8, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t addr = rq.u16(4);
        if (addr >= sizeof(c.internal().eeprom)) return fw::kAddressRange;
        // Comes before the store, so a write that fails this way leaves the byte unchanged.
        if (const uint32_t e = c.internal().takeEepromFault(true, addr)) return e;
        // A write to the stuck address is acknowledged and echoed like any other, but the byte
        // keeps its old value; only reading it back shows the difference.
        if (addr != c.internal().eepromStuck) c.internal().eeprom[addr] = rq.u8(6);
        w.echo(rq);
        return 0u;
    });
}

}  // namespace nyx::sim
