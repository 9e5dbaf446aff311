// Group 0x14 (recording) and group 0x13 (camera memory).
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

bool validDate(uint8_t day, uint8_t month, uint16_t year, uint16_t hour, uint8_t minute, uint8_t second)
{
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    static const uint8_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const uint8_t limit = month == 2 && leap ? 29 : days[month - 1];
    return day <= limit;
}

}  // namespace

void registerRecordingGroup(CommandTable& t)
{
    addWordSetting(t, GET_STORAGE_MODE, SET_STORAGE_MODE, &Settings::storageMode, 1);
    addWordSetting(t, GET_RECORDER_SUBMODE, SET_RECORDER_SUBMODE, &Settings::recorderSubmode, 1);
    addWordSetting(t, GET_ACQUIRE_MODE, SET_ACQUIRE_MODE, &Settings::acquireMode, 4);
    addWordSetting(t, GET_TIMESTAMP_MODE, SET_TIMESTAMP_MODE, &Settings::timestampMode, 3, {},
                   [](const Camera& c, uint16_t v) {
                       return v == 3 && !(c.profile().desc.caps & caps::kTimestampAscii) ? fw::kValueRange : 0u;
                   });

    t.add(GET_RECORDING_STATE, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().recording ? 1 : 0);
        return 0u;
    });

    t.add(SET_RECORDING_STATE, 7, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        auto& in = c.internal();
        const uint16_t v = rq.u16(4);
        if (v > 1) return fw::kValueRange;
        if (v == 1 && !in.recording) {
            if (!in.settingsValid) return fw::kNotArmed;
            in.recording = true;
            in.recordStartNs = in.now();
        } else if (v == 0 && in.recording) {
            // the image counter goes on from the exposures made so far
            const uint64_t period = computeTiming(c.profile(), in.settings).periodNs;
            in.imageCounterBase += static_cast<uint32_t>((in.now() - in.recordStartNs) / period);
            in.recording = false;
        }
        w.u16(4, v);
        return 0u;
    });

    // Arming validates the settings as a whole and makes them the ones the
    // next recording uses.
    t.add(ARM_CAMERA, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        auto& in = c.internal();
        if (in.recording) return fw::kArmWhileRecording;
        in.settingsValid = true;
        in.defaultState = false;
        in.imageCounterBase = 0;
        return 0u;
    });

    t.add(SET_DATE_TIME, 13, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        DateTime d;
        d.day = rq.u8(4);
        d.month = rq.u8(5);
        d.year = rq.u16(6);
        const uint16_t hour = rq.u16(8);
        d.minute = rq.u8(10);
        d.second = rq.u8(11);
        if (!validDate(d.day, d.month, d.year, hour, d.minute, d.second)) return fw::kValueRange;
        d.hour = static_cast<uint8_t>(hour);
        c.internal().dateTime = d;
        c.internal().dateTimeSetNs = c.internal().now();
        w.echo(rq);
        return 0u;
    });

    // Camera memory: pages of pageSize pixels, split into four segments.
    t.add(GET_CAMERA_RAM_SIZE, 5, 11, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        w.u32(4, c.profile().ramPages);
        w.u16(8, c.profile().pageSize);
        return 0u;
    });

    t.add(GET_CAMERA_RAM_SEGMENT_SIZE, 5, 21, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        for (int i = 0; i < 4; ++i) w.u32(4 + 4 * i, c.internal().segmentPages[i]);
        return 0u;
    });

    t.add(SET_CAMERA_RAM_SEGMENT_SIZE, 21, 21, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        if (c.internal().recording) return fw::kNotPossible;
        uint64_t total = 0;
        for (int i = 0; i < 4; ++i) total += rq.u32(4 + 4 * i);
        if (total > c.profile().ramPages) return fw::kSegmentSize;
        for (int i = 0; i < 4; ++i) c.internal().segmentPages[i] = rq.u32(4 + 4 * i);
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(CLEAR_RAM_SEGMENT, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        return 0u;
    });

    t.add(GET_ACTIVE_RAM_SEGMENT, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        w.u16(4, c.internal().activeSegment);
        return 0u;
    });

    t.add(SET_ACTIVE_RAM_SEGMENT, 7, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (seg < 1 || seg > 4) return fw::kSegmentRange;
        c.internal().activeSegment = seg;
        c.internal().settingChanged();
        w.u16(4, seg);
        return 0u;
    });
}

}  // namespace nyx::sim
