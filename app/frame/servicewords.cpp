#include "frame/servicewords.h"

namespace servicewords {

namespace {
constexpr int B = kVkSpace;
}

const std::array<Word, kEntries>& WordTable() {
    static const std::array<Word, kEntries> table = {{
        {B, B, B, B, B},
        {'M', 'E', 'A', 'S', B},    // live measurement window
        {'E', 'E', 'P', 'R', B},    // EEPROM service tool of every camera
        {'H', 'G', 'R', 'M', B},    // histogram window's camera choice
        {'2', 'A', 'R', 'E', 'A'},  // area measurement window
        {'3', 'H', 'G', 'R', 'M'},  // histogram measurement window
    }};
    return table;
}

bool TakesPart(int key) {
    switch (key) {
    case 0:
    case kVkSpace:
    case 0x10:  // Shift
    case 0x11:  // Ctrl
    case 0x12:  // Alt
    case 0x14:  // Caps Lock
    case 0x5B:  // the left and right system keys
    case 0x5C:
    case 0x90:  // Num Lock
    case 0x91:  // Scroll Lock
        return false;
    default:
        return !(key >= 0xA0 && key <= 0xA5);  // the left and right Shift, Ctrl and Alt
    }
}

int WordLength(int entry) { return entry >= 4 ? 5 : 4; }

Step Feed(State& state, int key) {
    Step step;
    if (!TakesPart(key)) return step;
    const auto& table = WordTable();
    if (state.length > 0) {
        if (state.index > 0 && state.index < kEntries && state.length < kWordKeys &&
            table[state.index][state.length] == key) {
            step.used = true;
            ++state.length;
        } else {
            state.length = 0;
            state.index = 0;
        }
    } else {
        step.rangeKeys = true;
        for (int e = 0; e < kEntries; ++e)
            if (table[e][0] == key) {
                state.index = e;
                state.length = 1;
                step.used = true;
                break;
            }
    }
    if (state.length > 0 && state.index > 0 && state.length >= WordLength(state.index)) {
        step.completed = state.index;
        state.length = 0;
    }
    return step;
}

}  // namespace servicewords
