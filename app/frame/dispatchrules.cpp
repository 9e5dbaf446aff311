/*
 * Turns frame state and counters into the flag words, numbers and short texts used around
 * acquisition and display. The two start-flag functions share one set of setting bits and add
 * their own on top. The progress and text functions keep nothing between calls. The spinner and
 * the backlog count do carry state, the first through the caller's position and the second in its
 * own member, so each result depends on the calls before it.
 */
#include "frame/dispatchrules.h"

#include "frame/framestate.h"

#include <algorithm>
#include <cstdio>

namespace {

std::uint32_t commonFlags(const MainFrameState& s) {
    std::uint32_t f = 0x8000;
    if (s.recStopAtEnd) f |= 0x1;
    if (s.mathOn) f |= 0x4;
    if (s.recDamping) f |= 0x200;
    if (s.liveMinMax) f |= 0x400;
    if (s.measureTest) f |= 0x800;
    if (s.measureWindowOn) f |= 0x1000;
    if (s.histogramMeasureOn) f |= 0x20000;
    return f;
}

}  // namespace

std::uint32_t SingleStartFlags(const MainFrameState& s) {
    // With mathOn and referenceRunning set, the word is 0x8000 | 0x4 | 0x40 | 0x2 = 0x8046.
    std::uint32_t f = commonFlags(s) | 0x40;
    if (s.referenceRunning) f |= 0x2;
    if (s.flowFileRecording) f |= 0x100;
    return f;
}

std::uint32_t PreviewStartFlags(const MainFrameState& s) {
    std::uint32_t f = commonFlags(s) | 0x20;
    if (s.updateAll) f |= 0x10000;
    return f;
}

int ProgressPosition(std::int64_t value, std::int64_t count) {
    if (count == 0) return 0;
    // Multiplying first keeps the fraction: 1 of 3 gives 3333, where dividing first would give 0.
    return static_cast<int>(std::min<std::int64_t>(value * 10000 / count, 10000));
}

std::string FrameRateText(double rate, int cameraNumber) {
    const char* format = rate > 9.9 ? "%3.0f " : rate > 0.9 ? "%3.1f " : "%3.2f ";
    char text[64];
    if (cameraNumber < 0) {
        std::snprintf(text, sizeof text, format, rate);
    } else {
        char prefixed[16];
        // The doubled percent sign survives this pass as %d, so the result is itself a format,
        // such as "C%d: %3.1f ", for the next call.
        std::snprintf(prefixed, sizeof prefixed, "C%%d: %s", format);
        std::snprintf(text, sizeof text, prefixed, cameraNumber, rate);
    }
    return text;
}

std::string DirectRecordPaneText(const std::int32_t* counts, const bool* inRun, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Skipped cameras keep their number: counts 12, 7, 5 with the second out of the run give
        // "C1: 12 C3: 5 Images".
        if (!inRun[i]) continue;
        char part[32];
        if (count == 1) std::snprintf(part, sizeof part, "%d ", static_cast<int>(counts[i]));
        else std::snprintf(part, sizeof part, "C%d: %d ", i + 1, static_cast<int>(counts[i]));
        text += part;
    }
    return text + "Images";
}

char SpinnerStep(std::int32_t* position, bool errorFree) {
    static constexpr char kSpinner[4] = {'-', '\\', '|', '/'};
    if (*position > 3 || *position < 0) *position = 0;
    const char c = kSpinner[*position];
    if (errorFree) *position = (*position + 1) & 3;
    return c;
}

int BacklogCount::OnImage(bool idleSincePrevious, int drained) {
    if (!idleSincePrevious) {
        // From 1, a busy image with 2 drained gives 3; the next idle images return 2, then 1, then
        // 0.
        count_ = std::min(kMax, count_ + std::max(0, drained));
        return count_ >= 2 ? count_ : 0;
    }
    if (count_ >= 2 && count_ <= kMax) {
        --count_;
        return count_;
    }
    return 0;
}
