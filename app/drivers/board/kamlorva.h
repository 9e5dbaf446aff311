// CKamLorva: the camera class of the Lorvanta board cameras (the Mirux models
// among them) and of the demo camera. It reaches its board through the
// Lorvanta driver library, which it loads by name ("LOR_VAN", else the older
// "LORVAN"). Without a driver library every operation that needs the board
// answers that the driver is missing.
#pragma once

#include "camera/kambase.h"

#include <cstdint>
#include <string>

class CKamLorva : public CKamBase {
public:
    CKamLorva();
    ~CKamLorva() override;
    CKamLorva(const CKamLorva&) = delete;
    CKamLorva& operator=(const CKamLorva&) = delete;

    // ---- driver binding ----------------------------------------------------
    // "LORVAN" and "LOR_VAN"; true when bound.
    bool LoadDriver();
    bool LoadDriver2();

    // ---- open and close ----------------------------------------------------
    int PreInit(int board, int index);
    int Init(std::uint8_t mode);
    int CloseCam();
    int SetLogging(DWORD flags);

    // ---- settings dialog ---------------------------------------------------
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
    void GetOldROIInPix(int* x, int* y, int* binHorz, int* binVert);
    void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                             std::uint8_t rotRight) override;
    int GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure);
    int RestartAndWait();
    // The sensor-variant flag of this camera object.
    bool GetSensorVariantFlag() const { return bSensorVariant != 0; }

    // ---- virtual operations, in slot order ---------------------------------
    int IsRecordStopEventMode() override;
    int GetStatus(int* state, int* electronicsTemp, int* sensorTemp, int* fourth) override;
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
    void* DialogModule = nullptr;
    bool bDriverBound = false;
    DWORD dwLogFlags = 0;
    int iBufferKind = 1;        // 1 "LORVAN", 0x10001 "LOR_VAN"
    std::uint8_t bAnalysis = 1; // a region of interest can be set
    int iMaxWidth = 0;          // allocated maximum image size
    int iMaxHeight = 0;

    // ---- driver and dialog library binding, board state ------------------------
    // The dialog library of the camera's model; false when it cannot be used.
    bool LoadDialogLib();
    // "Error %d in Lorvanta: %s" of a driver code into buffer; 0.
    static int DriverErrorText(int code, char* buffer, int size);
    void InitConvertRanges();
    int GetDelayNs() const { return static_cast<int>(qwDelayNs); }
    int GetModelCode() const { return iModelCode; }
    struct DriverTable;                 // process-wide entry points of one driver name
    DriverTable* pTable = nullptr;      // the table this object bound (one in use)
    void* hBoard = nullptr;             // from INITBOARD
    void* pDialogFn[7] = {};            // INIT, OPEN, CLOSE, SET, GET, STATUS, LOCK
    int iModelCode = 0;
    int iSensorCode = 0;
    int iUnitsX = 0;                    // sensor size in 32-pixel units
    int iUnitsY = 0;
    std::int64_t qwDelayNs = 0;
    std::uint8_t bSizeFixed = 0;
    std::uint8_t bSizeChanged = 0;
    std::uint8_t bInitializing = 0;
    std::uint8_t bBusy = 0;
    std::uint8_t bInternalStop = 0;     // StopCam only stops the image flow

    // ---- acquisition (kamlorva_run.cpp) and the demo camera (kamdemo.cpp) ----
    DWORD dwFirstWait = 0;          // tick of the first check without an image, 0: none
    DWORD dwLastTick = 0;
    int iResetCount = 0;            // emergency resets in a row
    int iStopTimeouts = 0;          // StopCam mutex time-outs in a row
    std::uint8_t bImageTaken = 0;   // the run delivered an image
    std::uint8_t bDialogPending = 0;  // the acquisition thread changed the set: the dialog is told at the stop
    int iAvgProgress = 0;           // images in the averaging sum
    int iAvgIndex = 0;              // recorder index of the last average
    DWORD dwLastReplayTick = 0;
    int iSavedTrigger = 0;          // the trigger mode live preview replaced
    std::int64_t qwExposureNs = 0;  // the run's exposure
    std::uint16_t* pDemoBuffer = nullptr;  // the demo camera's image (owned)
    // The image time-out budget of the run (ms).
    int GetImageTimeout() const { return iTimeoutMs; }
    // The demo camera's first open stage (PreInit with the demo flag set).
    int PreInitDemo();
    // The demo test pattern with the stamp into the current image.
    void DrawDemoPattern();
    // The demo picture file: "logods.b16" or "logo.b16" in the program's
    // folder, else in the data folder; empty when there is none.
    std::string FindDemoPicture() const;

private:
    // Result of the last PreStartCam: StartCam starts nothing unless it is 0.
    std::int32_t iPrepareResult = 0;
    // The camera's set at the start of the last recording, single image or
    // direct recording, which getsettings answers for mode and trigger -1
    // (until the first such run: the camera's set, read then).
    CamSettingSet stRunSettings{};
    bool bRunSettingsTaken = false;
    int prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex);
    int emergencyReset();
    int takeImage(int* imageNumber, int buffer, std::uint32_t status);
    int replayImage(int* imageNumber);
    int applyFlowEntry(std::size_t index);
    std::string RunName() const override;
    int restartFlags() const;
    void restartRun();
    bool onAcquisitionThread() const;
    void releaseDemo();
    bool setDemoBuffer();

    bool bindDriver(const char* name, bool newer);
    void releaseDriver();
    void closeBoard();
    int dialogNumberCall(int index, int value);
    void logSet(const char* what);
    int programSet(const CamSettingSet& set);
};
