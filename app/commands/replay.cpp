// Replay of the recorders: Play Record (a software trigger during a
// single-trigger recording, else the start and stop of a replay, with the
// multi window's round robin), the six navigation commands, the image chosen
// in the browser or by number, the replay speed and the speed bar.
#include "commands/replayrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "controls/dialogs/recplayspeed.h"
#include "controls/monitorrect.h"
#include "controls/replayspeedtable.h"
#include "drivers/board/kamslot.h"
#include "os/hwnd.h"
#include "qt/clock.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uintptr_t kReplayFrameTimer = 1;
constexpr int kReplayStripIdle = 783;
constexpr int kStripReplay = 782;
constexpr int kReplayStripDisabled = 780;
constexpr std::int64_t kLongTriggerWaitMs = 5000;

// RecReplaySpeed as stored, 5 when the value is missing.
int StoredReplaySpeed() {
    DWORD value = 0;
    unsigned size = sizeof value;
    // A value of another size counts as missing too, so a damaged entry gives the default and not
    // a half-filled number.
    if (ReadRegistryValue("Velmora", "RecReplaySpeed", &value, &size, nyx::os::HKEY_CURRENT_USER) != 0 ||
        size != sizeof value)
        return velmora_replay::kReplaySpeedDefault;
    // The cast keeps a stored negative number negative. No clamping happens here;
    // ShowReplaySpeedWindow does it for the slider.
    return static_cast<std::int32_t>(value);
}

void LoadStrip(CRecorderBar* bar, int bitmapId) {
    // The recorder bar may not exist, and the replay must start and stop without it.
    if (!bar) return;
    bar->setStrips(nyx::qt::resourceBitmap("velmora", bitmapId), nyx::qt::resourceBitmap("velmora", kReplayStripDisabled));
    bar->update();
}

}  // namespace

void CMainFrame::RegisterReplayCommands() {
    // Bit 0 of iState tells that recorder memory is allocated. The lambda reads it at each update,
    // so the items follow later changes.
    auto allocated = [this] { return memDistribution && (memDistribution->iState & 1); };
    commands_.add(
        ID_PLAY_RECORD, [this](int) { OnPlayRecord(); },
        [this, allocated](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.enable(replay::PlayEnabled(*this, allocated()));
            ui.setCheck(replaying ? 1 : 0);
        });
    const std::pair<int, void (CMainFrame::*)()> navigation[] = {
        {ID_FIRST_IMAGE, &CMainFrame::OnFirstImage}, {ID_FAST_REWIND, &CMainFrame::OnFastRewind},
        {ID_REWIND, &CMainFrame::OnRewind},          {ID_FORWARD, &CMainFrame::OnForward},
        {ID_FAST_FORWARD, &CMainFrame::OnFastForward}, {ID_LAST_IMAGE, &CMainFrame::OnLastImage}};
    for (const auto& [id, handler] : navigation)
        commands_.add(
            id, [this, handler = handler](int) { (this->*handler)(); },
            [this, allocated](nyx::qt::CmdUI& ui) { ui.enable(replay::NavigationEnabled(*this, allocated())); });

    nyx::qt::onMessage(this, WM_SHOW_REC_IMAGE,
                       [this](const nyx::os::WndMessage& m) { return OnShowRecImage(m.lParam); });
    nyx::qt::onMessage(this, WM_REPLAY_SPEED, [this](const nyx::os::WndMessage& m) { return OnReplaySpeed(m.wParam); });
    nyx::qt::onMessage(this, velmora_controls::WM_EDITXP_VALUE,
                       [this](const nyx::os::WndMessage& m) { return OnEditXPValue(m.wParam, m.lParam); });
}

bool CMainFrame::ReplayCamera(int i) const {
    // The range checks come first, so any index may be passed, such as an activeCamera that names
    // no camera or an entry of multiOrder. The loops below rely on this one test before they touch
    // camSlots.
    return i >= 0 && i < numSlots && i < kSlots && SlotUsable(i) && camEnabled[i] && camSlots[i];
}

CRecPlaySpeed* CMainFrame::replaySpeedBarWindow() const { return static_cast<CRecPlaySpeed*>(replaySpeedWindow); }

void CMainFrame::DestroyReplaySpeedWindow() {
    delete replaySpeedBarWindow();
    // Cleared after the delete, so that a second call deletes a null pointer, which does nothing.
    replaySpeedWindow = nullptr;
}

// ---- Play Record ----------------------------------------------------------------------------

void CMainFrame::OnPlayRecord() {
    FRAME_TRACE();
    // Tested before replaying, so that during a single-trigger recording the command sends a
    // trigger and never starts or stops a replay.
    if (singleTriggerMode > 0 && recording) {
        SendSingleTrigger();
        return;
    }
    if (replaying) {
        StopReplay();
        return;
    }
    StartReplay();
}

void CMainFrame::SendSingleTrigger() {
    // Triggers each usable KAM_VQ4 camera and remembers the one with the longest wait above
    // kLongTriggerWaitMs, for the elapsed-time display.
    std::int64_t longest = 0;
    int noted = -1;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || camType[i] != KAM_VQ4 || !camSlots[i]) continue;
        camSlots[i]->ForceTrigger();
        std::int64_t delay = 0, exposure = 0;
        camSlots[i]->GetExposureDelayNs(&delay, &exposure);
        // Nanoseconds to milliseconds: a delay of 2000000000 and an exposure of 4000000000 give
        // 6000, which is above 5000, and ShowTimeElapse later gets 6 seconds.
        const std::int64_t t = (exposure + delay) / 1000000;
        camAcquiring[i] = 1;
        directDisplay = 1;
        if (t > kLongTriggerWaitMs && t > longest) {
            longest = t;
            noted = i;
        }
    }
    // With no long wait there is no need for the timer or the time display.
    if (noted < 0) return;
    nyx::qt::setTimer(nyx::qt::handleOf(this), kReplayFrameTimer, 100);
    frameTimerId = kReplayFrameTimer;
    int triggerIn = 0, triggerMode = 0;  // the camera's trigger mode comes out second
    // The time is shown only when the settings could be read and the camera really runs in a
    // trigger mode.
    if (camSlots[noted]->ReloadSettings(0, &triggerIn, &triggerMode) == 0 && triggerMode > 0)
        ShowTimeElapse(static_cast<unsigned>(longest / 1000));
}

void CMainFrame::StopReplay() {
    // The flags drop before any camera is stopped, so that whatever the calls below set off
    // already finds the replay ended.
    replaying = 0;
    recording = 0;
    continuousRun = 0;
    DestroyReplaySpeedWindow();
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        CKamSlot* slot = camSlots[i];
        slot->StopCam(nullptr);
        camStarted[i] = 0;
        multiWinHalf[i] = 0;
        if (multiWindowOpen && camType[i] == KAM_VQ4) SetActiveCamera(activeCamera, currentCamera);
        // a thread that waits for its turn must see the stop
        if (slot->SuspendThread(0) > 0) slot->SuspendThread(0);
        slot->SignalEvents();
    }
    LoadStrip(recorderBar, kReplayStripIdle);
}

// Works in two passes: the first prepares each camera's range, start image and flags with
// PreStartCam, the second starts them. In the multi window the threads are held in between, and
// one camera is signalled at the end to open the round robin.
void CMainFrame::StartReplay() {
    const int margin = replay::StartMargin(StoredReplaySpeed());
    recording = 0;
    replaying = 1;
    // -1 means no camera yet; the first usable one in the loop takes its place.
    multiWinCamera = -1;
    multiWinOrderPos = 0;
    replayCameraCount = 0;
    int lowest = -1, highest = -1;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        CKamSlot* slot = camSlots[i];
        const int a = shownRecImage[i];
        if (multiWinCamera < 0) multiWinCamera = i;
        if (lowest < 0) lowest = i;
        highest = i;
        camWinReady[i] = 1;
        // Pointers, so that the clamping below changes the stored range itself. Without
        // memDistribution both stay null and the range becomes 0..0.
        std::int32_t* first = memDistribution ? &memDistribution->iCamFirst[i] : nullptr;
        std::int32_t* last = memDistribution ? &memDistribution->iCamLast[i] : nullptr;
        const int recorded = memDistribution ? memDistribution->iCamRange[i] : 0;
        int act = 0, lastValid = 0, held = 0, count = 0;
        slot->GetRecorderState(nullptr, &act, &lastValid, &held, &count, nullptr, nullptr, nullptr);
        // A KAM_VQ4 range may reach past what the recorder holds, so its end is fitted to the
        // count just read from the camera.
        if (camType[i] == KAM_VQ4 && last) *last = replay::ClampRangeLast(*last, held);
        ++replayCameraCount;
        const std::uint32_t flags = replay::StartFlags(*this);
        multiWinHalf[i] = 0;
        const int rangeFirst = first ? *first : 0;
        const int rangeLast = last ? *last : 0;
        // The start follows from the image shown, the speed's margin and the direction; the multi
        // window replaces it below with the start of the range.
        int start = replay::StartImage(a, recorded, margin, rangeFirst, rangeLast, replayReverse != 0);
        if (multiWindowOpen) {
            // the round robin decides who runs: the thread waits until the start
            slot->SuspendThread(1);
            std::uint8_t doubleImage = 0;
            slot->GetDoubleImage(&doubleImage);
            // A camera with double images gets advance 0, the others 1.
            slot->SetReplayAdvance(doubleImage ? 0 : 1);
            directDisplay = 0;
            SetActiveCamera(0, currentCamera);
            start = rangeFirst;
        }
        const int r = slot->PreStartCam(static_cast<int>(flags), rangeFirst, start, rangeLast);
        // 0 is success. On an error the box names the code in hexadecimal, and the loop goes on
        // with the remaining cameras.
        if (r == 0) {
            camStarted[i] = 1;
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Error %X while starting camera!", static_cast<unsigned>(r));
            ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
        }
        ShowCameraImages(i);
        if (multiWindowOpen) {
            // The double-image bookkeeping starts afresh, so that nothing from an earlier replay
            // decides the order of this one.
            multiWinDoubleList[i] = -1;
            multiWinDoubleCount = 0;
            multiWinDoublePos = 0;
            multiWinSecondPass = 0;
        }
    }
    // A separate loop, so that all cameras are prepared before the first one runs.
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        camSlots[i]->StartCam();
        if (multiWindowOpen) {
            // Old signals are cleared before the thread is let go; the other way round, a leftover
            // event could let it run out of turn.
            camSlots[i]->ResetEvents();
            camSlots[i]->SuspendThread(0);
        }
    }
    if (multiWindowOpen) {
        // The lowest camera opens the round robin unless multiWinOrder is 1 and an order list
        // exists; then the first entry of the list does.
        int starter = lowest;
        if (multiWinOrder == 1 && multiOrder && multiOrderLength > 0) {
            starter = multiOrder[0];
            // the images reach the multi window only through a camera that is
            // active: with the multi window itself active there is none
            if (!ReplayCamera(activeCamera) && highest >= 0) activeCamera = highest;
        } else if (highest >= 0) {
            activeCamera = highest;
        }
        // The order list may name a camera that is not usable, so it is tested before its slot is
        // touched. The other cameras wait for their own signal.
        if (ReplayCamera(starter)) camSlots[starter]->SignalEvents();
    } else {
        LoadStrip(recorderBar, kStripReplay);
    }
    // Raised only after the cameras have been started; StopReplay clears all three flags.
    continuousRun = 1;
    recording = 0;
    replaying = 1;
    if (replaySpeedBar) ShowReplaySpeedWindow();
}

// Moves a window of the given size, wanted at the given point, off the title bars of the image
// windows and then into the screen's work area, and returns its new corner.
QPoint CMainFrame::KeepOffImageTitles(const QPoint& at, const QSize& size) const {
    // the title bars (caption and buttons) of the shown image windows, top down
    std::vector<QRect> titles;
    if (mdiClient_)
        for (QMdiSubWindow* sub : mdiClient_->subWindowList()) {
            if (!sub->isVisible() || sub->isMinimized() || !sub->widget()) continue;
            // The inner widget's offset is the height of the title bar: a widget 30 pixels down
            // leaves a title 30 high. An offset of 0 means there is no title to keep clear.
            const int height = sub->widget()->mapTo(sub, QPoint(0, 0)).y();
            if (height > 0) titles.emplace_back(sub->mapToGlobal(QPoint(0, 0)), QSize(sub->width(), height));
        }
    // Top down matters: a window pushed below one title may land on a lower one, which is then
    // still to come. Unsorted, it could be pushed onto a title already passed.
    std::sort(titles.begin(), titles.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    // below each title it would cover, then inside the work area
    QPoint p = at;
    for (const QRect& title : titles) p = PlaceOffBars(QRect(p, size), title, QRect());
    const QScreen* screen = QGuiApplication::screenAt(p);
    // screenAt gives null for a point outside all screens, and the primary screen's work area then
    // brings the window back.
    if (!screen) screen = QGuiApplication::primaryScreen();
    return PlaceOffBars(QRect(p, size), QRect(), screen ? screen->availableGeometry() : QRect());
}

void CMainFrame::ShowReplaySpeedWindow() {
    // An open bar goes first, so that the pointer to it is not overwritten while its window lives
    // on.
    DestroyReplaySpeedWindow();
    auto* bar = new CRecPlaySpeed(this);
    // The stored index can be anything, and the slider has positions 0 to 14 only.
    bar->m_ReplaySpeed = std::clamp(StoredReplaySpeed(), 0, 14);
    bar->Create();
    replaySpeedWindow = bar;
    if (recorderBar) {
        const QRect r(recorderBar->mapToGlobal(QPoint(0, 0)), recorderBar->size());
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenHeight = screen ? screen->geometry().height() : 0;
        const replay::Point p = replay::SpeedBarPosition(r.left(), r.top(), r.height(), screenHeight);
        // Placed before it is shown, so that the bar does not appear in one spot and jump to
        // another.
        bar->move(KeepOffImageTitles(QPoint(p.x, p.y), bar->size()));
    }
    bar->show();
}

// ---- navigation -----------------------------------------------------------------------------

void CMainFrame::Navigate(int nav) {
    // Each camera's target comes from its own shown image and its own recorded count, so cameras
    // with different contents may move to different images.
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        const int recorded = memDistribution ? memDistribution->iCamRange[i] : 0;
        const int n = replay::NavigationTarget(static_cast<replay::Nav>(nav), shownRecImage[i], recorded);
        // Raised before SetActImage, because the camera's report of the new image reaches the
        // frame through that call.
        recImageRefresh = 1;
        camSlots[i]->SetActImage(n, 0);
    }
}

void CMainFrame::OnFirstImage() {
    // RecorderWalk::Finish also calls this directly, past the command's update rule, so the
    // handler cannot count on that rule having been asked.
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::First));
}
void CMainFrame::OnFastRewind() {
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::FastRewind));
}
void CMainFrame::OnRewind() {
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::Rewind));
}
void CMainFrame::OnForward() {
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::Forward));
}
void CMainFrame::OnFastForward() {
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::FastForward));
}
void CMainFrame::OnLastImage() {
    FRAME_TRACE();
    Navigate(static_cast<int>(replay::Nav::Last));
}

// ---- messages -------------------------------------------------------------------------------

LRESULT CMainFrame::OnShowRecImage(LPARAM index) {
    FRAME_TRACE();
    // A posted message does not pass the update rules of the commands, so the running states are
    // tested here. The index counts from 0 and goes to each usable camera unchanged.
    if (referenceRunning || singleRunning || previewRunning || recording || sequenceOutputRunning) return 0;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        recImageRefresh = 1;
        camSlots[i]->SetActImage(static_cast<int>(index), 0);
    }
    return 0;
}

LRESULT CMainFrame::OnReplaySpeed(WPARAM index) {
    FRAME_TRACE();
    // only the slider's positions name a speed
    if (index >= velmora_replay::ReplaySpeedTable.size()) return 0;
    const int step = velmora_replay::ReplaySpeedTable[index];
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (ReplayCamera(i)) camSlots[i]->SetDisplayRate(1, step);
    // The index is saved, not the step, because the readers of this value look the step up
    // themselves.
    SetRegistryDword("RecReplaySpeed", static_cast<DWORD>(index));
    return 0;
}

LRESULT CMainFrame::OnEditXPValue(WPARAM final, LPARAM number) {
    FRAME_TRACE();
    // A drag posts a value per move: the newest one queued is the one the
    // field shows, and a final value among them keeps its weight.
    nyx::os::dropQueued(nyx::qt::handleOf(this), velmora_controls::WM_EDITXP_VALUE,
                        [&](const nyx::os::WndMessage& m) {
                            // The || also turns any nonzero weight into 1, the value the test in
                            // the loop below compares with.
                            final = final || m.wParam;
                            number = m.lParam;
                            return true;
                        });
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!ReplayCamera(i)) continue;
        // The field counts from 1: 12 selects image 11. A 0 leaves -1 as the shown number, while
        // the camera is asked for image 0.
        shownRecImage[i] = static_cast<std::int32_t>(number) - 1;
        const int n = std::max(shownRecImage[i], 0);
        recImageRefresh = 1;
        // While dragging, only the active camera reads the image, unless updateAll is set; the
        // final value makes the others follow. The shown number changes for each usable camera
        // either way.
        if (i == activeCamera || final == 1 || updateAll) camSlots[i]->SetActImage(n, 0);
    }
    return 0;
}
