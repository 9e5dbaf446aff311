// CKamQorum: the camera class of the Brevisto board cameras, reached through
// the Brevisto driver library "QORUM", which every object loads and binds
// when it is constructed. Without the driver every operation that needs the
// board answers that the driver is missing.
#pragma once

#include "camera/kambase.h"

#include <cstdint>

class CQorumDialog;

class CKamQorum : public CKamBase {
public:
    CKamQorum();
    ~CKamQorum() override;
    CKamQorum(const CKamQorum&) = delete;
    CKamQorum& operator=(const CKamQorum&) = delete;

    // ---- driver binding and open stages -----------------------------------
    bool LoadDriver();
    int PreInit(int board, int index);
    int Init(int mode);
    int CloseCam();
    int SetLogging(DWORD flags);

    // ---- settings tool window ----------------------------------------------
    int OpenDialog();
    int CloseDialog();
    int LockDialog();
    int UnlockDialog();
    int GetDialogStatus(int* status, int* second);

    // ---- size, region, orientation, exposure -------------------------------
    using CKamBase::SetBuffer;
    std::uint8_t SetBuffer(std::uint8_t keep);
    int getccdsize(int* pixels, int* width, int* height);
    int GetNLDoubleShutter();
    int SetNewROI(int x1, int x2, int y1, int y2);
    void GetOldROIInPix(int* width, int* height, int* binHorz, int* binVert);
    void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                             std::uint8_t rotRight) override;
    void AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                       int half);
    int GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure);
    int RestartAndWait();

    // ---- virtual operations, in slot order ---------------------------------
    int IsRecordStopEventMode() override;
    int GetStatus(int* colour, int* temperature, int* third, int* fourth) override;
    int GetDialogCam() override;
    int ConvertImage(ImageRecord* image) override;
    int PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) override;
    int StopCam(int* out) override;
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override;
    int StartCam() override;
    int RestartRecInNextSegment(int* segment, int query, int waitMs) override;
    int GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) override;
    std::uint8_t ReloadSize() override;
    int ResizeBuffers(int keep) override;
    int setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
               const char* timing, int gain, int value11, int value12) override;
    int setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                     const char* timing, int gain, int value11) override;
    int getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                    int* binVert, char* timing, int* gain, int* value11, int* value12) override;
    int testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) override;
    int SetValues2Cam(int value1, int value2) override;
    int GetErrorText(int code, char* buffer, int size) override;
    int GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) override;
    int SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) override;

    // ---- members ------------------------------------------------------------
    void* DriverModule = nullptr;
    bool bDriverBound = false;
    DWORD dwLogFlags = 0;
    std::uint8_t bAnalysis = 0; // Brevisto cameras have no region of interest
    int iMaxWidth = 0;          // allocated maximum image size
    int iMaxHeight = 0;

    // ---- board, settings and the tool window --------------------------------
    // The driver's text of an error code ("Error %d in Brevisto: %s"); 0.
    int DriverErrorText(int code, char* buffer, int size);
    // Image time-out from the applied exposure; 0.
    int CalcTimeout();
    CQorumDialog* dialog() const { return pDialog; }
    void* boardHandle() const { return hBoard; }

    void* hBoard = nullptr;            // the driver's board handle, null until PreInit
    CQorumDialog* pDialog = nullptr;   // the settings tool window (Init .. CloseCam)
    HWND hDialog = nullptr;
    // the applied driver mode, as SETMODE takes it
    int iModeWord = 0x31;
    int iExposure = 20;                // microseconds, milliseconds in the long-exposure mode
    int iBinWord = 0;
    int iBinVert = 0;
    int iGain = 0;
    int iValue11 = 0;
    std::uint8_t bLongExposure = 0;
    std::uint8_t bCanDoubleImage = 0;  // board value 13 bit 0: the buffers hold two images
    std::uint8_t bColorSensor = 0;     // board value 14 bit 0
    std::uint8_t bCanAutoExposure = 0; // board value 13 bits 8-15
    int iCameraType = 0;               // board value 14
    int iSensorWidth = 0;
    int iSensorHeight = 0;
    int iTemperature = 0;
    int iTemperature2 = 0;
    std::int64_t qwExposureNs = 0;
    std::uint8_t bSizeChanged = 0;
    std::uint8_t bNoTimeout = 0;       // trigger 0: no time-out restarts
    std::uint8_t bSignalBoth = 0;      // signal both buffer events at the next image check
    CamSettingSet stPrevSettings{};    // the current set as it was before SetValues2Cam

    // ---- acquisition (kamqorum_run.cpp) ------------------------------------
    DWORD dwWaitStart = 0;          // tick of the first check without an image, 0: none
    DWORD dwLastCheck = 0;
    int iRestartCount = 0;          // overdue-image restarts in a row
    int iStopTimeouts = 0;          // StopCam mutex time-outs in a row
    std::uint8_t bImageTaken = 0;   // the run delivered an image
    int iStartFlags = 0;            // the run's start flags and recorder range
    int iStartCurrent = 0;
    int iStartLast = 0;
    int iAvgImages = 0;             // images in the averaging sum
    int iAvgIndex = 0;              // recorder index of the last average
    DWORD dwLastReplayTick = 0;

private:
    // Result of the last PreStartCam: StartCam starts nothing unless it is 0.
    std::int32_t iPrepareResult = 0;
    int prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex);
    int applyMode(int& exposure);
    int replayImage(int* imageNumber);
    int takeImage(int* imageNumber, int buffer, const std::int32_t status[3]);
    int restartBoard(int expected);
    int applyFlowEntry(std::size_t index);
    std::string RunName() const override;
};
