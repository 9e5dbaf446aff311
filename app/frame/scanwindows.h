// The analysis window objects the camera scan builds for every slot in use
// before any of them is shown, and their release with the slots. Apart from
// the scan because the window's command ids and the frame's share names.
#pragma once

#include "frame/framestate.h"

class ICamWinFrame;

// Black-and-white and colour windows A and B of slot `cam`, without a window
// yet, reading the slot's camera through a new adaptor; what the slot held
// before is dropped first.
void BuildSlotWindows(MainFrameState& state, ICamWinFrame* frame, int cam, int slotCount);

// Deletes the slot's window objects that never got a window (one with a
// window goes with it), clears its window pointers and drops its adaptor.
void DropSlotWindows(MainFrameState& state, int cam);
