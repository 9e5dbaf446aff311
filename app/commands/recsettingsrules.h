// The recorder settings' arithmetic without a window: where the dialog opens,
// the values it starts from, and the recorder range each camera keeps after OK.
#pragma once

#include <cstdint>

class CMonitorRect;
struct MainFrameState;

// The room the dialog needs beside and below the button it opens at.
inline constexpr int kRecSetWidth = 205, kRecSetHeight = 175;

// The top-left corner for a dialog opened at (x, y): moved left and up so that
// 205 x 175 pixels fit inside the desktop.
void RecSetPosition(CMonitorRect& desktop, int& x, int& y);

// The stored averaging exponent (0..8) and replay speed index (0..14), clamped.
int RecSetAveraging(std::int32_t stored);
int RecSetReplaySpeed(std::int32_t stored);

// A camera's recorder range (0-based) and whether it spans the whole recorder.
struct RecorderRange {
    int first = 0, last = 0;
    bool whole = false;
};

// The range the dialog's camera keeps: its 1-based first and last image,
// the last lowered to the images held (to the capacity while none are held:
// a range never ends before image 0). A first image beyond the last starts
// the range at 0.
RecorderRange ChosenRecorderRange(int firstImage, int lastImage, int recordedImages, int imageCount);

// "Set to all cameras": another camera takes the chosen range, its last image
// lowered to its own capacity.
RecorderRange RangeForCamera(const RecorderRange& chosen, int imageCount);

// The rule of Auto RecBANK Segment Switching before the cameras are asked:
// false when the item is disabled. With averaging or the IIR filter the
// switching goes off too (*switchOff); during a run it stays as it is, so
// that a recording that switches segments goes on doing so.
bool SegmentSwitchingSelectable(const MainFrameState& s, bool* switchOff);
