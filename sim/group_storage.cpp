// Group 0x13 (camera memory): memory size, the four segment sizes, the active
// segment and clearing it; from groups 0x14 and 0x15 the telegrams that work
// on the recorded images: STOP_RECORD, READ_IMAGES_FROM_SEGMENT and the HD-SDI
// replay of a segment. Cameras without camera memory answer "not supported".
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

constexpr uint32_t kImageReadNotPossible = 31;

bool validStorageSegment(uint16_t seg) { return seg >= 1 && seg <= 4; }

// HD-SDI replay: the camera keeps the arguments and reports its position.
struct ReplayState {
    explicit ReplayState(const Profile&) {}
    uint16_t segment = 0, iface = 0, mode = 0, speed = 0;
    uint32_t low = 0, high = 0, start = 0;
};

GroupState<ReplayState>& replayState()
{
    static GroupState<ReplayState> s;
    return s;
}

}  // namespace

void registerStorageGroup(CommandTable& t)
{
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

    // A segment whose size changes loses its images.
    t.add(SET_CAMERA_RAM_SEGMENT_SIZE, 21, 21, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        updateRecording(c);
        if (c.internal().recording) return fw::kNotPossible;
        uint64_t total = 0;
        for (int i = 0; i < 4; ++i) total += rq.u32(4 + 4 * i);
        if (total > c.profile().ramPages) return fw::kSegmentSize;
        for (uint16_t i = 0; i < 4; ++i) {
            const uint32_t pages = rq.u32(4 + 4 * i);
            if (pages != c.internal().segmentPages[i]) clearSegment(c, static_cast<uint16_t>(i + 1));
            c.internal().segmentPages[i] = pages;
        }
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(CLEAR_RAM_SEGMENT, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        updateRecording(c);
        if (c.internal().recording) return fw::kNotPossible;
        clearSegment(c, c.internal().activeSegment);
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
        if (!validStorageSegment(seg)) return fw::kSegmentRange;
        updateRecording(c);
        if (c.internal().recording && seg != c.internal().activeSegment) return fw::kNotPossible;
        c.internal().activeSegment = seg;
        c.internal().settingChanged();
        w.u16(4, seg);
        return 0u;
    });

    // With a stop event mode set, the recording ends the stop event's delay
    // images after this telegram.
    t.add(STOP_RECORD, 11, 11, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kRecordStop)) return fw::kNotSupported;
        if (const uint32_t e = stopRecordAfter(c, recordStopEventDelay(c))) return e;
        w.echo(rq);
        return 0u;
    });

    // The images leave over the image link; the stand-in's image path takes
    // them from the outbox.
    t.add(READ_IMAGES_FROM_SEGMENT, 15, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validStorageSegment(seg)) return fw::kSegmentRange;
        const uint32_t first = rq.u32(6), last = rq.u32(10);
        if (last < first || last - first >= 64) return kImageReadNotPossible;
        if (const uint32_t e = sendStoredImages(c, seg, first, last)) return e;
        w.echo(rq);
        return 0u;
    });

    t.add(PLAY_IMAGES_FROM_SEGMENT, 25, 25, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validStorageSegment(seg)) return fw::kSegmentRange;
        ReplayState& s = replayState().of(c);
        s.segment = seg;
        s.iface = rq.u16(6);
        s.mode = rq.u16(8);
        s.speed = rq.u16(10);
        s.low = rq.u32(12);
        s.high = rq.u32(16);
        s.start = rq.u32(20);
        w.echo(rq);
        return 0u;
    });

    // Status 1 while a replay is set up; the position is its start.
    t.add(GET_PLAY_POSITION, 5, 11, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const ReplayState& s = replayState().of(c);
        w.u16(4, s.mode != 0 ? 1 : 0);
        w.u32(6, s.start);
        return 0u;
    });
}

}  // namespace nyx::sim
