// Group 0x14 (recording): modes, recording state, arm and the camera clock.
#include "sim/camera.h"
#include "sim/camera_memory.h"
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
        updateRecording(c);
        w.u16(4, c.internal().recording ? 1 : 0);
        return 0u;
    });

    // The camera takes the new state after its state delay; recording fills
    // the active segment (camera_memory.cpp).
    t.add(SET_RECORDING_STATE, 7, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t v = rq.u16(4);
        if (v > 1) return fw::kValueRange;
        if (const uint32_t e = requestRecordingState(c, v == 1)) return e;
        // a camera that stops drops an image request it has not served
        if (v == 0) c.internal().cl.imageRequested = false;
        w.u16(4, v);
        return 0u;
    });

    // Arming validates the settings as a whole and makes them the ones the
    // next recording uses.
    t.add(ARM_CAMERA, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        updateRecording(c);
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
}

}  // namespace nyx::sim
