/*
 * Sets the frame state's non-zero array defaults and answers questions about its cameras as masks,
 * bit i for slot i. OpenCameras is the base: the block, VQ4 and first-camera queries narrow its
 * result. The unsaved-record methods work on the flags alone, whether or not a camera is open.
 */
#include "frame/framestate.h"

#include "services/kamtype.h"

MainFrameState::MainFrameState() {
    for (int i = 0; i < kSlots; ++i) {
        camWinReady[i] = 1;
        wholeRange[i] = 1;
        camNumber[i] = -1;
    }
}

void MainFrameState::ForgetUnsavedRecords(std::uint32_t cameras) {
    bool any = false;
    for (int i = 0; i < kSlots; ++i) {
        if (cameras & (1u << i)) recordUnsavedCam[i] = 0;
        any = any || recordUnsavedCam[i];
    }
    // The summary flag falls only with the last camera's flag: with slots 0 and 2 unsaved, mask 1
    // clears slot 0 and recordUnsaved stays.
    if (!any) recordUnsaved = 0;
}

bool MainFrameState::HoldsUnsavedRecord(std::uint32_t cameras) const {
    for (int i = 0; i < kSlots; ++i)
        if ((cameras & (1u << i)) && recordUnsavedCam[i]) return true;
    return false;
}

std::uint32_t MainFrameState::OpenCameras() const {
    std::uint32_t open = 0;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i) && camSlots[i]) open |= 1u << i;
    return open;
}

std::uint32_t MainFrameState::BlockCameras() const {
    std::uint32_t block = 0;
    const std::uint32_t open = OpenCameras();
    for (int i = 0; i < kSlots; ++i)
        if ((open & (1u << i)) && (camType[i] == KAM_LORVA || camType[i] == KAM_QORUM)) block |= 1u << i;
    return block;
}

bool MainFrameState::AnyOpenVq4Camera() const {
    const std::uint32_t open = OpenCameras();
    for (int i = 0; i < kSlots; ++i)
        if ((open & (1u << i)) && camType[i] == KAM_VQ4) return true;
    return false;
}

int MainFrameState::FirstOpenCamera() const {
    const std::uint32_t open = OpenCameras();
    for (int i = 0; i < kSlots; ++i)
        if ((open & (1u << i)) && camEnabled[i]) return i;
    // Slot 0 here may be closed or disabled.
    return 0;
}
