// CKamQorum: the small operations that need no driver call (no region of interest, the exposure
// range, orientation). Construction, the open stages, settings and the
// driver binding live in kamqorum_*.cpp.
#include "drivers/board/kamqorum.h"

#include "os/mutex.h"

int CKamQorum::SetNewROI(int, int, int, int) {
    return -1;
}

void CKamQorum::GetOldROIInPix(int* width, int* height, int* binHorz, int* binVert) {
    if (width) *width = iActWidth;
    if (height) *height = iActHeight;
    if (binHorz) *binHorz = stCamSettings.iBinHorz;
    if (binVert) *binVert = stCamSettings.iBinVert;
}

void CKamQorum::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                    std::uint8_t rotRight) {
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return;
    CKamBase::SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight);
    SetBuffer(1);
    mxMutex->release();
}

void CKamQorum::AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                              int half) {
    CKamBase::AutoRangeRect(x0, x1, y0, y1, minimum, maximum, narrow, half);
}


// Camera modes 2 (long exposure) and 3 (automatic exposure) expose longer.
int CKamQorum::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    const int mode = stCamSettings.iMode >> 16;
    const bool longModes = mode == 2 || mode == 3;
    if (minimum) *minimum = longModes ? 2000000 : 14000;
    if (maximum) *maximum = longModes ? 4000000000LL : 40000000;
    return 0;
}
