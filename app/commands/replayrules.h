// The arithmetic of replay and recorder navigation, without a window: the
// replay's start flag word, the image a replay starts at, the targets of the
// six navigation commands, the update rules of Play and the navigation
// buttons, and where the speed bar goes.
#pragma once

#include <cstdint>

struct MainFrameState;

namespace replay {

// The start flag word of a replay (0x8008 plain).
std::uint32_t StartFlags(const MainFrameState& s);

// The margin of the start rule: the registry's RecReplaySpeed, 1 when it is 0 or negative.
int StartMargin(int recReplaySpeed);

// The image a replay starts at: forwards the range's first image when the
// shown image lies within `margin` images of the recorder's end, backwards
// the range's last image when it lies within margin + 1 of the start; else
// the shown image.
int StartImage(int shown, int recorded, int margin, int rangeFirst, int rangeLast, bool reverse);

// A VQ4 camera's range end after reading its recorder: the last recorded
// image when the range reaches beyond it (a range end at the count itself
// would name an image that does not exist).
int ClampRangeLast(int rangeLast, int recorded);

enum class Nav { First, FastRewind, Rewind, Forward, FastForward, Last };
// The recorder image a navigation command makes current (0-based), from the
// shown image and the number of images held. The fast jumps move by a
// twentieth of the recording (at least 10) and land on indexes 9, 19, 29, ...
int NavigationTarget(Nav nav, int shown, int recorded);

// Update rule of Play Record: enabled unless another run or a recording
// without single trigger mode runs, the memory is not allocated or a
// sequence is written.
bool PlayEnabled(const MainFrameState& s, bool memoryAllocated);
// Update rule of the six navigation commands (a running replay leaves them on).
bool NavigationEnabled(const MainFrameState& s, bool memoryAllocated);

// The speed bar's top-left corner from the Recorder bar's screen rectangle
// and the primary screen's height: 41 pixels below the bar, 36 to the right;
// moved up by twice the bar's height when it would end within 6 pixels of
// the screen's bottom.
struct Point {
    int x = 0, y = 0;
};
Point SpeedBarPosition(int barLeft, int barTop, int barHeight, int screenHeight);

}  // namespace replay
