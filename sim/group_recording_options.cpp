// Group 0x14 (recording), the settings the recording structure reads beside
// the plain modes: the extended acquire mode, the acquire-enable input and
// the record stop event.
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>

namespace nyx::sim {

namespace {

// Keeps the recording options that sit beside the plain settings and serves the telegrams that
// read and write them. The acquire mode itself lives in the camera's Settings, which the plain
// acquire mode telegrams also use, while the image number, the reserved words and the stop event
// are held here, looked up by camera. Other code reads the stop event through two small accessors.
// The set handlers check a request before storing it, so a refused one leaves the old values in
// place.
struct RecordingOptionsState {
    explicit RecordingOptionsState(const Profile&) {}
    uint32_t acquireImages = 0;
    std::array<uint32_t, 4> acquireReserved{};
    uint16_t stopEventMode = 0;
    uint32_t stopDelayImages = 0;
};

GroupState<RecordingOptionsState>& recordingState()
{
    // Built on the first call and shared by the handlers and the accessors, so they see the same
    // values.
    static GroupState<RecordingOptionsState> s;
    return s;
}

// Acquire modes 0 to 4 as the plain mode; 5 takes a fixed number of images.
constexpr uint16_t kAcquireModeCount = 5;
constexpr uint16_t kMaxStopEventMode = 2;

}  // namespace

uint32_t recordStopEventDelay(Camera& c) { return recordingState().of(c).stopDelayImages; }
uint16_t recordStopEventMode(Camera& c) { return recordingState().of(c).stopEventMode; }

void registerRecordingOptionsGroup(CommandTable& t)
{
    // Get and set share this writer so that their replies cannot drift apart in layout: mode at
    // byte 4, images at 6, reserved words at 10 to 25.
    auto writeAcquireEx = [](Camera& c, ReplyWriter& w) {
        const RecordingOptionsState& s = recordingState().of(c);
        w.u16(4, c.internal().settings.acquireMode);
        w.u32(6, s.acquireImages);
        for (size_t i = 0; i < 4; ++i) w.u32(10 + 4 * i, s.acquireReserved[i]);
    };
    // The writer is captured by value because it is a local of the registration function, and the
    // handler is called after that function has returned.
    t.add(GET_ACQUIRE_MODE_EX, 5, 27, [writeAcquireEx](Camera& c, const Request&, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kAcquireModeEx)) return fw::kNotSupported;
        writeAcquireEx(c, w);
        return 0u;
    });
    t.add(SET_ACQUIRE_MODE_EX, 27, 27, [writeAcquireEx](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kAcquireModeEx)) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4);
        const uint32_t images = rq.u32(6);
        // The constant is itself the highest valid mode. Mode 5 with 0 images is refused and with
        // 10 accepted; mode 3 passes with any image number, and mode 6 fails.
        if (mode > kAcquireModeCount || (mode == kAcquireModeCount && images == 0)) return fw::kAcquireModeInvalid;
        RecordingOptionsState& s = recordingState().of(c);
        c.internal().settings.acquireMode = mode;
        s.acquireImages = images;
        for (size_t i = 0; i < 4; ++i) s.acquireReserved[i] = rq.u32(10 + 4 * i);
        c.internal().settingChanged();
        writeAcquireEx(c, w);
        return 0u;
    });

    // The acquire-enable input is not wired in the simulation: it reads
    // "enabled".
    t.add(GET_ACQ_ENBL_SIGNAL_STATUS, 5, 7, [](Camera&, const Request&, ReplyWriter& w) {
        w.u16(4, 1);
        return 0u;
    });

    t.add(GET_RECORD_STOP_EVENT, 5, 11, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kRecordStop)) return fw::kNotSupported;
        const RecordingOptionsState& s = recordingState().of(c);
        w.u16(4, s.stopEventMode);
        w.u32(6, s.stopDelayImages);
        return 0u;
    });
    t.add(SET_RECORD_STOP_EVENT, 11, 11, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kRecordStop)) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4);
        if (mode > kMaxStopEventMode) return fw::kValueRange;
        RecordingOptionsState& s = recordingState().of(c);
        s.stopEventMode = mode;
        // The delay is stored as sent, without an upper limit; only the mode is range checked.
        s.stopDelayImages = rq.u32(6);
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });
}

}  // namespace nyx::sim
