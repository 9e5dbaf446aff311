// The main frame's keyboard commands: the typed service words, the recorder
// range keys, Esc during a single acquisition or a file loop, Enter (Acquire
// Sequence), the replay position keys, and Space (the software trigger during
// a recording, else a single acquisition).
#include "frame/mainframe.h"
#include "frame/servicewords.h"

#include "camera/memdistribution.h"
#include "controls/editxp.h"
#include "drivers/board/kamslot.h"
#include "qt/clock.h"
#include "qt/keys.h"
#include "qt/message.h"
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"
#include "windows/measure.h"
#include "windows/measure2.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <utility>

// The windows the words open: owned by the frame (they stay above it and are
// raised with it), and deleted before the frame's own teardown runs.
struct MeasureWindows {
    QPointer<CMeasure> measure;
    QPointer<CMeasure2> measure2;
    ~MeasureWindows() {
        delete measure.data();
        delete measure2.data();
    }
};

namespace {
constexpr int kVkI = 'I', kVkO = 'O', kVkF = 'F';
// The replay position keys and their navigation commands.
constexpr std::pair<int, int> kReplayKeys[] = {
    {nyx::qt::VK_LEFT, ID_REWIND},        {nyx::qt::VK_RIGHT, ID_FORWARD}, {nyx::qt::VK_PRIOR, ID_FAST_REWIND},
    {nyx::qt::VK_NEXT, ID_FAST_FORWARD}, {nyx::qt::VK_END, ID_LAST_IMAGE}, {nyx::qt::VK_HOME, ID_FIRST_IMAGE}};
}  // namespace

int CMainFrame::HandleKey(int key) {
    int result = 0;
    const bool single = singleRunning != 0;
    const bool preview = previewRunning != 0;

    // 1. service words and the recorder range marks
    servicewords::State words{typedWordIndex, typedWordLength};
    const servicewords::Step step = servicewords::Feed(words, key);
    typedWordIndex = words.index;
    typedWordLength = words.length;
    if (step.rangeKeys && (key == kVkI || key == kVkO || key == kVkF) && activeCamera >= 0 &&
        activeCamera < kSlots && memDistribution) {
        const int c = activeCamera;
        std::int32_t& first = memDistribution->iCamFirst[c];
        std::int32_t& last = memDistribution->iCamLast[c];
        bool marks = false;
        if (key == kVkI && shownRecImage[c] < last) {
            first = shownRecImage[c];
            marks = true;
        } else if (key == kVkO && shownRecImage[c] > first) {
            last = shownRecImage[c];
            marks = true;
        } else if (key == kVkF) {
            first = 0;
            last = memDistribution->iCamRange[c] - 1;  // the images the recorder holds
            marks = true;
        }
        if (marks && recorderBar && recorderBar->pictureNumberEdit)
            recorderBar->pictureNumberEdit->SetPopupMarks(first, last);
    }
    if (step.used) result = 1;
    if (step.completed != servicewords::kNone) RunServiceWord(step.completed);

    // 2. Esc: a single acquisition stops, a file loop ends after its image
    if (key == nyx::qt::VK_ESCAPE) {
        if (single) StopSingleAcquisition();
        if (fileLoopState == 1) fileLoopState = 2;
        setFocus();
        return 1;
    }

    // 3. Enter: starts or stops a recording; 4. the replay position keys.
    // Both go through the commands' update rules, as their buttons do, so a
    // key cannot start a recording during a replay or move a recording camera.
    if (key == nyx::qt::VK_RETURN && !single && !preview) {
        router_.execute(ID_ACQUIRE_SEQUENCE);
        setFocus();
        return 1;
    }
    if (!single && !preview)
        for (const auto& [vk, id] : kReplayKeys)
            if (key == vk) {
                router_.execute(id);
                return result;
            }
    // 5. Insert during a preview or a recording: the quick save of the current image
    if (key == nyx::qt::VK_INSERT && (preview || recording)) {
        quickSaveDone = 0;
        quickSaveRequest = 1;
        incFileCnt = 1;  // numbered names, also afterwards
        if (quickSaveMode == 0)
            quickSaveTarget = ExtMessageBox("Do a 'File Save' (YES) or a 'File Export' (NO)?",
                                            EMB_NOYES | EMB_ICONQUESTION, 0, this) == nyx::os::IDYES
                                  ? 1
                                  : 2;
        if (quickSaveTarget == 1)
            OnSaveRawFile();
        else
            OnExportFile();
        quickSaveRequest = 0;
        if (quickSaveDone && quickSaveMode == 0)
            quickSaveMode = ExtMessageBox("Enable 'Just Insert' mode?\r\nSkips 'File ...' dialog and saves directly.\r\n"
                                          "\\pExisting files will be overwritten without notification!\\o",
                                          EMB_NOYES | EMB_ICONQUESTION, 0, this) == nyx::os::IDYES
                                ? 2
                                : 1;
        return result;
    }

    // 6. Space during a recording: the software trigger of every VQ4 camera
    if (key == nyx::qt::VK_SPACE && !single && !preview && recording) {
        if (singleTriggerMode == 1 || singleTriggerMode == 2)
            for (int i = 0; i < numSlots && i < kSlots; ++i)
                if (camType[i] == KAM_VQ4 && (camPresent[i] || (i == 0 && demoMode)) && camSlots[i])
                    camSlots[i]->ForceTrigger();
        setFocus();
        return 1;
    }
    // Space otherwise: back to live images, then a single acquisition
    if (key == nyx::qt::VK_SPACE && !single && !preview) {
        imageSetShown = 1;  // the way back runs whether or not a set was shown
        LeaveImageSetView();
        AcquirePicture();
        setFocus();
        return 1;
    }
    return result;
}

void CMainFrame::GiveKeysToImageWindow() {
    QMdiSubWindow* active = mdiClient_ ? mdiClient_->activeChild() : nullptr;
    QWidget* image = active ? active->widget() : nullptr;
    if (image && image->isVisible()) image->setFocus(Qt::OtherFocusReason);
    else setFocus(Qt::OtherFocusReason);
}

void CMainFrame::ForgetClosedMeasureWindows() {
    if (!measureWindows_) measureWindows_ = std::make_shared<MeasureWindows>();
    if (!measureWindows_->measure) measureWindow = nullptr;
    if (!measureWindows_->measure2) measure2Window = nullptr;
}

void CMainFrame::RunServiceWord(int entry) {
    ForgetClosedMeasureWindows();
    MeasureWindows& own = *measureWindows_;
    switch (entry) {
    case servicewords::kLiveMeasurement:
        if (!measureWindowOn || !measureWindow) {
            delete own.measure.data();
            DropMeasureCloseNotice();  // the replaced window's goodbye is not the new one's close
            auto* w = new CMeasure(IDD_MEASURE, this);
            w->SetMainFrame(this);
            w->Create("Live Measurement of RMS, Mean, e/count");
            own.measure = w;
            measureWindow = w;
        }
        if (measureWindow) static_cast<CMeasure*>(measureWindow)->show();
        measureWindowOn = 1;
        break;
    case servicewords::kEepromTool:
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camPresent[i] && camEnabled[i] && camSlots[i]) camSlots[i]->OpenEEPromDialog(1);
        break;
    case servicewords::kHistogramWindow:
        // exactly as the menu command: through the router with its update rule
        nyx::qt::post(this, nyx::os::WM_COMMAND, ID_OPEN_HISTOGRAM, 0);
        break;
    case servicewords::kAreaMeasurement:
        if (!measure2Window) {
            auto* d = new CMeasure2(this, this);
            d->createModeless();
            own.measure2 = d;
            measure2Window = d;
        }
        static_cast<CMeasure2*>(measure2Window)->show();
        break;
    case servicewords::kHistogramMeasurement:
        if (!histogramMeasureOn || !measureWindow) {
            // the frame feeds one measurement window: the live one goes first
            delete own.measure.data();
            DropMeasureCloseNotice();  // the replaced window's goodbye is not the new one's close
            measureWindow = nullptr;
            auto* w = new CMeasure(IDD_MEASURE_HIST, this);
            w->SetMainFrame(this);
            w->Create("Histogram Measurement");
            own.measure = w;
            measureWindow = w;
        }
        if (measureWindow) static_cast<CMeasure*>(measureWindow)->show();
        measureWindowOn = 1;
        histogramMeasureOn = 1;
        break;
    default:
        break;
    }
}
