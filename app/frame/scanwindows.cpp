/*
 * Creates and releases the four analysis windows and the camera adaptor of a slot, all kept in
 * MainFrameState. Building drops the slot's old objects first, and the keeper's destructor drops
 * those of every slot below kSlots.
 */
#include "frame/scanwindows.h"

#include "drivers/board/kamslot.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"

namespace {

// It was never shown: there is no close to report to the frame.
void dropUnshownWindow(CCamWinAnz*& window, std::uint8_t& created) {
    if (window && !created) {
        window->bNoCloseNotify = true;
        delete window;
    }
    // Cleared even when the object is left alive, so a second drop finds nothing to do.
    window = nullptr;
    created = 0;
}

}  // namespace

void DropSlotWindows(MainFrameState& state, int cam) {
    for (int half = 0; half < 2; ++half) {
        dropUnshownWindow(state.bwWindows[cam][half], state.bwWindowCreated[cam][half]);
        dropUnshownWindow(state.colorWindows[cam][half], state.colorWindowCreated[cam][half]);
    }
    // The adaptor goes last because the windows were built with a raw pointer to it.
    state.anzCameras[cam].reset();
}

void BuildSlotWindows(MainFrameState& state, ICamWinFrame* frame, int cam, int slotCount) {
    DropSlotWindows(state, cam);
    // Dereferences camSlots[cam], so the slot must already exist.
    state.anzCameras[cam] = std::make_unique<AnzSlotCamera<CKamSlot>>(*state.camSlots[cam]);
    AnzCamera* camera = state.anzCameras[cam].get();
    for (int half = 0; half < 2; ++half) {
        state.bwWindowOpen[cam][half] = state.colorWindowOpen[cam][half] = 0;
        state.bwWindows[cam][half] = new CCamWinAnz(camera, frame, cam, half, IDI_CAMWIN_BW, slotCount);
        state.colorWindows[cam][half] = new CCamWinAnz(camera, frame, cam, half, IDI_CAMWIN_COLOR, slotCount);
    }
}

MainFrameState::UnshownWindowKeeper::~UnshownWindowKeeper() {
    for (int cam = 0; cam < kSlots; ++cam) DropSlotWindows(*state, cam);
}
