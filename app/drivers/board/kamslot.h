// CKamSlot: the one record through which the main frame reaches a camera of
// any family. A slot owns at most one camera object (a Lorvanta or demo
// camera, a Brevisto camera or a VQ4 camera) from its open until the slot is
// destroyed, runs its open stages and its close, and forwards every other
// operation to the object of its KamType. An empty slot answers each
// operation without touching anything: 0xA0104007, false, null or nothing,
// by the operation's result kind.
//
// GUI thread only; the slot takes no lock of its own.
#pragma once

#include "camera/kambase.h"
#include "nyx_structures.h"

#include <cstdint>
#include <string>
#include <vector>

class CKamLorva;
class CKamQorum;
class CKamVQ4;

class CKamSlot {
public:
    CKamSlot() = default;
    ~CKamSlot();
    CKamSlot(const CKamSlot&) = delete;
    CKamSlot& operator=(const CKamSlot&) = delete;

    // ---- opening and closing --------------------------------------------------
    // First open stage of a camera of each family; 0 or the class's result
    // (the slot is empty again after a failure).
    int OpenVQ4(int board, int index, int openFlags);
    int OpenLorva(int board, int index, int openFlags);
    int OpenQorum(int board, int index, int openFlags);
    // Stores the demo flag; with flag 1 holds a Lorvanta camera with the
    // demo image format. OpenLorva and Init follow.
    void OpenDemo(std::uint8_t demo, int width, int height, int color, int doubleImage, int bits,
                  int alignUpper);
    int Init(int mode);
    // Both open stages again with the stored arguments, on the same object.
    int Reopen();
    int CloseCam();
    int SetLogging(DWORD flags);
    // The device went away: a running VQ4 camera ends its run.
    void SetRemoved();
    bool IsRemoved() const { return m_removed != 0; }
    // "Lorvanta", "Brevisto" or "nyx.camera" after a successful open of that family.
    const char* FamilyName() const { return m_family; }

    // ---- identity, size and orientation -------------------------------------
    int GetCamType();
    int GetCamNumber();
    int SetCamNumber(int number);
    int GetCamModel();
    int GetCamVariant();
    int GetCameraName(char* buffer, int size, int* model, int* variant, int* descriptor);
    int GetNumCameras();
    int SetNumCameras(int count, int secondCount);
    void SetUseCamNumber(std::uint8_t use);
    bool GetSensorVariantFlag();
    int GetWidth();
    int GetHeight();
    // Occupied slot only.
    int GetMaxSize(int* width, int* height);
    int getccdsize(int* pixels, int* width, int* height);
    int IsColor(int selector);
    int GetDoubleImage(std::uint8_t* out);
    int GetNLDoubleShutter();
    int GetBitDepth();
    int GetAlignUpper();
    int SetNewROI(int x1, int x2, int y1, int y2, std::uint8_t flag);
    void GetOldROIInPix(int* x, int* y, int* binHorz, int* binVert);
    void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                             std::uint8_t rotRight);
    void GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                             std::uint8_t* rotRight);
    std::int64_t GetExposureTimeNs();
    // In the camera classes' order: delay, then exposure (ns).
    int GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure);
    int GetTimestampFlag();
    int GetAnalysisFlag();

    // ---- acquisition and camera state ---------------------------------------
    int PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex);
    int StartCam();
    int StopCam(int* out);
    int CamReady(int* imageNumber);
    int RestartRecInNextSegment(int* segment, int query, int waitMs);
    int GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option = nullptr);
    // The camera's thread is in a run; false without a camera.
    bool RunActive();
    int GetStatus(int* state, int* temp1, int* temp2, int* temp3);
    bool ReloadSize();
    int RestartAndWait();
    bool IsRecordStopEventMode();
    bool GetRecordState(int* out);
    void SignalEvents();
    void ResetEvents();
    int LockCamera(std::uint8_t lock);
    int SuspendThread(std::uint8_t suspend);
    int ForceTrigger();
    int GetDeviceStatus(DWORD* status, WORD count);
    int GetRecorderSubMode();
    int AutoExposure();
    int SetMeasureFlags(int flags);
    int SetMeasureMode(int mode);

    // ---- camera settings ----------------------------------------------------
    int setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
               const char* timing, int gain, int value11, int value12);
    int getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                    int* binVert, char* timing, int* gain, int* value11, int* value12);
    int testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12);
    int setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                     const char* timing, int gain, int value11);
    int GetDialogCam();
    int SetValues2Cam(int value1, int value2);
    int ReloadSettings(std::uint8_t writeBack, int* triggerIn, int* triggerOut);
    int GetCameraStruct(NYX_Camera* out);
    int SetCameraStruct(const NYX_Camera* in);
    int GetCameraSetup(WORD* type, DWORD* setup, WORD* count);
    int SetCameraSetup(WORD type, DWORD* setup, WORD count);
    int ControlCommandCall(const void* telegram, int length, void* reply, int replySize);
    void SetOptionFlag(int flag);
    int SetOptionValue(int value);
    int LogFile(int command);
    int OpenEEPromDialog(int mode);

    // ---- dialogs --------------------------------------------------------------
    int OpenDialog();
    int CloseDialog();
    int LockDialog();
    int UnlockDialog();
    int GetDialogStatus(int* status, int* second);
    bool IsDialogOpen(std::uint8_t refresh);
    int OpenConvertDialogBW();
    int CloseConvertDialogBW();
    int OpenConvertDialogColor();
    int CloseConvertDialogColor();
    int SetConvertDialogPosBW(int x, int y);
    int SetConvertDialogPosColor(int x, int y);
    int GetConvertDialogPosBW(int* x, int* y);
    int GetConvertDialogPosColor(int* x, int* y);
    int GetConvertRangeStateBW();
    int GetConvertRangeStateColor();
    bool IsConvertDialogOpenBW(std::uint8_t refresh);
    bool IsConvertDialogOpenColor(std::uint8_t refresh);
    int GetConvertDialogBW(int* status, int* second);
    int GetConvertDialogColor(int* status, int* second);
    int GetConvertDialogValues(int* value1, int* value2, int* value3, double* value4);

    // ---- display conversion and bitmaps ---------------------------------------
    void Convert(ImageRecord* image, int flag);
    int AutoRange(std::uint8_t crop, std::uint8_t bothHalves);
    void AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                       int half);
    int AutoWhiteBalance(int x0, int y0, int x1, int y1, int half);
    int SetConvertRange(int minimum, int maximum, int half, int mode);
    int GetConvertMin(int half);
    int GetConvertMax(int half);
    int GetConvertSettings(int half, int* minimum, int* maximum, int* zero, int* gamma);
    int SetConvertSettings(int half, int minimum, int maximum, int ignored, int gamma);
    int SetContinuousAutoRange(std::uint8_t on);
    bool ChangeMasterGain(std::uint8_t up);
    bool IsConvertPending();
    void SetDisplayOptions(int options, int colorInterpolation);
    void SetShowBWColor(std::uint8_t showBW, std::uint8_t showColor);
    int SetActive(int index, int channel);
    int LoadLut(int number, const std::string& fileName);
    std::uint8_t* GetDisplayBufferBW();
    std::uint8_t* GetDisplayBufferColor();
    nyx::Bitmap* GetBitmapBW(int kind, std::uint8_t convertFirst);
    nyx::Bitmap* GetBitmapColor(int kind, std::uint8_t convertFirst);
    void CreatePalette(int devicePaletteSize);
    nyx::Bitmap* CreateBitmap(int width, int height, std::uint8_t** bits, std::uint8_t colour);
    bool SetBuffer(std::uint8_t keep);

    // ---- pixels, measurement, reference image and hot pixels ------------------
    int GetPixelValue(int x, int y, int half);
    int GetPixelRGB(int x, int y, int half, int* red, int* green, int* blue);
    void GetMeanAndRms(std::uint16_t* mean, double* rms, int half);
    int FindCircles(int value1, int value2, int value3, int value4, int value5, int value6, int value7);
    // ---- what the analysis window reads ----
    // The camera's current image record; null for an empty slot.
    const ImageRecord* GetImageRecord();
    // A copy of the image the windows show (null: none, or an empty slot).
    std::shared_ptr<const ShownImage> CopyShownImage();
    // The camera object of the slot's kind (null for an empty slot), for the camera base's dialogs.
    CKamBase* CameraObject() const { return m_active; }
    // The slot holds the file-demo camera.
    bool IsDemo() const { return m_demo != 0; }
    int SetHotPixelList(const HotPixel* list, int count, std::uint8_t on);
    void CorrectHotPixels(std::uint8_t force);
    int SetMathFunction(int function);
    int SetMathOffset(int offset);
    int SetAveraging(int n);
    bool AllocReference();
    int CopyActualToRef();
    void FreeReference();

    // ---- image files, overlay and comment ---------------------------------------
    int SaveMulti(const std::string& fileName, int type, std::uint32_t options, std::intptr_t ignored,
                  int wait, std::uint16_t slotCount);
    int ReadMulti(const std::string& fileName, int ignored1, std::uint32_t options, int ignored2, int index,
                  int* count);
    int SaveImage(int type, int ignored, int colour, const std::string& fileName, std::uint32_t options);
    // Why the camera's last failed save failed (empty: not known).
    std::string SaveErrorText();
    // See CKamBase::FailMulti and MultiPagesAt.
    int FailMulti();
    std::string MultiPagesAt();
    bool MultiKeptOldFile();
    int LoadRawImage(int type, int keepDisplay, int ignored, const std::string& fileName, int* flags);
    int LoadRawImageFit(int type, int ignored1, int ignored2, const std::string& fileName, int* flags);
    int LoadFlowFile(const std::string& fileName);
    // The flow file the camera's last storing run took its timing from; false for none.
    bool GetRunFlowFile(std::string* path, std::vector<std::string>* lines);
    void InitDirectRecord(const std::string& fileName, int imageCount, int fileType, int slotCount, int option);
    bool IsFileImage();
    bool SetFileImage(std::uint8_t flag);
    bool IsFileDoubleImage();
    bool SetFileDoubleImage(std::uint8_t flag);
    int SetJpegOptions(std::uint8_t option1, std::uint8_t option2, std::uint8_t best);
    void ClearImage();
    void SetOverlay(int on, int largeFont, int darkChars, int date, int time, int camNumber,
                    const char* text);
    int SetUse6Digits(std::uint8_t six);
    int SetComment(const std::string& comment);
    int GetComment(char* buffer, int size);

    // ---- recorder ---------------------------------------------------------------
    int SetupRecorder(std::uint16_t* block, int count, int first, int last, int avgShift);
    // As SetupRecorder, on a block its owner has just allocated and zeroed.
    int SetupRecorderOnZeroedBlock(std::uint16_t* block, int count, int first, int last, int avgShift);
    int StoreImage(int index, int bytes);
    // A board camera's ring holds images in its entries 0 .. held - 1 (after
    // an import into it); a VQ4 camera's recorder keeps its own range.
    void SetHeldImages(int held);
    int GetRecorderImage(int index, int bytes, int flags);
    // Around a save of recorder images (see CKamBase::SaveFromRecorder).
    void SaveFromRecorder(bool on);
    void ShowRecorderImage(int index, int value, int flags);
    int GetImageNumber(int index);
    int SetActImage(int index, int flags);
    int SetDisplayRate(int rate, int step);
    int SetReplayAdvance(std::uint8_t advance);
    bool IsRecorderReset();
    int SetRecorderFiles(const char* names, int count, std::uint8_t isList, int value);
    int GetRecorderState(int* zero, int* actIndex, int* lastValid, int* rangeLength, int* count,
                         double* imagesPerSec, int* holderFlag, int* stopPosition);
    int JoinDoubleImages();

private:
    bool empty() const { return m_active == nullptr; }
    // Forwards to the active camera as a CKamBase, or answers `missing`.
    template <class R, class F> R common(R missing, F&& call) {
        return m_active ? static_cast<R>(call(m_active)) : missing;
    }
    template <class F> void commonDo(F&& call) {
        if (m_active) call(m_active);
    }
    // Forwards to the typed object of the slot's KamType: `board` for the two
    // board kinds, `vq4` for the VQ4 camera.
    template <class R, class B, class V> R perClass(R missing, B&& board, V&& vq4);
    template <class R, class F> R perClass(R missing, F&& all) { return perClass(missing, all, all); }
    template <class B, class V> void perClassDo(B&& board, V&& vq4);
    // Deletes an object an open created and clears the active camera.
    void dropFailed();

    CKamLorva* m_lorva = nullptr;
    CKamQorum* m_qorum = nullptr;
    CKamVQ4* m_vq4 = nullptr;
    CKamBase* m_active = nullptr;
    std::int32_t m_kamType = KAM_NONE;
    char m_family[20] = {};
    std::uint8_t m_demo = 0;
    std::uint8_t m_removed = 0;
    std::int32_t m_board = -1;
    std::int32_t m_index = 0;
    std::int32_t m_openFlags = 0;
    std::int32_t m_initMode = 0;
};
