#include "frame/framestate.h"

MainFrameState::MainFrameState() {
    for (int i = 0; i < kSlots; ++i) {
        camWinReady[i] = 1;
        wholeRange[i] = 1;
        camNumber[i] = -1;
    }
}
