/*
 * Converts and limits the exposure and delay counts, lays out the fields in which they are typed,
 * and rounds values to steps. The free functions keep no state; TimingBook applies them to the
 * dialog's camera copy and holds the limits and bases between calls. The limits have to be in
 * place before RefreshBases, which derives the permitted bases from them, and both before
 * CheckLimits. CheckLimits then writes counts and time bases back into the copy.
 */
#include "controls/timingbases.h"

#include <algorithm>

namespace nyx::controls {

namespace {
// An index outside 0..2 is pulled to the nearest entry, so a base of 5 counts as milliseconds and
// the table is never read past its end.
std::int64_t multiplier(int base) { return kTimebaseMultiplier[std::clamp(base, 0, 2)]; }
constexpr std::int64_t kTimingU32Max = 4294967295LL;
}  // namespace

// Multiplying first keeps the precision until the one division. Going to a coarser base still
// loses the rest: 1500 us become 1 ms, and converting back gives 1000 us.
std::int64_t ConvertTime(std::int64_t value, int from, int to) {
    return value * multiplier(from) / multiplier(to);
}

TimingLimits LoadLimits(const NYX_Description& d, int irMode) {
    TimingLimits l;
    l.delayStep = d.dwDelayStepDESC;
    l.exposureStep = d.dwExposureStepDESC;
    const bool ir = irMode == 1;
    // The maxima are scaled by 1000000 to nanoseconds, the minima are taken as they are. The cast
    // comes before the product because a 32-bit one would wrap: 10000 gives 10000000000.
    l.maxExposure = static_cast<std::int64_t>(ir ? d.dwMaxExposureIRDESC : d.dwMaxExposureDESC) * 1000000;
    l.minExposure = ir ? d.dwMinExposureIRDESC : d.dwMinExposureDESC;
    l.maxDelay = static_cast<std::int64_t>(ir ? d.dwMaxDelayIRDESC : d.dwMaxDelayDESC) * 1000000;
    l.minDelay = ir ? d.dwMinDelayIRDESC : d.dwMinDelayDESC;
    return l;
}

TimeBases TimeBaseRanges(const TimingLimits& l, int copyExposureBase, int copyDelayBase) {
    TimeBases b;
    b.minExposure = b.minDelay = 0;
    // Milliseconds are offered only if the limit reaches at least 1 ms; below that the coarsest
    // base is microseconds.
    b.maxExposure = l.maxExposure >= 1000000 ? 2 : 1;
    b.maxDelay = l.maxDelay >= 1000000 ? 2 : 1;
    b.exposure = std::clamp(copyExposureBase, 0, b.maxExposure);
    b.delay = std::clamp(copyDelayBase, 0, b.maxDelay);
    b.diagram = std::max(b.exposure, b.delay);
    return b;
}

// Each value moves by at most one base up or down per call, and the clamp then uses the base it
// ended in.
bool MoveAndClamp(std::int64_t& e, std::int64_t& d, TimeBases& b, const TimingLimits& l) {
    bool changed = false;
    // For example 4000000000 ns become 4000000 us, well within 32 bits again.
    if (e >= 4000000000LL && b.exposure < b.maxExposure) {
        ++b.exposure;
        e /= 1000;
        changed = true;
    }
    // A count of 0 or 1 is too coarse to adjust, so 1 ms becomes 1000 us.
    if (e < 2 && b.exposure > b.minExposure) {
        --b.exposure;
        e *= 1000;
        changed = true;
    }
    if (d >= 4000000000LL && b.delay < b.maxDelay) {
        ++b.delay;
        d /= 1000;
        changed = true;
    }
    // The delay changes to the finer base much earlier than the exposure: 4293 ms become 4293000
    // us, while 4294 ms stay.
    if (d < 4294 && b.delay > b.minDelay) {
        --b.delay;
        d *= 1000;
        changed = true;
    }
    auto clamp = [&changed](std::int64_t& v, std::int64_t m, std::int64_t lo, std::int64_t hi) {
        std::int64_t n = v * m;
        if (n < lo) {
            // n is raised together with v so that the upper check sees the corrected value; if the
            // limits were reversed, the upper one would win.
            n = lo;
            v = lo / m;
            changed = true;
        }
        if (n > hi) {
            v = hi / m;
            changed = true;
        }
    };
    clamp(e, multiplier(b.exposure), l.minExposure, l.maxExposure);
    clamp(d, multiplier(b.delay), l.minDelay, l.maxDelay);
    if (changed) b.diagram = std::max(b.exposure, b.delay);
    return changed;
}

// Field 0 is the finest and stands rightmost in the text. The second number is the field's weight
// in counts of the time base. A full 32-bit count is about 4.29 s, 71.6 min or 1193 h, which sets
// the scale of the last field.
std::array<TimeFieldSpec, 4> EntryFields(int timebase) {
    switch (timebase) {
    case 0:
        return {{{3, 1, 0, 1000, true, "ns"}, {3, 1000, 0, 1000, true, "us"},
                 {3, 1000000, 0, 1000, true, "ms"}, {2, 1000000000, 0, 5, false, "s"}}};
    case 1:
        return {{{3, 1, 0, 1000, true, "us"}, {3, 1000, 0, 1000, true, "ms"},
                 {2, 1000000, 0, 60, true, "s"}, {2, 60000000, 0, 73, false, "min"}}};
    default:
        return {{{3, 1, 0, 1000, true, "ms"}, {2, 1000, 0, 60, true, "s"},
                 {2, 60000, 0, 60, true, "min"}, {4, 3600000, 0, 1194, false, "h"}}};
    }
}

// The sum of the widths and three separators: 3 + 3 + 2 + 2 + 3 = 13 for base 1, 14 for the
// others. It must follow any change in EntryFields.
int EntryTextLength(int timebase) { return timebase == 1 ? 13 : 14; }

std::array<TimeFieldSpec, 3> FrameRateFields() {
    return {{{3, 1, 0, 1000, true, "mHz"}, {3, 1000, 0, 1000, true, "Hz"}, {3, 1000000, 0, 200, false, "kHz"}}};
}

// Fields are numbered from the right, so a larger base means a lower index for the same unit:
// milliseconds are field 1 in base 1 and field 0 in base 2.
int FieldAfterTimebaseChange(int field, int oldBase, int newBase) {
    if (newBase > oldBase) --field;
    else if (newBase < oldBase) ++field;
    return std::clamp(field, 0, 3);
}

// Adds up the fields to the left with their separators. Field 1 in base 1 starts at (2 + 1) + (2 +
// 1) = 6.
int FieldStart(int field, int timebase) {
    const auto fields = EntryFields(timebase);
    int pos = 0;
    for (int i = 3; i > field; --i) pos += fields[i].width + 1;
    return pos;
}

bool RoundDownToStep(std::int64_t& v, std::int64_t s, int timebase) {
    const std::int64_t m = multiplier(timebase);
    if (s <= 0 || (m * v) % s == 0) return false;
    v = ((m * v) / s) * s / m;
    return true;
}

bool RoundUpToStep(std::int64_t& v, std::int64_t s, int timebase) {
    const std::int64_t m = multiplier(timebase);
    if (s <= 0 || (m * v) % s == 0) return false;
    v = (((m * v) / s) * s + s) / m;
    return true;
}

// A slider move shorter than a step thus falls back: with a step of 100 ns, 1200 raised to 1234
// returns to 1200, and 1300 lowered to 1234 returns to 1300.
bool RoundToStep(std::int64_t& v, std::int64_t step, int timebase, bool rising) {
    return rising ? RoundDownToStep(v, step, timebase) : RoundUpToStep(v, step, timebase);
}

// 250000 mHz gives 300000 for a positive direction and 200000 otherwise. The sum is 64 bits wide
// because rounding up near the top passes the 32-bit range; it is then capped.
std::uint32_t RoundRateTo100Hz(std::uint32_t rate, int direction) {
    std::uint64_t r = rate / 100000u * 100000u;
    if (r != rate && direction > 0) r += 100000u;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(r, kTimingU32Max));
}

void TimingBook::LoadLimits() {
    // The qualified name is needed, as the member of the same name hides the free function.
    m_limits = nyx::controls::LoadLimits(m_copy.strSensor.strDescription, m_copy.strSensor.wIRSensitivity);
}

void TimingBook::RefreshBases() {
    m_bases = TimeBaseRanges(m_limits, m_copy.strTiming.wTimeBaseExposure, m_copy.strTiming.wTimeBaseDelay);
}

bool TimingBook::CheckLimits(std::int64_t& e, std::int64_t& d, bool hasFrameRate) {
    const bool changed = MoveAndClamp(e, d, m_bases, m_limits);
    NYX_Timing& t = m_copy.strTiming;
    if (changed) {
        t.wTimeBaseExposure = static_cast<WORD>(m_bases.exposure);
        t.wTimeBaseDelay = static_cast<WORD>(m_bases.delay);
    }
    // Both counts are stored even when nothing changed, since the caller may bring new values that
    // already fit.
    t.dwExposureTable[0] = static_cast<DWORD>(e);
    t.dwDelayTable[0] = static_cast<DWORD>(d);
    if (hasFrameRate) {
        std::int64_t ns = e;
        if (t.wTimeBaseExposure == 1) ns = e * 1000;
        else if (t.wTimeBaseExposure == 2) ns = e * 1000000;
        // The nanosecond value may exceed a DWORD, so it saturates: 5000 ms are stored as
        // 4294967295.
        t.dwFrameRateExposure = static_cast<DWORD>(std::clamp<std::int64_t>(ns, 0, kTimingU32Max));
        if (t.wTriggerMode == 4) RoundFrameRate(t.dwFrameRate, 0);
    }
    return changed;
}

std::uint32_t TimingBook::RoundFrameRate(std::uint32_t rate, int direction) {
    NYX_Timing& t = m_copy.strTiming;
    if (t.wTriggerMode != 4) return rate;
    const std::uint32_t r = RoundRateTo100Hz(rate, direction);
    if (r != rate) t.dwFrameRate = r;
    // The control mode and flag are set on each call in trigger mode 4, even if the rate was
    // already whole.
    t.wTimingControlMode = 1;
    m_fpsBased = true;
    return r;
}

}  // namespace nyx::controls
