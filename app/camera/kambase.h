// CKamBase: the abstract camera class of Velmora. Every open camera is one
// object of a class derived from it (the VQ4 camera, the board cameras, the
// demo camera). The base holds everything that does not depend on the
// camera's hardware; a derived class supplies the rest through the 21 virtual
// operations below, declared in their slot order.
//
// Objects are large and always created on the heap. The GUI thread reaches
// them through the camera slots; the acquisition thread shares the flags and
// status records marked as atomics below with it.
#pragma once

#include "camera/convertsettings.h"
#include "camera/ffthelper.h"
#include "camera/hotpixel.h"
#include "camera/rawdecompress.h"
#include "camera/rotatebuffer.h"
#include "camera/shownimage.h"
#include "camera/testresult.h"
#include "camera/videoexport.h"
#include "formats/imageinfo.h"
#include "formats/mmfileinfo.h"
#include "formats/mmfilereader.h"
#include "formats/mmfilesaver.h"
#include "nyx_types.h"
#include "os/hwnd.h"
#include "services/kamtype.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nyx {
class Bitmap;
struct RgbQuad;
}  // namespace nyx
namespace nyx::os {
class Event;
class Mutex;
class Thread;
}  // namespace nyx::os

class CCamBuffer;
class CCamMutex;

// Result codes of the camera operations.
constexpr std::int32_t KAM_ERR_IMAGE_TIMEOUT = static_cast<std::int32_t>(0x80104001u);
constexpr std::int32_t KAM_ERR_NO_MEMORY = static_cast<std::int32_t>(0xA0104003u);
constexpr std::int32_t KAM_ERR_FILE = static_cast<std::int32_t>(0xA0104004u);
constexpr std::int32_t KAM_ERR_TIMEOUT = static_cast<std::int32_t>(0xA0104005u);
constexpr std::int32_t KAM_ERR_BUFFER_TOO_SMALL = static_cast<std::int32_t>(0xA0104006u);
constexpr std::int32_t KAM_ERR_NO_CAMERA = static_cast<std::int32_t>(0xA0104007u);

// Execution states the acquisition thread asks for (keep-awake hook).
constexpr DWORD KAM_ES_CONTINUOUS = 0x80000000u;
constexpr DWORD KAM_ES_SYSTEM_REQUIRED = 0x00000001u;
constexpr DWORD KAM_ES_DISPLAY_REQUIRED = 0x00000002u;


// The camera messages to the main window.
constexpr std::uint32_t WM_KAM_IMAGE = 0x8000 + 100;
constexpr std::uint32_t WM_KAM_STOPPED = 0x8000 + 110;
// A camera's settings changed outside its dialog (a run gave back what its
// flow file had replaced): the frame shows them anew. lParam: the camera index.
constexpr std::uint32_t WM_KAM_SETTINGS = 0x8000 + 111;

// {error, image number, state}; travels by value with WM_KAM_IMAGE and
// WM_KAM_STOPPED. States: 0 buffer time-out, 1 image, 2 last image of the
// run, 4 run ended with an error, 5 current image changed, 10 nothing.
struct KamStatus {
    std::int32_t iError;
    std::int32_t iImageNumber;
    std::int32_t iState;
};
static_assert(sizeof(KamStatus) == 12);

// A status record shared by the acquisition thread and the GUI: each load and
// store moves the whole record at once.
class KamStatusCell {
public:
    KamStatus load() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }
    void store(const KamStatus& value) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    KamStatus m_value{0, 0, 0};
};

// One complete camera setting set as setcoc, getsettings and testcoc pass
// it. The record keeps the ROI as x1, y1, x2, y2; the operations take it in
// the order x1, x2, y1, y2.
struct CamSettingSet {
    static constexpr int kTimingSize = 400;
    std::int32_t iMode;      // mode word
    std::int32_t iTrigger;   // trigger mode
    std::int32_t iRoiX1;     // first column
    std::int32_t iRoiY1;     // first row
    std::int32_t iRoiX2;     // last column
    std::int32_t iRoiY2;     // last row
    std::int32_t iBinHorz;   // horizontal binning
    std::int32_t iBinVert;   // vertical binning
    char szTiming[kTimingSize];  // timing table text
    std::int32_t iGain;      // conversion factor
    std::int32_t iValue11;   // pixel rate on the VQ4 camera
    std::int32_t iValue12;

    // Every value at once; the timing text (null: empty) is cut to the
    // table's size and may be this set's own text.
    void Assign(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                const char* timing, int gain, int value11, int value12);
    // Writes every value into the outputs that are given (non-null).
    void CopyTo(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz, int* binVert,
                char* timing, int* gain, int* value11, int* value12) const;
};
static_assert(sizeof(CamSettingSet) == 444);
static_assert(offsetof(CamSettingSet, szTiming) == 32);
static_assert(offsetof(CamSettingSet, iGain) == 432);

// One recorder range. Descriptor 0 is the active range every operation
// reads; 1 describes a file source, 2 the PC-memory ring; switching source
// copies a whole descriptor into descriptor 0.
struct RecorderDesc {
    static constexpr int kFileNameSize = 262;
    std::int32_t iWidth;
    std::int32_t iHeight;
    std::int32_t iPixels;        // pixels per image
    std::int32_t iFirstIndex;
    std::int32_t iEndIndex;
    std::int32_t iLastIndex;     // last index of the run
    std::int32_t iReplayStart;
    std::int32_t iStartIndex;    // current start index
    std::int32_t iLastValid;     // last valid index
    std::int32_t iRangeLength;
    std::int32_t iEntryCount;
    std::int32_t dwStartTick;    // tick count at the start of the last run
    std::int32_t dwStopTick;     // tick count at its stop
    std::int32_t iRunImages;     // images the last run took
    ImageRecord** ppEntries;     // iEntryCount entries
    char szSourceFile[260];      // multi-image source file
    char (*pFileNames)[kFileNameSize];  // list of image file names (new[])
    std::int32_t iSourceType;    // file type of the source
    std::uint8_t bReserved[44];
};
static_assert(sizeof(RecorderDesc) == 384);
static_assert(offsetof(RecorderDesc, ppEntries) == 56);
static_assert(offsetof(RecorderDesc, szSourceFile) == 64);
static_assert(offsetof(RecorderDesc, pFileNames) == 328);
static_assert(offsetof(RecorderDesc, iSourceType) == 336);

// Indices of the recorder descriptors.
constexpr int REC_DESC_ACTIVE = 0;
constexpr int REC_DESC_FILES = 1;
constexpr int REC_DESC_RING = 2;
constexpr int REC_DESC_COUNT = 6;

struct KamRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

class CKamBase {
public:
    CKamBase();
    virtual ~CKamBase();
    CKamBase(const CKamBase&) = delete;
    CKamBase& operator=(const CKamBase&) = delete;

    // ---- virtual operations, in slot order --------------------------------
    // 1: non-zero when the camera records in record-stop-event mode.
    virtual int IsRecordStopEventMode() = 0;
    // 2: camera state and temperatures.
    virtual int GetStatus(int* state, int* cameraTemp, int* sensorTemp, int* powerTemp) = 0;
    // 3: reads the settings back from the open settings dialog, updates
    // bDialogOpen; non-zero while the dialog stays open.
    virtual int GetDialogCam() = 0;
    // 4: prepares an image for display (raw conversion).
    virtual int ConvertImage(ImageRecord* image) = 0;
    // 5: whether the auto-range statistics count this pixel; base: true.
    virtual int IsPixelCounted(int pixelIndex);
    // 6: prepares a run; implementations first call PrepareStart.
    virtual int PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) = 0;
    // 7: ends a run, clears bRunning. out may be null.
    virtual int StopCam(int* out) = 0;
    // 8: takes over one finished buffer: 1 image, 2 image and last of the
    // run, 0 nothing to report, negative error; *repeat asks to be called again.
    virtual int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) = 0;
    // 9: starts the run (queues buffers, sets bRunning, wakes the thread).
    virtual int StartCam() = 0;
    // 10: continues recording in the next camera memory segment.
    virtual int RestartRecInNextSegment(int* segment, int query, int waitMs) = 0;
    // 11: images taken so far and the camera state.
    virtual int GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) = 0;
    // 12: re-reads the image size into iActWidth/iActHeight; true on failure.
    virtual std::uint8_t ReloadSize() = 0;
    // 13: resizes buffers and bitmaps after a size change. Base: hands the
    // current image to the open conversion dialogs and returns false.
    virtual int ResizeBuffers(int value);
    // 14: writes a setting set (ROI as x1, x2, y1, y2) to the camera.
    virtual int setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz,
                       int binVert, const char* timing, int gain, int value11, int value12) = 0;
    // 15: writes a setting set into the camera settings dialog.
    virtual int setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                             const char* timing, int gain, int value11) = 0;
    // 16: reads the setting set from the camera; timing receives at most
    // CamSettingSet::kTimingSize bytes.
    virtual int getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2,
                            int* binHorz, int* binVert, char* timing, int* gain, int* value11, int* value12) = 0;
    // 17: corrects a setting set to the camera's limits in place, without
    // applying it; timingSize is the size of the timing buffer.
    virtual int testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                        int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) = 0;
    // 18: writes the current settings to the camera (0, 0 from the base).
    virtual int SetValues2Cam(int value1, int value2) = 0;
    // 19: error text of a code.
    virtual int GetErrorText(int code, char* buffer, int size) = 0;
    // 20: exposure range in ns.
    virtual int GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) = 0;
    // 21: sets delay and exposure in ns.
    virtual int SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) = 0;

    // The SDK's log switch on the VQ4 camera; base: 0.
    virtual int LogFile(int value);

    // ---- accessors and small setters (GUI thread, no locking) -------------
    int GetWidth() const { return iActWidth; }
    int GetHeight() const { return iActHeight; }
    int GetBitDepth() const { return iBitDepth; }
    int GetAlignUpper() const { return iAlignUpper; }
    int GetCamType() const { return iKamType; }
    // The sensor-variant flag the hot-pixel search reads.
    bool IsSensorVariant() const { return bSensorVariant != 0; }
    // A run is under way (its flag goes down before the thread tells the frame of the end).
    bool RunActive() const { return bRunning.load() != 0; }
    int GetCamModel() const { return iCamModel; }
    int GetCamVariant() const { return iCamVariant; }
    int GetCamNumber() const { return iCamNumber; }
    int SetCamNumber(int number);
    int GetNumCameras() const { return iNumCameras; }
    int SetNumCameras(int count, int secondCount);
    int IsColor(int selector) const;
    int GetCameraName(char* buffer, int size, int* model, int* variant, int* serial) const;
    int GetDoubleImage(std::uint8_t* out) const;
    std::uint8_t IsFileImage() const { return bFileImage; }
    void SetFileImage(std::uint8_t value) { bFileImage = value; }
    std::uint8_t IsFileDoubleImage() const { return bFileDoubleImage; }
    void SetFileDoubleImage(std::uint8_t value) { bFileDoubleImage = value; }
    void SetImageFormat(std::uint8_t demo, int width, int height, int color, int doubleFlag, int bits,
                        int alignUpper);
    virtual void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                     std::uint8_t rotRight);
    void GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                             std::uint8_t* rotRight) const;
    void SetOptionFlag(int value) { bOptionFlag = value != 0; }
    void SetComment(const std::string& comment) { strComment = comment; }
    int GetComment(char* buffer, int size) const;
    std::uint8_t* GetDisplayBufferBW() const { return pBitsBW; }
    std::uint8_t* GetDisplayBufferColor() const { return pBitsColor; }
    std::uint8_t IsDialogOpen(std::uint8_t refresh);
    std::uint8_t IsConvertDialogOpenBW(std::uint8_t refresh);
    std::uint8_t IsConvertDialogOpenColor(std::uint8_t refresh);
    std::uint8_t IsConvertPending() const { return bConvertPending; }
    // ---- conversion dialogs (open, close, status, active half) ----
    int OpenConvertDialogBW();
    int OpenConvertDialogColor();
    int CloseConvertDialogBW();
    int CloseConvertDialogColor();
    int GetConvertDialogBW(int* status, int* second);
    int GetConvertDialogColor(int* status, int* second);
    // The values the open black-and-white dialog edits, taken into its
    // converter: minimum, maximum, the half it edits and the gamma (1.0
    // linear); -1 when the dialog is not open, else the library's result.
    int GetConvertDialogValues(int* minimum, int* maximum, int* half, double* gamma);
    virtual int SetActive(int camera, int half);
    int GetActiveHalf() const { return iActiveHalf; }
    void* GetConvertDialogHandleBW() const { return hConvDlgBW; }
    void* GetConvertDialogHandleColor() const { return hConvDlgColor; }
    void SetDisplayOptions(int options, int colorInterpolation);
    void SetShowBWColor(std::uint8_t showBW, std::uint8_t showColor);
    void SetUseCamNumber(std::uint8_t use) { bUseCamNumber = use; }
    int SetMathFunction(int function);
    int SetMathOffset(int offset);
    int SetOptionValue(int value);
    int SetReplayAdvance(std::uint8_t advance);
    int SetJpegOptions(std::uint8_t option1, std::uint8_t option2, std::uint8_t best);
    int SetMeasureFlags(int flags);
    int SetMeasureMode(int mode);
    int GetRecordState(int* out) const;
    virtual int SetDisplayRate(int rate, int step);
    std::uint8_t IsRecorderReset() const { return bRecorderDirty; }
    // Suspends (true) or resumes the acquisition thread; the previous
    // suspend count, -1 without a thread. The thread checks the count at the
    // top of every pass and in its waits (WaitWhileSuspended).
    int SuspendThread(std::uint8_t suspend);

    // ---- support operations ----------------------------------------------
    // Writes "<name> Nr. <board>:" with the error text and the caller's text
    // into the program log; with showBox also shows it (a notice when raised
    // on a worker thread, so acquisition never blocks on it).
    void ReportError(int code, const char* text, std::uint8_t showBox);
    void ReportError(int code, const std::string& text, std::uint8_t showBox);
    // Log settings of a board driver in the registry; 0.
    int SetDriverLogging(const char* service, const char* fileName, int level);
    // The temporary folder with one trailing separator; its length.
    int MGetTempPath(char* buffer, int size);
    // Free space for a recording target (deleteOld deletes nothing: a file
    // of the target's name stays until the one replacing it is whole).
    // Non-zero on success.
    int GetFreeDiskSpace(const std::string& path, std::int64_t* freeBytes, std::uint8_t deleteOld);
    // Gives up a video being written (nothing of it stays).
    void AbandonVideo();
    // Still-image export: JPEG when the name contains "jpg", else JPEG 2000.
    std::int32_t SaveStillImage(const nyx::Bitmap* bitmap, const std::string& fileName);
    // Video export (type 7 AVI, 8 MPEG, 11 WMV), one recorder image per call.
    std::int32_t SaveMCLVideo(const std::string& fileName, int type, std::uint32_t options);
    // The GUI host's video export settings dialog; returns the previous hook.
    static VideoExportDialogHook SetVideoExportDialogHook(VideoExportDialogHook hook);
    // True when stReqSettings and stCamSettings differ.
    bool SettingsChanged() const;
    // Product version of a library file; 0, or -1 without a version block.
    static int GetDllVersion(const char* file, int* major, int* minor, int* build, char* text, int textSize);
    // Loads a companion library and logs its version; the handle or null.
    static void* LoadDllLogged(const char* name);
    // Dispatches the pending messages of a window; 1 when a quit request was
    // among them. A GUI host installs its own pump (SetPumpMessagesHook).
    static int PumpMessages(HWND window);
    using PumpMessagesHook = std::function<int(HWND)>;
    // Returns the previous hook; an empty hook restores the sink pump.
    static PumpMessagesHook SetPumpMessagesHook(PumpMessagesHook hook);

    // ---- acquisition thread and image notification ------------------------
    // Thread function: passes while bThreadRun is set; 1 for a null camera, else 0.
    static int AcquisitionThread(void* camera);
    // One pass: wait for a buffer, hand it to CamReady, post the image; at
    // the end of a run send WM_KAM_STOPPED and sleep on hWakeEvent.
    void ProcessNextImage();
    // Makes a recorder index the current image and posts it (state 5); the
    // index used, -1 (nothing posted) for -1.
    virtual int SetActImage(int index, int flags);
    // Replay: lets the thread go on once the frame has painted the image.
    void SignalEvents();
    void ResetEvents();
    // Around reading the current image on the GUI (painting, converting)
    // while recording, or while the acquisition thread runs, which writes it
    // under mxMutex: takes (800 ms) or releases mxMutex; 0, or KAM_ERR_TIMEOUT.
    // A release only gives back what a take of the same caller got.
    int LockCamera(std::uint8_t lock);
    // Keeps the machine and the display awake during runs: called on the
    // acquisition thread with the KAM_ES_* state it needs. None by default.
    using KeepAwakeHook = std::function<void(DWORD state)>;
    static KeepAwakeHook SetKeepAwakeHook(KeepAwakeHook hook);

    // ---- image ring, averaging and reference image ------------------------
    // Builds or reuses the ring over a caller's block (entries max(W x H,
    // 4096) pixels apart); 0, or -1 without a block or entries. A camera with
    // a recorder holder only stores the count as "NumImages".
    virtual int SetupRecorder(std::uint16_t* block, int count, int first, int last, int avgShift);
    // The block the next SetupRecorder builds its ring over was zeroed by its
    // owner just now (a fresh allocation): the ring is not zeroed again.
    void NoteZeroedBlock(const std::uint16_t* block) { pZeroedBlock = block; }
    // Images the active recorder holds at most, as GetRecorderState reports it.
    virtual std::int32_t RecorderCapacity() { return stRecDesc[REC_DESC_ACTIVE].iEntryCount; }
    // Copies the current image (bytes of pixels) and its information into
    // ring entry index; 0, -1 for an index or size outside the ring.
    int StoreImage(int index, int bytes);
    // The memory ring holds images in its entries 0 .. held - 1 (what a run
    // or an import wrote): its last valid index and range length. Kept with
    // the ring itself, so that the range outlasts work from files and the
    // next run's start; the active range takes it while it is the ring.
    void SetHeldImages(int held);
    // Makes ring entry index the current image (a copy); 0, -1 outside the ring.
    virtual int GetRecorderImage(int index, int bytes, int ignored);
    // Around a save of recorder images: while on, a camera may make a
    // recorder image the current one by lending the recorder's own memory
    // (read only, unchanged until the save ends) instead of copying it into
    // the camera buffer. Off: the current image is in the camera buffer again.
    virtual void SaveFromRecorder(bool on) { bSaveOfRecording = on; }
    // Image number of an entry; indices beyond the ring give the last entry's.
    int GetImageNumber(int index);
    // Joins pairs of entries into double images (board cameras); 0.
    int JoinDoubleImages();
    int GetRecorderState(int* zero, int* actIndex, int* lastValid, int* rangeLength, int* count,
                         double* imagesPerSec, int* holderFlag, int* stopPosition);
    // Zeroes the current image.
    void ClearImage();
    // Averages 2^n images from now on; 0 when the sums could not be allocated.
    int SetAveraging(int n);
    // (Re)allocates the averaging sum (32 bits per pixel) and the averaged
    // image, or frees them for n 0; 1 when allocated.
    std::uint8_t AllocAverageBuffers(int n);
    void AddToAverage(const std::uint16_t* pixels);
    // out = sums / n; the sums are cleared.
    void FinishAverage(std::uint16_t* out, int n);
    // A run's averages start from zero: what a stopped run left summed is
    // dropped.
    void ClearAverage();
    // Each new image weighs 1/2: the running average replaces the image.
    void RunningAverage(std::uint16_t* pixels);
    std::uint8_t AllocReference();
    void FreeReference();
    int CopyActualToRef();
    // A reference acquisition's image (the first `pixels` of the current
    // image) becomes the reference; a reference of another size is
    // re-allocated to the current size first. Does nothing without a reference.
    void StoreReference(std::size_t pixels);

    // ---- start preparation --------------------------------------------------
    // Decodes the start flags into the mode bytes, clamps the recorder range
    // and fixes the first image of the run; always 0.
    int PrepareStart(int flags, int first, int current, int last);

    // ---- the run's life cycle ------------------------------------------------
    // Every run of every family goes through these, in this order; the slot
    // calls them and each family fills in the steps (PreStartCam, StartCam,
    // CamReady, StopCam). What every run must do is done here once: the
    // settings a flow file's lines replace are kept when the run is prepared
    // and given back (camera, dialog, settings) when it has ended; the run
    // counts the images it delivers and takes its rate from them over its
    // own time; its end is logged once ("Stop -> ... Images/sec."), however
    // often it is stopped afterwards.
    int PrepareRun(int flags, int first, int current, int last);
    int StartRun();
    // One buffer of the run (the acquisition thread, a polled or a
    // synchronous single image): CamReady, and an image it took counted.
    int RunImageReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat);
    // StopCam; once the run has really ended (not a stop the camera defers,
    // not one that timed out), the run's end as above. A direct recording
    // that stored no image (its name refused, stopped or failed before the
    // first) leaves the recorder as it found it: the file it showed before
    // is its source again.
    int StopRun(int* out);
    // The flow file the last run that stored images (recording, direct
    // recording, single image) took its timing from: path and lines; false
    // when that run used none.
    bool GetRunFlowFile(std::string* path, std::vector<std::string>* lines) const;
    // The run's stop-line rate from its images and milliseconds.
    static double RunRate(int images, DWORD elapsedMs);
    // The settings a flow file's lines replace: kept at the start preparation
    // of a flow run (PrepareStart, after the requested settings went to the
    // camera), given back when the run has ended. Base: the setting set,
    // through setcoc and setdialogcam.
    virtual void KeepRunSettings();
    virtual int RestoreRunSettings();
    // Images of the run that never passed through the program (a recording
    // that stays in the camera's memory); the stop of such a run tells them.
    void NoteRunImagesElsewhere(int images) { iRunImagesElsewhere = images; }
    // The camera in the run's stop line ("VQ4 0", "Lorvanta at board 0").
    virtual std::string RunName() const;

    // ---- image arithmetic and readout ----------------------------------------
    // Reference math of iMathFunction with iMathOffset on the current image.
    void SubtractReference();
    void PrepareWorkImage();
    // An image made current outside a run (a recorder image, a replayed
    // one) becomes the work image too, so the readout and the statistics,
    // which read the work image while it exists, read the image on screen.
    // Called with csPixel held.
    void WorkImageFollows();
    void GetMeanAndRms(std::uint16_t* mean, double* rms, int half);
    // The image the windows show, copied under the pixel lock (null without
    // one): what a reader that reads more than a pixel holds while it reads.
    std::shared_ptr<const ShownImage> CopyShownImage();
    // Circle finding on the current image by the circle-finder library
    // (loaded on first use); KAM_ERR_CONV_LIBRARY when the library or its
    // entry is missing, else the library's result.
    int FindCircles(int value1, int value2, int value3, int value4, int value5, int value6, int value7);
    // The current image (pixels and information block), as the image windows read it.
    const ImageRecord& ActImage() const { return stActImage; }
    // A copy turned like the display (free with FreePixels); null when not
    // mirrored nor flipped, or without memory.
    std::uint16_t* MakeOrientedCopy(const std::uint16_t* pixels);
    void ShiftOrientedCopy(std::uint16_t* copy);
    int GetPixelValue(int x, int y, int half);
    int GetPixelRGB(int x, int y, int half, int* red, int* green, int* blue);
    void UpdatePixelValue(std::uint8_t rgb, std::uint8_t value);
    int ReloadSettings(std::uint8_t writeBack, int* triggerIn, int* triggerOut);
    std::int64_t GetExposureTimeNs() const { return qwImageExposureNs; }
    // Seconds since the previous call for timer 0..9 (-1 for another index).
    double GetLapTime(int timer);

    // ---- automatic exposure ---------------------------------------------------
    // Adjusts the exposure until the image's 98 % level lies in the band of
    // its bit depth: 0, 101 too dark, 102 too bright at a limit, or an error.
    int AutoExposure();
    // Millisecond tick source of the automatic exposure (empty: the system's).
    using TickSource = std::function<DWORD()>;
    static TickSource SetAutoExposureTickSource(TickSource source);
    // Called with true before the adjustment (capture the mouse, wait
    // cursor) and false after it; a GUI host installs it, headless: none.
    using BusyHook = std::function<void(bool busy)>;
    static BusyHook SetAutoExposureBusyHook(BusyHook hook);

    // ---- camera buffers and display bitmaps -------------------------------
    // keep 0: (re)allocates both camera buffers with size bytes each; then
    // rebuilds the palette and the six display bitmaps. 1 on success.
    std::uint8_t SetBuffer(std::uint8_t keep, int size);
    // Builds palDisplay once, for a device reporting devicePaletteSize
    // entries (-1: no palette).
    void CreatePalette(int devicePaletteSize);
    // One display bitmap (8-bit with the grey table, or 24-bit), rotated
    // with the display; *bits receives its rows. Null on failure.
    nyx::Bitmap* CreateBitmap(int width, int height, std::uint8_t** bits, std::uint8_t colour);
    // Palette entries the screen reports (0: a true-colour screen).
    static int ScreenPaletteSize();

    // Pixel blocks of the owned image records: zeroed, null on failure; the
    // destructor frees them with FreePixels.
    static std::uint16_t* AllocPixels(std::size_t count);
    static void FreePixels(std::uint16_t*& pixels);
    // Fault injection: while set, a block of `count` pixels the hook refuses
    // is not allocated (Linux overcommits, so a real failure cannot be provoked).
    using PixelAllocFault = bool (*)(std::size_t count);
    static void SetPixelAllocFault(PixelAllocFault refuse);

    // Expands a compressed image record in place through the work image, with
    // the dither its information block names (seed and offset); sets bit 31
    // of its iCompression. 0; 0xA0104001 for a size that cannot be packed,
    // 0xA0104003 without memory for the work image. Callers skip records
    // already expanded, and hold csPixel: the work image the readout reads
    // may get new memory here, and the record may be the current image.
    int DecompressImage(ImageRecord* record);

    // ---- single-image files ------------------------------------------------
    // Writes the current image by type code (1 b16, 2 FITS, 3 TIFF, 4 8/24-bit
    // TIFF, 5 BMP, 6 ASCII, 515 48-bit TIFF; 7, 8 and others: nothing). colour
    // picks the colour display bitmap. Option 0x1 writes a double image as
    // two files, 0x800 refreshes the 48-bit image, 0x1000 takes the transfer
    // image. 0 or the writer's error ("Error saving file!!" is shown).
    int SaveImage(int type, int ignored, int colour, const std::string& fileName, std::uint32_t options);
    // Loads a b16 (1) or TIFF (3) file as the current image, resizing the
    // camera's buffers to it; *flags 16 for a double image.
    int LoadRawImage(int type, int keepDisplay, int ignored, const std::string& fileName, int* flags);
    // Loads a b16 (1) or TIFF (3) file into the current image at the camera's
    // size: centred, cropped or padded with black.
    int LoadRawImageFit(int type, int ignored1, int ignored2, const std::string& fileName, int* flags);
    // Reads recorder image iActIndex from the recorder's file source.
    int ReadFileImage();
    // The display conversion settings into / out of an image's information.
    void ConvertToHeader(ImageRecord* record);
    int HeaderToConvert(ImageRecord* record);
    // Cameras without a command channel: nothing; 0.
    virtual int ControlCommandCall(const void* telegram, int length, void* reply, int replySize);
    // Loads a pseudo-colour table into both pseudo-colour converters.
    int LoadLut(int tableType, const std::string& fileName);
    // The names of the two files of a double image: "A" and "B" before the
    // last extension of the name, or appended when it has none.
    static void DoubleImageNames(const std::string& fileName, std::string* nameA, std::string* nameB);

    // ---- multi-image files ---------------------------------------------------
    // Appends the current image to a multi-image file (opened by the first
    // call; 0x4 keeps it open, 0x80 closes, 0x100 opens only). 0 or an error.
    int SaveMulti(const std::string& fileName, int type, std::uint32_t options, std::intptr_t ignored, int wait,
                  std::uint16_t slotCount);
    // Ends the multi-image file being written after a failure of its caller
    // (an image that could not be read for it): a file that replaces another
    // goes and the old one stays as it was; a new file keeps its pages.
    int FailMulti();
    // Gives up the multi-image file being written: nothing of it stays (an
    // old file at its name stays as it was).
    void AbandonMulti();
    // Where the pages of the last multi-image file are ("": nowhere: it was
    // refused, or it was to replace a file that stays as it was).
    const std::string& MultiPagesAt() const { return strMultiPagesAt; }
    // The last multi-image file failed over a file that is kept as it was.
    bool MultiKeptOldFile() const { return bMultiKeptOld; }
    // Why the last save that failed did, in the user's words (empty: no
    // reason known: the log has the details); SaveImage and SaveMulti set it.
    const std::string& SaveErrorText() const { return strSaveError; }
    // Reads image index of a multi-image file into the current image (0x4
    // keep open, 0x40 new file, 0x80 close, 0x100 count only).
    int ReadMulti(const std::string& fileName, int ignored1, std::uint32_t options, int ignored2, int index,
                  int* count);
    // The same at the camera's size (fitted).
    int ReadMultiAndFit(const std::string& fileName, int ignored1, std::uint32_t options, int ignored2, int index,
                        int* count);

    // ---- direct recording and file sources --------------------------------------
    void InitDirectRecord(const std::string& fileName, int imageCount, int fileType, int slotCount, int option);
    // Stores the current image of a direct recording: 0 more to come, 2 the
    // last one, 0x80104002 a single file not written, or SaveMulti's error.
    int SaveDirectImage(const char* folder, std::uint32_t number);
    // A list of count 262-byte names (isList) or one multi-image file as the
    // recorder's source; null gives the camera its own recorder back (the
    // ring, its PC recorder or its camera memory, as before the files). 0 or
    // the reader's error.
    int SetRecorderFiles(const char* names, int count, std::uint8_t isList, int value);
    // The active range after files were the source: the camera's own
    // recorder again. Base: the memory ring as it is now.
    virtual void OwnRecorderBack();
    void SetUse6Digits(std::uint8_t six) { bSixDigits = six; }
    // Free-space figure for GetFreeDiskSpace (tests): empty = the file system's.
    using FreeSpaceSource = std::function<std::int64_t(const std::string& folder)>;
    static FreeSpaceSource SetFreeSpaceSource(FreeSpaceSource source);

    // ---- display conversion (conversion library, settings, conversion,
    // auto range and white balance) ------------------------------------------
    // Loads NYX_Conv and NYX_CDlg and binds their entry points: 0,
    // KAM_ERR_CONV_LIBRARY without a library, KAM_ERR_CONV_NAME for a missing name.
    int LoadConvertLibraries();
    // Creates the nine converters (board and demo cameras); 0.
    int CreateConverters();
    // Display settings per camera under "Software\NYX\<subkey>"; 0.
    int LoadDisplaySettings(const char* cameraKey, const char* conversionKey);
    int SaveDisplaySettings(const char* cameraKey, const char* conversionKey);
    // Converts the record (null: the current image) into the display bitmaps.
    virtual void Convert(ImageRecord* record, int ignored);
    // Shows recorder entry n without making it the current image.
    virtual void ShowRecorderImage(int n, int value, int flags);
    // Fills the 48-bit export image pRgb16; 0 when a conversion call failed.
    int ConvertToColor16(std::uint8_t refresh);
    // Maps a rectangle in display coordinates of a half to image coordinates.
    void TransformRect(int* x0, int* y0, int* x1, int* y1, int half);
    // Pushes changed applied settings to the converters.
    void ApplyChangedSettings();
    // kind 1 half A, 2 half B, else the whole image.
    nyx::Bitmap* GetBitmapBW(int kind, std::uint8_t convertFirst);
    nyx::Bitmap* GetBitmapColor(int kind, std::uint8_t convertFirst);
    // The mode word: bit 0 not flipped, bit 1 mirrored.
    int ConversionMode() const { return (bFlip ? 0 : 1) | (bMirror ? 2 : 0); }
    const std::uint16_t* GetRgb16() const { return pRgb16; }
    // The 48-bit export image turned as the display turns its bitmaps:
    // pRgb16 itself, or `turned` holding the rotated copy; its size in
    // *width and *height. Null when there is no such image.
    const std::uint16_t* Rgb16AsDisplayed(std::vector<std::uint16_t>& turned, int* width, int* height) const;

    int AutoRange(std::uint8_t crop, std::uint8_t bothHalves);
    void MinMaxFromHistogram(int minimum[2], int maximum[2], std::uint8_t crop);
    void MinMaxSampled(int minimum[2], int maximum[2], std::uint8_t crop);
    void AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow, int half);
    int SetChannelRange(int half, int minimum, int maximum, int flags);
    int SetConvertRange(int minimum, int maximum, int half, int flags);
    int AutoWhiteBalance(int x0, int y0, int x1, int y1, int half);
    int GetConvertRangeStateBW();
    int GetConvertRangeStateColor();
    int GetConvertMin(int half);
    int GetConvertMax(int half);
    virtual int GetConvertSettings(int half, int* minimum, int* maximum, int* zero, int* gamma);
    int SetConvertSettings(int half, int minimum, int maximum, int ignored, int gamma);
    bool ChangeMasterGain(std::uint8_t up);

    // ---- overlay burn-in --------------------------------------------------
    // Stores the six options and the first 31 characters of the text.
    void SetOverlay(int on, int largeFont, int darkChars, int date, int time, int camNumber, const char* text);
    // Burns the overlay into the current image (callers pass bFlip, bMirror).
    void DrawOverlay(std::uint8_t flipped, std::uint8_t mirrored);
    // Draws one character into cell (0..29 from the left) of a line (0 the
    // bottom one); false when the cell lies beyond the image width. Pixels
    // outside the image are not written.
    bool DrawChar(int cell, int line, char code, std::uint16_t dark, std::uint16_t bright, std::uint8_t flipped,
                  std::uint8_t mirrored);

    // ---- hot-pixel list and correction -------------------------------------
    // Installs a copy of a list (on), switches the correction off (on 0) or on
    // again with the installed list (list null); 0, or -1 without a list.
    int SetHotPixelList(const HotPixel* list, int count, std::uint8_t on);
    // Replaces each listed pixel of the current image by a mean of its
    // neighbours inside the ROI window, when on or forced.
    void CorrectHotPixels(std::uint8_t force);

    // ---- flow files ----------------------------------------------------------
    // 0, KAM_ERR_FILE for a file or format error, KAM_ERR_NO_MEMORY.
    int LoadFlowFile(const std::string& path);
    // 0 unchanged, 1 after reloading a changed file, KAM_ERR_FILE.
    int CheckFlowFile(const std::string& path);

    // ---- test analysis --------------------------------------------------------
    // Analyses one image of iActWidth x iActHeight and posts the result; 0.
    int TestAnalysis(std::uint16_t* image);
    int NoiseOfTwoImages(std::uint16_t* image, std::uint8_t restart, double* mean, double* noise);
    int WriteMedianFile(std::uint16_t* image, std::uint8_t restart, TestResult* result);
    int WritePixelVarFile(double mean, const std::uint16_t* image, const std::uint16_t* previous, int width,
                          int height, int bitDepth);
    int WritePixelDiffFile(double mean, const std::uint16_t* image, const std::uint16_t* previous, int width,
                           int height, int bitDepth);
    // Posts WM_KAM_TEST with a copy of stTestResult (lParam the camera index).
    void PostTestResult();

    // ---- what the camera slot reaches besides the operations above ---------
    // Positions of the conversion dialogs; 0.
    int SetConvertDialogPosBW(int x, int y) {
        ptConvDlgBW[0] = x;
        ptConvDlgBW[1] = y;
        return 0;
    }
    int SetConvertDialogPosColor(int x, int y) {
        ptConvDlgColor[0] = x;
        ptConvDlgColor[1] = y;
        return 0;
    }

protected:
    // The slot reads and writes a few fields directly (time-stamp, region
    // and sensor-variant flags, conversion dialog positions, auto-range
    // rectangle, run and demo flags).
    friend class CKamSlot;
    std::uint8_t bSensorVariant = 0;  // set by the Lorvanta class for one sensor
    std::uint8_t bTimestampFlag = 0;  // the VQ4 camera's images of the run carry time stamps

protected:
    // Passes the current image to the open conversion dialogs; 0.
    int PushToConvertDialogs();
    // Acquisition thread: returns while SuspendThread has not suspended it,
    // or once bThreadRun is cleared (then false).
    bool WaitWhileSuspended();
    // Wakes a suspended thread after bThreadRun was cleared.
    void WakeSuspended();
    // Creates the acquisition thread (pThread) at a priority hint, running or
    // suspended (resumed through SuspendThread); false when it cannot start.
    bool StartAcquisitionThread(int priority, bool suspended);
    // Ends the thread: clears the run flags, wakes every wait, cancels a
    // pending WM_KAM_STOPPED and joins it fully before pThread is deleted.
    void EndAcquisitionThread();

    // ---- camera identity and description ---------------------------------
    std::int32_t iKamType = -1;
    std::int32_t iCamModel = -1;
    std::int32_t iCamVariant = -1;
    std::int32_t dwSerialNumber = -1;
    std::int32_t iBoard = -1;
    std::int32_t iCamNumber = -1;
    std::int32_t iCamIndex = 0;
    char strCamName[40] = {};
    std::string strTypeName;
    std::string strComment;
    std::string strSaveError;
    std::string strMultiPagesAt;
    bool bMultiKeptOld = false;
    // Set while a direct recording opens and fills its multi-image file: over
    // an existing file it records under a partial recording's name.
    bool bMultiIsRecording = false;
    // The error of the start's open of a direct recording's multi-image file,
    // told with its first image.
    int iDirectOpenError = 0;
    std::int32_t iNumCameras = 0;
    std::int32_t iNumCameras2 = 0;
    CamSettingSet stReqSettings{};
    CamSettingSet stCamSettings{};

    // ---- image format and current image ----------------------------------
    std::int32_t iActWidth = -1;
    std::int32_t iActHeight = -1;
    std::int32_t iBitDepth = 0;
    std::int32_t iAlignUpper = 0;
    std::int32_t iFormatBits = 14;
    std::int32_t iFormatAlignUpper = 0;
    std::int32_t iColor = -1;
    std::int32_t wColorPattern = 0;
    std::uint8_t bDoubleImage = 0;
    std::uint8_t bFileImage = 0;
    std::uint8_t bFileDoubleImage = 0;
    ImageRecord stActImage{};
    std::uint16_t* pImageBase = nullptr;
    std::int32_t iActIndex = 0;
    std::int32_t iFirstIndex = 0;
    char strOverlay[40] = {};
    std::uint8_t bFlip = 0;
    std::uint8_t bMirror = 0;
    std::uint8_t bRotLeft = 0;
    std::uint8_t bRotRight = 0;
    std::uint8_t bOptionFlag = 0;

    // ---- run state and acquisition thread ---------------------------------
    nyx::os::Thread* pThread = nullptr;  // StartAcquisitionThread / EndAcquisitionThread
    std::atomic<std::uint8_t> bThreadRun{0};
    std::atomic<std::uint8_t> bRunning{0};
    std::atomic<std::uint8_t> bThreadParked{0};
    std::atomic<std::uint8_t> bNoYield{0};
    std::unique_ptr<nyx::os::Mutex> mxMutex;    // camera mutex
    HANDLE hBufEvent[2] = {nullptr, nullptr};    // events of the two camera buffers
    std::unique_ptr<nyx::os::Event> hWakeEvent;  // auto reset, created signalled
    CCamMutex* pExtLock = nullptr;
    CCamMutex* pCamMutex = nullptr;  // created and deleted by the camera class
    std::mutex csPixel;              // pixel reads from the GUI
    std::atomic<HWND> hWndMain{nullptr};  // written by a start while the thread may read it
    std::int32_t iNextBuffer = -1;
    std::int32_t iTimeoutCount = 0;
    std::int32_t iTimeoutMs = 0;
    std::atomic<std::uint8_t> bWaitTrigger{0};
    std::atomic<std::int32_t> iDisplayRate{1};
    std::atomic<std::int32_t> iReplayStep{0};
    std::atomic<std::uint8_t> bReplayAdvance{1};
    std::atomic<std::int32_t> iReplayDir{0};
    KamStatusCell stSetImageStatus;
    KamStatusCell stImageStatus;
    KamStatusCell stStopStatus;
    std::atomic<std::int32_t> iRunImageCount{0};
    std::atomic<std::int32_t> iSuspendCount{0};
    std::mutex mxSuspend;
    std::condition_variable cvSuspend;
    nyx::os::CancelToken ctStopSend;  // cancels the thread's pending WM_KAM_STOPPED
    std::int32_t iGuiLocks = 0;       // LockCamera takes held by the GUI (GUI thread only)
    // GUI takes of the camera lock waiting for it: the thread lets them in
    // before its next pass (the mutex serves whoever comes first, and the
    // thread, looping back to it, would come first every time).
    std::atomic<std::int32_t> iLockWaiters{0};

    // ---- start mode bytes (PrepareStart) ----------------------------------
    // Written by the GUI's start and stop, read by the acquisition thread,
    // partly outside the camera mutex (the end-of-run test of every pass).
    std::atomic<std::uint8_t> bOneShot{0};  // 0x1
    std::atomic<std::uint8_t> bAcquireRef{0};  // 0x2
    std::atomic<std::uint8_t> bMathOn{0};  // 0x4
    std::atomic<std::uint8_t> bReplay{0};  // 0x8
    std::atomic<std::uint8_t> bRecord{0};  // 0x10
    std::atomic<std::uint8_t> bPreview{0};  // 0x20
    std::atomic<std::uint8_t> bOneImage{0};  // 0x40
    std::atomic<std::uint8_t> bDirectRecord{0};  // 0x80
    std::atomic<std::uint8_t> bFlowRecord{0};  // 0x100
    std::atomic<std::uint8_t> bRunAvg{0};  // 0x200
    std::atomic<std::uint8_t> bContAutoRange{0};  // 0x400
    std::atomic<std::uint8_t> bTestMode{0};  // 0x800, also bit 1 of the measurement flags
    std::atomic<std::uint8_t> bTestOption{0};  // 0x1000
    std::atomic<std::uint8_t> bReverse{0};  // 0x2000
    std::atomic<std::uint8_t> bThreaded{0};  // 0x8000
    std::atomic<std::uint8_t> bPreviewNoLock{0};  // 0x10000
    std::atomic<std::uint8_t> bMedianMode{0};  // 0x20000
    std::atomic<std::uint8_t> bPolledShot{0};
    std::atomic<std::uint8_t> bProcessImages{0};
    std::uint8_t bDemo = 0;

    // ---- buffers, ring and processing images ------------------------------
    CCamBuffer* pCamBuf[2] = {nullptr, nullptr};  // created and deleted by the camera class
    std::uint8_t bBuffersSet = 0;
    std::atomic<std::uint8_t> bBufferBusy{0};  // the readout waits while the image is replaced
    RecorderDesc stRecDesc[REC_DESC_COUNT]{};
    RecorderDesc stOwnRecorder{};  // the active range while files are the recorder's source
    std::uint8_t bRecorderInvalid = 1;
    std::uint8_t bRecorderDirty = 0;
    const std::uint16_t* pZeroedBlock = nullptr;  // see NoteZeroedBlock
    std::int32_t iAvgShift = 0;
    std::int32_t iAvgCount = 1;
    ImageRecord stAvgSum{};   // 32-bit sums: pixels hold 2 x W x H uint16
    ImageRecord stAvgImage{};
    std::uint8_t bRunAvgRestart = 0;
    std::uint16_t* pRunAvg = nullptr;
    std::int32_t iRunAvgWidth = 0;
    std::int32_t iRunAvgHeight = 0;
    ImageRecord stRefImage{};
    std::int32_t iMathFunction = 0;
    std::int32_t iMathOffset = 0;
    ImageRecord stDecompImage{};
    ImageRecord stWorkImage{};
    std::size_t nWorkPixels = 0;  // pixels the work image's block holds
    ImageRecord stDispImage{};  // owned by the display conversion

    // ---- readout and arithmetic ----------------------------------------------
    struct CursorPos {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t half = 0;
    };
    CursorPos ptCursor;
    std::int32_t iCursorValue = 0;
    std::int32_t iCursorRGB[3] = {0, 0, 0};
    // x0, x0 units, x1, x1 units, y0, y0 units, y1, y1 units, binning h, v
    std::int32_t stActRoi[10] = {};
    std::int64_t qwImageExposureNs = 0;
    std::int64_t qwLapStart[10] = {};
    std::int64_t qwLapFrequency = 0;  // 0 until the first GetLapTime
    std::int32_t iTestImageCount = 0;   // test-analysis images of the run
    std::int32_t iMedianLines = 0;      // median lines of the run
    std::uint8_t bReplayWrapped = 0;    // replay wrapped (camera classes)
    std::uint8_t bRangeEnd = 0;         // recording reached the range end (camera classes)
    std::uint8_t bDirectRecState = 0;   // direct-recording state
    DWORD dwRunStartTick = 0;           // the run's start: its rate counts from it
    DWORD dwRunLastTick = 0;
    std::size_t nAvgPixels = 0;         // pixels the averaging buffers hold

    // ---- display ----------------------------------------------------------
    nyx::Bitmap* hDibBW = nullptr;  // 8-bit: whole image, half A, half B
    nyx::Bitmap* hDibBWA = nullptr;
    nyx::Bitmap* hDibBWB = nullptr;
    nyx::Bitmap* hDibColor = nullptr;  // 24-bit: whole image, half A, half B
    nyx::Bitmap* hDibColorA = nullptr;
    nyx::Bitmap* hDibColorB = nullptr;
    std::uint8_t* pBitsBW = nullptr;
    std::uint8_t* pBitsBWA = nullptr;
    std::uint8_t* pBitsBWB = nullptr;
    std::uint8_t* pBitsColor = nullptr;
    std::uint8_t* pBitsColorA = nullptr;
    std::uint8_t* pBitsColorB = nullptr;
    std::vector<nyx::RgbQuad> palDisplay;
    std::uint8_t bShowBW = 1;
    std::uint8_t bShowColor = 1;
    std::int32_t iDisplayOptions = 1;
    std::int32_t iColorInterpolation = 1;
    std::uint8_t bUseCamNumber = 0;
    std::uint8_t bDialogOpen = 0;
    std::uint8_t bConvDlgOpenBW = 0;
    std::uint8_t bConvDlgOpenColor = 0;
    std::uint8_t bConvertPending = 0;
    KamRect rcAutoRange{};
    std::uint8_t bExportOption1 = 0;
    std::uint8_t bExportOption2 = 0;
    double dExportQuality = 85.0;
    std::uint64_t hMclWriter = 0;  // open video writer between the frames of one video
    std::uint64_t hMclImage = 0;   // its image object
    std::int32_t iOptionValue = 0;
    double dColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t iSensorParam = 100;

    // ---- files -------------------------------------------------------------
    CMMFileSaver mmSaver;
    // stActImage.pixels is recorder memory lent for a save (SaveFromRecorder):
    // a multi-image file takes it from there without a copy.
    std::uint8_t bPixelsLent = 0;
    // A save of recorded images runs (SaveFromRecorder): they are in memory,
    // its file goes to the page cache as write() leaves it.
    bool bSaveOfRecording = false;
    CMMFileReader mmReader;
    CMMFileInfo mmFileInfo;
    std::string strRecBase;  // direct-recording target without extension
    std::string strRecExt;   // its extension
    std::int32_t iRecFileType = 1;
    std::int32_t iRecFileOption = 0;
    std::int32_t iRecSlots = 10;
    std::int32_t iRecImageCount = 0;
    std::int32_t iMaxFiles = 0;
    // ---- one file per image, written by mmSaver's thread --------------------
    // The private copy the raw formats (b16, 16-bit TIFF) write of the
    // current image; *oriented is the flipped copy to free, or null.
    int PrepareRawCopy(int type, std::uint32_t options, ImageRecord* copy, std::uint16_t** oriented);
    // A fresh display conversion of the B/W (0) or colour (1) channel.
    void ConvertForSave(int colour);
    // The display picture the 8-bit and 24-bit exports write as one file:
    // its size (rotated, or a double image's halves one above the other)
    // and bytes (rows bottom-up, padded to 4 bytes); 0 bytes when empty.
    std::size_t WholeDisplaySize(int colour, int* width, int* height) const;
    // Its bits (a double image's halves are put together first); 0 or
    // KAM_ERR_FILE when the bitmaps are missing.
    int WholeDisplayBits(int colour, const std::uint8_t** data, int* width, int* height);
    // Allocates the writer's slots of `bytes` each and starts its thread (at
    // the start, so the first image does not wait for it); 0 or an error.
    int OpenDirectFiles(const std::string& firstName, std::int64_t bytes);
    // Bytes one image of the recording's file type takes in a slot (the
    // 16-bit pixels, or the 8-bit display bitmap the exports write).
    std::int64_t DirectFileBytes() const;
    // True when the recording's file type goes through the writer.
    bool QueuesDirectFiles() const;
    // Queues the current image as the file `name`; 0, or the writer's error.
    int QueueDirectFile(const char* name);
    // Waits until every queued file is on disk and sets iRecImageCount to
    // the files complete; 0, or the error that stopped the writer.
    int DrainDirectFiles();
    bool bDirectFilesQueued = false;  // mmSaver writes per-image files
    std::int64_t llDirectFileBytes = 0;  // image bytes of its slots
    // Files the writer completed (shared with it: it may outlive this object's members).
    std::shared_ptr<std::atomic<std::int32_t>> pDirectFilesWritten = std::make_shared<std::atomic<std::int32_t>>(0);

    // ---- single-image, multi-image and direct-recording state ------------
    std::uint8_t bConvertOnSave = 0;         // re-run the display conversion before a save
    std::uint16_t* pTransferImage = nullptr;  // full-size image of a camera-memory readout
    double dCamColorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    MMFileInfoRecord mmReaderInfo;  // the reader's open file; empty name: none
    std::int32_t iSaveCount = 0;
    std::int32_t iSaveMax = 0;
    std::uint8_t bSixDigits = 0;

    // ---- test analysis switches ------------------------------------------
    std::int32_t iMeasureMode = 0;
    std::atomic<std::uint8_t> bFftOn{0};            // measurement flag bit 0
    std::atomic<std::uint8_t> bDarkSubtract{0};     // bit 2
    std::atomic<std::uint8_t> bHannWindow{0};       // bit 3
    std::atomic<std::uint8_t> bFftColumns{0};       // bit 4
    std::atomic<std::uint8_t> bFftAverageLines{0};  // bit 5
    std::atomic<std::uint8_t> bPixelStats{0};       // bit 6
    std::atomic<std::uint8_t> bWriteMedianFile{0};  // bit 7

    // ---- state of the camera classes --------------------------------------
    std::int32_t iCompressionMode = 0;
    RawDecompressTables stDecompTables;  // random and expansion tables, dither seed
    std::uint8_t bRecTakenOver = 0;
    std::uint8_t bNoPreviewSegment = 0;
    std::atomic<std::uint8_t> bEmergencyReset{0};
    double dImagesPerSec = 0.0;
    std::int32_t iUseRecorderHolder = 0;
    std::int32_t iStopPosition = 0;

    // ---- display conversion -------------------------------------------------
    void* hConvLib = nullptr;     // NYX_Conv
    void* hConvDlgLib = nullptr;  // NYX_CDlg
    void* hCircleLib = nullptr;   // NYX_FC
    ConvertFunctions stConvFn;
    ConvertSettings stConvBW[2];     // B/W conversion of half A and B
    ConvertSettings stConvColor[2];  // colour conversion of half A and B
    void* hConvBW[3] = {};           // A, B, the active one (an alias)
    void* hConvColor[3] = {};
    void* hConvPseudo[2] = {};
    void* hConvColor16 = nullptr;
    std::uint8_t bConvAvailable = 1;
    double dLastMaxBW[2] = {};
    double dLastMaxColor[2] = {};
    ColorSettings stColorSet{};
    double* pFftInput = nullptr;  // 5000 doubles
    // A conversion is running; a second caller skips its image.
    std::atomic_flag bConvertBusy;
    std::int32_t iConvCheck[8] = {};
    KamRect rcTimeStamp{};
    std::uint16_t* pRgb16 = nullptr;
    ImageInfo stColor16Info{};
    std::int32_t iColor16Width = 0;
    std::int32_t iColor16Height = 0;
    RotateBuffer stRotBW;
    RotateBuffer stRotColor;
    void* hConvDlgBW = nullptr;
    void* hConvDlgColor = nullptr;
    std::int32_t ptConvDlgBW[2] = {0, 0};
    std::int32_t ptConvDlgColor[2] = {0, 0};
    std::int32_t iActiveHalf = 0;
    std::int32_t iActiveCamera = -1;  // camera given with the last SetActive

    // ---- overlay burn-in ----------------------------------------------------
    std::uint8_t bOverlayOn = 0;
    std::uint8_t bOverlayLargeFont = 0;
    std::uint8_t bOverlayDark = 1;
    std::uint8_t bOverlayDate = 1;
    std::uint8_t bOverlayTime = 1;
    std::uint8_t bOverlayCamNumber = 0;

    // ---- hot pixels (the list is replaced on the GUI thread while the
    // acquisition thread may correct: both hold mxHotPixels) ------------------
    std::unique_ptr<HotPixel[]> pHotPixels;
    std::int32_t iHotPixelCount = 0;
    std::uint8_t bHotPixelOn = 0;
    std::mutex mxHotPixels;

    // ---- the run's life cycle ---------------------------------------------------
    std::atomic<std::uint8_t> bRunOpen{0};  // started; its end not yet taken
    std::atomic<DWORD> dwRunImageTick{0};   // tick of the run's latest image
    std::int32_t iRunImagesElsewhere = 0;
    CamSettingSet stRunKept{};               // what the flow file's lines replace
    std::uint8_t bRunKept = 0;
    std::uint8_t bRunFlow = 0;               // the last storing run took a flow file
    std::string strRunFlowFile;
    std::vector<std::string> saRunFlowLines;
    // The multi-image file the recorder showed when a direct recording was
    // prepared: a direct run that stores nothing gives it back.
    std::string strRunHeldFile;
    std::int32_t iRunHeldType = 0;
    std::uint8_t bRunGivesBack = 0;

    // ---- flow file -------------------------------------------------------------
    std::vector<std::string> saFlowLines;
    std::int32_t iFlowIndex = 0;
    std::string strFlowFile;
    std::int64_t ftFlowWrite = 0;  // last-write time in ns

    // ---- test analysis ------------------------------------------------------------
    TestResult stTestResult{};
    FftHelper fftHelper;
    double dDarkMean = 0.0;
    double dDarkRms = 0.0;
    std::uint8_t bFirstTestImage = 0;
    std::int32_t iPixelRate = 0;  // kept by the camera class
    std::unique_ptr<std::uint16_t[]> pPrevImage;
    std::unique_ptr<double[]> pPixelMean;
    std::unique_ptr<double[]> pPixelVar;
    std::unique_ptr<std::int32_t[]> pRmsHistogram;
    std::size_t nPrevPixels = 0;   // pixels pPrevImage holds
    std::size_t nStatPixels = 0;   // pixels pPixelMean and pPixelVar hold
    std::int32_t iPixelStatCount = 0;

protected:
    // Direct recording's part of the start preparation (files opened or the
    // name list reserved).
    void PrepareDirectRecord();
    int ReadMultiImpl(bool fit, const std::string& fileName, std::uint32_t options, int index, int* count);

private:
    // Drops the buffers of the two-image comparison and the per-pixel statistics.
    void DropTestBuffers(bool previous, bool statistics);
    // Copies the image into pPrevImage (allocated for n pixels); false without memory.
    bool StorePrevImage(const std::uint16_t* image, std::size_t n);
    void AddLineSpectrum(const std::uint16_t* image, int width, int height);
    void WriteMedianText(double median, double meanVariance);
    // The conversion steps of Convert and their guard.
    int ConvertCall(const std::function<int()>& call, void* destination);
    void RepaintTimeStamp(const ImageRecord& record, std::uint8_t* bits, int width, int height);
    void ConvertDouble(const ImageRecord& record, const std::uint16_t* source, bool givenRecord, int mode,
                       int pattern);
    void ConvertSingle(const ImageRecord& record, const std::uint16_t* source, bool givenRecord, int mode,
                       int pattern);
    void ReleaseConverters();
    bool IsDoubleLayout() const { return bDoubleImage || (bFileImage && bFileDoubleImage); }
    // The image the windows show: during a run that processes its images the
    // work image (the last image shown, kept apart from the buffers the run
    // goes on filling), else the current image, whatever made it current
    // (a recorder image, a file, a replay). Read under csPixel.
    const ImageRecord& ShownRecord() const {
        return bRunning && stWorkImage.pixels ? stWorkImage : stActImage;
    }
    const ImageRecord& StatisticsImage() const { return ShownRecord(); }
    int RangeState(ConvertSettings* records, void* dialog, std::uint8_t open, double* lastMax);
};
