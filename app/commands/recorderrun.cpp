// Recording into the recorder: Acquire Sequence starts all enabled cameras
// (slaves armed before the master starts) and stops them (master first,
// record-stop events leaving the slaves to finish), Stop Recorder with the
// automatic switching of camera-memory segments, the recorder bar's strips
// and the level indicator in the status bar.
#include "commands/recorderrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "controls/progressbar.h"
#include "drivers/board/kamslot.h"
#include "error_text.h"
#include "os/clock.h"
#include "os/prompt.h"
#include "qt/balloon.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "windows/camwinrec.h"

#include <QCursor>
#include <QProgressBar>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kSynchMaster = 1;
constexpr int kSynchSlave = 2;
constexpr std::uintptr_t kFrameTimer = 1;
constexpr std::uint32_t kRecorderrunStopWaitMs = 300;
constexpr int kStripIdle = 783, kStripRecording = 781, kStripSingleTrigger = 784, kStripDisabled = 780;

// What GetCameraStruct fills (17616 bytes, the size word set).
std::unique_ptr<NYX_Camera> cameraStruct(CKamSlot* slot) {
    auto cam = std::make_unique<NYX_Camera>();
    std::memset(cam.get(), 0, sizeof(NYX_Camera));
    // Set after the memset, which would zero it again, and before GetCameraStruct gets the struct.
    cam->wSize = sizeof(NYX_Camera);
    // A null slot or a non-zero return gives null, which both callers below turn into mode 0.
    if (!slot || slot->GetCameraStruct(cam.get()) != 0) return nullptr;
    return cam;
}

}  // namespace

int CMainFrame::CameraSynchMode(int camera) {
    // The index is checked before camType is read with it. A VQ4 camera whose struct cannot be
    // fetched also yields 0, so starting and stopping treat it as neither master nor slave.
    if (camera < 0 || camera >= kSlots || camType[camera] != KAM_VQ4) return 0;
    const auto cam = cameraStruct(camSlots[camera]);
    return cam ? cam->strTiming.wCameraSynchMode : 0;
}

int CMainFrame::RecordStopEventMode(int camera) {
    if (camera < 0 || camera >= kSlots || camType[camera] != KAM_VQ4) return 0;
    const auto cam = cameraStruct(camSlots[camera]);
    return cam ? cam->strRecording.wRecordStopEventMode : 0;
}

void CMainFrame::LoadRecorderStrip(int bitmapId) {
    if (!recorderBar) return;
    recorderBar->setStrips(nyx::qt::resourceBitmap("velmora", bitmapId),
                           nyx::qt::resourceBitmap("velmora", kStripDisabled));
}

void CMainFrame::DeleteStatusProgressBar() {
    // The member is cast back to the control's own type so that its destructor runs. Setting the
    // pointer to null lets the stop paths call this repeatedly, as deleting null does nothing.
    delete static_cast<velmora_controls::CProgressBar*>(statusProgressBar);
    statusProgressBar = nullptr;
}

int CMainFrame::StopRecordingCameras(bool stopCommand) {
    // Sum of the pending images over all cameras stopped here. Both callers return early while it
    // is above 0 and leave the recording state as it is, so the run is not closed before its last
    // images are in.
    int total = 0;
    bool slavesRun = false;
    int master = -1;
    auto usable = [this](int i) { return SlotUsable(i) && camEnabled[i] && camSlots[i]; };
    auto stopOne = [&](int i) {
        CKamSlot* slot = camSlots[i];
        int pending = 0;
        // A removed camera gets no stop call and counts as having nothing pending, yet its started
        // flag is still cleared below.
        if (!slot->IsRemoved()) {
            slot->StopCam(&pending);
            total += pending;
        }
        if (!stopCommand) {
            camStarted[i] = 0;
            return;
        }
        // In Stop Recorder's form a camera with images still pending keeps its started flag; the
        // other form has cleared it above regardless of them.
        if (pending == 0) camStarted[i] = 0;
        // During the first pass master is the camera being stopped, so every master is woken even
        // with images pending. In the second pass the master is skipped, which leaves pending == 0
        // as the condition.
        if (pending == 0 || i == master) {
            // a thread that waits for a painted window or a buffer ends its run
            if (slot->SuspendThread(0) > 0) slot->SuspendThread(0);
            slot->SignalEvents();
        }
    };
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!usable(i) || CameraSynchMode(i) != kSynchMaster) continue;
        // Must precede stopOne, which reads master through its reference capture.
        master = i;
        stopOne(i);
        // If a master with a record-stop event still has, say, 5 images pending, its slaves must
        // keep running to deliver their share. The second pass then leaves them out and the
        // function returns at least 5.
        if (RecordStopEventMode(i) > 0 && total != 0) slavesRun = true;
        if (!stopCommand) break;  // the first master only
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!usable(i) || i == master) continue;
        const int synch = CameraSynchMode(i);
        // In the other form just the first master was stopped above, so a further master is not
        // skipped here but stopped in this pass.
        if (stopCommand && synch == kSynchMaster) continue;  // stopped above
        if (slavesRun && synch == kSynchSlave) continue;
        stopOne(i);
    }
    return total;
}

void CMainFrame::MarkRecordingUnsaved() {
    // only what a recorder holds can be lost: a camera that stored nothing leaves nothing unsaved
    bool any = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        int held = 0;
        camSlots[i]->GetRecorderState(nullptr, nullptr, nullptr, &held, nullptr, nullptr, nullptr, nullptr);
        if (held <= 0) continue;
        recordUnsavedCam[i] = 1;
        any = true;
    }
    // The frame-wide flag is what OnAcquireSequence checks before it starts over an old recording.
    // Marks set earlier are not cleared here, even if no camera holds an image now.
    if (any) recordUnsaved = 1;
}

std::string CMainFrame::AveragingRefusal() const {
    // recAverage is an exponent: 0 means 1 << 0 = 1 image, that is no averaging, and nothing has
    // to be refused.
    if (recAverage < 1) return {};
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i] || camType[i] != KAM_VQ4) continue;
        // Starts at 0, so a camera counts as recording into its own memory unless the call sets
        // bit 0.
        int holder = 0;
        camSlots[i]->GetRecorderState(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &holder, nullptr);
        if (holder & 1) continue;  // its own PC recorder stores the averages
        char text[240];
        std::snprintf(text, sizeof text,
                      "Camera %d records into its camera memory, which cannot store averaged images: "
                      "the recording would store nothing.\r\nSet averaging to 1 in the Recorder Settings to record.",
                      i + 1);
        return text;
    }
    return {};
}

void CMainFrame::OnAcquireSequence() {
    FRAME_TRACE();
    quickSaveMode = 0;
    // The recording flag alone decides between stopping and starting. A caller that wants a start
    // has to clear it first, as OnMemAllocStart does.
    if (recording) {
        if (StopRecordingCameras(false) > 0) return;  // the end comes as the cameras' end of run
        // a direct recording's images are in their files, not in the recorder
        if (preserveLastRecord && !directRecording) MarkRecordingUnsaved();
        // directRecording may be cleared only now, because the test above still needs it to tell
        // whether the images are in the recorder.
        recording = replaying = continuousRun = directRecording = directDisplay = 0;
        recImageRefresh = 1;
        // Ends a segment switching in progress. A value above 0 would suppress the question about
        // an unsaved record at the next start while ramSequencer is on.
        segmentSwitchState = -1;
        if (browserRecWindow) UpdateImageBrowser(browserRecWindow->iCamIndex, 1);
        if (singleTriggerMode) {
            singleTriggerMode = 0;
            if (recorderBar) recorderBar->update();
        }
        LoadRecorderStrip(kStripIdle);
        DeleteStatusProgressBar();
        recLevelTimerOn = 0;
        if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
        frameTimerId = 0;
        UpdateStatusBar(true);
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!camPresent[i] || !camEnabled[i] || !camSlots[i] || camSlots[i]->IsRemoved()) continue;
            // Without a distribution -1 stands for no stop event. A stop event at 120 makes image
            // 120 the current one; 0 and -1 both take the other branch.
            const int stop = memDistribution ? memDistribution->iCamStopEvent[i] : -1;
            if (stop > 0) camSlots[i]->SetActImage(stop, 0);
            else camSlots[i]->SetActImage(0, 1);  // image 0 counted from the stop-event position
            shownRecImage[i] = 0;
        }
        // A second loop, so that the current image of every camera is set before the first one is
        // drawn. It covers the skipped slots too, whose camAcquiring flag must also be cleared.
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            ShowCameraImages(i);
            camAcquiring[i] = 0;
        }
        if (statusBar_) statusBar_->setPaneText(0, QString::fromStdString(idleStatusText));
        return;
    }

    // start
    // a recording that could store no image does not start
    if (const std::string refusal = AveragingRefusal(); !refusal.empty()) {
        ExtMessageBox(refusal.c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        return;
    }
    // 1
    if (recordUnsaved && preserveLastRecord && !(ramSequencer && segmentSwitchState > 0)) {
        // Not reached while the segment switching is under way, so a sequence is not interrupted
        // by the question at each new segment.
        const int answer = ExtMessageBox("Last record is not saved! Really start new one?",
                                         EMB_NOYES | EMB_ICONQUESTION | EMB_CHECKBOX, 0, this);
        // The answer holds the button's id and the check box bit together. The tick counts even
        // when the user answers No, and from then on a stopped recording is no longer marked
        // unsaved.
        if (answer & kExtMsgCheckId) {
            preserveLastRecord = 0;
            ExtMessageBox("This option can be re-enabled in the options dialog.", EMB_OK, 0, this);
        }
        // The check box bit is masked out first; otherwise No with the box ticked would not equal
        // IDNO and the recording would start.
        if ((answer & ~kExtMsgCheckId) == nyx::os::IDNO) return;
    }
    // 2
    g_RunStartTick = nyx::os::tickCount();
    // 3
    const std::string note = RecordingStartNote(recAverage, recDamping != 0);
    if (!note.empty())
        nyx::qt::Balloon::show(QStringLiteral("Recording info!"), QString::fromStdString(note),
                               nyx::qt::BalloonIcon::Information, QCursor::pos(),
                               nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                   nyx::qt::BALLOON_NO_FADE,
                               nyx::qt::kBalloonNoticeMs);
    // 4
    ReturnRecordersFromSequences();
    PrepareRecorders();
    recording = continuousRun = 1;
    previewRunning = directRecording = 0;
    // Forgets the master of an earlier run. The loop below finds it again, and if there is none
    // the value stays -1.
    masterCamera = -1;
    auto recordingCamera = [this](int i) { return camPresent[i] && camEnabled[i] && camSlots[i]; };
    // 5
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!recordingCamera(i)) continue;
        auto live = [](std::uint8_t open, CCamWinAnz* w) { return open && w; };
        const bool colorOpen = live(colorWindowOpen[i][0], colorWindows[i][0]) ||
                               live(colorWindowOpen[i][1], colorWindows[i][1]);
        const bool bwOpen = live(bwWindowOpen[i][0], bwWindows[i][0]) || live(bwWindowOpen[i][1], bwWindows[i][1]);
        camWinReady[i] = 1;
        windowFileTitle[i].clear();
        shownRecImage[i] = 0;
        const int first = memDistribution ? memDistribution->iCamFirst[i] : 0;
        // The last argument differs by camera type: a VQ4 camera gets its image count, the others
        // the index of their last image. With 100 images freshly distributed that is 100 against
        // 99.
        const int last = !memDistribution        ? 0
                         : camType[i] == KAM_VQ4 ? static_cast<int>(memDistribution->iCamImages[i])
                                                 : memDistribution->iCamLast[i];
        const int r = camSlots[i]->PreStartCam(static_cast<int>(RecordStartFlags(*this)), first, 0, last);
        if (r != 0) {
            char text[300] = {};
            nyx::sdk::formatErrorText(static_cast<DWORD>(r), text, sizeof text);
            char line[360];
            std::snprintf(line, sizeof line, "Camera %d: %s!\r\n", i + 1, text);
            g_LogFile.WriteText(line);
            ExtMessageBox(MarkupLiteral(line).c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
            // Cleared before Stop Recorder is posted, so that its handler neither switches
            // segments nor marks images as unsaved, but goes straight to stopping the cameras.
            recording = replaying = continuousRun = directRecording = directDisplay = 0;
            recImageRefresh = 1;
            // the cameras already prepared are stopped by Stop Recorder
            nyx::qt::post(this, nyx::os::WM_COMMAND, ID_STOP_RECORDER, 0);
            return;
        }
        // The master has to be known before the first StartCam, hence it is looked up while the
        // cameras are being prepared.
        if (CameraSynchMode(i) == kSynchMaster) masterCamera = i;
        camStarted[i] = 1;
        camSlots[i]->SetShowBWColor(bwOpen ? 1 : 0, colorOpen ? 1 : 0);
    }
    // 6: slaves are armed before the master starts
    singleTriggerMode = 0;
    // With masterCamera at -1 no index is left out, so this loop starts all the cameras and the
    // line after it does nothing.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (recordingCamera(i) && i != masterCamera) camSlots[i]->StartCam();
    if (masterCamera >= 0 && recordingCamera(masterCamera)) camSlots[masterCamera]->StartCam();
    // 7
    int largest = 1;
    bool vq4Records = false, ownPcRecorder = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!recordingCamera(i)) continue;
        int first = 0, act = 0, last = 0, recorded = 0, count = 0, mode = 0, stop = -1;
        double rate = 0.0;
        camSlots[i]->GetRecorderState(&first, &act, &last, &recorded, &count, &rate, &mode, &stop);
        if (camType[i] != KAM_VQ4) continue;
        vq4Records = true;
        recLevelTimerOn = 1;
        frameTimerId = kFrameTimer;
        // One timer id serves all VQ4 cameras, so a single killTimer ends it at the stop. The
        // interval is shorter with ramSequencer on.
        nyx::qt::setTimer(nyx::qt::handleOf(this), kFrameTimer, ramSequencer ? 300 : 1000);
        if (memDistribution && (memDistribution->iCamOwnRecorder[i] & 1)) ownPcRecorder = true;
        if (camSlots[i]->GetTimestampFlag() != 0) singleTriggerMode = 1;
        if (count > largest) {
            largest = count;
            if (memDistribution) memDistribution->iCamImages[i] = static_cast<std::uint32_t>(count);
        }
        if (browserRecWindow && browserRecWindow->iCamIndex == i) DrawBrowserThumbnail(-1, -1);
    }
    // 8
    continuousRun = 1;
    // Chosen after the loop, since one camera with a non-zero timestamp flag is enough to switch
    // singleTriggerMode on.
    LoadRecorderStrip(singleTriggerMode == 1 ? kStripSingleTrigger : kStripRecording);
    if (singleTriggerMode == 1 && recorderBar) recorderBar->update();
    // 9: the level indicator
    if (vq4Records) {
        // statusProgressBar owns the bar and is overwritten below, so a bar left from an earlier
        // run would leak without this.
        DeleteStatusProgressBar();
        auto* bar = new velmora_controls::CProgressBar();
        bar->Create(QStringLiteral("Progress"), 80, 10000);
        // The step is one image's part of the scale: 400 images give 10000 / 400 = 25. Above 10000
        // images the division yields 0 and 1 is used instead. largest starts at 1, so it never
        // divides by zero.
        bar->SetRange(0, 10000, 10000 / largest > 0 ? 10000 / largest : 1);
        char text[64];
        if (ownPcRecorder)
            std::snprintf(text, sizeof text, "Ram Level (max. %d)", GetRegistryDword("NumImagesMaxRecordable"));
        else
            std::snprintf(text, sizeof text, "RecBank Level Indicator");
        bar->SetText(QString::fromLatin1(text));
        bar->SetPos(0);
        statusProgressBar = bar;
    }
}

void CMainFrame::OnStopRecorder() {
    FRAME_TRACE();
    // 1
    quickSaveMode = 0;
    // 2: automatic segment switching goes on in the next segment
    if (ramSequencer && recording) {
        bool lastReached = false;
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
            int segment = 0;
            // This first call fills in segment, which decides whether the second call follows.
            // With ramSequencerStop at 3, segment 2 leads to the second call, while segment 3 ends
            // the switching.
            camSlots[i]->RestartRecInNextSegment(&segment, 1, 0);
            if (segment < ramSequencerStop) {
                camSlots[i]->RestartRecInNextSegment(&segment, 0, 0);
                segmentSwitchState = 1;
            } else {
                lastReached = true;
                segmentSwitchState = -1;
            }
        }
        // Returns with recording still set, so the run goes on and nothing is marked unsaved. Once
        // one camera has reached its last segment, the code goes on to stop all of them.
        if (!lastReached) return;
    }
    // 3, 4
    if (StopRecordingCameras(true) > 0) return;
    // 5
    bool recordingStopped = false;
    // Skipped when nothing runs, though the cameras have been stopped above all the same; the stop
    // posted after a failed start relies on that.
    if (recording || replaying) {
        DestroyReplaySpeedWindow();
        if (recording) {
            if (preserveLastRecord) MarkRecordingUnsaved();
            // Remembered in a local because the recording flag is cleared in step 6, while the
            // steps after it still treat a recording differently from a replay.
            recordingStopped = true;
            recLevelTimerOn = 0;
            if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
            frameTimerId = 0;
        }
        DeleteStatusProgressBar();
        LoadRecorderStrip(kStripIdle);
        if (singleTriggerMode) {
            if (recorderBar) recorderBar->update();
            singleTriggerMode = 0;
        }
    }
    // 6
    recording = replaying = continuousRun = directRecording = directDisplay = 0;
    // The wait stands before the refresh of the status bar, the browser and the images, so that
    // these show the recorders after the runs have ended.
    if (AnyOpenVq4Camera()) nyx::qt::clock().sleepMs(kRecorderrunStopWaitMs);  // the VQ4 cameras end their runs
    UpdateStatusBar(recordingStopped);
    // 7
    if (recordingStopped) {
        if (browserRecWindow) UpdateImageBrowser(browserRecWindow->iCamIndex, 1);
        // Step 5 left a null bar and a zero timer id, so repeating the clean-up does nothing
        // unless one of them was set again in between.
        LoadRecorderStrip(kStripIdle);
        DeleteStatusProgressBar();
        recLevelTimerOn = 0;
        if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), kFrameTimer);
        frameTimerId = 0;
        UpdateStatusBar(true);
        if (statusBar_) statusBar_->setPaneText(0, QString::fromStdString(idleStatusText));
    }
    // 8
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        // The current image moves just after a recording; a stopped replay stays at the image it
        // had reached.
        if (SlotUsable(i) && camEnabled[i] && camSlots[i] && recordingStopped && !camSlots[i]->IsRemoved()) {
            const int stop = memDistribution ? memDistribution->iCamStopEvent[i] : -1;
            if (stop > 0) camSlots[i]->SetActImage(stop, 0);
            else camSlots[i]->SetActImage(0, 1);
            shownRecImage[i] = 0;
        }
        // Outside the condition, so every slot is redrawn and its camAcquiring flag cleared, after
        // a replay or an idle stop as well.
        ShowCameraImages(i);
        camAcquiring[i] = 0;
    }
}
