// Group 0x15 (image), what the camera memory segments hold: the geometry of
// their images and how many images they hold and can hold. Cameras without
// camera memory answer "not supported".
//
// The simulation does not keep recorded images in its memory yet, so a
// segment reports the geometry of the current settings and holds no image.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

constexpr uint32_t kMetadataBytes = 58;

// Pixels one image takes in camera memory, metadata lines included.
uint64_t pixelsPerImage(const Settings& s)
{
    const uint64_t w = s.roiX1 >= s.roiX0 ? s.roiX1 - s.roiX0 + 1u : 1u;
    uint64_t h = s.roiY1 >= s.roiY0 ? s.roiY1 - s.roiY0 + 1u : 1u;
    if (s.doubleImage) h *= 2;
    if (s.metadataMode & 1) h += (kMetadataBytes + w - 1) / w;
    return w * h;
}

bool validSegment(uint16_t seg) { return seg >= 1 && seg <= 4; }

}  // namespace

void registerSegmentsGroup(CommandTable& t)
{
    t.add(GET_SEGMENT_IMAGE_SETTINGS, 7, 23, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasMemory(c.profile())) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validSegment(seg)) return fw::kSegmentRange;
        const Settings& s = c.internal().settings;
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
        const Profile& p = c.profile();
        if (!hasMemory(p)) return fw::kNotSupported;
        const uint16_t seg = rq.u16(4);
        if (!validSegment(seg)) return fw::kSegmentRange;
        const auto& in = c.internal();
        const uint64_t capacity =
            static_cast<uint64_t>(in.segmentPages[seg - 1]) * p.pageSize / pixelsPerImage(in.settings);
        w.u16(4, seg);
        w.u32(6, 0);
        w.u32(10, static_cast<uint32_t>(capacity > 0xFFFFFFFFull ? 0xFFFFFFFFull : capacity));
        return 0u;
    });
}

}  // namespace nyx::sim
