// The state of the main frame: every member that the frame's handlers read
// and write, with its value after construction. GUI thread only, no lock.
// Per-camera arrays are indexed by camera slot 0..7; [8][2] arrays by slot and
// half (0 image A or the whole image, 1 image B). Flags are bytes of 0 or 1.
#pragma once

#include "windows/anzcamera.h"

#include <cstdint>
#include <memory>
#include <string>

class CCamWinAnz;
class CCamWinMulti;
class CCamWinRec;
class CHistWindow;
class CKamSlot;
class CPropViewWindow;
class CViewWindow;
struct MemDistribution;

struct MainFrameState {
    static constexpr int kSlots = 8;
    using byte = std::uint8_t;

    MainFrameState();

    // Owned objects and windows (the tool bars, status bar and MDI client are
    // members of the window class).
    void* timeElapseWindow = nullptr;
    void* hotPixelDialog = nullptr;
    MemDistribution* memDistribution = nullptr;
    void* statusProgressBar = nullptr;
    int frameMenu = 0;  // id of the menu resource shown (533/545 with windows, 534/544 without)
    void* browserBitmap = nullptr;
    byte* multiOrder = nullptr;
    CCamWinMulti* multiWindow = nullptr;
    void* browserControl = nullptr;
    CCamWinRec* browserRecWindow = nullptr;
    CViewWindow* commentWindow = nullptr;
    CPropViewWindow* settingsView = nullptr;
    void* hardCopy = nullptr;
    void* printObject = nullptr;
    void* printSet = nullptr;
    void* measureWindow = nullptr;
    void* measure2Window = nullptr;
    void* replaySpeedWindow = nullptr;
    CCamWinMulti* overlayWindow = nullptr;
    void* overlayDialog = nullptr;

    // Camera slots and per-camera arrays.
    byte camWinReady[kSlots];
    std::int32_t waitTicks[kSlots] = {};
    byte camAcquiring[kSlots] = {};
    byte camPresent[kSlots] = {};
    byte camEnabled[kSlots] = {};
    byte camDoubleImage[kSlots] = {};
    std::int32_t setupState[kSlots] = {};
    byte camShowsFile[kSlots] = {};
    byte camStarted[kSlots] = {};
    std::int32_t multiWinHalf[kSlots] = {};
    std::int32_t multiWinDoubleList[kSlots] = {};
    std::int32_t camType[kSlots] = {};
    std::int32_t camDeviceStatus[kSlots] = {};
    std::int32_t recNumberShown[kSlots] = {};
    std::int32_t shownRecImage[kSlots] = {};
    std::int32_t directRecordImage[kSlots] = {};
    // images a direct recording has recorded so far (its end: saved), per camera
    std::int32_t directRecordCount[kSlots] = {};
    // a camera's direct recording whose end it has not reported yet: its end
    // tells what its file holds, also after a stop that cleared directRecording
    byte directRunOpen[kSlots] = {};
    byte wholeRange[kSlots];
    byte cameraChoiceChecked[kSlots] = {};
    byte cameraChoiceCheckedA[kSlots] = {};
    byte cameraChoiceCheckedB[kSlots] = {};
    byte cameraChoiceEnabled[kSlots] = {};
    std::string windowFileTitle[kSlots];
    // A loaded recorder sequence: the window title it gave its camera and the
    // parameter text of its comment file (empty without one). The sequence's
    // settings are the hard copy's while the title stands.
    std::string sequenceTitle[kSlots];
    std::string sequenceSettings[kSlots];
    CKamSlot* camSlots[kSlots] = {};
    std::int32_t camNumber[kSlots];
    byte camRecordingAtScan[kSlots] = {};

    // Image windows by camera and half.
    byte histWindowOpened[kSlots][2] = {};
    byte colorWindowCreated[kSlots][2] = {};
    byte colorWindowOpen[kSlots][2] = {};
    CCamWinAnz* colorWindows[kSlots][2] = {};
    byte bwWindowCreated[kSlots][2] = {};
    byte bwWindowOpen[kSlots][2] = {};
    CCamWinAnz* bwWindows[kSlots][2] = {};
    CHistWindow* histWindows[kSlots][2] = {};

    // The camera scan's analysis window objects: the windows of a slot read
    // its camera through one adaptor, built with them and dropped when the
    // slots are released. A window object that never got a window is the
    // frame's to delete; the keeper deletes those left when the frame goes.
    std::unique_ptr<AnzCamera> anzCameras[kSlots];
    struct UnshownWindowKeeper {
        MainFrameState* state;
        ~UnshownWindowKeeper();
    } unshownWindowKeeper{this};

    // Run state and flags.
    byte hotPixelCorrection = 0;
    byte timeElapseShown = 0;
    byte sameModelFamily = 0;
    byte demoMode = 0;
    byte startupAbandoned = 0;
    byte restartRequested = 0;
    std::int32_t singleTriggerMode = 0;
    byte displayToolActive = 0;
    byte recLevelTimerOn = 0;
    // Some camera's last recording has not been saved since it stopped
    // (recordUnsavedCam: which ones; a save of one camera's sequence clears
    // that camera's flag only).
    byte recordUnsaved = 0;
    byte recordUnsavedCam[kSlots] = {};
    byte busyCursor = 0;
    byte previewRunning = 0;
    byte stoppingCameras = 0;  // Live off is stopping the cameras (the frame answers meanwhile)
    byte startingCameras = 0;  // Live on is starting the cameras (the frame answers meanwhile)
    byte openingWindows = 0;   // B/W or Color Window Auto. is opening the windows (the frame answers meanwhile)
    byte recording = 0;
    byte replaying = 0;
    byte continuousRun = 0;
    byte directRecording = 0;
    byte recImageRefresh = 0;
    byte sequenceOutputRunning = 0;
    byte singleRunning = 0;
    byte acquireChecked = 0;
    byte referenceRunning = 0;
    byte mathOn = 0;
    byte referenceValid = 0;
    byte previewImpossible = 0;
    byte imageSetShown = 0;
    byte camerasInitialised = 0;
    byte conversionLibMissing = 0;
    byte gainUpLimit = 0;
    byte gainDownLimit = 0;
    byte flowFileRecording = 0;
    byte activeCameraChosen = 0;
    byte linkedConversion = 0;
    std::int32_t segmentSwitchState = -1;
    byte multiWindowOpen = 0;
    byte overlayOpen = 0;
    byte directDisplay = 0;
    byte aboutAfterAllocation = 0;

    // Options kept in the registry.
    byte scrollSync = 0;
    std::int32_t logFileMode = 0;
    byte incFileCnt = 0;
    byte liveMinMax = 0;
    byte dsUpdateBoth = 0;
    byte updateAll = 0;
    byte dsSaveOne = 0;
    byte tiffAlignUpper = 0;
    byte tiffRaw16BitRGB = 0;
    byte jpegQuality = 1;
    byte setUseTiff = 0;
    byte preserveLastRecord = 1;
    byte use6Digits = 0;
    std::int32_t overlayFlags = 0;
    std::int32_t markerColor = -1;
    std::int32_t markerLength = 30;
    std::int32_t directFifoSize = 10;
    std::int32_t asciiSeparator = 0;
    byte recStopAtEnd = 0;
    byte playStopAtEnd = 0;
    byte lut4All = 0;
    std::int32_t sharp = 0;
    std::int32_t sharpFile = 0;
    byte showInfo = 0;
    byte browserBW = 0;
    byte ramSequencer = 0;
    std::int32_t ramSequencerStart = 0;
    std::int32_t ramSequencerStop = 0;
    std::int32_t multiWinOrder = 0;
    std::int32_t demoXRes = 0;
    std::int32_t demoYRes = 0;
    std::int32_t demoColor = 1;
    std::int32_t demoDoubleShutter = 0;
    std::int32_t demoBits = 0;
    std::int32_t demoAlign = 0;
    std::int32_t generalCameraModes = 0;
    std::int32_t comMode = 0;
    std::int32_t comDlgFlags = 0;
    std::int32_t browserSkip = 10;
    std::int32_t recAverage = 0;
    byte recDamping = 0;
    byte replayReverse = 0;
    std::int32_t mathOffset = 0;
    std::int32_t mathSel = 0;
    std::uint32_t toolbarFlags = 0;
    std::int32_t set2AllMask = 0;
    std::int32_t hardCopyRect[6] = {};
    byte replaySpeedBar = 0;
    std::string embeddedText;
    std::int32_t embeddedTextFlags = 0;

    // Live measurement.
    byte measureTest = 0;
    byte measureWindowOn = 0;
    byte histogramMeasureOn = 0;
    byte measureFft = 0;
    byte measureRmsOffsetSub = 0;
    byte measureHanning = 0;
    byte measureVerticalFft = 0;
    byte measureAvgBeforeFft = 0;
    byte measureNoiseAnalysis = 0;

    // Active window, camera choice and pending command.
    std::int32_t hdsdiMode = 0;
    std::int32_t currentCamera = -1;
    std::int32_t activeCamera = -1;
    std::int32_t activeIsColor = 0;
    std::int32_t activeChannel = 0;
    byte cameraChoiceAtCursor = 0;
    struct Point {
        std::int32_t x = 0, y = 0;
    } cameraChoicePos;
    std::int32_t cameraChoiceButton = 0;
    std::int32_t pendingCommand = 0;
    std::int32_t selectedCamera = 0;
    void* cameraChoiceAnchor = nullptr;
    std::int32_t cursorMode = -1;

    // Counters, timers, paths and texts.
    std::int32_t timeElapseSeconds = 0;
    char programFolder[260] = {};
    std::int32_t idleCount = 0;
    byte quickSaveRequest = 0;
    std::int32_t quickSaveMode = 0;
    std::int32_t quickSaveTarget = 0;
    byte quickSaveDone = 0;
    std::int32_t numSlots = 8;
    std::int32_t camerasFound = 0;
    std::int32_t typedWordIndex = 0;
    std::int32_t typedWordLength = 0;
    std::int8_t waitCheckCamera = 0;
    std::int32_t multiWinCamera = 0;
    std::int32_t replayCameraCount = 0;
    std::int32_t multiWinDoubleCount = 0;
    std::int32_t multiWinDoublePos = 0;
    byte multiWinSecondPass = 0;
    byte multiWinDoublePending = 0;
    std::int32_t multiWinOrderPos = 0;
    std::int32_t multiOrderLength = 0;
    std::uintptr_t frameTimerId = 0;
    std::int32_t fileLoopState = 0;
    std::string openFilePath;
    std::string openFileExt;
    std::string idleStatusText;
    byte vistaFileDialog = 0;
    std::int32_t masterCamera = -1;

    // A slot can show images: its camera is present, or it is slot 0 of the demo camera.
    bool SlotUsable(int slot) const {
        return slot >= 0 && slot < kSlots && (camPresent[slot] != 0 || (slot == 0 && demoMode != 0));
    }
    // The recording that stopped holds unsaved images in every camera that took part.
    void MarkRecordUnsaved() {
        for (int i = 0; i < kSlots; ++i)
            if (SlotUsable(i) && camEnabled[i] && camSlots[i]) recordUnsavedCam[i] = 1;
        recordUnsaved = 1;
    }
    // A save of camera's whole sequence.
    void RecordSaved(int camera) { ForgetUnsavedRecords(camera >= 0 && camera < kSlots ? 1u << camera : 0u); }
    // The recorders' images are gone (a new split, a reset).
    void ForgetUnsavedRecords() { ForgetUnsavedRecords(~0u); }
    // The images of the cameras in `cameras` (a bit per slot) are gone; the
    // others keep what they hold.
    void ForgetUnsavedRecords(std::uint32_t cameras);
    // A camera of `cameras` holds a recording not saved since it stopped.
    bool HoldsUnsavedRecord(std::uint32_t cameras) const;

    // The cameras open now (a bit per slot: present, or the demo camera). A
    // rule that belongs to a kind of camera asks these, never slot 0: the
    // board cameras' recorder block is there while any of them is open, and
    // a rule of VQ4 cameras alone holds while every open camera is one.
    std::uint32_t OpenCameras() const;
    std::uint32_t BlockCameras() const;  // the open cameras that record into the shared block
    bool AnyOpenBoardCamera() const { return BlockCameras() != 0; }
    bool AnyOpenVq4Camera() const;
    bool AllOpenCamerasVq4() const { return OpenCameras() != 0 && !AnyOpenBoardCamera() && AnyOpenVq4Camera(); }
    // The first open and enabled camera (0 when none): the camera a rule
    // without an active one takes.
    int FirstOpenCamera() const;
    // One of the runs that rule out other work (opening a file, for one).
    bool AnyRunActive() const {
        return referenceRunning || singleRunning || previewRunning || replaying || recording || sequenceOutputRunning ||
               stoppingCameras || startingCameras || openingWindows;
    }
};
