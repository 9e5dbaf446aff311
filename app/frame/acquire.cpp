// Single acquisition and live preview: Acquire Picture with its countdown
// strip and long-wait warning, the frame timer, Live Preview, Escape, the
// recorders' preparation before a run, the end of the image-set view and the
// preview titles of the image windows.
#include "frame/dispatchrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/gui/timeelapse.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "qt/balloon.h"
#include "qt/busy.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "qt/prompt_service.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "error_text.h"
#include "vq4_cam.h"
#include "frame/camwinaccess.h"
#include "commands/viewwindow.h"
#include "services/sentence.h"

#include <QCursor>
#include <QMdiSubWindow>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::uintptr_t kFrameTimer = 1;
// Counted in ticks of the 100 ms frame timer: 500 x 100 ms = 50 s, the time named in the warning
// text. Changing the timer period in AcquirePicture shifts this limit as well.
constexpr int kLongWaitTicks = 500;
constexpr std::uint32_t kStripThresholdMs = 5000;

// Program-wide state of the timer handler.
bool g_timerBusy = false;
// Counts frame ticks up to 10, so that ten ticks of 100 ms move the countdown strip on by one
// second.
int g_tickDivider = 0;

// Has the SDK write into a zero-filled buffer of the given size, then cuts the string at the first
// zero byte. Without the cut the result would keep its full length, padded with zeros. The size
// caps the text so that it fits the callers' fixed buffers: 200 characters plus the 24 of "Error
// starting camera!" and its line break stay below 256.
std::string errorText(int code, std::size_t size) {
    std::string text(size, '\0');
    nyx::sdk::formatErrorText(static_cast<DWORD>(code), text.data(), static_cast<DWORD>(size));
    text.resize(std::strlen(text.c_str()));
    return text;
}

}  // namespace

// Ties the three commands and the frame timer to their handlers. The second function given with a
// command sets its enabled and checked state from the run flags, so a flag left standing after a
// run keeps the other commands locked.
void CMainFrame::RegisterAcquireHandlers() {
    commands_.add(
        ID_ACQUIRE_PICTURE, [this](int) { OnAcquirePicture(); },
        [this](nyx::qt::CmdUI& ui) {
            // Until the cameras are initialised the slot arrays are not consulted and the
            // command's state is left as it is.
            if (!camerasInitialised) return;
            bool vq4 = false;
            for (int i = 0; i < numSlots && i < kSlots; ++i)
                if (camPresent[i] && camType[i] == KAM_VQ4) vq4 = true;
            ui.enable(!(vq4 || demoMode || continuousRun || referenceRunning || multiWindowOpen ||
                        sequenceOutputRunning));
            // A single acquisition usually ends in OnTimer, which clears singleRunning but not
            // acquireChecked. The check mark is taken back here, at the next update of the
            // command.
            if (!singleRunning) acquireChecked = 0;
            ui.setCheck(acquireChecked ? 1 : 0);
        });
    commands_.add(
        ID_LIVE_PREVIEW, [this](int) { OnLivePreview(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(!(singleRunning || demoMode || replaying || recording || activeCamera == -1 ||
                        multiWindowOpen || sequenceOutputRunning || previewImpossible));
            // The check mark stands for plain preview only; continuousRun together with recording
            // or replaying does not count as Live Preview.
            ui.setCheck(continuousRun && !recording && !replaying ? 1 : 0);
        });
    commands_.add(ID_STOP_ALL, [this](int) { OnStopAll(); });
    nyx::qt::onMessageRouted(this, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m, LRESULT* result) {
        // OnTimer turns down ids that are not the frame timer's; the message is then reported as
        // not handled and the result stays untouched.
        if (!OnTimer(static_cast<std::uintptr_t>(m.wParam))) return false;
        *result = 0;
        return true;
    });
}

CTimeElapse* CMainFrame::timeElapse() const { return timeElapse_.data(); }

void CMainFrame::OnAcquirePicture() {
    FRAME_TRACE();
    LeaveImageSetView();
    AcquirePicture();
    // Read after the call, because AcquirePicture toggles: singleRunning is 1 after a start that
    // at least one camera accepted, and 0 after a stop or when no camera could be prepared.
    acquireChecked = singleRunning;
}

// Safe to call with no strip open. The strip may already be gone, so it is deleted only while
// timeElapse_ still points to it; timeElapseWindow is a second pointer to the same object and has
// to be cleared along with it.
void CMainFrame::DestroyTimeElapse() {
    timeElapseShown = 0;
    if (timeElapse_) delete timeElapse_.data();
    timeElapse_ = nullptr;
    timeElapseWindow = nullptr;
}

// Works as a toggle. While a single acquisition runs, it stops the enabled cameras, the timer and
// the strip. Otherwise it prepares the recorders, pre-starts each enabled camera, and only then
// starts them in a second loop, so that no start has to wait for another camera's preparation.
// From there OnTimer watches camAcquiring and ends the run once no slot has it set.
void CMainFrame::AcquirePicture() {
    if (singleRunning) {
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i]) continue;
            int stopped = 0;
            camSlots[i]->StopCam(&stopped);
            camAcquiring[i] = 0;
        }
        if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
        // With the id at 0, OnTimer refuses a tick that was already queued when the timer was
        // killed.
        frameTimerId = 0;
        DestroyTimeElapse();
        singleRunning = 0;
        directDisplay = 0;
        return;
    }

    directDisplay = 1;
    PrepareRecorders();
    if (recAverage >= 1) {
        char text[64];
        // recAverage is an exponent: 3 gives 1 << 3, shown as "Averaging set to 8."
        std::snprintf(text, sizeof text, "Averaging set to %d.", 1 << recAverage);
        nyx::qt::Balloon::show(QStringLiteral("Acquire picture info!"), QString::fromLatin1(text),
                               nyx::qt::BalloonIcon::Information, QCursor::pos(),
                               nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                   nyx::qt::BALLOON_NO_FADE,
                               nyx::qt::kBalloonNoticeMs);
    }

    // Starting at the threshold means that noted stays -1 unless a camera needs more than 5000 ms.
    // The comparison below is strict, so exactly 5000 ms brings no strip, and of two equally slow
    // cameras the lower slot is kept.
    std::uint32_t longest = kStripThresholdMs;
    int noted = -1;
    // Runs over all kSlots, not just numSlots, because the checks for a running camera here and in
    // OnTimer scan all of them; a stale camAcquiring in an unused slot would keep the run from
    // ending.
    for (int i = 0; i < kSlots; ++i) {
        if (i >= numSlots || !camPresent[i] || !camEnabled[i]) {
            camAcquiring[i] = 0;
            continue;
        }
        CKamSlot* slot = camSlots[i];
        windowFileTitle[i].clear();
        SetWindowTitles(i);
        std::int64_t delay = 0, exposure = 0;
        slot->GetExposureDelayNs(&delay, &exposure);
        // Nanoseconds to milliseconds, added and divided in 64 bits before narrowing. An exposure
        // of 7,000,000,000 ns with a delay of 500,000,000 ns gives 7500, and the strip then counts
        // 7500 / 1000 = 7 seconds.
        const auto t = static_cast<std::uint32_t>((exposure + delay) / 1000000);
        if (t > longest) {
            longest = t;
            noted = i;
        }
        const int first = memDistribution ? memDistribution->iCamFirst[i] : 0;
        const int count = memDistribution ? static_cast<int>(memDistribution->iCamImages[i]) : 0;
        const int r = slot->PreStartCam(static_cast<int>(SingleStartFlags(*this)), first, 0, count);
        // Only a successful pre-start marks the slot as acquiring. For a VQ4 camera camStarted is
        // set too, since OnTimer stops such a camera at the end of the run only if that flag is
        // set.
        if (r == 0) {
            camAcquiring[i] = 1;
            if (camType[i] == KAM_VQ4) camStarted[i] = 1;
        } else if (r == 105) {
            ExtMessageBox("Actual picture size does not match reference picture size.\r\nPlease acquire new "
                          "reference first!",
                          EMB_OK | EMB_ICONSTOP, 0, this);
        } else {
            char text[256];
            std::snprintf(text, sizeof text, "Error starting camera!\r\n%s", errorText(r, 200).c_str());
            g_LogFile.WriteText(text);
            ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
        }
        waitTicks[i] = 0;
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i]) continue;
        camSlots[i]->StartCam();
        if (camType[i] == KAM_VQ4) camSlots[i]->ForceTrigger();
    }
    bool any = false;
    for (int i = 0; i < kSlots; ++i) any = any || camAcquiring[i];
    if (!any) return;

    // The long-wait watch begins at slot 0 again. The period of 100 ms is the unit behind
    // kLongWaitTicks and the strip's divider.
    waitCheckCamera = 0;
    nyx::qt::setTimer(nyx::qt::handleOf(this), kFrameTimer, 100);
    frameTimerId = kFrameTimer;
    singleRunning = 1;

    if (noted >= 0) {
        // triggerOut starts at -1 so that a value left unset cannot pass for mode 0, the only mode
        // in which the strip is shown.
        int triggerIn = 0, triggerOut = -1;  // the camera's trigger mode comes out second
        if (camSlots[noted]->ReloadSettings(0, &triggerIn, &triggerOut) == 0 && triggerOut == 0)
            ShowTimeElapse(longest / 1000);
    }
}

// Returns whether the tick belongs to the frame timer. An accepted tick first moves the strip on,
// then the wait counters, then looks for the end of the run, and last checks one camera for a long
// wait. The same timer serves the recorder polling while recLevelTimerOn is set; in that case the
// single-acquisition ending is passed over.
bool CMainFrame::OnTimer(std::uintptr_t timerId) {
    if (frameTimerId == 0 || timerId != frameTimerId) return false;
    // A tick that arrives while another is still being handled is dropped, yet counts as handled.
    // The flag is cleared only at the end of the method, so an early return added in between would
    // silence the timer for good.
    if (g_timerBusy) return true;
    g_timerBusy = true;

    if (timeElapseShown) {
        if (++g_tickDivider >= 10) {
            g_tickDivider = 0;
            if (timeElapse_) {
                ++timeElapseSeconds;
                timeElapse_->SetElapsed(timeElapseSeconds);
            } else {
                // The strip has gone without DestroyTimeElapse being called; counting stops and
                // the seconds go back to 0 for the next strip.
                timeElapseShown = 0;
                timeElapseSeconds = 0;
            }
        }
    }
    // The counters stop at 500 instead of running on. A camera whose turn in the watch below comes
    // late therefore still meets the test for exactly 500, while one already warned about stands
    // at 501 and is not counted further.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (waitTicks[i] < kLongWaitTicks) ++waitTicks[i];

    bool anyAcquiring = false;
    for (int i = 0; i < kSlots; ++i) anyAcquiring = anyAcquiring || camAcquiring[i];
    if (recLevelTimerOn) {
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i] || !camStarted[i]) continue;
            int taken = 0, maximum = 0, inSegment = 0, state = 0;
            camSlots[i]->GetActNumPicAndCamState(&taken, &maximum, &inSegment, &state);
            // The polled state 0 is passed on as a stop message made up here, carrying the number
            // of images taken, so the stop goes through the same handler as a reported one.
            if (state == 0) OnKamStopped(KamStatus{0, taken, 12}, i);
        }
        // Tested again because handling a stop in the loop can end the polling; the timer is
        // killed only if recLevelTimerOn is off by now.
        if (!recLevelTimerOn && frameTimerId) {
            nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
            frameTimerId = 0;
        }
    } else if (!anyAcquiring) {
        // No slot is acquiring any more: the single acquisition is over. The timer and run flags
        // are reset first, then each camera is stopped before its images are shown.
        nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
        frameTimerId = 0;
        waitCheckCamera = 0;
        singleRunning = 0;
        if (referenceRunning) mathOn = 1;
        directDisplay = 0;
        g_tickDivider = 0;
        DestroyTimeElapse();
        timeElapseSeconds = 0;
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i]) continue;
            // A VQ4 camera without camStarted is not sent a stop; cameras of other types are
            // stopped in any case.
            if (camType[i] != KAM_VQ4 || camStarted[i]) {
                int stopped = 0;
                camSlots[i]->StopCam(&stopped);
            }
            ShowCameraImages(i);
        }
    }

    // Long-wait warning: the cameras are watched one after the other.
    const int k = waitCheckCamera;
    // Once waitCheckCamera has moved past the last slot, nothing is watched until the next start
    // sets it back to 0.
    if (k >= 0 && k < numSlots && k < kSlots) {
        if (camAcquiring[k]) {
            if (camSlots[k] && (camSlots[k]->GetCamModel() & 0xF) == 5 && waitTicks[k] == kLongWaitTicks) {
                char text[320];
                std::snprintf(text, sizeof text,
                              "Waiting more than 50s: Image of camera %d will become bad!\r\nStop aquire and start "
                              "again.\r\nTo avoid this problem don't start aquire more than 50s before trigger!",
                              k + 1);
                // shown beside the frame: neither the frame nor this timer waits for it
                nyx::os::PromptRequest notice;
                notice.kind = nyx::os::PromptKind::Notice;
                notice.text = text;
                notice.caption = "Velmora";
                notice.style = nyx::os::MB_OK | nyx::os::MB_ICONEXCLAMATION;
                nyx::qt::postNotice(notice);
                // One above the limit, so the test for equality fails from the next tick on and
                // the warning appears once per camera and run.
                waitTicks[k] = kLongWaitTicks + 1;
            }
        } else {
            // This camera is no longer acquiring, so the watch moves on, by one slot per tick.
            waitTicks[k] = kLongWaitTicks;
            waitCheckCamera = static_cast<std::int8_t>(k + 1);
        }
    }
    g_timerBusy = false;
    return true;
}

// Works as a toggle on continuousRun. The start takes three passes: check for double images and
// show the windows, pre-start the cameras, start them. The stop takes two: stop every present
// camera, then read the recorders and serve the windows a last time. Both halves pump messages
// between cameras, so the state flags must already be right whenever PumpMessages is called.
void CMainFrame::OnLivePreview() {
    FRAME_TRACE();
    quickSaveMode = 0;
    DeleteStatusProgressBar();
    if (!continuousRun) {
        PrepareRecorders();
        // The cameras start one after the other, and the frame answers
        // between them: paint, timers and the user's clicks go on (a command
        // given meanwhile runs once the start has ended; the cameras' images
        // wait until then).
        startingCameras = 1;
        std::unique_ptr<nyx::qt::BusyScope> phase = BeginAnsweringPhase();
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i]) continue;
            std::uint8_t doubleImage = 0;
            // Asked of every present camera, even one that is not enabled, because the check for
            // camEnabled comes after the question.
            camSlots[i]->GetDoubleImage(&doubleImage);
            if (doubleImage) {
                const int answer = ExtMessageBox(
                    "Preview in 'Double Shutter' or 'Double Long/Short' mode might freeze your system!\r\nPlease "
                    "switch to \\p'Single trigger'\\o in 'Camera Control' in case of Mirux!\r\nPlease switch to "
                    "option \\p'Standard' \\oand trigger mode \\p'Auto Sequential'\\o in camera control in case of "
                    "Fast Shutter!\r\nPlease disable \\p'DoubleShutter'\\o in camera control in case of Brevisto and "
                    "nyx.camera!\r\nIgnore this warning?",
                    EMB_NOYES | EMB_ICONEXCLAMATION, 0, this);
                if (answer == nyx::os::IDNO) {
                    // The start is given up before any camera was pre-started. The flag and the
                    // answering phase are ended first, so that Camera Control does not open inside
                    // the phase.
                    startingCameras = 0;
                    phase.reset();
                    OpenCameraControl(nullptr, i);
                    return;
                }
            }
            if (!camEnabled[i]) continue;
            // With the recorder bar hidden PrepareRecorders returns before its own ReloadSize, so
            // the size is read here; with the bar visible that has been done already.
            if (!recorderBar || recorderBar->isHidden()) camSlots[i]->ReloadSize();
            ShowCameraImages(i);
            PumpMessages();
        }
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i]) continue;
            const bool colorOpen = colorWindowOpen[i][0] && colorWindows[i][0];
            const bool bwOpen = bwWindowOpen[i][0] && bwWindows[i][0];
            camWinReady[i] = 1;
            windowFileTitle[i].clear();
            const int first = memDistribution ? memDistribution->iCamFirst[i] : 0;
            const int count = memDistribution ? static_cast<int>(memDistribution->iCamImages[i]) : 0;
            const int r = camSlots[i]->PreStartCam(static_cast<int>(PreviewStartFlags(*this)), first, 0, count);
            if (r != 0) {
                char text[360];
                std::snprintf(text, sizeof text, "Error starting camera!\r\n%s",
                              velmora_text::EndSentence(errorText(r, 300)).c_str());
                g_LogFile.WriteText(text);
                ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
            }
            camSlots[i]->SetShowBWColor(bwOpen ? 1 : 0, colorOpen ? 1 : 0);
            PumpMessages();
        }
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            camShowsFile[i] = 0;
            if (camPresent[i] && camEnabled[i]) {
                camSlots[i]->StartCam();
                PumpMessages();
            }
        }
        // Set before the phase ends: a command that waited runs from there on and tests these
        // flags. With continuousRun still 0, a waiting click on Live would start the cameras a
        // second time instead of stopping them.
        continuousRun = 1;
        previewRunning = 1;
        startingCameras = 0;
        phase.reset();  // the commands and images that waited go out now
        LeaveImageSetView();
        SetPreviewTitles(true);
        return;
    }

    continuousRun = 0;
    previewRunning = 0;
    // The cameras stop one after the other, and the frame answers between
    // them: paint, timers and the user's clicks go on (a command given
    // meanwhile runs once the stop has ended; the cameras' messages wait).
    stoppingCameras = 1;
    std::unique_ptr<nyx::qt::BusyScope> phase = BeginAnsweringPhase();
    std::string notStopped;  // the cameras the stop could not take in time: they run on
    bool vq4Stopped = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        UpdateHistogramWindows(i);
        if (!camPresent[i]) continue;
        CKamSlot* slot = camSlots[i];
        int stopped = 0;
        if (const int r = slot->StopCam(&stopped); r != 0) {
            char line[360];
            std::snprintf(line, sizeof line, "Error stopping camera %d!\r\n%s\r\n", i + 1,
                          velmora_text::EndSentence(errorText(r, 300)).c_str());
            g_LogFile.WriteText(line);
            // Any other refusal has ended the run in the driver, which told it.
            if (r == KAM_ERR_IMAGE_TIMEOUT) notStopped += line;
        }
        vq4Stopped = vq4Stopped || camType[i] == KAM_VQ4;
        PumpMessages();
    }
    // A VQ4 camera's recorder is read 500 ms after its stop: one wait for all
    // of them, with the frame answering.
    const bool allocated = memDistribution && (memDistribution->iState & 1);
    // The wait is needed only if recorder memory is allocated, since the recorder state is not
    // read below without it.
    if (allocated && vq4Stopped) {
        const std::uint64_t until = nyx::qt::clock().nowMs() + 500;
        while (nyx::qt::clock().nowMs() < until) {
            PumpMessages();
            nyx::qt::clock().sleepMs(10);
        }
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i]) continue;
        CKamSlot* slot = camSlots[i];
        std::uint8_t doubleImage = 0;
        slot->GetDoubleImage(&doubleImage);
        // Selects the image for the first window: 0 for a single image, 1 for the first of a
        // double image. The second windows below ask for 2.
        const int selector = doubleImage ? 1 : 0;
        int recorded = 0;
        if (allocated) {
            int act = 0, last = 0, count = 0;
            slot->GetRecorderState(nullptr, &act, &last, &recorded, &count, nullptr, nullptr, nullptr);
            // An empty recorder has no image to make current: the last live
            // image stays on screen (an unsigned compare of recorded - 1 would
            // let every index through).
            if (recorded > 0 && act >= 0 && act <= recorded - 1) slot->SetActImage(act, 0);
        }
        if (bwWindowOpen[i][0]) ServeWindow(bwWindows[i][0], true, DisplayBitmap(i, false, selector, true));
        if (colorWindowOpen[i][0]) ServeWindow(colorWindows[i][0], true, DisplayBitmap(i, true, selector, true));
        if (doubleImage) {
            if (allocated && recorded > 0) slot->SetActImage(shownRecImage[i], 0);
            if (bwWindowOpen[i][1]) ServeWindow(bwWindows[i][1], true, DisplayBitmap(i, false, 2, true));
            if (colorWindowOpen[i][1]) ServeWindow(colorWindows[i][1], true, DisplayBitmap(i, true, 2, true));
        }
        PumpMessages();
    }
    stoppingCameras = 0;
    phase.reset();  // the commands and messages that waited go out now
    if (!notStopped.empty()) {
        // A camera still running is not shown as stopped: Live stays on, and
        // the next click on it tries the stop again.
        continuousRun = 1;
        previewRunning = 1;
        ExtMessageBox(notStopped.c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
        return;
    }
    // Not reached after a stop that timed out; the windows then keep their PREVIEW titles, in line
    // with the camera that still runs.
    SetPreviewTitles(false);
}

// Replay, recording and preview are ended through the same toggles that start them, so each is
// called only while its own flag is set; called without the test, it would start the run instead.
// Replay and sequence go through their registered handlers, and a command without a handler is
// passed over.
void CMainFrame::OnStopAll() {
    FRAME_TRACE();
    if (replaying) {
        if (const nyx::qt::CommandHandler* play = commands_.handler(ID_PLAY_RECORD)) (*play)(ID_PLAY_RECORD);
    }
    if (recording) {
        if (const nyx::qt::CommandHandler* seq = commands_.handler(ID_ACQUIRE_SEQUENCE)) (*seq)(ID_ACQUIRE_SEQUENCE);
    }
    if (previewRunning) OnLivePreview();
    if (singleRunning) StopSingleAcquisition();
}

// The stop half of AcquirePicture for use by Stop All, which also sets the long-wait watch back.
// As there, frameTimerId goes to 0 so that a late tick is refused.
void CMainFrame::StopSingleAcquisition() {
    // The countdown strip and directDisplay stay as they are.
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i]) continue;
        int stopped = 0;
        camSlots[i]->StopCam(&stopped);
        camAcquiring[i] = 0;
    }
    if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
    frameTimerId = 0;
    waitCheckCamera = 0;
    singleRunning = 0;
}

void CMainFrame::ReturnRecordersFromSequences() {
    // A recorder that holds an opened sequence is the camera's own again, its
    // range the whole of it, as after any other recording.
    bool returned = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (sequenceTitle[i].empty() || !camSlots[i]) continue;
        returned = true;
        sequenceTitle[i].clear();
        camSlots[i]->SetRecorderFiles(nullptr, 0, 0, 0);
        if (!memDistribution) continue;
        // The last index is inclusive: 200 allocated images give the range 0 to 199. For a VQ4
        // camera iCamImages is left alone and the range follows from the value it holds.
        if (camType[i] != KAM_VQ4) memDistribution->iCamImages[i] = memDistribution->iCamAllocated[i];
        memDistribution->iCamFirst[i] = 0;
        memDistribution->iCamLast[i] = static_cast<int>(memDistribution->iCamImages[i]) - 1;
    }
    if (returned) UpdateStatusBar(true);  // a VQ4 camera's figures come from the camera
}

// Run before single acquisition and preview. It ends a replay and leaves the image-set view in
// every case; the recorder work is done only while the recorder bar is visible. Sizes are reloaded
// for all cameras first and the memory is divided once afterwards, because a changed size in one
// camera can alter the share of the others.
void CMainFrame::PrepareRecorders() {
    replaying = 0;
    if (!recorderBar || recorderBar->isHidden()) {
        LeaveImageSetView();
        return;
    }
    bool resize = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i]) continue;
        CKamSlot* slot = camSlots[i];
        if (ramSequencer) {
            NYX_Camera cam{};
            cam.wSize = sizeof(NYX_Camera);
            if (slot->GetCameraStruct(&cam) == 0) {
                const DWORD* seg = cam.strStorage.dwRamSegSize;
                // The sequencer is switched off if a segment it would use is empty. Segments count
                // from 1, so seg[0] is segment 1. With sizes 100, 50 and 0, a run from 1 to 2 is
                // kept and segment 1 made active, while a run from 1 to 3 turns the sequencer off.
                if ((seg[0] == 0 && ramSequencerStart == 1) || seg[1] == 0 || (seg[2] == 0 && ramSequencerStop == 3)) {
                    ramSequencer = 0;
                } else {
                    segmentSwitchState = ramSequencerStart;
                    cam.strStorage.wActSeg = static_cast<WORD>(ramSequencerStart);
                    slot->SetCameraStruct(&cam);
                }
            }
        }
        slot->ReloadSize();
        if (slot->IsRecorderReset() && memDistribution) {
            // The new image size counts for every camera type, but only cameras other than VQ4 ask
            // for the memory to be divided again.
            memDistribution->iCamPixels[i] =
                static_cast<std::uint32_t>(slot->GetWidth()) * static_cast<std::uint32_t>(slot->GetHeight());
            if (camType[i] != KAM_VQ4) {
                memDistribution->bNewlyAllocated = 1;
                resize = true;
            }
        }
    }
    LeaveImageSetView();
    if (resize && memDistribution) {
        memDistribution->Distribute();
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i] || camType[i] == KAM_VQ4) continue;
            camShowsFile[i] = 0;
            const int count = static_cast<int>(memDistribution->iCamImages[i]);
            // Fits the old range into the new number of images. If a recorder shrinks to 250
            // images, a range of 300 to 399 first gets 249 as its end, and the start, now behind
            // the end, goes to 0. A range of 10 to 99 stays, unless wholeRange moves its end to
            // 249. This has to come before SetupRecorder, which is given the range.
            if (memDistribution->iCamLast[i] > count - 1) memDistribution->iCamLast[i] = count - 1;
            if (memDistribution->iCamFirst[i] > memDistribution->iCamLast[i]) memDistribution->iCamFirst[i] = 0;
            if (wholeRange[i]) memDistribution->iCamLast[i] = count - 1;
            ShowCameraImages(i);
            camSlots[i]->SetupRecorder(static_cast<std::uint16_t*>(memDistribution->pCamStart[i]), count,
                                       memDistribution->iCamFirst[i], memDistribution->iCamLast[i], recAverage);
        }
    }
    UpdateStatusBar(true);
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        windowFileTitle[i].clear();
        if (camPresent[i] && camEnabled[i]) SetWindowTitles(i);
    }
    RefreshSettingsView();
}

// Returns at once unless an image set is shown, so callers need not check. The flag is cleared
// before any window is closed, which makes a nested call harmless.
void CMainFrame::LeaveImageSetView() {
    if (!imageSetShown) return;
    imageSetShown = 0;
    if (commentWindow) {
        // the window the user sees is the sub-window around the view
        if (QMdiSubWindow* sub = commentWindow->subWindow()) sub->close();
        commentWindow = nullptr;
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        camShowsFile[i] = 0;
        if (!SlotUsable(i) || !camSlots[i]) continue;
        camSlots[i]->SetFileImage(0);
        // A camera in double-image mode goes on using its second windows; for the others they
        // served the image set only and are closed.
        if (camDoubleImage[i]) continue;
        for (bool color : {false, true}) {
            // References into the member arrays, so that the assignments at the end of the loop
            // clear the members themselves and not copies.
            CCamWinAnz*& w = (color ? colorWindows : bwWindows)[i][1];
            std::uint8_t& open = (color ? colorWindowOpen : bwWindowOpen)[i][1];
            std::uint8_t& created = (color ? colorWindowCreated : bwWindowCreated)[i][1];
            if (!created) continue;  // never shown
            // The window pointer is followed only while the open flag is set; for a window created
            // but no longer open just the entries are cleared.
            if (QMdiSubWindow* sub = open ? camwinaccess::Sub(w) : nullptr) sub->close();
            w = nullptr;
            open = created = 0;
        }
    }
}

// Puts a new strip at the lower left of the frame, just above the status bar. Any earlier strip is
// destroyed first, which also clears timeElapseShown; that flag is therefore set last.
void CMainFrame::ShowTimeElapse(unsigned seconds) {
    if (seconds < 2) return;
    const QRect client = centralWidget() ? centralWidget()->geometry() : rect();
    const int barHeight = statusBar_ && statusBar_->isVisible() ? statusBar_->height() : 0;
    DestroyTimeElapse();
    auto* strip = new CTimeElapse(this, static_cast<std::int32_t>(seconds));
    timeElapse_ = strip;
    timeElapseWindow = strip;
    const QPoint bottomLeft = mapToGlobal(QPoint(client.left(), rect().bottom() - barHeight));
    strip->show();
    // Moved after show(), when its height is taken. With the frame's bottom at 799, a status bar
    // of 20 and a strip of 30, its top lies at 749, counted from the frame's origin.
    strip->MoveTo(bottomLeft.x(), bottomLeft.y() - strip->height());
    timeElapseShown = 1;
}

void CMainFrame::SetPreviewTitles(bool on) {
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        // The order (black-and-white first and second, colour first and second) must be the same
        // in windows, open and savedTitles_, which share the index w.
        CCamWinAnz* windows[4] = {bwWindows[i][0], bwWindows[i][1], colorWindows[i][0], colorWindows[i][1]};
        const bool open[4] = {bwWindowOpen[i][0] != 0, bwWindowOpen[i][1] != 0, colorWindowOpen[i][0] != 0,
                              colorWindowOpen[i][1] != 0};
        for (int w = 0; w < 4; ++w) {
            QMdiSubWindow* sub = open[w] && windows[w] ? camwinaccess::Sub(windows[w]) : nullptr;
            if (!sub) continue;
            if (on) {
                // Saved only while the entry is empty, so a second call with on set cannot store
                // "PREVIEW" as the title to go back to.
                if (savedTitles_[i][w].empty()) savedTitles_[i][w] = sub->windowTitle().left(200).toStdString();
                char title[40];
                if (numSlots < 2) std::snprintf(title, sizeof title, "PREVIEW");
                else std::snprintf(title, sizeof title, "PREVIEW Camera %d", i + 1);
                sub->setWindowTitle(QString::fromLatin1(title));
            } else {
                sub->setWindowTitle(QString::fromStdString(savedTitles_[i][w]));
            }
        }
        // Cleared for all four windows, open or not, so that the next preview saves the titles of
        // that time.
        if (!on)
            for (auto& t : savedTitles_[i]) t.clear();
    }
}
