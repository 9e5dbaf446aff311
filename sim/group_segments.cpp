// Group 0x15 (image), what the camera memory segments hold: the geometry of
// their images and how many images they hold and can hold (camera_memory.cpp
// keeps them). Cameras without camera memory answer "not supported".
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

bool validSegment(uint16_t seg) { return seg >= 1 && seg <= 4; }

}  // namespace

void registerSegmentsGroup(CommandTable& t)
{
    t.add(GET_SEGMENT_IMAGE_SETTINGS, 7, 23, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validSegment(seg)) return fw::kSegmentRange;
        const Settings s = segmentSettings(c, seg);
        w.u16(4, seg);
        w.u16(6, static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1));
        w.u16(8, static_cast<uint16_t>((s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1)));
        w.u16(10, s.binH);
        w.u16(12, s.binV);
        w.u16(14, s.roiX0);
        w.u16(16, s.roiY0);
        w.u16(18, s.roiX1);
        w.u16(20, s.roiY1);
        return 0u;
    });

    t.add(GET_NUMBER_OF_IMAGES_IN_SEGMENT, 7, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validSegment(seg)) return fw::kSegmentRange;
        w.u16(4, seg);
        w.u32(6, segmentImageCount(c, seg));
        w.u32(10, segmentCapacity(c, seg));
        return 0u;
    });
}

}  // namespace nyx::sim
