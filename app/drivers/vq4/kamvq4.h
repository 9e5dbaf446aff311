// CKamVQ4: the camera class for every camera reached through VQ4_Cam. It
// binds VQ4_Cam and VQ4_Dlg by name at run time, keeps the camera's settings
// in two NYX_Camera copies and sends changed settings through its
// change-field writer. Settings live per serial number in the registry.
#pragma once

#include "camera/kambase.h"
#include "camera/timestamp.h"
#include "drivers/vq4/changefield.h"
#include "drivers/vq4/sdkfunctions.h"
#include "nyx_structures.h"

#include <cstdint>
#include <functional>
#include <vector>

class CRecorderHolder;
class CRecorderMemory;

// Open VQ4 cameras whose camera interface is FireWire; they share its
// transfer budget.
extern int g_FireWireCameraCount;
// Tick count (ms) image times of a run are counted from.
extern DWORD g_RecordStartTick;
// The frame's active camera index: during a locked live preview only this
// camera transfers.
extern int g_ActiveVq4Camera;

class CKamVQ4 : public CKamBase {
public:
    explicit CKamVQ4(DWORD logFlags);
    ~CKamVQ4() override;
    CKamVQ4(const CKamVQ4&) = delete;
    CKamVQ4& operator=(const CKamVQ4&) = delete;

    // ---- library binding --------------------------------------------------
    bool LoadSDK();
    bool LoadDialogLib();

    // ---- open and close ---------------------------------------------------------
    int PreInit(int board, int index);
    int Init(int mode);
    int CloseCam();
    void LoadColorMatrix();
    int SetLogging(DWORD flags);

    // ---- settings dialog --------------------------------------------------------
    int OpenDialog();
    int CloseDialog();
    int LockDialog();
    int UnlockDialog();
    // The settings dialog's status word (bit 0 open) and 0 as second value;
    // 0, or the dialog library's failure (the dialog then counts as closed).
    int GetDialogStatus(int* status, int* second);

    // ---- camera memory, image size and small camera queries ----------------------
    int AdaptCameraMemory();
    int SetupSegments();
    int GetNumberOfRecordedImages(DWORD* count, DWORD* maximum, DWORD* segmentCount, int segment,
                                  WORD* outSegment);
    using CKamBase::SetBuffer;
    std::uint8_t SetBuffer(std::uint8_t keep);
    int GetReadoutFactor(int column, int row) const;
    int GetNLDoubleShutter();
    void CleanTempFiles(bool all);
    int HandleVanoPixelRate(bool sixteen);
    void setSoftExpansion(bool on);

    // ---- settings from the registry or the camera --------------------------
    int LoadRegistry();
    int LoadCameraValues();
    int LoadColorCoefficients(double matrix[3][3]);
    int CheckHWIOSignals(NYX_Camera* settings);
    int CalcExposureLimits();
    int CalcFrameLimits();

    // ---- virtual operations (the acquisition and dialog stages) -------------
    int IsRecordStopEventMode() override;
    int GetStatus(int* state, int* cameraTemp, int* sensorTemp, int* powerTemp) override;
    int GetDialogCam() override;
    int ConvertImage(ImageRecord* image) override;
    int IsPixelCounted(int pixelIndex) override;
    int PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) override;
    int StopCam(int* out) override;
    // The camera is gone (lost from its bus): ends its run without a word to
    // it. A recording into the PC recorder keeps the images the recorder
    // holds as its range, a direct recording's file is finished with the
    // images written; images in the camera's memory are gone with it.
    int EndLostRun();
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override;
    int StartCam() override;
    int RestartRecInNextSegment(int* segment, int query, int waitMs) override;
    // Restarts the image flow of a prepared live run: the transfers are
    // cancelled, buffer 0 is queued alone, and the next image is completed
    // as CamReady completes it; its result, or 0x80104001 after the image
    // time-out.
    int RestartAndWait();
    int GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) override;
    std::uint8_t ReloadSize() override;
    int ResizeBuffers(int value) override;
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

    // ---- runs: start, time-out budget, whole-structure access ----------------
    int CalcTimeout();
    int SetRecorderCount(int count);
    // Decodes the metadata block the camera puts behind the image pixels
    // (width x height words into `pixels`, a buffer of `capacityWords` words)
    // into the current image's information; packs the block in place once.
    // Returns 1 when the block was valid, else 0 with wMetaValid cleared.
    int DecodeMetaData(std::uint16_t* pixels, int width, int height, std::size_t capacityWords);
    int GetCameraStruct(NYX_Camera* out);
    int SetCameraStruct(const NYX_Camera* in);
    // Area of the camera's ASCII time stamp in an image of that size.
    static KamRect TimestampRect(int width, int height, WORD cameraType);
    // Zeroes a camera record and sets the size words of all its parts.
    static void ClearCameraStruct(NYX_Camera& c);
    // Readout width (software ROI widened to the ROI step) and whether a
    // camera of type 4864 may read out compressed at its current pixel rate.
    int ReadoutWidth() const;
    bool CompressedReadoutAllowed() const;
    bool HasCameraMemory() const;

    // Time seams of the runs: tick count (ms) and sleep; empty hooks use the
    // system's clock.
    static std::function<DWORD()> TickHook;
    static std::function<void(DWORD)> SleepHook;
    // How long StopCam waits for the camera mutex (ms).
    static DWORD StopWaitMs;
    // Timer increment added to the elapsed time of the run statistics (ms).
    static DWORD TimerIncrementMs() { return 15; }

    // ---- members, in declaration order ----------------------------------------
    HANDLE DialogHandle = nullptr;
    NYX_Camera CamStruct{};
    NYX_Camera CamStructSet{};
    NYX_CameraType CamType{};
    NYX_Description CamDescription{};
    NYX_Description2 CamDescriptionEx{};
    NYX_SignalDescriptors SignalDesc{};
    CChangeField ChangeField;
    WORD ShownSegment = 0xFFFF;
    BYTE TransferFw[84] = {};
    BYTE TransferCl[20] = {};
    DWORD dwRefusedTransferFormat = 0;  // the transfer format the link last refused (told once)
    BYTE TransferGigE[32] = {};
    CRecorderHolder* Recorder = nullptr;
    int ActBuffer = 0;
    char TempPath[262] = {};
    WORD ActiveSegment = 0xFFFF;
    WORD SavedSegment = 0;
    WORD SavedRecorderSubmode = 0;
    WORD SavedStorageMode = 0;
    WORD SoftRoi = 0;
    TimeStampRec TimeStampFirst{};
    TimeStampRec TimeStampLast{};
    bool ReloadingSize = false;
    void* EEPromDialog = nullptr;
    void* SdkModule = nullptr;
    void* DialogModule = nullptr;
    ::SdkFunctions SdkFunctions{};

    // Members the Parts place in the camera base.
    HANDLE hCamera = nullptr;           // the SDK camera handle
    bool bSdkBound = false;             // VQ4_Cam loaded, accepted and bound
    bool bAnalysis = true;              // cleared for a camera that cannot set a ROI
    DWORD dwHealthStatus = 0;           // status word of the health check at open
    int iHdSdiKind = 0;                 // output kind: 0 none, 1 HD-SDI, 2 DVI
    WORD wHdSdiFormat = 0;              // "HDSDIMode"
    WORD wVanoReadoutFormat = 0;        // "VanoReadoutFormat"
    DWORD dwLogFlags = 0;               // the program's logging word
    DWORD dwApiFlags = 0;               // API flags of NYX_GetAPIManagement
    DWORD dwPixelRate = 0;              // pixel rate in force
    int iMaxWidth = 0;                  // sensor size of the sensor format in force
    int iMaxHeight = 0;
    WORD wCurrentSegment = 0;           // segment the image size was read from
    bool bSettingsTakenOver = false;    // the camera's own settings were kept at open
    bool bSoftExpansion = false;        // the program expands 12-bit compressed data
    DWORD dwExpansionStart = 0;         // random start of the expansion's companion table
    WORD wAcquireMode = 0;
    // Image counts of the memories: 0 the PC memory, 1..4 the camera segments.
    struct MemoryRecord {
        DWORD count = 0;
        int lastIndex = -1;
        DWORD maximum = 0;
        int replayStart = 0;  // the two replay positions of the memory
        int startIndex = 0;
    };
    MemoryRecord MemRecords[5];
    WORD wTriggerMode = 0;

    // State of a run (start, completion, stop).
    WORD MetaDataMode = 0;
    WORD MetaDataSize = 0;
    WORD MetaDataVersion = 0;
    WORD AcquireMode = 0;
    WORD TriggerMode = 0;
    std::uint8_t bExtTriggerWait = 0;
    std::uint8_t bRecStopEvent = 0;
    std::uint8_t bStopRecordSent = 0;
    std::uint8_t bTransferImages = 0;
    std::uint8_t DirectToSlots = 0;
    std::uint8_t bImageDelivered = 0;
    std::uint8_t SegmentRestartBusy = 0;
    std::int32_t DirectImageCapacity = 0;
    std::int64_t ExposureNs = 0;
    std::int64_t DelayNs = 0;
    KamRect rcTimestamp{};
    std::int32_t iAvgImages = 0;
    std::int32_t iReadyTimeoutCount = 0;
    std::int32_t iStopTimeoutCount = 0;
    DWORD dwWaitStart = 0;
    DWORD dwWaitLast = 0;
    DWORD dwLastReplayTick = 0;
    std::int32_t iStopEventImage = -1;

    // ---- setting sets, dialog apply, region of interest and orientation ----
    // A new region in sensor pixels (from 1); any negative value: the whole sensor.
    int SetNewROI(int x0, int x1, int y0, int y1);
    // The current region's position in sensor pixels and the binning.
    void GetOldROIInPix(int* column, int* row, int* binHorz, int* binVert);
    // Size of the camera's current region of interest.
    int getccdsize(int* pixels, int* width, int* height);
    // Stores the orientation and reallocates the buffers, keeping the buffer
    // index; gives up when the camera mutex is not free within 800 ms.
    void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotateLeft,
                             std::uint8_t rotateRight) override;
    // Allocated maximum image size of the buffers (ResizeBuffers raises it).
    int iAllocWidth = 0;
    int iAllocHeight = 0;

    // ---- HD-SDI output, camera setup, raw commands, images read back from
    // camera memory (kamvq4_hdsdi.cpp, kamvq4_setup.cpp, kamvq4_camread.cpp) --
    int SetHDSDIInterface(bool on);
    int HandleHDSDIInterface();
    int GetConvertSettings(int channel, int* minimum, int* maximum, int* zero, int* gamma) override;
    int SetDisplayRate(int rate, int step) override;
    // Converts the current image for display; flags bit 0 expands a
    // compressed image without converting it.
    void Convert(ImageRecord* record, int flags) override;
    int GetCameraSetup(WORD* type, DWORD* setup, WORD* count);
    int SetCameraSetup(WORD type, DWORD* setup, WORD count);
    int ControlCommandCall(const void* telegram, int length, void* reply, int replySize) override;
    int OpenEEPromDialog(int mode);
    WORD GetRecorderSubMode();
    int GetDeviceStatus(DWORD* buffer, WORD count);
    // Reads recorded image index from the camera memory into the current
    // image; flags: 0x1 managed, 0x2 set up, 0x4 restore, 0x8 read ahead.
    int GetImageFromCam(int index, int flags);
    int GetRecorderImage(int index, int ignored, int flags) override;
    void SaveFromRecorder(bool on) override;
    void ShowRecorderImage(int index, int showOption, int flags) override;
    int SetupRecorder(std::uint16_t* block, int count, int first, int last, int averaging) override;
    // A PC recorder of its own: its size now. The memory recorders of all
    // cameras are sized together, by whichever of them takes its count last.
    std::int32_t RecorderCapacity() override;
    // Its camera memory or PC recorder with the counts it had before the files.
    void OwnRecorderBack() override;
    int SetActImage(int image, int flags) override;
    // Metadata block or time stamp of an image read back.
    // true when it gave the image its capture time (the camera's).
    bool DecodeReadBack(std::uint16_t* pixels, std::size_t capacityWords);
    // The binary time stamp of the image's first pixels (stamp modes 1 and 2)
    // as its capture time, to the millisecond; false when it carries none.
    bool CaptureTimeFromStamp(const std::uint16_t* pixels, std::size_t capacityWords, bool upperAligned);
    bool bCaptureTimeKnown = false;  // the image read last brought its capture time
    // Largest telegram and reply a raw command may carry (the areas of the
    // remote-control mailbox).
    static constexpr int kControlAreaBytes = 2048;
    // Buffer waits of the read-ahead (event, ms) -> WAIT_*; empty: a real wait.
    static std::function<DWORD(HANDLE, DWORD)> WaitHook;
    // The EEPROM service dialog, run modally by the GUI host; none: nothing opens.
    static std::function<void(CKamVQ4&)> EEPromDialogHook;
    std::uint8_t bShowOption = 0;        // show-option byte of ShowRecorderImage
    std::uint8_t bExpandInPlace = 0;     // ConvertImage makes the current image plain
    std::uint16_t* pReadAheadCopy = nullptr;  // copy buffer of a read-ahead replay
    std::vector<std::uint16_t> shownImage;    // current image of a run whose buffers are queued again
    struct LentBlock {
        std::uint16_t* pixels = nullptr;
        std::size_t bytes = 0;
    };
    LentBlock lentBlocks[2];   // recorder-sized blocks the two buffers are queued with
    bool bIntoBlocks = false;  // the buffers are queued with lentBlocks
    std::size_t nReadAheadWords = 0;
    int iReadAheadNext = 0;              // camera buffer waited on next
    DWORD dwReadAheadImage[2] = {0, 0};  // 1-based camera image queued per buffer, 0 when free
    int iReadAheadIndex = 0;             // recorder index of the last read-ahead image
    // Asks the camera for a 1-based image into a read-ahead buffer.
    void queueReadAhead(int buffer, DWORD image);

    // ---- active camera, exposure in ns, software trigger, logging, temporary
    // files and the per-image steps of direct recording and flow files -------
    // Makes camera the active one of the cameras sharing the transfer lock.
    int SetActive(int camera, int channel) override;
    int GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure);
    // The triggered word of a software trigger; 0 when the camera refused it.
    WORD ForceTrigger();
    int LogFile(int command) override;
    // Takes the camera's temporary folder below tempPath ("NYX/Cam<index>");
    // a folder another running program holds is left to it.
    void ClaimTempFolder(const char* tempPath);
    void ReleaseTempFolder();
    std::uint8_t bForcedTrigger = 0;     // a software trigger was sent in this run
    // Result of the last PreStartCam: StartCam starts nothing unless it is 0.
    std::int32_t iPrepareResult = 0;
    int prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex);
    int leavePreviewSegment();
    std::int64_t qwLastDelayNs = 0;      // as GetExposureDelayNs read them
    std::int64_t qwLastExposureNs = 0;
    int iTempLockFd = -1;                // lock on the temporary folder held
    // The temporary folder held open, its parent and the temporary path, with
    // the two names: files in it are reached and removed through these only.
    int iTempDirFd = -1, iTempBaseFd = -1, iTempRootFd = -1;
    std::string strTempBase, strTempFolder;
    bool claimFolderIn(const std::string& root, const std::string& base);
    // Steps of a run (kamvq4_direct.cpp).
    void prepareDirectCapacity();
    void switchToRawSequence();
    int applyFlowLine();
    int prepareFlowFile();
    // The timing a flow file's lines replace, taken before its first line
    // and given back to the camera, the dialog and the settings at the stop.
    struct FlowSaved {
        NYX_Timing timing{};
        NYX_Timing timingSet{};
        CamSettingSet request{};
    } stFlowSaved;
    void KeepRunSettings() override;
    int RestoreRunSettings() override;
    std::string RunName() const override;
    // Test analysis, hot pixels, reference and flow line of one image; the
    // software trigger's answer when a flow line was applied, else -1.
    int processImage();
    int saveDirectImage(std::uint8_t* repeat);
    void finishDirectRecord();

    double* ColorMatrix() { return dColorMatrix; }
    int SensorParam() const { return iSensorParam; }

private:
    // Helpers of the runs (kamvq4_start.cpp, kamvq4_ready.cpp).
    DWORD Tick() const;
    void SleepMs(DWORD ms) const;
    int reportFail(NYX_ErrorCode r, const char* text);
    int queueBuffer(int index);
    // Pixels the grabber writes buffer `index`'s next image into: the
    // recorder block it is queued with, else the buffer's own memory.
    std::uint16_t* bufferPixels(int index) const;
    // A recording into the PC memory recorder has the grabber write each
    // image straight into a block of the recorder's slot size, which then
    // takes the place of the slot's block (the slot's former block goes
    // back to the grabber): storing an image moves no pixels. Set up by
    // StartCam when the run allows it (lentBlocks, bIntoBlocks); the blocks
    // go back once the transfers are cancelled.
    void prepareRecorderBlocks();
    void releaseRecorderBlocks();
    // Bytes of the metadata lines behind each image, 0 without metadata.
    std::size_t metadataBytes() const;
    // Room the PC recorder keeps behind every image for those lines.
    std::size_t recorderReserve() const;
    // Queues a camera buffer again while the current image still lies in it:
    // the image moves to shownImage first, so readers of the current image
    // (the GUI's conversion, the pixel read-out) never see the grabber
    // refill it.
    int requeueShownBuffer(int index);
    // An image stored in the PC memory recorder is shown from its slot,
    // which nothing writes before the ring comes round to it in a later pass:
    // its camera buffer then goes back to the grabber without a copy.
    void showRecordedImage();
    // Before the memory recorder gives its blocks back: an image shown from
    // one of its slots moves to shownImage, so the window, the read-out and
    // a save keep reading what is shown.
    void keepShownImage(const CRecorderMemory& recorder);
    // Makes shownImage hold at least `words` pixels; the image base and the
    // current image follow it when they pointed into it.
    void growShownImage(std::size_t words);
    int bufferStatus(int index, DWORD* library, DWORD* driver);
    int liveReady(int* imageNumber, int bufferIndex, bool timedOut, DWORD now, std::uint8_t* repeat);
    int imageSteps(int* imageNumber, std::uint8_t* repeat);
    int replayReady(int* imageNumber);
    // Before a start arms the camera: a recording an earlier stop did not
    // end (its reply lost or refused, the stop's wait for the run's lock in
    // vain, a stop at the stop event not yet reached) is ended now and its
    // end awaited, since a recording camera refuses to be armed. `when`
    // names the moment in the log line.
    int endLeftRecording(const char* when = "at the start");
    // Set while a recording this camera's run started may still go on in the
    // camera: its stop or start did not hear back. Settings written while no
    // run is going end it first (the camera refuses to be armed otherwise);
    // a recording found at the scan, which no run of ours started, stays.
    bool bRecordingUnconfirmed = false;
    // Ends a run without a word to the camera (it is gone, or refused a step
    // of the stop), with mxMutex held; releases it. The PC recorder's images
    // count as the run's range, a direct recording's file is finished, the
    // run flags are cleared and the thread is woken to report the end.
    void endRunUnconfirmed();

    // Helpers of the open stage (kamvq4_open.cpp).
    void writeBanner();
    int applyInterfaceSettings();
    int checkHealth();
    int readCameraMemory();
    void closeCameraHandle();
    void saveSettings();
    void setupRecorders();
    void createConverters();
    void settingsKey(char* out, std::size_t size, const char* sub) const { registryKey(out, size, sub); }

    // Helpers of the setting sets and the dialog apply (kamvq4_settings.cpp,
    // kamvq4_apply.cpp).
    int placeSetInCopy(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz,
                       int binVert, const char* timing, int gain, int value11);
    int renewSegmentRecords();

    // Helpers of the read-back (kamvq4_camread.cpp).
    DWORD WaitBuffer(HANDLE event, DWORD ms) const;
    std::size_t bufferWords(int index) const;
    // Reads image index of the camera's PC recorder into the active camera
    // buffer as the current image (decompressed in the recorder as well);
    // refuses an image larger than that buffer.
    int readRecorderImage(int index);
    // The PC recorder's image index as the current image, lent from the
    // recorder's memory; false when it cannot be lent (the caller copies).
    bool lendRecorderImage(int index);
    bool bSaveFromRecorder = false;
    // Waits (bounded) until an idle acquisition thread has parked.
    void waitThreadParked();
    void freeReadAheadCopy();

    // Helpers of the loaders (kamvq4_registry.cpp).
    void registryKey(char* out, std::size_t size, const char* sub) const;
    void loadTiming();
    void loadModulation();
    int loadSignals();
    void loadFrameRate();
    void loadSensor();
    void loadRoi();
    void loadRecorder();
    void loadStorage();
};
