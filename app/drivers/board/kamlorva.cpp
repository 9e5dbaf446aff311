// CKamLorva: construction, the driver load and the open stages. The board is
// reached only through a bound driver library; until one is bound, every
// operation that needs the board answers that the driver is missing.
#include "drivers/board/kamlorva.h"

#include "drivers/board/boardcodes.h"
#include "os/mutex.h"
#include "services/logfile.h"

#include <cstdio>

using board::kBadCameraIndex;
using board::kDialogMissing;
using board::kDriverMissing;

CKamLorva::CKamLorva() {
    std::snprintf(strCamName, sizeof strCamName, "%s", "NYX Lorvanta/Mirux");
    strTypeName = "Lorvanta";
    iKamType = KAM_LORVA;
    iBufferKind = 1;
    iSensorParam = 32;
}

CKamLorva::~CKamLorva() {
    EndAcquisitionThread();
    closeBoard();
    releaseDemo();
    board::freeModule(DialogModule);
    releaseDriver();
}

void CKamLorva::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                    std::uint8_t rotRight) {
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return;
    CKamBase::SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight);
    SetBuffer(1);
    mxMutex->release();
}


int CKamLorva::IsRecordStopEventMode() {
    return 0;
}
int CKamLorva::ConvertImage(ImageRecord* image) {
    Convert(image, 0);
    return 0;
}
int CKamLorva::RestartRecInNextSegment(int*, int, int) {
    return 0;
}

int CKamLorva::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    if (minimum) *minimum = 2000000;
    if (maximum) *maximum = 2000000000;
    return 0;
}
