/*
 * Pure rules for replay and recorder navigation: each result follows from the arguments alone, and
 * nothing is stored between calls. Image numbers are 0-based, so the last of recorded images is
 * recorded - 1. The enable rules and the flag word read the shared frame state but do not change
 * it.
 */
#include "commands/replayrules.h"

#include "frame/framestate.h"

#include <algorithm>

namespace replay {

std::uint32_t StartFlags(const MainFrameState& s) {
    std::uint32_t f = 0x8 | 0x8000;
    if (s.playStopAtEnd) f |= 0x1;
    if (s.mathOn) f |= 0x4;
    if (s.recDamping) f |= 0x200;
    if (s.liveMinMax) f |= 0x400;
    if (s.measureTest) f |= 0x800;
    if (s.measureWindowOn) f |= 0x1000;
    if (s.replayReverse) f |= 0x2000;
    if (s.histogramMeasureOn) f |= 0x20000;
    return f;
}

int StartMargin(int recReplaySpeed) { return recReplaySpeed <= 0 ? 1 : recReplaySpeed; }

// With 100 images and margin 1, a forward replay from image 98 or 99 begins at rangeFirst, and a
// backward one from 0, 1 or 2 at rangeLast.
int StartImage(int shown, int recorded, int margin, int rangeFirst, int rangeLast, bool reverse) {
    if (!reverse) return shown >= recorded - 1 - margin ? rangeFirst : shown;
    return shown <= margin + 1 ? rangeLast : shown;
}

int ClampRangeLast(int rangeLast, int recorded) {
    // An empty recorder leaves the range end as it is, since recorded - 1 would be -1.
    if (recorded > 0 && rangeLast > recorded - 1) return recorded - 1;
    return rangeLast;
}

int NavigationTarget(Nav nav, int shown, int recorded) {
    const int step = std::max(recorded / 20, 10);
    switch (nav) {
    case Nav::First: return 0;
    case Nav::Rewind: return std::max(shown - 1, 0);
    case Nav::Forward: return std::min(shown + 1, recorded - 1);
    case Nav::Last: return recorded - 1;
    case Nav::FastRewind: {
        const int n = std::max(shown - step, 0);
        // Adding 5 rounds to the nearest ten: of 400 images the step is 20, so 57 gives 37, then
        // 40 - 1 = 39. From image 5 the result would be -1, hence the lower bound.
        return std::max((n + 5) / 10 * 10 - 1, 0);
    }
    case Nav::FastForward: {
        const int n = (shown + step + 5) / 10 * 10 - 1;
        return n >= recorded ? recorded - 1 : n;
    }
    }
    return shown;
}

bool PlayEnabled(const MainFrameState& s, bool memoryAllocated) {
    // A running replay is not tested here, because the same command stops it.
    return !(s.referenceRunning || s.singleRunning || s.previewRunning || (s.recording && !s.singleTriggerMode) ||
             !memoryAllocated || s.sequenceOutputRunning);
}

bool NavigationEnabled(const MainFrameState& s, bool memoryAllocated) {
    return s.camerasInitialised && memoryAllocated &&
           !(s.referenceRunning || s.singleRunning || s.previewRunning || s.recording || s.sequenceOutputRunning);
}

Point SpeedBarPosition(int barLeft, int barTop, int barHeight, int screenHeight) {
    int top = barTop + 41;
    if (top + barHeight + 6 > screenHeight) top -= 2 * barHeight;
    return {barLeft + 36, top};
}

}  // namespace replay
