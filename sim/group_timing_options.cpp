// Group 0x12 (timing), the settings beyond the single delay/exposure pair:
// the delay/exposure table, the fps exposure mode, modulation, fast timing,
// the CMOS line timing values and the status reads.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>

namespace nyx::sim {

namespace {

// Sixteen pairs of two 32-bit values take 128 bytes, which gives the table telegrams their length
// of 4 + 128 + 1 = 133.
constexpr size_t kTableEntries = 16;

// The low byte is ignored, so types 0x1300 to 0x13FF all count.
bool isSCmos(const Profile& p) { return (p.cameraType & 0xFF00) == 0x1300; }

bool hasModulation(const Profile& p)
{
    // The bit in desc2 is looked at only when the capability flag says the second description is
    // present.
    return (p.desc.caps & caps::kDescription2) != 0 && (p.desc2[15] & 1) != 0;
}

// Everything starts at zero, which is also what the read telegrams return until the matching write
// arrives. The constructor has no use for the profile but must accept it, since GroupState builds
// its states that way.
struct TimingOptionsState {
    explicit TimingOptionsState(const Profile&) {}
    // entries 1..15 of the table; entry 0 is the single pair in Settings
    std::array<uint32_t, kTableEntries> delays{}, exposures{};
    uint16_t fpsMode = 0;
    uint16_t modulationMode = 0, modulationTimebase = 0;
    uint32_t modulationPeriod = 0, modulationExposures = 0, monitorOffset = 0;
    uint16_t fastTiming = 0;
    uint16_t lineTimingOn = 0, lineTimingTimebase = 0;
    uint32_t lineTime = 0;
    // The write telegram refuses a lineExposure of 0, so a 0 here means that it has not been set
    // yet.
    uint32_t lineExposure = 0, lineDelay = 0;
};

// One object made on first use serves all cameras; of() picks the entry of the camera at hand.
GroupState<TimingOptionsState>& timingState()
{
    static GroupState<TimingOptionsState> s;
    return s;
}

// Exposure of the frame that runs now while recording.
bool exposing(Camera& c)
{
    const auto& in = c.internal();
    if (!in.recording) return false;
    const FrameTiming ft = computeTiming(c.profile(), in.settings);
    const uint64_t phase = (in.now() - in.recordStartNs) % ft.periodNs;
    // Narrower than the busy status, which also covers delay and readout. With a delay of 1 ms and
    // an exposure of 5 ms this is false at 0.5 ms, true at 3 ms and false again from 6 ms on.
    return phase >= ft.delayNs && phase < ft.delayNs + ft.exposureNs;
}

}  // namespace

void registerTimingOptionsGroup(CommandTable& t)
{
    t.add(GET_DELAY_EXPOSURE_TIME_TABLE, 5, 133, [](Camera& c, const Request&, ReplyWriter& w) {
        const TimingOptionsState& s = timingState().of(c);
        const Settings& st = c.internal().settings;
        for (size_t i = 0; i < kTableEntries; ++i) {
            // Pair 0 is read from Settings, so a change made by SET_DELAY_EXPOSURE_TIME shows up
            // here although the copy in the state still holds the older pair.
            w.u32(4 + 8 * i, i == 0 ? st.delay : s.delays[i]);
            w.u32(8 + 8 * i, i == 0 ? st.exposure : s.exposures[i]);
        }
        return 0u;
    });

    // The first pair must lie within the limits; a later pair is either both
    // zero (the end of the table) or within the limits.
    t.add(SET_DELAY_EXPOSURE_TIME_TABLE, 133, 133, [](Camera& c, const Request& rq, ReplyWriter& w) {
        Settings& st = c.internal().settings;
        const TimingLimits l = timingLimits(c.profile(), st);
        const uint64_t dtb = timebaseNs(st.delayTimebase), etb = timebaseNs(st.exposureTimebase);
        // This first pass only checks. Values are stored in a second pass, so one bad pair leaves
        // the whole table and the single pair untouched.
        for (size_t i = 0; i < kTableEntries; ++i) {
            const uint32_t d = rq.u32(4 + 8 * i), e = rq.u32(8 + 8 * i);
            // The loop goes on after a zero pair, so pairs behind it are still checked. A pair
            // with just one zero gets no exemption and has to meet the limits.
            if (i > 0 && d == 0 && e == 0) continue;
            const uint64_t dns = d * dtb, ens = e * etb;
            if (dns < l.minDelay || dns > l.maxDelay) return fw::kDelayInvalid;
            if (ens < l.minExposure || ens > l.maxExposure) return fw::kExposureInvalid;
        }
        TimingOptionsState& s = timingState().of(c);
        for (size_t i = 0; i < kTableEntries; ++i) {
            s.delays[i] = rq.u32(4 + 8 * i);
            s.exposures[i] = rq.u32(8 + 8 * i);
        }
        // The frame timing is computed from Settings, so the first pair has to be copied there to
        // take effect.
        st.delay = s.delays[0];
        st.exposure = s.exposures[0];
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(GET_EXP_TRIG_SIGNAL_STATUS, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, exposing(c) ? 1 : 0);
        return 0u;
    });

    // The exposure the fps mode implies is the readout time of one image.
    auto writeFps = [](Camera& c, ReplyWriter& w) {
        w.u16(4, timingState().of(c).fpsMode);
        w.u32(6, static_cast<uint32_t>(computeTiming(c.profile(), c.internal().settings).readoutNs));
    };
    // The helper is captured by value because it is a local of this function, while the handlers
    // are called after the function has returned.
    t.add(GET_FPS_EXPOSURE_MODE, 5, 11, [writeFps](Camera& c, const Request&, ReplyWriter& w) {
        writeFps(c, w);
        return 0u;
    });
    t.add(SET_FPS_EXPOSURE_MODE, 7, 11, [writeFps](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t mode = rq.u16(4);
        if (mode > 1) return fw::kValueRange;
        // Only the mode is stored; the exposure in Settings stays as it is.
        timingState().of(c).fpsMode = mode;
        c.internal().settingChanged();
        writeFps(c, w);
        return 0u;
    });

    // Shared by the read and the write telegram, so both answers have the same layout.
    auto writeModulation = [](const TimingOptionsState& s, ReplyWriter& w) {
        w.u16(4, s.modulationMode);
        w.u32(6, s.modulationPeriod);
        w.u16(10, s.modulationTimebase);
        w.u32(12, s.modulationExposures);
        w.u32(16, s.monitorOffset);
    };
    t.add(GET_MODULATION_MODE, 5, 21, [writeModulation](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasModulation(c.profile())) return fw::kNotSupported;
        writeModulation(timingState().of(c), w);
        return 0u;
    });
    t.add(SET_MODULATION_MODE, 21, 21, [writeModulation](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasModulation(c.profile())) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4), tb = rq.u16(10);
        const uint32_t exposures = rq.u32(12);
        // Modulation can only be switched on with at least one exposure; with mode 0 a count of 0
        // is accepted. All checks come before the first store, so a refused request changes
        // nothing.
        if (mode > 1 || tb > 2 || (mode == 1 && exposures == 0)) return fw::kValueRange;
        TimingOptionsState& s = timingState().of(c);
        s.modulationMode = mode;
        s.modulationPeriod = rq.u32(6);
        s.modulationTimebase = tb;
        s.modulationExposures = exposures;
        s.monitorOffset = rq.u32(16);
        c.internal().settingChanged();
        writeModulation(s, w);
        return 0u;
    });

    t.add(GET_FAST_TIMING_MODE, 5, 15, [](Camera& c, const Request&, ReplyWriter& w) {
        // The reply is 15 bytes long, but this word is the only value the handler fills in.
        w.u16(4, timingState().of(c).fastTiming);
        return 0u;
    });
    t.add(SET_FAST_TIMING_MODE, 15, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t mode = rq.u16(4);
        if (mode > 1) return fw::kValueRange;
        timingState().of(c).fastTiming = mode;
        c.internal().settingChanged();
        w.u16(4, mode);
        return 0u;
    });

    // Line timing of the sCMOS sensors: on/off, time base, line time.
    t.add(GET_CMOS_LINETIMING, 5, 29, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!isSCmos(c.profile())) return fw::kNotSupported;
        const TimingOptionsState& s = timingState().of(c);
        w.u16(4, s.lineTimingOn);
        w.u16(6, s.lineTimingTimebase);
        w.u32(8, s.lineTime);
        return 0u;
    });
    t.add(SET_CMOS_LINETIMING, 29, 29, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!isSCmos(c.profile())) return fw::kNotSupported;
        const uint16_t on = rq.u16(4), tb = rq.u16(6);
        // The time base has the same range, 0 to 2, as those of SET_TIMEBASE.
        if (on > 1 || tb > 2) return fw::kValueRange;
        TimingOptionsState& s = timingState().of(c);
        s.lineTimingOn = on;
        s.lineTimingTimebase = tb;
        s.lineTime = rq.u32(8);
        c.internal().settingChanged();
        w.u16(4, on);
        w.u16(6, tb);
        w.u32(8, s.lineTime);
        return 0u;
    });

    t.add(GET_CMOS_LINE_EXPOSURE_DELAY, 5, 29, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!isSCmos(c.profile())) return fw::kNotSupported;
        w.u32(4, timingState().of(c).lineExposure);
        w.u32(8, timingState().of(c).lineDelay);
        return 0u;
    });
    t.add(SET_CMOS_LINE_EXPOSURE_DELAY, 29, 29, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!isSCmos(c.profile())) return fw::kNotSupported;
        // The delay at offset 8 has no such minimum, and 0 is accepted.
        if (rq.u32(4) == 0) return fw::kValueRange;  // at least one line of exposure
        TimingOptionsState& s = timingState().of(c);
        s.lineExposure = rq.u32(4);
        s.lineDelay = rq.u32(8);
        c.internal().settingChanged();
        w.u32(4, s.lineExposure);
        w.u32(8, s.lineDelay);
        return 0u;
    });

    // Status: bit 0 recording, bit 1 settings valid, bit 2 exposing; then the
    // exposure, delay and readout of the current settings in ns.
    t.add(GET_SENSOR_SIGNAL_STATUS, 5, 21, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& in = c.internal();
        // The times follow from the settings alone, so they are reported whether or not the camera
        // is recording.
        const FrameTiming ft = computeTiming(c.profile(), in.settings);
        uint32_t status = 0;
        if (in.recording) status |= 1;
        if (in.settingsValid) status |= 2;
        // exposing() is false without a recording, so bit 2 never appears without bit 0: the
        // status during an exposure is 5, or 7 with valid settings.
        if (exposing(c)) status |= 4;
        w.u32(4, status);
        w.u32(8, static_cast<uint32_t>(ft.exposureNs));
        w.u32(12, static_cast<uint32_t>(ft.delayNs));
        w.u32(16, static_cast<uint32_t>(ft.readoutNs));
        return 0u;
    });
}

}  // namespace nyx::sim
