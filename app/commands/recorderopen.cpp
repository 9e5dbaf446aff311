// The recorder memory: Open Recorder (show the bar and allocate, or stop,
// free and hide), the allocation's two messages, the memory settings and the
// redistribution of the memory among the cameras.
#include "commands/recorderrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/gui/memdist.h"
#include "camera/gui/recordermemsetup.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "qt/busy.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "windows/camwinrec.h"

#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>

namespace {
constexpr std::uint32_t kStopWaitMs = 300;
}  // namespace

bool CMainFrame::RecorderAllocated() const { return memDistribution && (memDistribution->iState & 1); }

void CMainFrame::RegisterRecorderCommands() {
    commands_.add(
        ID_OPEN_RECORDER, [this](int) { OnOpenRecorder(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.setCheck(recorderBar && !recorderBar->isHidden() ? 1 : 0);
        });
    commands_.add(
        ID_REC_MEMORY_SETTINGS, [this](int) { OnRecMemorySettings(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            RecorderKind kind = RecorderKind::None;
            if (activeCamera >= 0 && activeCamera < kSlots && memDistribution)
                kind = RecorderKindOf(camType[activeCamera], memDistribution->iCamOwnRecorder[activeCamera]);
            ui.enable(RecMemorySettingsEnabled(*this, RecorderAllocated(), kind));
        });
    commands_.add(
        ID_ACQUIRE_SEQUENCE, [this](int) { OnAcquireSequence(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.enable(AcquireSequenceEnabled(*this, RecorderAllocated()));
            ui.setCheck(recording ? 1 : 0);
        });
    commands_.add(
        ID_STOP_RECORDER, [this](int) { OnStopRecorder(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.enable(StopRecorderEnabled(*this, RecorderAllocated()));
        });
}

void CMainFrame::DestroyBrowserWindows() {
    if (browserRecWindow && IsLiveChild(browserRecWindow)) DestroyChild(browserRecWindow);  // its panel goes with it
    browserRecWindow = nullptr;
    browserControl = nullptr;
}

void CMainFrame::OnOpenRecorder() {
    FRAME_TRACE();
    if (!recorderBar) return;
    if (recorderBar->isHidden()) {
        ShowRecorderBar();
        if (!memDistribution) return;
        PrepareRecorderShares();
        memDistribution->SetOwner(nyx::qt::handleOf(this));
        memDistribution->StartBusyDialog();  // the allocation goes on in OnMemAllocStart
        return;
    }

    // closing
    if (recording || replaying) {
        recording = replaying = continuousRun = directRecording = 0;
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
            camSlots[i]->StopCam(nullptr);
            camStarted[i] = 0;
        }
        nyx::qt::clock().sleepMs(kStopWaitMs);
        // no level indicator or level timer outlives the run
        DeleteStatusProgressBar();
        recLevelTimerOn = 0;
        if (frameTimerId) nyx::qt::killTimer(nyx::qt::handleOf(this), frameTimerId);
        frameTimerId = 0;
    }
    recorderBar->hide();
    toolbarFlags &= ~kBarRecorder;
    if (RecorderAllocated()) {
        DestroyBrowserWindows();
        memDistribution->Free();
        EmptyRecorders();
    }
    ShowRecorderNotAvailable();
}

const char* CMainFrame::RecorderNotAvailableText() const {
    RecorderKind kind = RecorderKind::None;
    if (activeCamera >= 0 && activeCamera < kSlots && memDistribution)
        kind = RecorderKindOf(camType[activeCamera], memDistribution->iCamOwnRecorder[activeCamera]);
    if (camerasInitialised && RecMemorySettingsEnabled(*this, RecorderAllocated(), kind)) return kRecorderNotAvailableText;
    if (camerasInitialised && recorderBar && recorderBar->isHidden()) return kRecorderOffText;
    return kRecorderNoneText;
}

void CMainFrame::ShowRecorderNotAvailable() {
    if (!statusBar_ || RecorderAllocated()) return;
    const QString text = QString::fromLatin1(RecorderNotAvailableText());
    if (statusBar_->paneText(2) != text) statusBar_->setPaneText(2, text);
}

void CMainFrame::ShowRecorderBar() {
    if (!recorderBar) return;
    if (toolBarArea(recorderBar) != Qt::TopToolBarArea) addToolBar(Qt::TopToolBarArea, recorderBar);
    recorderBar->show();
    recorderBar->update();
    toolbarFlags |= kBarRecorder;
}

void CMainFrame::PrepareRecorderShares() {
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camSlots[i]) continue;
        memDistribution->iCamPixels[i] = static_cast<std::uint32_t>(camSlots[i]->GetWidth()) *
                                         static_cast<std::uint32_t>(camSlots[i]->GetHeight());
        memDistribution->bCamActive[i] = (camType[i] == KAM_LORVA || camType[i] == KAM_QORUM) ? 1 : 0;
    }
}

void CMainFrame::EmptyRecorders() {
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camSlots[i]) continue;
        memDistribution->iCamFirst[i] = 0;
        memDistribution->iCamLast[i] = 1;
        camSlots[i]->SetupRecorder(nullptr, 0, 0, 1, recAverage);  // empties the ring
    }
}

void CMainFrame::ShowRecorderNotAllocated(bool ringsHadBlock) {
    DestroyBrowserWindows();
    if (memDistribution) {
        if (ringsHadBlock) EmptyRecorders();  // no ring keeps a slice of a block that is gone
        for (int i = 0; i < MemDistribution::kCameras; ++i)
            if (memDistribution->bCamActive[i]) memDistribution->iCamImages[i] = memDistribution->iCamAllocated[i] = 0;
    }
    if (recorderBar) recorderBar->hide();
    toolbarFlags &= ~kBarRecorder;
    UpdateStatusBar(true);  // the figures the cameras have, and the active camera
    ShowRecorderNotAvailable();
}

LRESULT CMainFrame::OnMemAllocStart() {
    FRAME_TRACE();
    if (!memDistribution) return 0;
    // 1: the allocation runs on the distribution's worker; meanwhile the frame
    // refuses commands and holds the camera messages, as nothing may touch the
    // distribution before the block is whole
    EnableFrameInput(false);
    if (memDistribution->Allocate() != 0) {
        EnableFrameInput(true);
        return 0;
    }
    nyx::qt::BusyOptions busy;
    busy.frame = this;
    busy.deferWindows.push_back(nyx::qt::handleOf(this));
    busy.passMessage = [](std::uint32_t msg) { return msg == WM_MEMALLOC_CANCEL; };  // the busy window's Cancel
    MemDistribution* mem = memDistribution;
    nyx::qt::runBusy([mem] { mem->WaitAllocation(); }, busy);
    // A Cancel that came after the worker's last step, while its box was
    // still up, holds as well: the block goes back.
    if ((memDistribution->iState & 1) && memDistribution->bCancelled) memDistribution->Free();
    if (!(memDistribution->iState & 1)) {  // cancelled, or no block to be had
        g_LogFile.WriteText("No recorder allocated. Ready to run...\r\n");
        ShowRecorderNotAllocated(false);  // the rings were set up on no block yet
        EnableFrameInput(true);
        return 0;
    }
    // 2, 3
    memDistribution->Distribute();
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camSlots[i]) continue;
        memDistribution->iCamFirst[i] = 0;
        memDistribution->iCamLast[i] = static_cast<std::int32_t>(memDistribution->iCamImages[i]) - 1;
        // the worker zeroed the block once; the rings do not again
        if (RecorderKindOf(camType[i], 0) == RecorderKind::SharedBlock && camEnabled[i])
            camSlots[i]->SetupRecorderOnZeroedBlock(static_cast<std::uint16_t*>(memDistribution->pCamStart[i]),
                                                    static_cast<int>(memDistribution->iCamImages[i]),
                                                    memDistribution->iCamFirst[i], memDistribution->iCamLast[i],
                                                    recAverage);
        else
            camSlots[i]->SetAveraging(recAverage);
    }
    // 4
    g_LogFile.WriteText("Recorder allocated. Ready to run...\r\n");
    UpdateStatusBar(true);
    EnableFrameInput(true);
    // 5: a camera that was recording when it was found records on
    bool recordingAtScan = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i) && camRecordingAtScan[i]) recordingAtScan = true;
    if (recordingAtScan) {
        recording = replaying = continuousRun = directRecording = 0;
        recImageRefresh = 1;
        directDisplay = 0;
        OnAcquireSequence();
    } else if (!openFilePath.empty()) {
        OpenRequestedFile(openFileExt, openFilePath, false);
        openFilePath.clear();
    }
    return 0;
}

LRESULT CMainFrame::OnMemAllocCancel() {
    if (memDistribution) memDistribution->bCancelled = 1;
    return 0;
}

bool CMainFrame::ResetRecorders() {
    if (!RecorderAllocated()) return true;
    memDistribution->Distribute();
    UpdateStatusBar(true);
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        // only the block is split anew: a VQ4 camera's own recorder keeps its images
        if (RecorderKindOf(camType[i], 0) != RecorderKind::SharedBlock) continue;
        memDistribution->iCamFirst[i] = 0;
        memDistribution->iCamLast[i] = static_cast<std::int32_t>(memDistribution->iCamImages[i]) - 1;
        camSlots[i]->SetupRecorder(static_cast<std::uint16_t*>(memDistribution->pCamStart[i]),
                                   static_cast<int>(memDistribution->iCamImages[i]), memDistribution->iCamFirst[i],
                                   memDistribution->iCamLast[i], recAverage);
        recImageRefresh = 1;
        camSlots[i]->SetActImage(0, 0);
    }
    return true;
}

bool CMainFrame::ConfirmRedistributeMemory() {
    if (!RecorderAllocated()) return true;
    if (ExtMessageBox("Redistribute memory: \\pAll images will be lost!\\o\\nProceed?", EMB_NOYES, 0, this) ==
        nyx::os::IDNO)
        return false;
    DestroyBrowserWindows();
    return true;
}

void CMainFrame::OnRecMemorySettings() {
    FRAME_TRACE();
    if (!memDistribution) return;
    if (CamerasRunning()) return;  // a run writes into (or reads) the memory a new split would free
    // 1
    if (RecorderAllocated() && !ConfirmRedistributeMemory()) return;
    const int a = activeCamera >= 0 && activeCamera < kSlots ? activeCamera : 0;
    // 2: a VQ4 camera with a PC recorder of its own: the image count
    if (memDistribution->iCamOwnRecorder[a] & 1) {
        ForgetUnsavedRecords();
        if (statusBar_) statusBar_->setPaneText(2, QString());
        int proposed = -1;
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!SlotUsable(i) || !camSlots[i]) continue;
            if (proposed < 0) proposed = static_cast<int>(memDistribution->iCamImages[i]);
            memDistribution->iCamFirst[i] = 0;
            memDistribution->iCamLast[i] = 1;
            memDistribution->iCamRange[i] = 0;
            camSlots[i]->SetupRecorder(nullptr, 0, 0, 0, 0);
        }
        const auto maximum = static_cast<std::uint32_t>(GetRegistryDword("NumImagesMaxAllocateable"));
        CRecorderMemSetup dlg(this);
        dlg.m_iMaxImages = maximum;
        dlg.m_iImages = std::min(static_cast<std::uint32_t>(std::max(proposed, 0)), maximum);
        if (dlg.doModal() != nyx::os::IDOK) return;
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (SlotUsable(i) && camSlots[i]) camSlots[i]->SetupRecorder(nullptr, static_cast<int>(dlg.m_iImages), 0, 0, 0);
        const int n = GetRegistryDword("NumImages");
        if (dlg.m_iImages > static_cast<std::uint32_t>(std::max(n, 0))) {
            char text[80];
            std::snprintf(text, sizeof text, "Only %d images could be allocated.", n);
            nyx::os::messageBox(text, "Velmora", nyx::os::MB_OK | nyx::os::MB_ICONINFORMATION);
        }
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (SlotUsable(i)) memDistribution->iCamImages[i] = static_cast<std::uint32_t>(std::max(n, 0));
        UpdateStatusBar(true);  // the pane emptied above shows the cameras' recorders again
        return;
    }
    // 3: the distribution of the shared block; without one (the allocation
    // at the recorder's opening was cancelled or failed, or the recorder was
    // closed) the dialog allocates it, and the recorder opens with it
    const bool hadBlock = RecorderAllocated();
    if (!hadBlock) PrepareRecorderShares();
    CMemDist dlg(this, *memDistribution);
    const int result = dlg.doModal();
    memDistribution->WaitAllocation();  // an allocation the dialog started is over before its block is used
    memDistribution->SetOwner(nyx::qt::handleOf(this));
    // The dialog may have freed the block the rings recorded into, whether
    // it ended with OK or not: the rings follow the block there is now.
    if (!RecorderAllocated()) {
        if (memDistribution->bNewlyAllocated) ShowRecorderNotAllocated(true);
        return;
    }
    if (!hadBlock) ShowRecorderBar();
    // a new split empties every recorder of the block; the VQ4 cameras keep theirs
    const std::uint32_t block = BlockCameras();
    if (result != nyx::os::IDOK) {
        if (memDistribution->bNewlyAllocated) {
            ResetRecorders();
            ForgetUnsavedRecords(block);
        }
        return;
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        camSlots[i]->ReloadSize();
        if (camSlots[i]->IsRecorderReset()) {
            memDistribution->iCamPixels[i] = static_cast<std::uint32_t>(camSlots[i]->GetWidth()) *
                                             static_cast<std::uint32_t>(camSlots[i]->GetHeight());
            memDistribution->bCamActive[i] = 1;
        }
    }
    if (memDistribution->bNewlyAllocated) {
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            if (!SlotUsable(i) || !camSlots[i]) continue;
            memDistribution->iCamFirst[i] = 0;
            memDistribution->iCamLast[i] = 1;
            camSlots[i]->SetupRecorder(nullptr, 0, 0, 1, recAverage);
        }
    }
    ResetRecorders();
    ForgetUnsavedRecords(block);
}
