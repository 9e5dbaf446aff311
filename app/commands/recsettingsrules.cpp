/*
 * Turns dialog and registry values into ones the cameras can use, by clamping and with no window
 * of its own. Speeds and averaging are limited to their valid span, and ranges are cut to the
 * images available.
 */
#include "commands/recsettingsrules.h"

#include "controls/monitorrect.h"
#include "controls/replayspeedtable.h"
#include "frame/framestate.h"

#include <algorithm>

namespace {
constexpr int kMaxAveraging = 8;
}

void RecSetPosition(CMonitorRect& desktop, int& x, int& y) {
    desktop.ClampPosition(x, y, kRecSetWidth, kRecSetHeight);
}

int RecSetAveraging(std::int32_t stored) { return std::clamp(stored, 0, kMaxAveraging); }

int RecSetReplaySpeed(std::int32_t stored) {
    // The limit follows the table's size, so the result can be used as an index into it.
    return std::clamp(stored, 0, static_cast<int>(velmora_replay::ReplaySpeedTable.size()) - 1);
}

RecorderRange ChosenRecorderRange(int firstImage, int lastImage, int recordedImages, int imageCount) {
    RecorderRange r;
    r.first = firstImage - 1;
    r.last = lastImage - 1;
    const int held = recordedImages > 0 ? recordedImages : imageCount;
    // With 100 images held and a capacity of 500, images 11 to 200 become 10..99, and 150 to 200
    // become 0..99 because first 149 lies beyond 99. Neither is whole, since 99 is not 499.
    if (held > 0 && r.last > held - 1) r.last = held - 1;
    if (r.first > r.last) r.first = 0;
    r.whole = r.last == imageCount - 1;
    return r;
}

RecorderRange RangeForCamera(const RecorderRange& chosen, int imageCount) {
    RecorderRange r = chosen;
    if (r.last > imageCount - 1) r.last = imageCount - 1;
    if (r.first > r.last) r.first = 0;
    r.whole = r.last == imageCount - 1;
    return r;
}

bool SegmentSwitchingSelectable(const MainFrameState& s, bool* switchOff) {
    *switchOff = s.recAverage >= 1 || s.recDamping;
    if (*switchOff) return false;
    return !(s.recording || s.continuousRun);
}
