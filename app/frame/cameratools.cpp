// The display and camera tool commands: the camera control dialog, the
// conversion dialogs and their notifications, automatic range, balance and
// exposure, the display gain steps, continuous auto range, the full-range
// link, histogram markers, the centre marker, the active camera, the
// orientation of a camera's windows and the cursor mode.
#include "frame/mainframe.h"
#include "frame/frametrace.h"

#include "camera/memdistribution.h"
#include "controls/monitorrect.h"
#include "controls/dialogs/textinfo.h"
#include "drivers/board/kamslot.h"
#include "nyx_conv.h"
#include "qt/message.h"
#include "qt/clock.h"
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "windows/camwinanz.h"
#include "windows/camwinrec.h"
#include "windows/histwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <set>
#include <vector>

namespace {

// These codes are compared with the event field of a ConvertDialogNotify. OnConvertNotification
// presets that field to 0xFFFF, which equals none of the three, so a notification without a record
// takes the plain path for changed values.
constexpr int kEventClosed = 1;
constexpr int kEventPosition = 2;
constexpr int kEventAutoBalance = 16;

// Ends the display-tool phase on every way out.
struct DisplayToolScope {
    // The flag is set here and cleared in the destructor, so the early returns of the tool methods
    // need no clean-up of their own. It is no counter: when one scope runs inside another, the
    // inner one's end already clears the flag.
    explicit DisplayToolScope(std::uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~DisplayToolScope() { flag_ = 0; }
    // Held by reference, so the flag has to outlive the scope. The methods here pass a member of
    // the frame.
    std::uint8_t& flag_;
};

// Opens a camera's settings dialog. The dialog library opens its window where
// it remembers it; it is moved where it covers none of the windows open
// already (the image windows among them) and none of the frame's bars.
void OpenSettingsDialog(CKamSlot* slot, HWND frame) {
    // The windows visible before the call are noted so that the ones the dialog library adds can
    // be told apart afterwards. The pointers are compared, not followed.
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) before.insert(w);
    slot->OpenDialog();
    // QPointer turns null when its window is destroyed. That can happen while events are processed
    // below, so each window is tested again before it is used.
    std::vector<QPointer<QWidget>> opened;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.count(w) && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
            opened.emplace_back(w);
    // under a window manager the window is placed once the manager has
    // framed it (and made its own choice, which this one replaces)
    const QWidget* main = qobject_cast<const QWidget*>(nyx::qt::objectOf(frame));
    // The main window serves as the probe: its outer and inner rectangles differ when a window
    // manager has given it a frame. Without such a frame the wait below would run its whole two
    // seconds for each window, so it is skipped.
    const bool managed = main && main->frameGeometry() != main->geometry();
    for (const QPointer<QWidget>& w : opened) {
        QElapsedTimer waited;
        waited.start();
        // Equal rectangles mean the new window has no frame yet. The wait ends when the frame
        // appears, when the window goes away or after 2000 ms, so a window that stays frameless is
        // still moved in the end.
        while (managed && w && w->frameGeometry() == w->geometry() && waited.elapsed() < 2000) {
            // User input is held back during the wait, so no click or key can start another
            // command halfway through this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            QThread::msleep(5);
        }
        if (w) MoveToFreePlace(w, frame);
    }
}

}  // namespace

// ---- camera and conversion dialogs --------------------------------------------------------

void CMainFrame::OpenCameraControl(CCamWinBase* window, int camera) {
    // A window, when given, decides the camera and the second argument is ignored. The index is
    // checked afterwards, so a bad one from either source ends the call before any dialog is
    // closed.
    const int c = window ? window->iCamIndex : camera;
    if (c < 0 || c >= kSlots || !camSlots[c]) return;
    // The dialogs of the cameras present close first, that of the chosen camera included, so this
    // way in opens the dialog afresh. CameraControlFor differs: there a dialog that was open stays
    // closed.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camSlots[i]) camSlots[i]->CloseDialog();
    OpenSettingsDialog(camSlots[c], FrameWindow());
    // The dialog is unlocked only while no single, continuous or other run is going, so that
    // settings are not opened for change under a running acquisition.
    if (!singleRunning && !AnyRunActive() && !continuousRun) camSlots[c]->UnlockDialog();
}

// Opens the black-and-white conversion dialog for the camera of an image window. The other
// cameras' dialogs close first, so one camera at a time is being adjusted. Unlike
// ConvertControlBWFor this is no toggle: the dialog ends up requested even if it was open before.
void CMainFrame::OpenConvertControlBW(CCamWinBase* window) {
    if (!window || window->iCamIndex < 0 || window->iCamIndex >= kSlots || !camSlots[window->iCamIndex]) return;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camSlots[i]) camSlots[i]->CloseConvertDialogBW();
    camSlots[window->iCamIndex]->OpenConvertDialogBW();
}

// The colour counterpart of OpenConvertControlBW, with the same checks and the same order of
// closing before opening. It does not ask whether the camera is a colour camera;
// ConvertControlColorFor does.
void CMainFrame::OpenConvertControlColor(CCamWinBase* window) {
    if (!window || window->iCamIndex < 0 || window->iCamIndex >= kSlots || !camSlots[window->iCamIndex]) return;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camSlots[i]) camSlots[i]->CloseConvertDialogColor();
    camSlots[window->iCamIndex]->OpenConvertDialogColor();
}

// The first half of a two-step command. It notes the command and which cameras have their dialog
// open, then lets ChooseCamera find the camera. DoCameraCommand passes commands it does not know
// itself on to DoToolCameraCommand.
void CMainFrame::OnCameraControl() {
    FRAME_TRACE();
    pendingCommand = ID_CAMERA_CONTROL;
    // The ticks must be taken now, while the dialogs are still open: CameraControlFor closes them
    // first and then relies on these ticks to know which one was open.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camEnabled[i] && camSlots[i]) cameraChoiceChecked[i] = camSlots[i]->IsDialogOpen(1) ? 1 : 0;
    SetCameraChoiceAnchor(cameraToolsBar, ID_CAMERA_CONTROL);
    ChooseCamera();
}

// The second half of the camera control command, run for the chosen camera. The index is used
// without a check, so the caller must pass one from 0 to kSlots - 1.
void CMainFrame::CameraControlFor(int c) {
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camSlots[i]) camSlots[i]->CloseDialog();
    // The pause and the message pump let the closing dialogs finish before a new one opens.
    // OpenSettingsDialog takes its list of visible windows after this, so a dialog still on its
    // way out would be counted among them.
    nyx::qt::clock().sleepMs(100);
    PumpMessages();
    // choosing the camera whose dialog is open only closes it
    if (!cameraChoiceChecked[c] && camSlots[c]) OpenSettingsDialog(camSlots[c], FrameWindow());
}

// With a colour window active this command acts as its colour twin, which records its own pending
// command. The redirect therefore comes before anything is noted here.
void CMainFrame::OnConvertControlBW() {
    FRAME_TRACE();
    if (activeIsColor) {
        OnConvertControlColor();
        return;
    }
    pendingCommand = ID_CONVERT_BW;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        cameraChoiceChecked[i] = camSlots[i] && camSlots[i]->IsConvertDialogOpenBW(1) ? 1 : 0;
    SetCameraChoiceAnchor(cameraToolsBar, ID_CONVERT_BW);
    ChooseCamera();
}

void CMainFrame::OnConvertControlColor() {
    FRAME_TRACE();
    pendingCommand = ID_CONVERT_COLOR;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        cameraChoiceChecked[i] = camSlots[i] && camSlots[i]->IsConvertDialogOpenColor(1) ? 1 : 0;
    SetCameraChoiceAnchor(cameraToolsBar, ID_CONVERT_BW);  // the pop-up hangs below Convert Control BW
    ChooseCamera();
}

// Closes the dialog of each usable camera, then opens the chosen one unless its tick says it was
// open before. Picking the same camera twice thus opens and then closes its dialog.
void CMainFrame::ConvertControlBWFor(int c) {
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i) && camSlots[i]) camSlots[i]->CloseConvertDialogBW();
    if (!cameraChoiceChecked[c] && camSlots[c]) camSlots[c]->OpenConvertDialogBW();
}

// Works like ConvertControlBWFor for colour cameras. The dialogs are closed before the camera's
// kind is looked at, so choosing a black-and-white camera also ends a colour dialog open
// elsewhere.
void CMainFrame::ConvertControlColorFor(int c) {
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i) && camSlots[i]) camSlots[i]->CloseConvertDialogColor();
    if (!camSlots[c]) return;
    if (!camSlots[c]->IsColor(0)) {
        router_.execute(ID_FILE_LOAD_LUT);  // a black-and-white camera gets a pseudo-colour table instead
        return;
    }
    if (!cameraChoiceChecked[c]) camSlots[c]->OpenConvertDialogColor();
}

// Handles a message from a conversion dialog, black-and-white or colour as the second argument
// says. Later messages of the same kind are merged into this one, then each slot whose dialog is
// open is read and repainted. The range states found there decide the gain limits, and a linked
// black-and-white change is copied to the other cameras.
void CMainFrame::OnConvertNotification(const nyx::os::WndMessage& m, bool color) {
    FRAME_TRACE();
    // 1: only the newest state counts
    ConvertDialogNotify note{};
    note.event = 0xFFFF;  // a notification without a record: the values changed
    m.payloadAs(&note);
    // Each waiting message overwrites the record and is then taken out of the queue. A fast drag
    // of a slider therefore costs one repaint instead of one for each step.
    nyx::os::dropQueued(FrameWindow(), m.msg, [&note](const nyx::os::WndMessage& later) {
        later.payloadAs(&note);
        return true;
    });
    // 2
    DisplayToolScope scope(displayToolActive);
    // 3
    int last = -1;
    // The two flags start opposite because they are combined differently: one state of 2 is enough
    // for the first, while the second needs state 1 from every slot visited. States 2 and 1 from
    // two cameras give true and false.
    bool anyFull = false, allEmpty = true;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        CKamSlot* slot = camSlots[i];
        // a dialog the user closed may already read as closed: its open flag still counts for the close
        const std::uint8_t refresh = note.event == kEventClosed ? 0 : 1;
        if (!slot || !(color ? slot->IsConvertDialogOpenColor(refresh) : slot->IsConvertDialogOpenBW(refresh))) continue;
        if (note.event == kEventClosed) {
            // A close ends the method at the first slot whose dialog counts as open. Gain limits
            // and linked cameras stay as they were, since no value changed.
            color ? slot->CloseConvertDialogColor() : slot->CloseConvertDialogBW();
            return;
        }
        if (color && note.event == kEventAutoBalance) {
            // The balance button of the dialog does the same as the menu command.
            // OnAutoBalanceColor repaints and sets the gain limits itself, so the rest of this
            // method is left out.
            OnAutoBalanceColor();
            return;
        }
        const int state = color ? slot->GetConvertRangeStateColor() : slot->GetConvertRangeStateBW();
        anyFull = anyFull || state == 2;
        allEmpty = allEmpty && state == 1;
        if (note.event == kEventPosition)
            color ? slot->SetConvertDialogPosColor(note.x, note.y) : slot->SetConvertDialogPosBW(note.x, note.y);
        ShowCameraImages(i);
        last = i;
    }
    // 4
    if (note.event == kEventPosition && browserBW && last >= 0 && browserRecWindow && IsLiveChild(browserRecWindow))
        UpdateImageBrowser(last, 1);
    // 5
    gainDownLimit = anyFull ? 1 : 0;
    // Gain up is blocked when every state read was 1, gain down when at least one was 2. The
    // updaters of the two gain commands read these flags to enable or grey their buttons.
    gainUpLimit = allEmpty ? 1 : 0;
    // 6: linked black-and-white conversions follow the one just changed
    if (!color && linkedConversion && last >= 0 && camSlots[last]->IsConvertDialogOpenBW(0)) {
        int minimum[2], maximum[2], zero[2], gamma[2];
        // A camera keeps separate conversion settings for two halves, numbered 0 and 1, so both
        // are read before the others are written. The index is valid here: it was set only after
        // its slot passed the null test.
        for (int h = 0; h < 2; ++h) camSlots[last]->GetConvertSettings(h, &minimum[h], &maximum[h], &zero[h], &gamma[h]);
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            // The source camera is passed over, because it already has the values and was
            // repainted in the loop above.
            if (i == last || !SlotUsable(i) || !camSlots[i]) continue;
            for (int h = 0; h < 2; ++h) camSlots[i]->SetConvertSettings(h, minimum[h], maximum[h], 0, gamma[h]);
            ShowCameraImages(i);
        }
    }
}

// ---- range, balance, gain --------------------------------------------------------------------

void CMainFrame::OnAutoRange(int crop) {
    // Runs the automatic range on each usable, enabled camera and repaints it. The peak command
    // passes 0 and the crop command 1. The returned states set the gain limits by the rule of
    // OnConvertNotification: states 1 and 1 block gain up, while 1 and 2 block gain down.
    FRAME_TRACE();
    DisplayToolScope scope(displayToolActive);
    bool anyFull = false, allEmpty = true;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        const int state = camSlots[i]->AutoRange(static_cast<std::uint8_t>(crop), 1);
        ShowCameraImages(i);
        anyFull = anyFull || state == 2;
        allEmpty = allEmpty && state == 1;
    }
    gainDownLimit = anyFull ? 1 : 0;
    gainUpLimit = allEmpty ? 1 : 0;
}

// White balance for the colour cameras, reached from its menu command and from the colour
// conversion dialog. Black-and-white cameras are skipped before their state is read, so they have
// no say in the gain limits.
void CMainFrame::OnAutoBalanceColor() {
    FRAME_TRACE();
    DisplayToolScope scope(displayToolActive);
    bool anyFull = false, allEmpty = true;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i] || !camSlots[i]->IsColor(0)) continue;
        const int state = camSlots[i]->AutoWhiteBalance(0, 0, 0, 0, activeChannel);
        ShowCameraImages(i);
        anyFull = anyFull || state == 2;
        allEmpty = allEmpty && state == 1;
    }
    gainDownLimit = anyFull ? 1 : 0;
    gainUpLimit = allEmpty ? 1 : 0;
}

// Raises the display gain one step on each usable, enabled camera. With one camera at its end and
// another still able to step, the command stays enabled; it is blocked once no camera could step.
void CMainFrame::OnMasterGainUp() {
    FRAME_TRACE();
    DisplayToolScope scope(displayToolActive);
    bool anyStep = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        if (camSlots[i]->ChangeMasterGain(1)) anyStep = true;
        ShowCameraImages(i);
    }
    gainUpLimit = anyStep ? 0 : 1;
    // After a step up there is room below again, so the opposite command is released without
    // asking the cameras.
    gainDownLimit = 0;
}

// Lowers the display gain by one step. The rule is stricter than for gain up: a single camera that
// could not step blocks the command, even if the others still could.
void CMainFrame::OnMasterGainDown() {
    FRAME_TRACE();
    DisplayToolScope scope(displayToolActive);
    bool anyLimit = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!SlotUsable(i) || !camEnabled[i] || !camSlots[i]) continue;
        if (!camSlots[i]->ChangeMasterGain(0)) anyLimit = true;
        ShowCameraImages(i);
    }
    gainDownLimit = anyLimit ? 1 : 0;
    gainUpLimit = 0;
}

// The first call opens the conversion of each enabled camera to its full range and links them; the
// next call only drops the link. While linked, OnConvertNotification carries a change in one
// black-and-white dialog over to the other cameras.
void CMainFrame::OnToggleFullRange() {
    FRAME_TRACE();
    if (linkedConversion) {
        linkedConversion = 0;  // the ranges stay as they are
        return;
    }
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        const int bits = camSlots[i]->GetBitDepth();
        // The full range follows from the bit depth: 14 bits give 1 << 14 = 16384. A depth of 0 or
        // less, or of 31 and more, falls back to 65536, since 1 << 31 does not fit a signed int.
        const int full = bits > 0 && bits < 31 ? 1 << bits : 65536;
        camSlots[i]->SetConvertRange(0, full, -1, 3);
        ShowCameraImages(i);
    }
    linkedConversion = 1;
}

// Flips the setting first and then hands the new value to the cameras, so they end up alike
// whatever each had before. A camera that is disabled at this moment is not told.
void CMainFrame::OnContinuousAutoRange() {
    FRAME_TRACE();
    liveMinMax = liveMinMax ? 0 : 1;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (SlotUsable(i) && camEnabled[i] && camSlots[i]) camSlots[i]->SetContinuousAutoRange(liveMinMax);
}

// ---- exposure --------------------------------------------------------------------------------

namespace {
// Tells whether a camera can set its exposure by itself. The VQ4 type qualifies without a look at
// the slot; other types are asked for their model, so their slot must not be null. The command and
// its updater share this test, which keeps the button and the action in step.
bool autoExposureCamera(CKamSlot* slot, int type) {
    if (type == KAM_VQ4) return true;
    const int model = slot->GetCamModel();
    return model == 2 || model == 7 || model == 8;
}
}  // namespace

// Runs the automatic exposure camera after camera and reports what went wrong for each. The
// timeout answer -2 is tested before the general negative case, otherwise it would get the plain
// error text. Answers other than 101, 102 and the negative ones pass without a message.
void CMainFrame::OnAutoExposure() {
    FRAME_TRACE();
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i] || !autoExposureCamera(camSlots[i], camType[i])) continue;
        const int answer = camSlots[i]->AutoExposure();
        if (answer == 101)
            ExtMessageBox("Picture too dark!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        else if (answer == 102)
            ExtMessageBox("Picture too bright!", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        else if (answer == -2)
            ExtMessageBox("Timeout in Autoexposure!\r\nExposure time possibly very long.\r\nPlease set by hand.",
                          EMB_OK | EMB_ICONEXCLAMATION, 0, this);
        else if (answer < 0) {
            // The longest number, -2147483648, makes a text of 30 characters, so 64 bytes leave
            // ample room.
            char text[64];
            std::snprintf(text, sizeof text, "Error %d in 'AutoExp'", answer);
            ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, this);
        }
    }
}

// ---- the camera control dialog's notification ---------------------------------------------

void CMainFrame::OnCameraDialog(WPARAM wParam, LPARAM lParam) {
    FRAME_TRACE();
    // Override cursors are stacked in Qt, so each set needs one restore. The loop below leaves
    // with continue and not with return, so that the restore at the end is reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // During a replay, field changes (lParam above 0) are not sent to the cameras, but accept (0)
    // and closed (-1) still are handled. The settings view is refreshed in either case.
    const bool skip = replaying && static_cast<long long>(lParam) > 0;
    for (int i = 0; i < numSlots && i < kSlots && !skip; ++i) {
        CKamSlot* slot = camSlots[i];
        if (!camPresent[i] || !slot || !slot->IsDialogOpen(1)) continue;
        const int status = slot->GetDialogCam();
        if (camType[i] == KAM_VQ4) {
            // the dialog posts its own handle in wParam and the notification (sheet << 8 | field, 0 accept,
            // -1 closed) in lParam: the camera takes the notification
            if (!(status & 0x10000)) slot->SetValues2Cam(static_cast<int>(lParam), static_cast<int>(wParam));
            // On accept the camera's recorder mode becomes the frame's: a sub mode other than 0
            // means one shot, which switches stopping at the end off. The choice is also written
            // to the registry.
            if (lParam == 0) {
                const bool oneShot = slot->GetRecorderSubMode() != 0;
                recStopAtEnd = oneShot ? 0 : 1;
                SetRegistryDword("RecOneShoot", oneShot ? 1 : 0);
                UpdateStatusBar(true);
                // The recorder bar, its number field and the memory plan may each be missing, so
                // all three are tested before the field's range and stop marker are set.
                if (recorderBar && recorderBar->pictureNumberEdit && memDistribution) {
                    recorderBar->pictureNumberEdit->SetMaxValue(static_cast<int>(memDistribution->iCamImages[i]));
                    recorderBar->pictureNumberEdit->SetPopupMarker(memDistribution->iCamStopEvent[i]);
                }
            }
        } else {
            // For the other camera types bit 0 of lParam decides: with an even value the dialog's
            // settings go to the camera, with an odd one, such as -1, they do not. The titles are
            // renewed either way.
            if (!(lParam & 1)) slot->SetValues2Cam(0, 0);
            SetWindowTitles(i);
        }
    }
    RefreshSettingsView();
    QApplication::restoreOverrideCursor();
}

// ---- the text burnt into the images ---------------------------------------------------------

void CMainFrame::OnEmbeddedImageInfo() {
    FRAME_TRACE();
    CTextInfo dialog(this, numSlots);
    // The dialog works on copies of the text and the flags. The frame's own members change after
    // OK only, so Cancel leaves everything as it was.
    dialog.m_Text = embeddedText;
    dialog.SetFlags(static_cast<std::uint32_t>(embeddedTextFlags));
    if (dialog.DoModal() != nyx::os::IDOK) return;
    // bit 0 (burnt in at all) belongs to the options; one slot shows no camera number
    const std::uint32_t flags = (static_cast<std::uint32_t>(embeddedTextFlags) & 1u) | (dialog.Flags() & ~1u);
    // Bits 0 to 5 are handed over as six separate switches. Bit 0 comes from the stored flags and
    // the rest from the dialog: stored 1 and dialog 6 give 7, so the first three switches are on.
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (camPresent[i] && camEnabled[i] && camSlots[i])
            camSlots[i]->SetOverlay(flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1, (flags >> 4) & 1,
                                    (flags >> 5) & 1, dialog.m_Text.c_str());
    embeddedTextFlags = static_cast<std::int32_t>(flags);
    embeddedText = dialog.m_Text;
}

// ---- histogram markers, centre marker, active camera, orientation, cursor --------------------

void CMainFrame::OnHistMarkers(WPARAM wParam, LPARAM lParam) {
    FRAME_TRACE();
    // The low byte of wParam is the camera and the next four bits are the image half: 0x0102 means
    // camera 2, half 1. Values above 1 are possible for the half and are turned away on the next
    // line.
    const int c = static_cast<int>(wParam & 0xFF), ch = static_cast<int>((wParam >> 8) & 0xF);
    if (c >= kSlots || ch > 1 || !camSlots[c]) return;
    // The markers are taken over as the new range only when lParam is 1 and the histogram still
    // exists. The camera's images are repainted in any case.
    if (lParam == 1 && IsLiveHistogram(histWindows[c][ch])) {
        int minimum = 0, maximum = 0;
        histWindows[c][ch]->GetMarkers(&minimum, &maximum);
        camSlots[c]->SetConvertRange(minimum, maximum, ch, 3);
    }
    ShowCameraImages(c);
}

// Brings the marker colour and length to the image windows already open, both halves, colour and
// black-and-white. Windows opened later get the same values in CreateImageWindow.
void CMainFrame::ApplyMarkerSettings() {
    FRAME_TRACE();
    for (int c = 0; c < numSlots && c < kSlots; ++c)
        for (int ch = 0; ch < 2; ++ch)
            for (bool color : {false, true}) {
                CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][ch];
                if (!(color ? colorWindowOpen : bwWindowOpen)[c][ch] || !IsLiveChild(w)) continue;
                w->SetMarker(markerColor, markerLength);
                w->update();
            }
}

// Tells each usable, enabled slot which camera and half are active. The others hear it first and
// the active one last, and just once. GetActiveCameraWindow may pass -1 when no camera is enabled;
// the second step is then skipped.
void CMainFrame::SetActiveCamera(int camera, int channel) {
    activeCameraChosen = 1;
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        if (i != camera && SlotUsable(i) && camEnabled[i] && camSlots[i]) camSlots[i]->SetActive(camera, channel);
    if (camera >= 0 && camera < kSlots && SlotUsable(camera) && camEnabled[camera] && camSlots[camera])
        camSlots[camera]->SetActive(camera, channel);
}

// Gives the four windows one camera can have the same orientation, so that halves A and B and the
// colour view do not differ from the window that was turned. The flags are set in all open windows
// before the single repaint.
void CMainFrame::SyncOrientation(CCamWinBase* window, bool flip, bool mirror, bool rotateLeft, bool rotateRight) {
    if (!window || window->iCamIndex < 0 || window->iCamIndex >= kSlots) return;
    const int c = window->iCamIndex;
    for (int ch = 0; ch < 2; ++ch)
        for (bool color : {false, true}) {
            CCamWinAnz* w = (color ? colorWindows : bwWindows)[c][ch];
            if (!(color ? colorWindowOpen : bwWindowOpen)[c][ch] || !IsLiveChild(w)) continue;
            w->bFlip = flip;
            w->bMirror = mirror;
            w->bRotLeft = rotateLeft;
            w->bRotRight = rotateRight;
        }
    ShowCameraImages(c);
}

void CMainFrame::OnSetCursorMode(WPARAM wParam) {
    FRAME_TRACE();
    cursorMode = static_cast<std::int32_t>(wParam);
    // The cursor of the last mode is dropped first, so that any mode other than 1 ends up without
    // a special cursor.
    moveCursor.reset();
    if (wParam == 1) moveCursor = QCursor(Qt::SizeAllCursor);
}

// ---- the commands and messages ------------------------------------------------------------

void CMainFrame::RegisterToolCommands() {
    // Ties each command to its handler and, where its state can change, to an updater that enables
    // or ticks its button. The messages posted by the dialogs and histograms are bound at the end.
    // The lambdas capture the frame itself, so they must not outlive it.
    commands_.add(
        ID_CAMERA_CONTROL, [this](int) { OnCameraControl(); },
        [this](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            ui.enable(!demoMode);
            // A tick makes sense on the button only with a single slot. With several, the camera
            // menu shows a tick for each camera instead.
            if (!demoMode && numSlots == 1 && camSlots[0]) ui.setCheck(camSlots[0]->IsDialogOpen(0) ? 1 : 0);
        });
    commands_.add(
        ID_CONVERT_BW, [this](int) { OnConvertControlBW(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(camerasInitialised != 0);
            if (camerasInitialised && numSlots == 1 && camSlots[0])
                ui.setCheck((activeIsColor ? camSlots[0]->IsConvertDialogOpenColor(0)
                                           : camSlots[0]->IsConvertDialogOpenBW(0)) ? 1 : 0);
        });
    commands_.add(
        ID_CONVERT_COLOR, [this](int) { OnConvertControlColor(); },
        [this](nyx::qt::CmdUI& ui) {
            ui.enable(camerasInitialised != 0);
            if (camerasInitialised && numSlots == 1 && camSlots[0])
                ui.setCheck(camSlots[0]->IsConvertDialogOpenColor(0) ? 1 : 0);
        });
    commands_.add(ID_AUTO_RANGE_PEAK, [this](int) { OnAutoRange(0); });
    commands_.add(ID_AUTO_RANGE_CROP, [this](int) { OnAutoRange(1); });
    commands_.add(
        ID_AUTO_BALANCE, [this](int) { OnAutoBalanceColor(); },
        [this](nyx::qt::CmdUI& ui) {
            // Balance is offered when at least one camera passes the same tests as in
            // OnAutoBalanceColor, so an enabled button has a camera to act on.
            bool color = false;
            for (int i = 0; camerasInitialised && i < numSlots && i < kSlots; ++i)
                color = color || (SlotUsable(i) && camEnabled[i] && camSlots[i] && camSlots[i]->IsColor(0));
            ui.enable(color);
        });
    commands_.add(
        ID_GAIN_UP, [this](int) { OnMasterGainUp(); }, [this](nyx::qt::CmdUI& ui) { ui.enable(!gainUpLimit); });
    commands_.add(
        ID_GAIN_DOWN, [this](int) { OnMasterGainDown(); }, [this](nyx::qt::CmdUI& ui) { ui.enable(!gainDownLimit); });
    commands_.add(
        ID_CAMERA_AUTO_EXPOSURE, [this](int) { OnAutoExposure(); },
        [this](nyx::qt::CmdUI& ui) {
            bool any = false;
            for (int i = 0; i < numSlots && i < kSlots; ++i)
                any = any || (camPresent[i] && camEnabled[i] && camSlots[i] && autoExposureCamera(camSlots[i], camType[i]));
            // Automatic exposure changes the camera's settings, so it is not offered during a run,
            // a replay, an output or in demo mode.
            const bool busy = referenceRunning || singleRunning || previewRunning || replaying || recording ||
                              demoMode || sequenceOutputRunning;
            ui.enable(camerasInitialised && any && !busy);
        });
    commands_.add(
        ID_CONTINUOUS_AUTO_RANGE, [this](int) { OnContinuousAutoRange(); },
        [this](nyx::qt::CmdUI& ui) { ui.setCheck(liveMinMax ? 1 : 0); });
    commands_.add(
        ID_FULL_RANGE, [this](int) { OnToggleFullRange(); },
        [this](nyx::qt::CmdUI& ui) {
            if (camerasInitialised) ui.setCheck(linkedConversion ? 1 : 0);
        });
    commands_.add(
        ID_VIEW_EMBEDDED_INFO, [this](int) { OnEmbeddedImageInfo(); },
        // the VQ4 cameras burn in no text: the command is for board cameras
        [this](nyx::qt::CmdUI& ui) { ui.enable(!(AllOpenCamerasVq4() || demoMode)); });
    commands_.add(
        ID_MARKER, [this](int) { ApplyMarkerSettings(); },
        [this](nyx::qt::CmdUI& ui) { ui.setCheck(markerColor >= 0 ? 1 : 0); });

    nyx::qt::onMessage(this, WM_CONVERT_BW, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnConvertNotification(m, false);
        return 0;
    });
    nyx::qt::onMessage(this, WM_CONVERT_COLOR, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnConvertNotification(m, true);
        return 0;
    });
    // Both message numbers of the camera dialog lead to the same handler, so it makes no
    // difference which of them a dialog posts.
    for (std::uint32_t msg : {WM_CAMERA_DIALOG, WM_CAMERA_DIALOG_OLD})
        nyx::qt::onMessage(this, msg, [this](const nyx::os::WndMessage& m) -> LRESULT {
            OnCameraDialog(m.wParam, m.lParam);
            return 0;
        });
    nyx::qt::onMessage(this, WM_HIST_MARKERS, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnHistMarkers(m.wParam, m.lParam);
        return 0;
    });
    nyx::qt::onMessage(this, WM_SET_CURSOR_MODE, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnSetCursorMode(m.wParam);
        return 0;
    });
}
