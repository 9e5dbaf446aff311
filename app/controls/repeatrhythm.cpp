#include "controls/repeatrhythm.h"

namespace nyx::controls {

bool RepeatRhythm::tick() {
    if (ticks_ < 8) {
        ++ticks_;
        return false;
    }
    if (ticks_ == 8) {
        ++ticks_;  // stays at 9 until the step arrives
        return true;
    }
    return false;
}

std::uint32_t RepeatRhythm::step() {
    ticks_ = 0;
    if (index_ < 2) ++index_;
    return period();
}

}  // namespace nyx::controls
