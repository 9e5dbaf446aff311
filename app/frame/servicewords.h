// The typed service words of the keyboard handler: five hidden words that open
// tools without a menu entry. The recogniser is a pure state machine over
// virtual-key codes; the frame keeps its two numbers (typedWordIndex,
// typedWordLength) and runs the word's action when a word completes.
#pragma once

#include <array>
#include <cstdint>

namespace servicewords {

inline constexpr int kVkSpace = 0x20;
inline constexpr int kWordKeys = 5;
inline constexpr int kEntries = 6;

// The word table: entry 0 is blanks and never starts a word; entries 1 to 3
// are four letters (and a blank that is never compared), 4 and 5 a digit and
// four letters. First keys are pairwise different and none is I, O or F.
using Word = std::array<int, kWordKeys>;
const std::array<Word, kEntries>& WordTable();

// Keys an entry needs to be complete: 4 for entries 1 to 3, 5 for 4 and 5.
int WordLength(int entry);

enum Completed : int {
    kNone = 0,
    kLiveMeasurement = 1,
    kEepromTool = 2,
    kHistogramWindow = 3,
    kAreaMeasurement = 4,
    kHistogramMeasurement = 5,
};

struct State {
    std::int32_t index = 0;   // entry being typed
    std::int32_t length = 0;  // keys of it typed so far; 0 = no word in progress
};

struct Step {
    bool used = false;       // the key continued or started a word
    bool rangeKeys = false;  // no word was in progress: I, O and F may act on the recorder range
    int completed = kNone;   // the entry whose word this key completed
};

// Whether a key-down takes part in the words. Space does not, and neither do
// the keys that only change what other keys type (Shift, Ctrl, Alt, the
// lock keys, the system keys) nor a key without a code: a word typed in
// capitals presses Shift before each letter.
bool TakesPart(int virtualKey);

// One key-down. A key that takes no part leaves the state alone and is not
// used. A key that does not continue the word in progress ends it and is not
// taken as the start of another.
Step Feed(State& state, int virtualKey);

}  // namespace servicewords
