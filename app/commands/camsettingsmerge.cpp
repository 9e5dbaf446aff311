/*
 * Builds the setting set for a target camera by starting from the target's own values and
 * overlaying the parts the mask selects. The timing text comes last, because it may be pieced
 * together from both cameras, and is then cut to the length limit.
 */
#include "commands/camsettingsmerge.h"

#include <cstdio>

namespace velmora_ncs {

namespace {

// The numbers count only when both were read; on false, a may already have been changed.
bool leadingNumbers(const std::string& text, int& a, int& b) { return std::sscanf(text.c_str(), "%d,%d", &a, &b) == 2; }

// The text from its second comma on (empty without one).
std::string fromSecondComma(const std::string& text) {
    // "10,20,30,40" gives ",30,40"; the comma is kept so that the result can follow two new
    // numbers directly.
    const std::size_t first = text.find(',');
    if (first == std::string::npos) return {};
    const std::size_t second = text.find(',', first + 1);
    return second == std::string::npos ? std::string() : text.substr(second);
}

}  // namespace

CameraSettings MergeForTarget(std::uint32_t mask, const CameraSettings& s, const CameraSettings& t) {
    CameraSettings n = t;
    const bool trigger = (mask & kCopyTrigger) != 0;
    // Without the trigger switch the mode word may still be copied here, while the trigger mode
    // stays the target's.
    if (trigger || (s.mode & 0xFF) == 1) n.mode = s.mode;
    if (trigger) n.trigger = s.trigger;
    if (mask & kCopyBinning) {
        n.binHorz = s.binHorz;
        n.binVert = s.binVert;
    }
    if (mask & kCopyRoi) {
        n.roiX1 = s.roiX1;
        n.roiX2 = s.roiX2;
        n.roiY1 = s.roiY1;
        n.roiY2 = s.roiY2;
    }
    if (mask & kCopyAnalog) {
        n.analog1 = s.analog1;
        n.analog2 = s.analog2;
    }
    if ((s.mode & 1) && (s.mode & 4)) {
        const std::string& base = (mask & kCopyTiming) && trigger ? s.timing : t.timing;
        int a = 0, b = 0;
        // With only the Phosphor switch set, source "10,20,5,6" and target "1,2,3,4" give
        // "10,20,3,4".
        if (leadingNumbers((mask & kCopyPhosphor) ? s.timing : t.timing, a, b))
            n.timing = std::to_string(a) + "," + std::to_string(b) + fromSecondComma(base);
        else
            n.timing = base;
    } else {
        n.timing = (mask & kCopyTiming) ? s.timing : t.timing;
    }
    if (n.timing.size() > CameraSettings::kMaxTiming) n.timing.resize(CameraSettings::kMaxTiming);
    return n;
}

}  // namespace velmora_ncs
