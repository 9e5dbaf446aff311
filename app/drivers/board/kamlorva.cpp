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
    board::freeModule(DialogModule);
    board::freeModule(DriverModule);
}

// The driver's entry points are not bound by this class yet: a library that
// loads is released again and counts as missing.
bool CKamLorva::LoadDriver2() {
    board::freeModule(DriverModule);
    DriverModule =
        board::loadDriverLibrary("LOR_VAN", "Error loading Lorvanta dll. GetLastError: %d\r\n", !bDemo);
    board::freeModule(DriverModule);
    return false;
}

bool CKamLorva::LoadDriver() {
    board::freeModule(DriverModule);
    DriverModule =
        board::loadDriverLibrary("LORVAN", "Error loading Lorvanta dll. GetLastError: %d\r\n", !bDemo);
    board::freeModule(DriverModule);
    return false;
}

int CKamLorva::PreInit(int board, int index) {
    iBoard = board;
    iCamIndex = index;
    bDriverBound = LoadDriver2() || LoadDriver();
    if (!bDriverBound && !bDemo) {
        g_LogFile.WriteText("Lorvan.dll not found. Can't init Lorvanta!\r\n");
        g_LogFile.WriteText(board::kStarLine);
        return kDriverMissing;
    }
    bRunning = 0;
    return kDriverMissing;
}

int CKamLorva::Init(std::uint8_t) {
    if (iCamIndex < 0 || iCamIndex > 3) return kBadCameraIndex;
    return kDriverMissing;
}

int CKamLorva::CloseCam() {
    EndAcquisitionThread();
    return 0;
}

int CKamLorva::SetLogging(DWORD flags) {
    dwLogFlags = flags;
    return 0;
}

// Without a dialog library: opening and closing answer 0, the other calls
// that the entry point is missing.
int CKamLorva::OpenDialog() {
    bDialogOpen = 1;
    return 0;
}
int CKamLorva::CloseDialog() {
    bDialogOpen = 0;
    return 0;
}
int CKamLorva::LockDialog() {
    return kDialogMissing;
}
int CKamLorva::UnlockDialog() {
    return kDialogMissing;
}
int CKamLorva::GetDialogStatus(int*, int*) {
    return kDialogMissing;
}
int CKamLorva::GetDialogCam() {
    bDialogOpen = 0;
    return 0;
}

std::uint8_t CKamLorva::SetBuffer(std::uint8_t) {
    return 0;
}
int CKamLorva::getccdsize(int*, int*, int*) {
    return kDriverMissing;
}
int CKamLorva::GetNLDoubleShutter() {
    return kDriverMissing;
}
int CKamLorva::SetNewROI(int, int, int, int) {
    return kDriverMissing;
}
void CKamLorva::GetOldROIInPix(int*, int*, int*, int*) {}

void CKamLorva::SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                    std::uint8_t rotRight) {
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return;
    CKamBase::SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight);
    SetBuffer(1);
    mxMutex->release();
}

int CKamLorva::GetExposureDelayNs(std::int64_t*, std::int64_t*) {
    return kDriverMissing;
}
int CKamLorva::RestartAndWait() {
    return kDriverMissing;
}

int CKamLorva::IsRecordStopEventMode() {
    return 0;
}
int CKamLorva::GetStatus(int*, int*, int*, int*) {
    return kDriverMissing;
}
int CKamLorva::ConvertImage(ImageRecord* image) {
    Convert(image, 0);
    return 0;
}
int CKamLorva::PreStartCam(int, int, int, int) {
    return kDriverMissing;
}
int CKamLorva::StopCam(int*) {
    return kDriverMissing;
}
int CKamLorva::CamReady(int*, int, std::uint8_t, std::uint8_t*) {
    return kDriverMissing;
}
int CKamLorva::StartCam() {
    return kDriverMissing;
}
int CKamLorva::RestartRecInNextSegment(int*, int, int) {
    return 0;
}
int CKamLorva::GetActNumPicAndCamState(int*, int*, int*, int*, int*) {
    return kDriverMissing;
}
std::uint8_t CKamLorva::ReloadSize() {
    return 0;
}
int CKamLorva::ResizeBuffers(int keep) {
    return SetBuffer(static_cast<std::uint8_t>(keep));
}
int CKamLorva::setcoc(int, int, int, int, int, int, int, int, const char*, int, int, int) {
    return kDriverMissing;
}
int CKamLorva::setdialogcam(int, int, int, int, int, int, int, const char*, int, int) {
    return kDialogMissing;
}
int CKamLorva::getsettings(int*, int*, int*, int*, int*, int*, int*, int*, char*, int*, int*, int*) {
    return kDriverMissing;
}
int CKamLorva::testcoc(int*, int*, int*, int*, int*, int*, int*, int*, char*, int, int*, int*, int*) {
    return kDriverMissing;
}
int CKamLorva::SetValues2Cam(int, int) {
    return kDriverMissing;
}

// Without the older driver's table the system's own error texts answer.
int CKamLorva::GetErrorText(int code, char* buffer, int size) {
    return board::systemErrorText(code, buffer, size);
}

int CKamLorva::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    if (minimum) *minimum = 2000000;
    if (maximum) *maximum = 2000000000;
    return 0;
}

int CKamLorva::SetExposureDelayNs(std::int64_t*, std::int64_t*) {
    return kDriverMissing;
}
