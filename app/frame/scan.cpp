// The camera scan of the main frame: the families' probe, the log prompt,
// the memory check, the demo camera, the numbering, the second open stage
// with its first test image, the hand-over to the recorder memory, the
// rescan and the release of every slot.
#include "frame/demodlg.h"
#include "frame/mainframe.h"
#include "frame/frametrace.h"
#include "frame/scanrules.h"
#include "frame/scanwindows.h"

#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "os/files.h"
#include "os/library.h"
#include "qt/balloon.h"
#include "qt/clock.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "services/gui/extmsgbox.h"
#include "formats/textmodule.h"
#include "vq4_cam.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <QCursor>
#include <QMenuBar>

#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace {

void scanLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the whole text would have had, not what fitted. A text of 600
// characters is therefore cut to the 511 in the buffer; a negative return, a format error, writes
// nothing.
void scanLog(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n > 0) g_LogFile.Write(text, n < static_cast<int>(sizeof text) ? n : static_cast<int>(sizeof text) - 1);
}

void logFound(const char* family) {
    scanLog("%s found!\r\n%s\r\n\r\n", family, std::string(41, '-').c_str());
}

// The button ids of the log prompt, in the order NO, SUPPORT, YES.
constexpr int kAnswerNo = 7, kAnswerSupport = 12, kAnswerYes = 6;
// One second: from this delay or exposure on, WaitFirstImage takes no test image.
constexpr std::int64_t kLongExposureNs = 1000000000;
constexpr std::size_t kMaxInfoBytes = 1u << 20;  // the information text of the first start
// This model gets a first test image only when the registry value StartPicMirux is 1.
constexpr int kModelMirux = 5;
constexpr int kModelLargeMemory = 608;

// Bit 1 of the mode (value 2) picks the wording that includes the driver logs: mode 1 names only
// the program's log, modes 2 and 3 name both.
std::string logPromptText(int logFileMode) {
    std::string text = (logFileMode & 2)
                           ? "\\pVelmora and driver logfiles are enabled! This cuts down performance!\\o\r\n"
                           : "\\pVelmora logfile is enabled! This cuts down performance!\\o\r\n";
    text += "Do you wish to continue logging?\r\n\r\n";
    text += "Press \\p'NO'\\o to delete the log files and disable logging.\r\n";
    text += "Press \\p'SUPPORT'\\o to create the support file.\r\n";
    text += "Press \\p'YES'\\o to continue with logging.\r\n";
    text += "If you would like to create support files\r\n";
    text += "press yes or SUPPORT.";
    return text;
}

// The VQ4 camera library stays loaded for the program's life once the scan
// has used it: it keeps process-wide state (its port scan, the interface
// libraries it loaded) that an unload does not give back. A rescan asks it
// to look at every port again. Null when the library cannot be loaded.
void* vq4Library() {
    // A function-local static is set up once, on the first call. That holds for a failed load as
    // well: the null stays, and later scans do not try again.
    static void* const pinned = [] {
        const std::string request = g_szLibFolder[0] ? std::string(g_szLibFolder) + "\\VQ4_CAM" : std::string("VQ4_CAM");
        return nyx::os::loadLibrary(request).handle;
    }();
    return pinned;
}

// Without the library, or when it does not export the function, nothing happens. The function's
// type is taken from the header's declaration, so the cast follows it if the signature changes.
void resetVQ4Scan() {
    if (void* lib = vq4Library())
        if (auto reset = reinterpret_cast<decltype(&NYX_ResetLib)>(nyx::os::librarySymbol(lib, "NYX_ResetLib"))) reset();
}

}  // namespace

// Connects the rescan command and the posted messages with their methods. ScanCamerasOnce posts
// WM_CLOSE instead of closing directly, so the scan has returned from its own steps before the
// frame goes.
void CMainFrame::RegisterScanHandlers() {
    commands_.add(ID_CAMERA_RESCAN, [this](int) { OnRescan(); });
    nyx::qt::onMessage(this, WM_MEMALLOC_START, [this](const nyx::os::WndMessage&) { return OnMemAllocStart(); });
    // WM_CLOSE posted by the scan (demo cancelled, restart with logging)
    nyx::qt::onMessage(this, nyx::os::WM_CLOSE, [this](const nyx::os::WndMessage&) -> LRESULT {
        close();
        return 0;
    });
    nyx::qt::onMessage(this, WM_MEMALLOC_CANCEL, [this](const nyx::os::WndMessage&) { return OnMemAllocCancel(); });
}

// Brackets the scan with scanRunning_. While it is set, EndRunsBeforeCamerasGo refuses, so a
// rescan asked for during a scan cannot delete the slots the scan is working on. A close noted in
// closeAfterScan_ meanwhile is carried out only once the scan is over.
int CMainFrame::ScanCameras(int rescan, int skipProbe) {
    scanRunning_ = true;
    closeAfterScan_ = false;
    const int result = ScanCamerasOnce(rescan, skipProbe);
    scanRunning_ = false;
    if (closeAfterScan_) nyx::qt::post(this, nyx::os::WM_CLOSE);
    return result;
}

// Each path returns 0, also a cancelled demo dialog or a restart; those two show in
// startupAbandoned and restartRequested. A nonzero rescan only suppresses the info text. A nonzero
// skipProbe leaves opened at 0, which leads straight to the demo camera.
int CMainFrame::ScanCamerasOnce(int rescan, int skipProbe) {
    // 1: the title names the build
    const QString title = windowTitle();
    // On a rescan the text is already in the title and is not added again.
    if (title.indexOf(QStringLiteral("64bit")) <= 0) setWindowTitle(title + QStringLiteral(" / 64bit"));

    // 2, 3: the stored values
    const int startPicMirux = GetRegistryDword("StartPicMirux");
    demoDoubleShutter = GetRegistryDword("DemoDS");
    demoXRes = GetRegistryDword("DemoXRes");
    demoYRes = GetRegistryDword("DemoYRes");
    demoColor = GetRegistryDword("DemoCol");
    demoBits = GetRegistryDword("DemoBits");
    demoAlign = GetRegistryDword("DemoAlign");
    logFileMode = GetRegistryDword("LogFile");
    generalCameraModes = GetRegistryDword("GeneralKameraModes");
    sameModelFamily = 1;
    // The probe starts from 8 slots; step 8 goes down to 1 when no camera or a single one was
    // opened.
    numSlots = 8;
    camerasFound = 8;
    int opened = 0;
    if (logFileMode != 0 && !g_LogFile.IsActive()) g_LogFile.Recreate();

    // 4: the log prompt
    int openFlags = logFileMode;
    // Once set, it skips the demo dialog and the info text, and the scan ends by bringing up the
    // About command, directly or after the recorder memory is allocated.
    bool supportRequest = false;
    if (g_LogFile.IsActive()) {
        const std::string text = logPromptText(logFileMode);
        const int ids[3] = {kAnswerNo, kAnswerSupport, kAnswerYes};
        // Any answer other than NO and SUPPORT goes on with logging unchanged.
        const int answer = ExtMessageBoxCustom(text.c_str(), {"NO", "SUPPORT", "YES"}, ids, 3, this);
        if (answer == kAnswerNo) {
            if (logFileMode & 2) openFlags = static_cast<int>(0x80000000u);
            else openFlags = 0;
            logFileMode = 0;
            g_LogFile.Delete();
        } else if (answer == kAnswerSupport) {
            supportRequest = true;
        }
    }

    // 5: new empty slots (a slot still held is released first: nothing may leak)
    for (int cam = 0; cam < kSlots; ++cam) {
        if (camSlots[cam]) DropSlotWindows(*this, cam);
        delete camSlots[cam];
        camSlots[cam] = new CKamSlot();
        camPresent[cam] = camEnabled[cam] = camDoubleImage[cam] = 0;
        bwWindowOpen[cam][0] = bwWindowOpen[cam][1] = colorWindowOpen[cam][0] = colorWindowOpen[cam][1] = 0;
        histWindows[cam][0] = histWindows[cam][1] = nullptr;
        camType[cam] = -1;
        camRecordingAtScan[cam] = 0;
    }

    // 6: the probe, VQ4 first, then the board families
    int vq4Opened = 0;
    bool heldTold = false;  // a camera held by another program was told in a box
    if (!skipProbe) {
        // Called for its effect only: it pins the library before the probe opens the first VQ4
        // camera.
        vq4Library();
        // The probe works through three callbacks: the first opens a camera and returns its result
        // code, the second enters an opened camera in the frame's tables, the third clears the
        // marks of a slot.
        opened = RunCameraProbe(
            numSlots,
            [&](CameraFamily family, int slot, int board, int index) {
                int result = 0;
                if (family == CameraFamily::VQ4) {
                    result = camSlots[slot]->OpenVQ4(board, index, openFlags);
                    // Passed on to the demo dialog, which can then tell a camera in use elsewhere
                    // from no camera at all.
                    if (NYX_IS_INUSE(static_cast<std::uint32_t>(result))) heldTold = true;
                }
                else if (family == CameraFamily::Lorvanta) result = camSlots[slot]->OpenLorva(board, index, openFlags);
                else result = camSlots[slot]->OpenQorum(board, index, openFlags);
                repaint();
                return result;
            },
            [&](CameraFamily family, int slot) {
                if (family == CameraFamily::VQ4) {
                    logFound("VQ4");
                    ShowBar(recorderBar, true);
                    toolbarFlags |= kBarRecorder;
                    // Makes step 21 start the allocation of the recorder memory; without it the
                    // scan ends with no recorder allocated, unless the flag was set already.
                    if (memDistribution) memDistribution->bAllocateAtStart = 1;
                    ++vq4Opened;
                } else {
                    logFound(family == CameraFamily::Lorvanta ? "Lorvanta" : "Brevisto");
                }
                camSlots[slot]->SetOptionFlag(generalCameraModes);
                camPresent[slot] = camEnabled[slot] = 1;
                camNumber[slot] = slot;  // the count of cameras opened before it
            },
            [&](int slot) { camPresent[slot] = camEnabled[slot] = camDoubleImage[slot] = 0; });
    }

    // 7: the memory check
    if (vq4Opened > 0) {
        // More than one VQ4 camera, or the large-memory model in slot 0, raises the demand from
        // 240000000 to 500000000. Falling short only shows a balloon; the scan goes on.
        const std::uint64_t required =
            (camSlots[0]->GetCamModel() == kModelLargeMemory || vq4Opened > 1) ? 500000000ull : 240000000ull;
        if (CRecorderMemory::ReadMemoryFigures().totalPhysical < required)
            nyx::qt::Balloon::show(QStringLiteral("Memory problem!"),
                                   QStringLiteral("Physical memory too low!\r\nSee memory recommendations in\r\n"
                                                  "the nyx.camera manual!"),
                                   nyx::qt::BalloonIcon::Information, QCursor::pos(),
                                   nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                       nyx::qt::BALLOON_NO_FADE,
                                   nyx::qt::kBalloonShortMs);
    }

    // 8
    camerasFound = opened;
    if (camerasFound == 0) camerasFound = 1;
    if (camerasFound == 1) numSlots = 1;
    restartRequested = 0;
    startupAbandoned = 0;
    if (menuBar()) menuBar()->update();

    // 9: the demo camera
    if (opened == 0) {
        // Both sizes at 0 means no demo size is stored, so the whole set of defaults applies: 1600
        // x 1200, color, 14 bits.
        if (demoXRes == 0 && demoYRes == 0) {
            demoXRes = 1600;
            demoYRes = 1200;
            demoColor = 1;
            demoDoubleShutter = 0;
            demoBits = 14;
            demoAlign = 1;
        }
        // Brings stored values into range: a bit depth of 8 becomes 14, and of the alignment only
        // the lowest bit counts, so 3 becomes 1 and 2 becomes 0.
        if (demoBits != 10 && demoBits != 12 && demoBits != 14 && demoBits != 16) demoBits = 14;
        demoAlign &= 1;
        if (!supportRequest) {
            CDemoMode dlg(this);
            dlg.xRes = demoXRes;
            dlg.yRes = demoYRes;
            dlg.color = demoColor;
            dlg.doubleShutter = demoDoubleShutter ? 1 : 0;
            dlg.align = demoAlign;
            dlg.bits = demoBits;
            dlg.logActive = g_LogFile.IsActive() ? 1 : 0;
            dlg.camerasHeld = heldTold;
            // A cancel leaves before step 16, so this scan does not set camerasInitialised; on a
            // first start the methods that test it stay idle until the posted close arrives.
            if (dlg.doModal() != nyx::os::IDOK) {
                startupAbandoned = 1;
                nyx::qt::post(this, nyx::os::WM_CLOSE);
                return 0;
            }
            demoXRes = dlg.xRes;
            demoYRes = dlg.yRes;
            demoColor = dlg.color;
            demoDoubleShutter = dlg.doubleShutter;
            demoAlign = dlg.align;
            demoBits = dlg.bits;
            camDoubleImage[0] = demoDoubleShutter ? 1 : 0;
            if (dlg.restartLog) {
                // With a log already running, the dialog's request becomes a support request and
                // the scan continues. Otherwise logging has to cover the start itself: mode 2 goes
                // to the registry, where the next start reads it in step 2, and the program
                // closes.
                if (dlg.logActive) {
                    supportRequest = true;
                } else {
                    logFileMode = 2;
                    if (!g_LogFile.IsActive()) g_LogFile.Recreate();
                    SetRegistryDword("LogFile", 2);
                    restartRequested = 1;
                    nyx::qt::post(this, nyx::os::WM_CLOSE);
                    return 0;
                }
            }
        }
        camSlots[0]->OpenDemo(1, demoXRes, demoYRes, demoColor, demoDoubleShutter, demoBits, demoAlign);
        camSlots[0]->OpenLorva(0, 0, logFileMode);
        // Enabled but not present: this keeps the demo camera out of the loops below that test
        // camPresent. Step 18 makes up for what they skip, and OnRescan sets the mark to 1 for a
        // moment so that the camera gets closed.
        camPresent[0] = 0;
        camEnabled[0] = 1;
        demoMode = 1;
        camerasFound = 1;
        numSlots = 1;
    } else {
        demoMode = 0;
    }

    // 10: the numbering
    int numbers[kSlots];
    for (int cam = 0; cam < numSlots; ++cam) numbers[cam] = camSlots[cam]->GetCamNumber();
    // The cameras' own numbers count only with more than one slot and when UseCameraNumbers
    // accepts them; otherwise the slot position serves as the number.
    const bool byCameraNumbers = numSlots > 1 && UseCameraNumbers(numbers, camPresent, numSlots);
    if (numSlots == 1) {
        camSlots[0]->SetUseCamNumber(0);
        camSlots[0]->SetNumCameras(numSlots, camerasFound);
    } else if (byCameraNumbers) {
        for (int cam = 0; cam < numSlots; ++cam)
            if (camPresent[cam]) camNumber[cam] = numbers[cam];
        int order[kSlots];
        OrderByCameraNumbers(numbers, camPresent, numSlots, order);
        // order[cam] is the old slot that moves to place cam. The copies are needed because moving
        // in place would overwrite entries still to be read: with the order 1, 0 both places would
        // end up with the same pointer, to be deleted twice later, and the other slot would be
        // lost.
        CKamSlot* movedSlots[kSlots];
        byte present[kSlots], enabled[kSlots], doubleImage[kSlots];
        std::int32_t number[kSlots];
        for (int cam = 0; cam < numSlots; ++cam) {
            movedSlots[cam] = camSlots[order[cam]];
            present[cam] = camPresent[order[cam]];
            enabled[cam] = camEnabled[order[cam]];
            doubleImage[cam] = camDoubleImage[order[cam]];
            number[cam] = camNumber[order[cam]];
        }
        // Only these five tables move. The other tables per slot still hold the reset values of
        // step 5 or are filled from step 11 on, so they already go by the new order; a table
        // filled earlier would have to be moved here as well.
        for (int cam = 0; cam < numSlots; ++cam) {
            camSlots[cam] = movedSlots[cam];
            camPresent[cam] = present[cam];
            camEnabled[cam] = enabled[cam];
            camDoubleImage[cam] = doubleImage[cam];
            camNumber[cam] = number[cam];
            camSlots[cam]->SetUseCamNumber(1);
            camSlots[cam]->SetNumCameras(numSlots, camerasFound);
        }
    } else {
        for (int cam = 0; cam < numSlots; ++cam) {
            camSlots[cam]->SetUseCamNumber(0);
            camSlots[cam]->SetNumCameras(numSlots, camerasFound);
            camSlots[cam]->SetCamNumber(cam);
        }
    }

    // 11: the second open stage with a first test image
    auto firstImageWanted = [&](int cam) {
        return !camRecordingAtScan[cam] && !previewImpossible &&
               (camSlots[cam]->GetCamModel() != kModelMirux || startPicMirux == 1);
    };
    // The demo camera is initialised in step 18 instead.
    if (!demoMode) {
        for (int cam = 0; cam < numSlots; ++cam) {
            if (!camPresent[cam]) continue;
            CKamSlot* slot = camSlots[cam];
            const int result = slot->Init(byCameraNumbers ? 1 : 0);
            DWORD status[4] = {};
            slot->GetDeviceStatus(status, 4);
            camDeviceStatus[cam] = static_cast<std::int32_t>(status[1]);
            int recordState = 0;
            camRecordingAtScan[cam] = slot->GetRecordState(&recordState) ? 1 : 0;
            // Bit 1 of the record state blocks test images for the whole frame, not just for this
            // camera. The scan never takes the flag back; OnRescan does.
            if (recordState & 2) previewImpossible = 1;
            repaint();
            // A failed camera is reported by its position counted from 1 and loses its marks, and
            // the loop goes on with the next. Its slot object stays until the slots are released.
            if (result != 0) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "Error on startup!\r\nA problem with \\pcamera %d\\o occured.\r\n"
                              "\\pPlease close and restart program!",
                              cam + 1);
                ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
                camPresent[cam] = camEnabled[cam] = 0;
                continue;
            }
            // A camera found recording keeps the values it runs with, and firstImageWanted refuses
            // it a test start.
            if (!camRecordingAtScan[cam]) slot->SetValues2Cam(0, 0);
            std::uint8_t doubleImage = 0;
            slot->GetDoubleImage(&doubleImage);
            camDoubleImage[cam] = doubleImage ? 1 : 0;
            if (firstImageWanted(cam)) {
                slot->SetBuffer(0);
                WaitFirstImage(cam);
            }
        }
    }

    // The analysis window objects of every slot in use, not shown yet
    for (int cam = 0; cam < numSlots; ++cam) BuildSlotWindows(*this, this, cam, numSlots);

    // 12
    int firstModel = -1;
    for (int cam = 0; cam < numSlots; ++cam) {
        if (!camPresent[cam]) continue;
        const int model = camSlots[cam]->GetCamModel() & 0xF;
        if (firstModel < 0) firstModel = model;
        else if (model != firstModel) sameModelFamily = 0;
    }

    // 13: the stored settings, the active camera
    LoadSettings();
    // The first usable and enabled slot becomes active, and the loop stops there; a choice already
    // made is left alone.
    if (!activeCameraChosen) {
        for (int cam = 0; cam < numSlots; ++cam) {
            if (SlotUsable(cam) && camEnabled[cam]) {
                camSlots[cam]->SetActive(cam, 0);
                break;
            }
        }
    }

    // 14, 15: overlay and display options, a second first image
    InitCameraOverlay();
    for (int cam = 0; cam < numSlots; ++cam) {
        if (!SlotUsable(cam)) continue;
        CKamSlot* slot = camSlots[cam];
        if (!demoMode && firstImageWanted(cam)) WaitFirstImage(cam);
        slot->SetDisplayOptions(sharp, sharpFile);
        slot->SetJpegOptions(tiffAlignUpper, tiffRaw16BitRGB, jpegQuality);
        SetSlotOverlay(cam);
        slot->SetOptionValue(asciiSeparator);
        if (directDisplay) OnKamImage(KamStatus{0, 0, 12}, cam);  // shows the first image
    }

    // 16
    unsetCursor();
    // From here on OnRemoteCommand and FlushCameraLogs do their work; before this they return at
    // once.
    camerasInitialised = 1;

    // 17: the info text
    if (showInfo && rescan == 0 && !supportRequest) {
        CInfo dlg(this, 0);
        std::string info;
        bool cut = false;
        // only a regular file, and only as much of it as the dialog shows
        if (nyx::os::readInputFile(std::string(programFolder) + "info.txt", kMaxInfoBytes, info, &cut)) {
            dlg.text = info;
        } else {
            dlg.text = "File Info.txt not found!\r\nPlease take a look at the help file in order to get some "
                       "information\r\nabout 'Additional features'!";
        }
        // Only OK changes the setting; closing the dialog in another way keeps showInfo as it was.
        if (dlg.doModal() == nyx::os::IDOK) showInfo = dlg.dontShowAgain ? 0 : 1;
    }

    // 18: the demo camera's window and recorder share
    if (demoMode) {
        CKamSlot* slot = camSlots[0];
        // Step 11 left the demo camera out, so its Init happens here, before its windows are
        // opened and its size is read.
        slot->Init(0);
        pendingCommand = cameraChoiceButton = demoColor == 1 ? ID_VIEW_COLOR_WINDOW : ID_VIEW_BW_WINDOW;
        if (demoDoubleShutter) {  // the demo camera's windows
            currentCamera = 0;
            ShowDoubleImageWindows(2, 1);
        } else {
            DoCameraCommand(0, 1);
        }
        // The loop in step 19 skips this camera because camPresent[0] is 0, so its pixels, active
        // mark and type are entered here. At the default size that is 1600 * 1200 = 1920000
        // pixels.
        if (memDistribution) {
            memDistribution->iCamPixels[0] =
                static_cast<std::uint32_t>(slot->GetWidth()) * static_cast<std::uint32_t>(slot->GetHeight());
            memDistribution->bCamActive[0] = 1;
        }
        camNumber[0] = 0;
        ShowBar(mathBar, false);
        toolbarFlags &= ~static_cast<std::uint32_t>(kBarMath);
        camType[0] = slot->GetCamType();
    }

    // 19: the frame takes input; the recorder memory's figures. Without a
    // camera window the frame shows the menu of its camera count (with
    // several cameras the View > Camera entries), not only after a window
    // has come and gone.
    if ((frameMenu == IDR_MAINFRAME || frameMenu == IDR_MAINFRAME_MULTI) && !AnyImageWindowOpen())
        SetFrameMenu(numSlots > 1 ? IDR_MAINFRAME_MULTI : IDR_MAINFRAME);
    // The returns in step 9 do not get this far; on a rescan OnRescan enables the input itself.
    EnableFrameInput(true);
    if (memDistribution) memDistribution->iCameraCount = static_cast<std::uint32_t>(numSlots);
    for (int cam = 0; cam < numSlots; ++cam) {
        if (!camPresent[cam]) continue;
        camType[cam] = camSlots[cam]->GetCamType();
        if (memDistribution) {
            memDistribution->iCamPixels[cam] = static_cast<std::uint32_t>(camSlots[cam]->GetWidth()) *
                                               static_cast<std::uint32_t>(camSlots[cam]->GetHeight());
            // Pixels are entered for each present camera, but only the two board families are
            // marked active here; a VQ4 camera gets 0.
            memDistribution->bCamActive[cam] = (camType[cam] == KAM_LORVA || camType[cam] == KAM_QORUM) ? 1 : 0;
        }
    }

    // 20
    if (demoMode) scanLog("\r\nVelmora simulates a camera. DEMOMODE!!!\r\n");
    else scanLog("\r\nVelmora has found %d cameras.\r\n", opened);
    LoadRecorderOptions();
    if (memDistribution) memDistribution->SetOwner(nyx::qt::handleOf(this));
    aboutAfterAllocation = 0;

    // 21: the recorder memory, or straight to work
    if (memDistribution && memDistribution->bAllocateAtStart) {
        scanLog("Ready to allocate recorder buffer.\r\n");
        // The About command has to wait until the allocation is over, so it is only noted here;
        // without an allocation it is posted directly below.
        if (supportRequest) aboutAfterAllocation = 1;
        memDistribution->StartBusyDialog();
    } else {
        scanLog("No recorder allocated. Ready to run...\r\n");
        if (!openFilePath.empty()) OpenRequestedFile(openFileExt, openFilePath, false);
        if (supportRequest) nyx::qt::post(this, nyx::os::WM_COMMAND, ID_APP_ABOUT, 0);
    }
    return 0;
}

// Takes one short acquisition: prepare, start, poll for the image, stop. It reports nothing to the
// caller, and a camera that refuses to prepare or start is simply left without a first image. It
// blocks for up to about 5.3 seconds.
void CMainFrame::WaitFirstImage(int camera) {
    if (camera < 0 || camera >= kSlots || !camSlots[camera]) return;
    CKamSlot* slot = camSlots[camera];
    std::int64_t delay = 0, exposure = 0;
    slot->GetExposureDelayNs(&delay, &exposure);
    // Exactly one second is already too long. Such cameras would hold up the start, once in step
    // 11 and again in step 15.
    if (delay >= kLongExposureNs || exposure >= kLongExposureNs) return;
    // With mathOn and recStopAtEnd both set this gives 0x45, with neither 0x40.
    const int flags = 0x40 | (mathOn ? 4 : 0) | (recStopAtEnd ? 1 : 0);
    const int first = memDistribution ? memDistribution->iCamFirst[camera] : 0;
    const int count = memDistribution ? static_cast<int>(memDistribution->iCamImages[camera]) : 0;
    if (slot->PreStartCam(flags, first, 0, count) != 0) return;
    if (slot->StartCam() != 0) return;
    nyx::qt::Clock& clock = nyx::qt::clock();
    clock.sleepMs(50);
    // The limit of 5000 ms counts from here, after the first pause. The camera is stopped below
    // whether the image came or the time ran out.
    const std::uint64_t start = clock.nowMs();
    int imageNumber = 0;
    while (slot->CamReady(&imageNumber) == 0 && clock.nowMs() - start <= 5000) clock.sleepMs(50);
    int pending = 0;
    slot->StopCam(&pending);
    clock.sleepMs(200);
}

// Spreads the flag word over six switches, bit 0 first: 0x09 turns on the first and the fourth.
// The slot pointer is not tested here, so the caller must have done it.
void CMainFrame::SetSlotOverlay(int camera) {
    const int f = embeddedTextFlags;
    camSlots[camera]->SetOverlay(f & 1, (f >> 1) & 1, (f >> 2) & 1, (f >> 3) & 1, (f >> 4) & 1, (f >> 5) & 1,
                                 embeddedText.c_str());
}

void CMainFrame::InitCameraOverlay() {
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        if (!camPresent[cam] || !camEnabled[cam] || !camSlots[cam]) continue;
        // The flag word is shared by all cameras, so one VQ4 camera clears the bit for the slots
        // after it as well, and it stays cleared after the call.
        if (camSlots[cam]->GetCamType() == KAM_VQ4) embeddedTextFlags &= ~1;
        SetSlotOverlay(cam);
    }
}

void CMainFrame::FlushCameraLogs() {
    if (!camerasInitialised) return;
    for (auto& s : setupState) s = -1;
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam)
        if (camPresent[cam] && camEnabled[cam] && camSlots[cam]) camSlots[cam]->LogFile(2);
}

// Takes down what uses a camera before the camera itself: the dialog that reads its image, its
// reference, its windows, then the slot. The recorder memory is freed after the last slot is gone.
// Slots that are already null are passed over, so a second call finds nothing to delete.
void CMainFrame::ReleaseCameras() {
    CloseHotPixelDialog();  // it reads a camera's image
    DeleteStatusProgressBar();
    for (int cam = 0; cam < kSlots; ++cam) {
        CKamSlot* slot = camSlots[cam];
        if (!slot) continue;
        if (referenceValid && camPresent[cam]) slot->FreeReference();
        DropSlotWindows(*this, cam);
        delete slot;  // closes and deletes its camera objects
        camSlots[cam] = nullptr;
        histWindows[cam][0] = histWindows[cam][1] = nullptr;
    }
    if (memDistribution) memDistribution->Free();
    // nothing of the cameras that went counts for those the next scan finds
    CamerasGone(~0u);
    hotPixelCorrection = 0;
    flowFileRecording = 0;
}

// The question about unsaved recordings comes only after the runs have ended, and not at all if
// one could not be ended. Answering No keeps the cameras and their images, but the runs stay
// stopped.
void CMainFrame::OnRescan() {
    FRAME_TRACE();
    // no run and no queued image outlives its camera; every camera's images go
    if (!EndRunsBeforeCamerasGo() || !ConfirmDropRecords(OpenCameras())) return;
    // Must come before the scan, whose LoadSettings would otherwise bring back the older stored
    // values.
    SaveSettings();  // options changed since the start survive the rescan
    EnableFrameInput(false);
    if (mdiClient_) mdiClient_->closeAllSubWindows();
    if (demoMode) camPresent[0] = 1;  // the demo camera is closed as well
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        if (!camPresent[cam] || !camSlots[cam]) continue;
        camSlots[cam]->CloseCam();
        camPresent[cam] = camEnabled[cam] = 0;
    }
    // previewImpossible has to be cleared here, since the scan only sets it; left at 1, it would
    // deny the new cameras their first image.
    previewRunning = previewImpossible = demoMode = recording = replaying = continuousRun = directRecording =
        directDisplay = 0;
    ReleaseCameras();
    // Comes after the release, when no slot holds a camera of the library any more.
    resetVQ4Scan();  // every port is looked at again
    nyx::qt::clock().sleepMs(1000);
    // Marked as a rescan, so no info text, and with the probe.
    ScanCameras(1, 0);
    // Needed although the scan enables the input in step 19: a cancelled demo dialog returns
    // before that.
    EnableFrameInput(true);
}

// OnMemAllocStart and OnMemAllocCancel: recorderopen.cpp
