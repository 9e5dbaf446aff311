// The rules of the Math. Tool bar's offset edit and of the live measurement's
// flag word, without a window: what a text of the offset edit means, and how
// the measurement window's codes switch the frame's options.
#pragma once

#include <cstdint>
#include <string>

struct MainFrameState;

namespace mathrules {

inline constexpr int kMaxMathOffset = 4095;

// One pass over the offset edit's text (line 0, at most 8 characters read).
struct OffsetPass {
    bool invalid = false;  // a character other than a digit among the first four
    bool clamped = false;  // the number exceeded 4095 and became 4095
    std::int32_t value = 0;  // the accepted value after the pass
};
// `last` is the value accepted before; an empty text passes and keeps it.
OffsetPass CheckOffsetText(const std::string& text, std::int32_t last);

// The options of WM_MEASURE_CMD `code` applied to the state; code 0 clears
// them all (and the window flags). False for code 0: no flag word follows.
bool ApplyMeasureCode(MainFrameState& s, int code);
// The flag word for camera slot 0; code 101 adds the one-shot median file bit.
std::uint32_t MeasureFlagWord(const MainFrameState& s, int code);

}  // namespace mathrules
