// Group 0x15 (image): bit alignment, metadata mode and the live image request.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {
constexpr uint16_t kMetadataSize = 58;    // bytes of the metadata record
constexpr uint16_t kMetadataVersion = 1;
}  // namespace

void registerImageGroup(CommandTable& t)
{
    addWordSetting(t, GET_BIT_ALIGNMENT, SET_BIT_ALIGNMENT, &Settings::bitAlignment, 1);

    t.add(GET_METADATA_MODE, 5, 15, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kMetadata)) return fw::kNotSupported;
        w.u16(4, c.internal().settings.metadataMode);
        w.u16(10, kMetadataSize);
        w.u16(12, kMetadataVersion);
        return 0u;
    });

    t.add(SET_METADATA_MODE, 11, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kMetadata)) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4);
        if (mode > 1) return fw::kValueRange;
        c.internal().settings.metadataMode = mode;
        c.internal().settingChanged();
        w.u16(4, mode);
        w.u16(10, kMetadataSize);
        w.u16(12, kMetadataVersion);
        return 0u;
    });

    // Live images leave the camera while it records; the request itself only
    // needs a recording camera.
    // A request while one is still pending is ignored (one frame leaves).
    t.add(REQUEST_IMAGE, 5, 5, [](Camera& c, const Request&, ReplyWriter&) {
        if (!c.internal().recording) return fw::kNotPossible;
        c.internal().cl.imageRequested = true;
        return 0u;
    });
}

}  // namespace nyx::sim
