// CKamVQ4: the region of interest in sensor pixels (new region, old
// position, current size), the buffers' allocated size and the orientation.
#include "drivers/vq4/kamvq4.h"

#include "drivers/vq4/camera_hold.h"
#include "drivers/vq4/vq4_rules.h"
#include "drivers/vq4/vq4_setrules.h"

namespace {
constexpr DWORD kRoiMutexWaitMs = 800;
constexpr int kNoRoiSteps = static_cast<int>(0x80104006u);
}  // namespace

// Only the region changes: the whole current set is read with getsettings and goes back through
// setcoc with new coordinates. A description with a step of 0 in either direction is turned down
// before the camera is asked. When setcoc fails, part of the set may already have reached the
// camera.
int CKamVQ4::SetNewROI(int x0, int x1, int y0, int y1) {
    const NYX_Sensor& s = CamStruct.strSensor;
    const NYX_Description& d = s.strDescription;
    if (d.wRoiHorzStepDESC == 0 || d.wRoiVertStepDESC == 0) return kNoRoiSteps;

    CamSettingSet set{};
    int r = getsettings(&set.iMode, &set.iTrigger, &set.iRoiX1, &set.iRoiX2, &set.iRoiY1, &set.iRoiY2,
                        &set.iBinHorz, &set.iBinVert, set.szTiming, &set.iGain, &set.iValue11, &set.iValue12);
    if (r != 0) {
        ReportError(r, "Error in SetNewROI/getsettings!\r\n", 0);
        return r;
    }
    // A binning of 0 or less counts as 1, because the sensor size is divided by it below.
    const int hbin = set.iBinHorz > 0 ? set.iBinHorz : 1;
    const int vbin = set.iBinVert > 0 ? set.iBinVert : 1;
    vq4::RoiRect roi;
    if (x0 < 0 || x1 < 0 || y0 < 0 || y1 < 0) {
        // One negative coordinate is enough to ask for the full region. Regions count from 1,
        // include their end and are in binned pixels: a width of 2048 at binning 2 gives 1 to
        // 1024.
        roi = {1, iMaxWidth / hbin, 1, iMaxHeight / vbin};
    } else {
        vq4::NewRoiInput in;
        in.hs = d.wRoiHorzStepDESC;
        in.width = iMaxWidth;
        in.height = iMaxHeight;
        in.mirror = bMirror != 0;
        in.flip = bFlip != 0;
        in.hbin = hbin;
        in.vbin = vbin;
        const bool ext = s.wSensorFormat == 1;
        in.symWidth = ext ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
        in.symHeight = ext ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
        in.copyHbin = s.wBinHorz;
        in.copyVbin = s.wBinVert;
        in.sym = vq4::setNewRoiSymmetry(d.dwGeneralCapsDESC1, vq4::cameraType(CamStruct), d.wNumADCsDESC,
                                        s.wADCOperation, CamStruct.strAPIManager.wAPIFlags & 1u);
        roi = vq4::newRoiToBinned({x0, x1, y0, y1}, in);
    }
    r = setcoc(set.iMode, set.iTrigger, roi.x0, roi.x1, roi.y0, roi.y1, set.iBinHorz, set.iBinVert, set.szTiming,
               set.iGain, set.iValue11, set.iValue12);
    if (r != 0) {
        ReportError(r, "Error in SetNewROI/setcoc!\r\n", 0);
        return r;
    }
    return 0;
}

// A failed read is reported but not returned. getsettings fills its outputs only on success, so
// the position is then worked out from the set as it was initialised. Null outputs are skipped.
void CKamVQ4::GetOldROIInPix(int* column, int* row, int* binHorz, int* binVert) {
    CamSettingSet set{};
    const int r = getsettings(&set.iMode, &set.iTrigger, &set.iRoiX1, &set.iRoiX2, &set.iRoiY1, &set.iRoiY2,
                              &set.iBinHorz, &set.iBinVert, set.szTiming, &set.iGain, &set.iValue11, &set.iValue12);
    if (r != 0) ReportError(r, "Error in GetOldROIInPix!\r\n", 0);
    int x = 0, y = 0;
    vq4::oldRoiPosition({set.iRoiX1, set.iRoiX2, set.iRoiY1, set.iRoiY2}, set.iBinHorz, set.iBinVert, iMaxWidth,
                        iMaxHeight, bMirror != 0, bFlip != 0, x, y);
    if (column) *column = x;
    if (row) *row = y;
    if (binHorz) *binHorz = set.iBinHorz;
    if (binVert) *binVert = set.iBinVert;
}

int CKamVQ4::getccdsize(int* pixels, int* width, int* height) {
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const NYX_ErrorCode r = SdkFunctions.NYX_GetROI(hCamera, &x0, &y0, &x1, &y1);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in getccdsize/GETROI!\r\n", 0);
        return static_cast<int>(r);
    }
    // Both ends belong to the region, hence the 1 added: 101 to 300 is 200 pixels wide. The
    // outputs stay untouched when the read fails.
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (width) *width = w;
    if (height) *height = h;
    if (pixels) *pixels = w * h;
    return 0;
}

void CKamVQ4::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotateLeft,
                                  std::uint8_t rotateRight) {
    // Orientation and buffers change together under the mutex; if it cannot be held, neither
    // changes and the caller is not told.
    CameraHold hold(*mxMutex, kRoiMutexWaitMs);
    if (!hold.held()) return;
    CKamBase::SetFlipMirrorRotate(flip, mirror, rotateLeft, rotateRight);
    SetBuffer(static_cast<std::uint8_t>(1));
}

int CKamVQ4::ResizeBuffers(int value) {
    const bool allowed = vq4::imageBytes(iActWidth, iActHeight) != 0;
    // One dimension that is too small replaces both: 2000 x 1000 allocated and 1000 x 1500 needed
    // gives 1000 x 1500. With an image size of 0 bytes the old allocated size stays, yet SetBuffer
    // still runs.
    if (allowed && (iActWidth > iAllocWidth || iActHeight > iAllocHeight)) {
        iAllocWidth = iActWidth;
        iAllocHeight = iActHeight;
    }
    return SetBuffer(static_cast<std::uint8_t>(value != 0)) ? 0 : KAM_ERR_NO_MEMORY;
}
