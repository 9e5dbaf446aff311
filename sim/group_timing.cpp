// Group 0x12 (timing).
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <algorithm>
#include <cstdint>

namespace nyx::sim {

namespace {

// Delay and exposure against the description's limits (minimum and step in
// ns, maximum in ms).
uint32_t checkDelayExposure(const Profile& p, const Settings& s, uint32_t delay, uint32_t exposure,
                            uint16_t delayTb, uint16_t exposureTb)
{
    const TimingLimits l = timingLimits(p, s);
    // The cast makes the product 64 bits wide: a value of 5000 in units of 1000000 ns is
    // 5000000000 ns, which no longer fits in 32 bits.
    const uint64_t dns = static_cast<uint64_t>(delay) * timebaseNs(delayTb);
    const uint64_t ens = static_cast<uint64_t>(exposure) * timebaseNs(exposureTb);
    // Both ends of a range are allowed. The delay is tested first, so a pair with both values out
    // of range is answered with kDelayInvalid.
    if (dns < l.minDelay || dns > l.maxDelay) return fw::kDelayInvalid;
    if (ens < l.minExposure || ens > l.maxExposure) return fw::kExposureInvalid;
    return 0;
}

// A number of `unit` ns brought into [low, high] ns (rounded inwards).
uint32_t clampTo(uint32_t value, uint64_t unit, uint64_t low, uint64_t high)
{
    // With a unit of 1000 ns and limits of 7500 to 20500 ns, a value of 5 becomes (7500 + 999) /
    // 1000 = 8 and a value of 30 becomes 20500 / 1000 = 20. Rounding the other way would give 7 or
    // 21, both outside the limits.
    const uint64_t ns = static_cast<uint64_t>(value) * unit;
    if (ns < low) return static_cast<uint32_t>(std::min<uint64_t>((low + unit - 1) / unit, UINT32_MAX));
    if (ns > high) return static_cast<uint32_t>(std::min<uint64_t>(high / unit, UINT32_MAX));
    return value;
}

// Writes whole seconds at off and the remaining nanoseconds at off + 4, so 2500000000 ns goes out
// as 2 and 500000000.
void writeSplit(ReplyWriter& w, size_t off, uint64_t ns)
{
    w.u32(off, static_cast<uint32_t>(ns / 1000000000ull));
    w.u32(off + 4, static_cast<uint32_t>(ns % 1000000000ull));
}

}  // namespace

void registerTimingGroup(CommandTable& t)
{
    // The two numbers after the code are the lengths of request and reply in bytes. The handlers
    // place their values from offset 4 on, and one byte follows the last: two words make 4 + 2 * 2
    // + 1 = 9.
    t.add(GET_TIMEBASE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().settings.delayTimebase);
        w.u16(6, c.internal().settings.exposureTimebase);
        return 0u;
    });

    t.add(SET_TIMEBASE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t dtb = rq.u16(4), etb = rq.u16(6);
        // Both time bases are checked before either is stored, so a refused telegram leaves the
        // settings as they were.
        if (dtb > 2 || etb > 2) return fw::kTimebaseInvalid;
        Settings& s = c.internal().settings;
        // The time bases come ahead of the pair they belong to: the stored
        // numbers are kept, brought into the limits in the new units.
        const TimingLimits l = timingLimits(c.profile(), s);
        // If the unit grows from 1000 ns to 1000000 ns, a stored 5 now means 5 ms instead of 5 us.
        // Only a number that falls outside the limits in the new unit is changed.
        s.delay = clampTo(s.delay, timebaseNs(dtb), l.minDelay, l.maxDelay);
        s.exposure = clampTo(s.exposure, timebaseNs(etb), l.minExposure, l.maxExposure);
        s.delayTimebase = dtb;
        s.exposureTimebase = etb;
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(GET_DELAY_EXPOSURE_TIME, 5, 13, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u32(4, c.internal().settings.delay);
        w.u32(8, c.internal().settings.exposure);
        return 0u;
    });

    t.add(SET_DELAY_EXPOSURE_TIME, 13, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        Settings& s = c.internal().settings;
        const uint32_t delay = rq.u32(4), exposure = rq.u32(8);
        // The pair is read in the time bases stored at this moment, so a client that changes both
        // has to send SET_TIMEBASE first. An error returns before either value is stored.
        if (const uint32_t e =
                checkDelayExposure(c.profile(), s, delay, exposure, s.delayTimebase, s.exposureTimebase))
            return e;
        s.delay = delay;
        s.exposure = exposure;
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    // Each call adds the read and the write telegram of one setting; the last number is the
    // highest value the write accepts.
    addWordSetting(t, GET_TRIGGER_MODE, SET_TRIGGER_MODE, &Settings::triggerMode, 4);
    addWordSetting(t, GET_CAMERA_SYNC_MODE, SET_CAMERA_SYNC_MODE, &Settings::syncMode, 2);
    addWordSetting(t, GET_POWER_DOWN_MODE, SET_POWER_DOWN_MODE, &Settings::powerDownMode, 1,
                   [](const Profile& p) { return p.desc.powerDown != 0; });

    t.add(GET_USER_POWER_DOWN_TIME, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        if (c.profile().desc.powerDown == 0) return fw::kNotSupported;
        w.u32(4, c.internal().settings.userPowerDownTime);
        return 0u;
    });

    t.add(SET_USER_POWER_DOWN_TIME, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (c.profile().desc.powerDown == 0) return fw::kNotSupported;
        c.internal().settings.userPowerDownTime = rq.u32(4);
        // Called even when the same time is written again, unlike in addWordSetting, which skips
        // it for an unchanged value.
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    // Software trigger: a frame starts only while recording. In trigger mode
    // 1 it is the only thing that starts one, and a camera still taking the
    // frame of the trigger before refuses it.
    t.add(FORCE_TRIGGER, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        auto& in = c.internal();
        uint16_t taken = in.recording ? 1 : 0;
        // In the other trigger modes the answer is 1 while recording, and no frame is queued here.
        if (taken && in.settings.triggerMode == 1) {
            const uint64_t now = in.now();
            if (!in.triggeredFrames.empty() && now < in.triggeredFrames.back()) {
                taken = 0;
            } else {
                // Each entry is the time at which its frame ends. A trigger at 1000 with a period
                // of 400 stores 1400, so one at 1399 is refused and one at 1400 is taken. The
                // minimum of 1 keeps the end later than now, and the entries pushed here therefore
                // ascend.
                in.triggeredFrames.push_back(now + std::max<uint64_t>(1, in.periodNs(c.profile())));
            }
        }
        w.u16(4, taken);
        return 0u;
    });

    t.add(GET_CAMERA_BUSY_STATUS, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& in = c.internal();
        uint16_t busy = 0;
        if (in.recording && in.settings.triggerMode == 1) {
            // busy only while taking the frame of the last trigger
            busy = !in.triggeredFrames.empty() && in.now() < in.triggeredFrames.back() ? 1 : 0;
        } else if (in.recording) {
            const FrameTiming ft = computeTiming(c.profile(), in.settings);
            // The position within the running cycle. With a delay of 1 ms, an exposure of 5 ms, a
            // readout of 10 ms and a period of 20 ms, the camera is busy for the first 16 ms of
            // each cycle and idle for the last 4.
            const uint64_t phase = (in.now() - in.recordStartNs) % ft.periodNs;
            busy = phase < ft.delayNs + ft.exposureNs + ft.readoutNs ? 1 : 0;
        }
        w.u16(4, busy);
        return 0u;
    });

    t.add(GET_COC_RUNTIME, 5, 13, [](Camera& c, const Request&, ReplyWriter& w) {
        // the cycle the camera runs at: the link may hold it below the sensor's
        writeSplit(w, 4, c.internal().periodNs(c.profile()));
        return 0u;
    });

    t.add(GET_FRAMERATE, 5, 15, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!c.profile().frameRateControl) return fw::kNotSupported;
        const Settings& s = c.internal().settings;
        // The word at offset 4 is the mode here, but the status in the answer to SET_FRAMERATE.
        w.u16(4, s.frameRateMode);
        w.u32(6, s.frameRateMilliHz);
        w.u32(10, s.frameRateExposureNs);
        return 0u;
    });

    // The camera takes the nearest rate its readout allows and answers what
    // it took, with status 0 (as requested) or 1 (adjusted).
    t.add(SET_FRAMERATE, 15, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const Profile& p = c.profile();
        if (!p.frameRateControl) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4);
        uint32_t rate = rq.u32(6);
        uint32_t exposureNs = rq.u32(10);
        // A rate of 0 has to be refused here because the period below is found by dividing by it.
        if (mode > 4 || rate == 0) return fw::kValueRange;
        if (exposureNs < p.desc.minExposureNs || exposureNs / 1000000ull > p.desc.maxExposureMs)
            return fw::kExposureInvalid;
        Settings& s = c.internal().settings;
        const FrameTiming ft = computeTiming(p, s);
        // Rates are in mHz, hence 10^12 / ns: a readout of 10000000 ns allows 100000 mHz, which is
        // 100 frames per second. A readout of 0 sets no limit.
        const uint64_t maxRate = ft.readoutNs ? 1000000000000ull / ft.readoutNs : rate;
        uint16_t status = 0;
        if (rate > maxRate) {
            rate = static_cast<uint32_t>(std::max<uint64_t>(1, maxRate));
            status = 1;
        }
        const uint64_t period = 1000000000000ull / rate;
        // The exposure may not outlast the period of the rate just settled, so this has to follow
        // the rate's own adjustment. At 100000 mHz the period is 10000000 ns, and a requested
        // 15000000 ns is cut to that with status 1.
        if (exposureNs > period) {
            exposureNs = static_cast<uint32_t>(period);
            status = 1;
        }
        s.frameRateMode = mode;
        s.frameRateMilliHz = rate;
        s.frameRateExposureNs = exposureNs;
        // the exposure setting follows in the current time base
        s.exposure = static_cast<uint32_t>(exposureNs / std::max<uint64_t>(1, timebaseNs(s.exposureTimebase)));
        c.internal().settingChanged();
        w.u16(4, status);
        w.u32(6, rate);
        w.u32(10, exposureNs);
        return 0u;
    });

    t.add(GET_IMAGE_TIMING, 5, 53, [](Camera& c, const Request&, ReplyWriter& w) {
        const FrameTiming ft = computeTiming(c.profile(), c.internal().settings);
        // The cycle time comes from periodNs, so it agrees with GET_COC_RUNTIME; the other three
        // times come from computeTiming.
        writeSplit(w, 4, c.internal().periodNs(c.profile()));
        writeSplit(w, 12, ft.exposureNs);
        writeSplit(w, 20, ft.delayNs);
        writeSplit(w, 28, ft.readoutNs);
        return 0u;
    });
}

}  // namespace nyx::sim
