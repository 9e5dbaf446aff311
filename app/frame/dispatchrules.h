// The arithmetic of single acquisition, live preview and the live image
// dispatch, without a window: the start flag word, the progress position, the
// frame-rate text, the recorder counter's spinner and the backlog count that
// thins the display when the GUI falls behind.
#pragma once

#include <cstdint>
#include <string>

struct MainFrameState;

// The start flag word of a single acquisition (0x8040 plain) or a live preview (0x8020 plain).
std::uint32_t SingleStartFlags(const MainFrameState& s);
std::uint32_t PreviewStartFlags(const MainFrameState& s);

// Position of the status-bar progress bar: value x 10000 / count, at most 10000, 0 for count 0.
int ProgressPosition(std::int64_t value, std::int64_t count);

// One camera's frame rate in the "Last FPS" text; camera -1 when one slot is used
// (no "C%d: " prefix), else the camera number counted from 1.
std::string FrameRateText(double rate, int cameraNumber);

// Pane 2 of a direct recording: "%d Images" with one slot, else "C%d: %d " per
// camera of the run (counted from 1) and "Images". counts and inRun hold
// `count` entries.
std::string DirectRecordPaneText(const std::int32_t* counts, const bool* inRun, int count);

// The recorder counter's spinner: the character at the position (a position
// above 3 starts again at 0); the position advances only for an error-free status.
char SpinnerStep(std::int32_t* position, bool errorFree);

// The backlog count of the dispatch. Starts at 1; raised by the images drained
// when the GUI was not idle since the previous image, lowered by one per image
// while it is 2..4 and the GUI was idle. Held at 4, so it falls again once the
// display keeps up (an uncapped count of 5 would thin the display for the
// rest of the program run).
class BacklogCount {
public:
    static constexpr int kMax = 4;
    // One image: returns the display rate to set on every camera, 0 for none.
    int OnImage(bool idleSincePrevious, int drained);
    int count() const { return count_; }

private:
    int count_ = 1;
};
