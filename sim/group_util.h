// Shapes shared by many command rows: a WORD setting read with a 5-byte
// request and written with a 7-byte one, both answered with 7 bytes.
#pragma once

#include "sim/camera.h"
#include "sim/command_table.h"

#include <functional>

namespace nyx::sim {

// The description's limits of delay and exposure in ns (the IR limits while
// IR sensitivity is on).
struct TimingLimits {
    uint64_t minDelay, maxDelay, minExposure, maxExposure;
};

inline TimingLimits timingLimits(const Profile& p, const Settings& s)
{
    const Description& d = p.desc;
    const bool ir = s.irSensitivity != 0;
    return {ir ? d.minDelayIrNs : d.minDelayNs, static_cast<uint64_t>(ir ? d.maxDelayIrMs : d.maxDelayMs) * 1000000ull,
            ir ? d.minExposureIrNs : d.minExposureNs,
            static_cast<uint64_t>(ir ? d.maxExposureIrMs : d.maxExposureMs) * 1000000ull};
}

// Whether this camera has the feature; a camera without it answers both
// telegrams "not supported".
using Availability = std::function<bool(const Profile&)>;
// Extra check of a requested value; returns 0 or a firmware error number.
using WordCheck = std::function<uint32_t(const Camera&, uint16_t)>;

inline void addWordSetting(CommandTable& t, uint16_t getCode, uint16_t setCode, uint16_t Settings::*field,
                           uint16_t max, Availability available = {}, WordCheck check = {})
{
    t.add(getCode, 5, 7, [field, available](Camera& c, const Request&, ReplyWriter& w) {
        if (available && !available(c.profile())) return fw::kNotSupported;
        w.u16(4, c.internal().settings.*field);
        return 0u;
    });
    t.add(setCode, 7, 7, [field, max, available, check](Camera& c, const Request& rq, ReplyWriter& w) {
        if (available && !available(c.profile())) return fw::kNotSupported;
        const uint16_t v = rq.u16(4);
        if (v > max) return fw::kValueRange;
        if (check) {
            if (const uint32_t e = check(c, v)) return e;
        }
        // the same value again leaves the armed settings valid
        if (c.internal().settings.*field != v) c.internal().settingChanged();
        c.internal().settings.*field = v;
        w.u16(4, v);
        return 0u;
    });
}

// The lookup table the camera applies before sending (0 none; 0x1612 square root).
uint16_t activeLookupTable(Camera& c);

inline Availability hasCap(uint32_t bit)
{
    return [bit](const Profile& p) { return (p.desc.caps & bit) != 0; };
}

inline bool hasMemory(const Profile& p)
{
    return (p.desc.caps & caps::kNoMemory) == 0 && p.ramPages != 0;
}

}  // namespace nyx::sim
