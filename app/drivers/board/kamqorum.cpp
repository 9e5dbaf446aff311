// CKamQorum: construction, the driver load and the open stages. The board is
// reached only through the bound driver library; until it is bound, every
// operation that needs the board answers that the driver is missing.
#include "drivers/board/kamqorum.h"

#include "drivers/board/boardcodes.h"
#include "os/mutex.h"
#include "services/logfile.h"

#include <cstdio>

using board::kBadCameraIndex;
using board::kDriverMissing;

CKamQorum::CKamQorum() {
    std::snprintf(strCamName, sizeof strCamName, "%s", "NYX Brevisto");
    strTypeName = "Brevisto";
    bDriverBound = LoadDriver();
    iKamType = KAM_QORUM;
    iSensorParam = 30;
}

CKamQorum::~CKamQorum() {
    EndAcquisitionThread();
    board::freeModule(DriverModule);
}

// The driver's entry points are not bound by this class yet: a library that
// loads is released again and counts as missing.
bool CKamQorum::LoadDriver() {
    board::freeModule(DriverModule);
    DriverModule = board::loadDriverLibrary("QORUM", "Error loading qorum dll. GetLastError: %d\r\n", true);
    board::freeModule(DriverModule);
    return false;
}

int CKamQorum::PreInit(int board, int index) {
    iBoard = board;
    iCamIndex = index;
    if (!bDriverBound) {
        g_LogFile.WriteText("QORUM.dll not found. Can't init Brevisto!\r\n");
        g_LogFile.WriteText(board::kStarLine);
    }
    return kDriverMissing;
}

int CKamQorum::Init(int) {
    if (iCamIndex < 0 || iCamIndex > 3) return kBadCameraIndex;
    return kDriverMissing;
}

int CKamQorum::CloseCam() {
    EndAcquisitionThread();
    return 0;
}

int CKamQorum::SetLogging(DWORD flags) {
    dwLogFlags = flags;
    return 0;
}

// Without the tool window: nothing to open, lock or read.
int CKamQorum::OpenDialog() {
    return kDriverMissing;
}
int CKamQorum::CloseDialog() {
    bDialogOpen = 0;
    return 0;
}
int CKamQorum::LockDialog() {
    return 0;
}
int CKamQorum::UnlockDialog() {
    return 0;
}
int CKamQorum::GetDialogStatus(int* status, int* second) {
    if (status) *status = 0;
    if (second) *second = 0;
    return 1;
}
int CKamQorum::GetDialogCam() {
    bDialogOpen = 0;
    return 0;
}

std::uint8_t CKamQorum::SetBuffer(std::uint8_t) {
    return 0;
}
int CKamQorum::getccdsize(int*, int*, int*) {
    return kDriverMissing;
}
int CKamQorum::GetNLDoubleShutter() {
    bDoubleImage = 0;
    return 0;
}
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

int CKamQorum::GetExposureDelayNs(std::int64_t*, std::int64_t*) {
    return kDriverMissing;
}
int CKamQorum::RestartAndWait() {
    return kDriverMissing;
}

int CKamQorum::IsRecordStopEventMode() {
    return 0;
}
int CKamQorum::GetStatus(int*, int*, int*, int*) {
    return kDriverMissing;
}
int CKamQorum::ConvertImage(ImageRecord*) {
    return kDriverMissing;
}
int CKamQorum::PreStartCam(int, int, int, int) {
    return kDriverMissing;
}
int CKamQorum::StopCam(int*) {
    return kDriverMissing;
}
int CKamQorum::CamReady(int*, int, std::uint8_t, std::uint8_t*) {
    return kDriverMissing;
}
int CKamQorum::StartCam() {
    return kDriverMissing;
}
int CKamQorum::RestartRecInNextSegment(int*, int, int) {
    return kDriverMissing;
}
int CKamQorum::GetActNumPicAndCamState(int*, int*, int*, int*, int*) {
    return kDriverMissing;
}
std::uint8_t CKamQorum::ReloadSize() {
    return 0;
}
int CKamQorum::ResizeBuffers(int keep) {
    return SetBuffer(static_cast<std::uint8_t>(keep));
}
int CKamQorum::setcoc(int, int, int, int, int, int, int, int, const char*, int, int, int) {
    return kDriverMissing;
}
int CKamQorum::setdialogcam(int, int, int, int, int, int, int, const char*, int, int) {
    return kDriverMissing;
}
int CKamQorum::getsettings(int*, int*, int*, int*, int*, int*, int*, int*, char*, int*, int*, int*) {
    return kDriverMissing;
}
int CKamQorum::testcoc(int*, int*, int*, int*, int*, int*, int*, int*, char*, int, int*, int*, int*) {
    return kDriverMissing;
}
int CKamQorum::SetValues2Cam(int, int) {
    return kDriverMissing;
}

// The system's own texts until the driver's error table is bound.
int CKamQorum::GetErrorText(int code, char* buffer, int size) {
    return board::systemErrorText(code, buffer, size);
}

// Camera modes 2 (long exposure) and 3 (automatic exposure) expose longer.
int CKamQorum::GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) {
    const int mode = stCamSettings.iMode >> 16;
    const bool longModes = mode == 2 || mode == 3;
    if (minimum) *minimum = longModes ? 2000000 : 14000;
    if (maximum) *maximum = longModes ? 4000000000LL : 40000000;
    return 0;
}

int CKamQorum::SetExposureDelayNs(std::int64_t*, std::int64_t*) {
    return kDriverMissing;
}
