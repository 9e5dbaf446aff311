// The rhythm of an auto-repeat button while it is held: the first repeat
// 500 ms after the press, nine at 500 ms, nine at 250 ms, then every 100 ms.
// After the ninth tick at one period a step is due; the button delivers it
// as a message to itself, and the step restarts the timer at the next period.
#pragma once

#include <cstdint>

namespace nyx::controls {

class RepeatRhythm {
public:
    static constexpr std::uint32_t repeatPeriods[3] = {500, 250, 100};

    // The timer period of a press: always the first one.
    static constexpr std::uint32_t pressPeriod() { return repeatPeriods[0]; }
    // One timer tick; true when the period step is due now.
    bool tick();
    // The step: ticks count again from 0 at the next period (the last one stays).
    std::uint32_t step();
    // The release: back to the start.
    void release() { ticks_ = 0, index_ = 0; }

    std::uint32_t period() const { return repeatPeriods[index_]; }
    std::uint32_t tickCount() const { return ticks_; }
    int periodIndex() const { return index_; }

private:
    std::uint32_t ticks_ = 0;
    int index_ = 0;
};

}  // namespace nyx::controls
