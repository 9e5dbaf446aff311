// CKamVQ4: exposure and delay in nanoseconds (the camera base's automatic
// exposure and the main frame work in ns whatever the camera's time bases
// are), the software trigger and the record-stop event mode in force.
#include "drivers/vq4/kamvq4.h"
#include "os/mutex.h"
#include "os/clock.h"

#include <cstdio>

namespace {

constexpr std::int64_t kTimeBaseFactor[3] = {1, 1000, 1000000};

// The time base a value in ns is sent in and the value in that base:
// up to 0.01 ms in ns, up to 10 ms in us, above in ms (truncated).
void toTimeBase(std::int64_t ns, DWORD* value, WORD* base) {
    static constexpr double kScale[3] = {1000000.0, 1000.0, 1.0};
    const double ms = static_cast<double>(ns) / 1000000.0;
    WORD b = 0;
    if (ms > 0.01) b = 1;
    if (ms > 10.0) b = 2;
    *base = b;
    *value = static_cast<DWORD>(static_cast<std::int32_t>(ms * kScale[b]));
}

std::int64_t fromTimeBase(DWORD value, WORD base) {
    return static_cast<std::int64_t>(value) * kTimeBaseFactor[base < 3 ? base : 0];
}

}  // namespace

int CKamVQ4::IsRecordStopEventMode() { return CamStructSet.strRecording.wRecordStopEventMode != 0 ? 1 : 0; }

int CKamVQ4::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    if (minimum) *minimum = 2000000LL;
    if (maximum) *maximum = 2000000000LL;
    return 0;
}

int CKamVQ4::SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    if (!delay || !exposure) return KAM_ERR_NO_CAMERA;
    GetDialogCam();
    // The acquisition thread holds the camera mutex around each pass.
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return -1;
    DWORD delayValue = 0, exposureValue = 0;
    WORD delayBase = 0, exposureBase = 0;
    toTimeBase(*delay, &delayValue, &delayBase);
    toTimeBase(*exposure, &exposureValue, &exposureBase);
    const NYX_ErrorCode r =
        SdkFunctions.NYX_SetDelayExposureTime(hCamera, delayValue, exposureValue, delayBase, exposureBase);
    mxMutex->release();
    if (r != 0) return reportFail(r, "Error in SetExposureDelayNs/SETDELAYEXPOSURETIME!\r\n");

    std::snprintf(stCamSettings.szTiming, sizeof stCamSettings.szTiming, "0,%d,-1,-1\n\r",
                  static_cast<int>(exposureValue));
    NYX_Timing& t = CamStruct.strTiming;
    t.dwDelayTable[0] = delayValue;
    t.dwExposureTable[0] = exposureValue;
    t.wTimeBaseDelay = delayBase;
    t.wTimeBaseExposure = exposureBase;

    if (bDialogOpen && SdkFunctions.NYX_SetDialogCam) {
        const NYX_ErrorCode d = SdkFunctions.NYX_SetDialogCam(DialogHandle, &CamStruct);
        nyx::os::sleepMs(0);
        PumpMessages(nullptr);  // the dialog shows the new values
        if (d != 0) return reportFail(d, "Error in SetExposureDelayNs/SETDIALOGCAM!\r\n");
    }
    return 0;
}

int CKamVQ4::GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    DWORD d = 0, e = 0;
    WORD db = 0, eb = 0;
    const NYX_ErrorCode r = SdkFunctions.NYX_GetDelayExposureTime(hCamera, &d, &e, &db, &eb);
    if (r != 0) return reportFail(r, "Error in GetExposureDelayNs/GETDELAYEXPOSURETIME!\r\n");
    qwLastDelayNs = fromTimeBase(d, db);
    qwLastExposureNs = fromTimeBase(e, eb);
    if (delay) *delay = qwLastDelayNs;
    if (exposure) *exposure = qwLastExposureNs;
    return 0;
}

WORD CKamVQ4::ForceTrigger() {
    WORD triggered = 0;
    const NYX_ErrorCode r = SdkFunctions.NYX_ForceTrigger(hCamera, &triggered);
    bForcedTrigger = 1;
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in ForceTrigger/FORCETRIGGER!\r\n", 0);
        return 0;
    }
    return triggered;
}
