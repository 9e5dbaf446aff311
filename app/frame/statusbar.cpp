// The status bar's recorder text (pane 2), the "Last FPS" text the recorder
// commands show when a run ends, and the interval clock of the dispatch.
#include "commands/recorderrules.h"
#include "frame/dispatchrules.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/clock.h"
#include "qt/status_bar.h"
#include "vq4_cam.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSyncSlave = 2;

// The interval clock's state (program-wide, never reset).
struct FrameClock {
    LONGLONG frequency = 0;
    LONGLONG last = 0;
    double longest = 0.0;
    double shortest = 10000.0;
    double mean = 0.0;
} g_frameClock;

}  // namespace

double CMainFrame::FrameTime() {
    FrameClock& c = g_frameClock;
    const LONGLONG now = nyx::os::perfCounter();
    if (c.frequency == 0) {
        c.frequency = nyx::os::perfFrequency();
        c.last = now;
        c.longest = 0.0;
        c.shortest = 10000.0;
        c.mean = 0.0;
        return 0.0;
    }
    const double seconds = static_cast<double>(now - c.last) / static_cast<double>(c.frequency);
    c.last = now;
    c.longest = std::max(c.longest, seconds);
    c.shortest = std::min(c.shortest, seconds);
    c.mean = (9.0 * c.mean + seconds) / 10.0;
    return seconds;
}

void CMainFrame::ShowDirectRecordCount() {
    bool inRun[kSlots] = {};
    const int used = numSlots < kSlots ? numSlots : kSlots;
    for (int i = 0; i < used; ++i) inRun[i] = camPresent[i] && camEnabled[i] && camSlots[i];
    if (statusBar_ && used > 0)
        statusBar_->setPaneText(2, QString::fromStdString(DirectRecordPaneText(directRecordCount, inRun, used)));
}

void CMainFrame::UpdateStatusBar(bool refresh) {
    std::string text;
    // the block's size while the board cameras' block is there (any of them open)
    const bool block = AnyOpenBoardCamera();
    if (block && memDistribution) {
        char mb[32];
        std::snprintf(mb, sizeof mb, "%dMB  ", static_cast<int>(memDistribution->qwMemorySize / 1000000));
        text = mb;
    }
    idleStatusText = "Last FPS: ";
    int largestStop = -1;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camEnabled[i] || !(camPresent[i] || demoMode) || !camSlots[i]) continue;
        int first = 0, act = 0, last = 0, recorded = 0, count = 0, mode = 0, stop = -1;
        double rate = 0.0;
        camSlots[i]->GetRecorderState(&first, &act, &last, &recorded, &count, &rate, &mode, &stop);
        char part[32];
        if (camType[i] != KAM_VQ4) {
            const int images = memDistribution ? static_cast<int>(memDistribution->iCamImages[i]) : 0;
            // the images the ring holds: what its last recording wrote (the
            // whole ring before any), never more than the frame's count
            const int held = std::clamp(recorded > 0 ? last + 1 : 0, 0, std::max(images, 0));
            if (memDistribution) memDistribution->iCamRange[i] = held;
            // the images recorded, as every family counts them (not the ring's size)
            if (numSlots == 1) std::snprintf(part, sizeof part, "%d ", held);
            else std::snprintf(part, sizeof part, "C%d: %d ", i + 1, held);
            text += part;
        } else if (refresh) {
            if (memDistribution) {
                memDistribution->iCamFirst[i] = first;
                memDistribution->iCamAct[i] = act;
                memDistribution->iCamLast[i] = last;
                memDistribution->iCamRange[i] = recorded;
                memDistribution->iCamImages[i] = static_cast<std::uint32_t>(count);
                memDistribution->iCamOwnRecorder[i] = mode;
                memDistribution->iCamStopEvent[i] = stop;
            }
            largestStop = std::max(largestStop, stop);
            if (numSlots == 1) std::snprintf(part, sizeof part, "%d ", recorded);
            else std::snprintf(part, sizeof part, "C%d: %d ", i + 1, recorded);
            text += part;
        }
        // Of several cameras, those whose last run brought no image have no rate to tell.
        if (numSlots == 1 || rate > 0.0) idleStatusText += FrameRateText(rate, numSlots == 1 ? -1 : i + 1);
    }
    for (int i = 0; i < numSlots && i < kSlots && memDistribution; ++i) {
        if (!camEnabled[i] || !camPresent[i] || camType[i] != KAM_VQ4 || !camSlots[i]) continue;
        NYX_Camera cam{};
        cam.wSize = sizeof(NYX_Camera);
        if (camSlots[i]->GetCameraStruct(&cam) == 0 && cam.strTiming.wCameraSynchMode == kSyncSlave)
            memDistribution->iCamStopEvent[i] = largestStop;
    }
    text += "Images";
    // a board camera's figures exist only with the block they live in
    if (block && memDistribution && !RecorderAllocated()) text = RecorderNotAvailableText();
    // the VQ4 cameras' figures are read only with refresh: while every open camera is one, only then
    if ((refresh || !AllOpenCamerasVq4()) && statusBar_) statusBar_->setPaneText(2, QString::fromStdString(text));
    OnChildActivated();
}
