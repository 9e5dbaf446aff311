// The cameras' image windows: the two-step camera command (a command, then a
// camera, then image A/B of a double-image camera), DoCameraCommand with the
// window commands and Close camera, the double-image windows, the bookkeeping
// when a child window closes, the topmost camera window and the titles.
#include "frame/frametrace.h"
#include "frame/mainframe.h"
#include "controls/monitorrect.h"
#include "frame/scanwindows.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/hwnd.h"
#include "qt/clock.h"
#include "qt/mdi.h"
#include "qt/menu_builder.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "windows/anzslot.h"
#include "windows/camwinbase.h"
#include "frame/camwinaccess.h"

#include <QCursor>
#include <QMdiSubWindow>
#include <QMenu>

#include <cstdio>

namespace {

// The numbers of the pop-up menus: one for the choice of the camera, one for image A/B and a
// second A/B menu used when a histogram is to be opened.
constexpr int kCameraMenu = 532;
constexpr int kChannelMenu = 530;
constexpr int kChannelMenuHist = 763;
// The position in this table is the camera's index. The registration below walks it up to kSlots,
// so it needs at least that many entries.
constexpr int kSelectCameraIds[8] = {ID_SELECT_CAMERA1, ID_SELECT_CAMERA2, ID_SELECT_CAMERA3, ID_SELECT_CAMERA4,
                                     ID_SELECT_CAMERA5, ID_SELECT_CAMERA6, ID_SELECT_CAMERA7, ID_SELECT_CAMERA8};

}  // namespace

// Registers the first step (black-and-white window, colour window, close camera), the second
// (which camera) and the third (image A, B or both). The steps share state in the frame: the
// pending command, the ticks and the selected camera. Each step reads what the one before left
// there.
void CMainFrame::RegisterCameraWindowCommands() {
    auto prepare = [this](int command, bool color) {
        FRAME_TRACE();
        pendingCommand = command;
        cameraChoiceButton = command;
        cameraChoiceAnchor = cameraToolsBar;
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            const auto& open = color ? colorWindowOpen : bwWindowOpen;
            // A single-image camera carries its tick on the camera's own entry. With double images
            // the entry stays unticked and the two halves have ticks of their own, which
            // ShowDoubleImageWindows later uses to choose between opening and closing.
            if (!camDoubleImage[i]) {
                cameraChoiceChecked[i] = open[i][0];
            } else {
                cameraChoiceChecked[i] = 0;
                cameraChoiceCheckedA[i] = open[i][0];
                cameraChoiceCheckedB[i] = open[i][1];
            }
        }
        ChooseCamera();
    };
    // Builds the updater for one of the two window commands. The button is ticked only with a
    // single slot and a single image, where it stands for exactly one window.
    auto windowCheck = [this](bool color) {
        return [this, color](nyx::qt::CmdUI& ui) {
            if (!camerasInitialised) return;
            const auto& open = color ? colorWindowOpen : bwWindowOpen;
            const auto& windows = color ? colorWindows : bwWindows;
            ui.setCheck(numSlots == 1 && !camDoubleImage[0] && open[0][0] && windows[0][0] ? 1 : 0);
        };
    };
    commands_.add(ID_VIEW_BW_WINDOW, [prepare](int) { prepare(ID_VIEW_BW_WINDOW, false); }, windowCheck(false));
    commands_.add(ID_VIEW_COLOR_WINDOW, [prepare](int) { prepare(ID_VIEW_COLOR_WINDOW, true); }, windowCheck(true));
    commands_.add(ID_CAMERA_CLOSE, [this](int) {
        FRAME_TRACE();
        pendingCommand = ID_CAMERA_CLOSE;
        cameraChoiceButton = ID_CAMERA_CLOSE;
        cameraChoiceAnchor = cameraToolsBar;
        ChooseCamera();
    });
    for (int n = 0; n < kSlots; ++n) {
        commands_.add(
            kSelectCameraIds[n], [this, n](int) { SelectCamera(n); },
            [this, n](nyx::qt::CmdUI& ui) {
                // Updating an entry also notes its camera, because the updaters of image A/B look
                // up their ticks through selectedCamera. A click sets the value again in
                // SelectCamera.
                selectedCamera = n;
                ui.enable(camPresent[n] && camEnabled[n] && cameraChoiceEnabled[n]);
                ui.setCheck(cameraChoiceChecked[n] ? 1 : 0);
            });
    }
    const int parts[3] = {ID_IMAGE_A, ID_IMAGE_B, ID_IMAGE_AB};
    for (int part = 0; part < 3; ++part) {
        commands_.add(
            parts[part], [this, part](int) { ShowDoubleImageWindows(part, 1); },
            [this, part](nyx::qt::CmdUI& ui) {
                // The index is clamped before it is used, so a value outside the slots cannot
                // reach beyond the tick arrays.
                const int c = std::clamp<int>(selectedCamera, 0, kSlots - 1);
                const bool a = cameraChoiceCheckedA[c], b = cameraChoiceCheckedB[c];
                // The entry for both images is ticked only when A and B are open. With A alone
                // open, A is ticked and the other two entries are not.
                ui.setCheck((part == 0 ? a : part == 1 ? b : a && b) ? 1 : 0);
            });
    }
}

// Gives the image windows their view of a slot. It is made at the first request, kept in
// anzCameras and handed out as a plain pointer the caller must not delete. It is built on the slot
// object of that moment, so it has to go when the slot is replaced.
AnzCamera* CMainFrame::SlotCamera(int c) {
    if (c < 0 || c >= kSlots || !camSlots[c]) return nullptr;
    if (!anzCameras[c]) anzCameras[c] = std::make_unique<AnzSlotCamera<CKamSlot>>(*camSlots[c]);
    return anzCameras[c].get();
}

// Ends a camera command: ticks, position, pending command and selection return to their start
// values. It must run after the last step, since the menu handlers still depend on that state. It
// covers every slot up to kSlots, not just those in use.
void CMainFrame::ResetWindowFlags() {
    for (int i = 0; i < kSlots; ++i) {
        cameraChoiceChecked[i] = cameraChoiceCheckedA[i] = cameraChoiceCheckedB[i] = 0;
        cameraChoiceEnabled[i] = 1;
    }
    cameraChoiceAtCursor = 0;
    cameraChoicePos = {};
    pendingCommand = 0;
    selectedCamera = 0;
}

// Finds the camera for the pending command. With several slots a menu asks; with one, a
// double-image camera goes straight to the A/B menu for window and histogram commands; in the
// remaining cases camera 0 is taken at once. The menu entries call back through the router while
// exec is still running.
void CMainFrame::ChooseCamera() {
    QPoint pos = QCursor::pos();
    // The menu hangs below the button that started the command. The cursor position stays in use
    // when the caller asked for it or when the button has no widget on the bar.
    if (!cameraChoiceAtCursor && cameraChoiceAnchor) {
        auto* bar = static_cast<nyx::qt::ToolBar*>(cameraChoiceAnchor);
        if (QAction* a = bar->button(cameraChoiceButton))
            if (QWidget* w = bar->widgetForAction(a)) pos = w->mapToGlobal(w->rect().bottomLeft());
    }
    // Kept because DoCameraCommand may open the A/B menu as a further step, which then appears at
    // the same place as the camera menu.
    cameraChoicePos = {pos.x(), pos.y()};
    if (numSlots > 1) {
        if (QMenu* menu = nyx::qt::buildPopupMenu("velmora", kCameraMenu, &router_, this)) {
            menu->exec(pos);
            menu->deleteLater();
            return;
        }
    }
    if (camDoubleImage[0] && (pendingCommand == ID_VIEW_BW_WINDOW || pendingCommand == ID_VIEW_COLOR_WINDOW ||
                              pendingCommand == ID_OPEN_HISTOGRAM)) {
        // The camera menu was skipped, so the camera has to be set here: ShowDoubleImageWindows
        // takes it from currentCamera.
        currentCamera = 0;
        if (QMenu* menu = nyx::qt::buildPopupMenu(
                "velmora", pendingCommand == ID_OPEN_HISTOGRAM ? kChannelMenuHist : kChannelMenu, &router_, this)) {
            menu->exec(pos);
            menu->deleteLater();
        }
        return;
    }
    DoCameraCommand(0, 1);
}

void CMainFrame::SelectCamera(int camera) {
    FRAME_TRACE();
    selectedCamera = camera;
    DoCameraCommand(camera, 1);
}

// Builds a window title from kind, camera and half. With several slots, index 1 and half B give
// "Color Window Camera 2B"; with one slot the same window is "Color Window B". The file's title is
// appended after the fixed buffer, so its length is not cut.
std::string CMainFrame::ImageWindowTitle(int c, bool color, int channel, bool doubleImage) const {
    const char* kind = color ? "Color Window" : "BW Window";
    char title[80];
    const char* half = doubleImage ? (channel ? "B" : "A") : "";
    if (numSlots <= 1) std::snprintf(title, sizeof title, "%s%s%s", kind, doubleImage ? " " : "", half);
    else std::snprintf(title, sizeof title, "%s Camera %d%s", kind, c + 1, half);
    return title + windowFileTitle[c];
}

CCamWinAnz* CMainFrame::CreateImageWindow(int c, int channel, bool color, const std::string& title, int visible) {
    CKamSlot* slot = camSlots[c];
    // The selector picks what to display: 0 is the whole image, 1 half A, 2 half B. A file shown
    // in the window can hold a double image even if the camera itself is not set to one.
    const int selector = camDoubleImage[c] || (camShowsFile[c] && slot->IsFileDoubleImage()) ? channel + 1 : 0;
    const nyx::Bitmap* bitmap = DisplayBitmap(c, color, selector, true);
    // A reference to the table entry, so the assignment further down changes the frame's table and
    // not a local copy.
    CCamWinAnz*& slotWindow = (color ? colorWindows : bwWindows)[c][channel];
    if (slotWindow && !(color ? colorWindowCreated : bwWindowCreated)[c][channel])
        camwinaccess::DeleteUnshown(slotWindow);  // the scan's object that never got a window
    CCamWinAnz* window = camwinaccess::NewAnalysisWindow(SlotCamera(c), this, c, channel, color, numSlots);
    // The pointer and both flags are in place before the window is created. Code that runs during
    // creation and searches the tables, as GetActiveCameraWindow does, therefore finds the new
    // window there.
    slotWindow = window;
    (color ? colorWindowCreated : bwWindowCreated)[c][channel] = 1;
    (color ? colorWindowOpen : bwWindowOpen)[c][channel] = 1;
    camwinaccess::Create(window, QString::fromStdString(title), visible != 0, mdiClient_);
    camwinaccess::UpdateBitmap(window, bitmap);
    camwinaccess::SetMarker(window, markerColor, markerLength);
    // with its size known: where Camera Control and the tool windows leave it seen
    if (QMdiSubWindow* sub = camwinaccess::Sub(window); sub && visible) MoveChildClearOfWindows(sub);
    return window;
}

// Opens the window if it is closed and closes it if it is open. Two flags describe an entry:
// created says the object was given a window, open says that window still stands. Created without
// open means the user closed it. A pointer without created is an object from the scan that was not
// shown yet.
void CMainFrame::ToggleSingleImageWindow(int c, bool color, int visible) {
    auto& open = color ? colorWindowOpen : bwWindowOpen;
    auto& created = color ? colorWindowCreated : bwWindowCreated;
    auto& windows = color ? colorWindows : bwWindows;
    if (!open[c][0] && created[c][0]) {  // closed meanwhile: the pointer is stale
        windows[c][0] = nullptr;
        created[c][0] = 0;
    }
    if (!open[c][0] || !windows[c][0]) {
        if (!SlotUsable(c) || !camSlots[c]) return;
        CreateImageWindow(c, 0, color, ImageWindowTitle(c, color, 0, false), visible);
        return;
    }
    // The window is asked to close while the table still points to it, since ChildWindowClosed
    // compares that pointer. The entry is cleared afterwards.
    if (QMdiSubWindow* sub = camwinaccess::Sub(windows[c][0])) sub->close();
    windows[c][0] = nullptr;
    open[c][0] = 0;
    created[c][0] = 0;
}

// Carries out the pending command for one camera. Window and close commands are handled here, the
// others in DoToolCameraCommand. Afterwards the active camera is determined anew, because a window
// may have come or gone, and the command state is reset.
void CMainFrame::DoCameraCommand(int c, int visible) {
    if (c < 0 || c >= kSlots) return;
    bool reset = true;
    switch (pendingCommand) {
    case ID_VIEW_BW_WINDOW:
    case ID_VIEW_COLOR_WINDOW: {
        const bool color = pendingCommand == ID_VIEW_COLOR_WINDOW;
        // What counts is what the window shows: while a file is displayed the file decides between
        // single and double, otherwise the camera's own setting.
        const bool single = camSlots[c] && ((!camDoubleImage[c] && !camShowsFile[c]) ||
                                            (camShowsFile[c] && !camSlots[c]->IsFileDoubleImage()));
        if (single) {
            ToggleSingleImageWindow(c, color, visible);
        } else {
            currentCamera = c;
            // The state is kept because the A/B menu still needs the pending command and the
            // ticks. ShowDoubleImageWindows resets them when an entry is chosen.
            reset = false;
            if (QMenu* menu = nyx::qt::buildPopupMenu("velmora", kChannelMenu, &router_, this)) {
                menu->exec(QPoint(cameraChoicePos.x, cameraChoicePos.y));
                menu->deleteLater();
            }
        }
        break;
    }
    case ID_CAMERA_CLOSE:
        if (camPresent[c]) CloseCamera(c);
        break;
    default:
        if (!DoToolCameraCommand(c)) return;  // a refusal ends the command before the tail
        break;
    }
    GetActiveCameraWindow(&activeCamera, &activeChannel, &activeIsColor);
    if (reset) ResetWindowFlags();
    if (previewRunning) SetPreviewTitles(true);
}

// The last step for double images: part 0 is A, 1 is B, 2 is both. The ticks noted when the
// command began tell whether to open or close, and the pending command tells whether image windows
// or histograms are meant.
void CMainFrame::ShowDoubleImageWindows(int part, int visible) {
    FRAME_TRACE();
    const int c = currentCamera;
    if (part < 0 || part > 2 || c < 0 || c >= kSlots) return;
    const int s = std::clamp<int>(selectedCamera, 0, kSlots - 1);
    // Part 0 touches A, part 1 touches B and part 2 touches both; the half left out keeps its
    // window as it is.
    bool touch[2] = {part != 1, part != 0};
    bool openIt[2] = {!cameraChoiceCheckedA[s], !cameraChoiceCheckedB[s]};
    // For both halves the decision is common: if only A is open, both are to be open, so A stays
    // and B is added. They close together only when both were open.
    if (part == 2) openIt[0] = openIt[1] = !(cameraChoiceCheckedA[s] && cameraChoiceCheckedB[s]);
    if (pendingCommand == ID_VIEW_BW_WINDOW || pendingCommand == ID_VIEW_COLOR_WINDOW) {
        const bool color = pendingCommand == ID_VIEW_COLOR_WINDOW;
        auto& open = color ? colorWindowOpen : bwWindowOpen;
        auto& created = color ? colorWindowCreated : bwWindowCreated;
        auto& windows = color ? colorWindows : bwWindows;
        for (int ch = 0; ch < 2; ++ch) {
            if (!touch[ch]) continue;
            // Open cleared with created still set means the user closed this window. The pointer
            // no longer leads to a live object and is dropped before it is looked at.
            if (!open[c][ch] && created[c][ch]) {
                windows[c][ch] = nullptr;
                created[c][ch] = 0;
            }
            const bool exists = open[c][ch] && windows[c][ch];
            if (openIt[ch]) {
                // With B about to open, the window of half A gets its "A" title, in case it was
                // opened under a title without a half.
                if (ch == 1 && open[c][0] && windows[c][0] && camwinaccess::Sub(windows[c][0]))
                    camwinaccess::Sub(windows[c][0])->setWindowTitle(
                        QString::fromStdString(ImageWindowTitle(c, color, 0, true)));
                if (!exists && (demoMode || camPresent[c]) && camSlots[c])
                    CreateImageWindow(c, ch, color, ImageWindowTitle(c, color, ch, true), visible);
            } else if (exists) {
                if (QMdiSubWindow* sub = camwinaccess::Sub(windows[c][ch])) sub->close();
                windows[c][ch] = nullptr;
                open[c][ch] = 0;
                created[c][ch] = 0;
            }
        }
    } else if (pendingCommand == ID_OPEN_HISTOGRAM) {
        // a histogram to close that is there, or to open that is not
        for (int ch = 0; ch < 2; ++ch)
            if (touch[ch] && IsLiveHistogram(histWindows[c][ch]) != openIt[ch])
                ShowHistogramWindow(c, ch, -1, {-1, -1}, {-1, -1});
    }
    GetActiveCameraWindow(&activeCamera, &activeChannel, &activeIsColor);
    ResetWindowFlags();
    if (previewRunning) SetPreviewTitles(true);
}

// Goes by the open flags and not by the pointers, since a pointer can remain in the table after
// its window was closed or before it was shown.
bool CMainFrame::AnyImageWindowOpen() const {
    for (int i = 0; i < numSlots && i < kSlots; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (bwWindowOpen[i][ch] || colorWindowOpen[i][ch]) return true;
    return false;
}

// Notes that a child window has closed. For an image window only the open flag falls; pointer and
// created flag stay, and the next command on that entry clears them. The flag must fall first,
// because the search for the active camera and the test for open windows below both read it.
void CMainFrame::ChildWindowClosed(CCamWinBase* window) {
    if (!window) return;
    if (window->iWindowKind == kCamWinAnalysis) {
        const int c = window->iCamIndex, ch = window->iChannel;
        if (c >= 0 && c < kSlots && ch >= 0 && ch < 2) {
            // The table entry must still be this very window. If another has taken its place
            // meanwhile, the late close must not mark the new one as closed.
            if (window->bColorWindow && colorWindows[c][ch] && camwinaccess::Base(colorWindows[c][ch]) == window) colorWindowOpen[c][ch] = 0;
            if (!window->bColorWindow && bwWindows[c][ch] && camwinaccess::Base(bwWindows[c][ch]) == window) bwWindowOpen[c][ch] = 0;
        }
    }
    // While the frame is being taken down there is no menu or active camera left to look after.
    if (destroyed_ || !mdiClient_) return;
    OtherWindowClosed(window);
    // When no image window is left, the frame goes back to its basic menu, in the form for one or
    // for several slots.
    if (GetActiveCameraWindow(&activeCamera, &activeChannel, &activeIsColor) != 0 && !AnyImageWindowOpen())
        SetFrameMenu(numSlots > 1 ? IDR_MAINFRAME_MULTI : IDR_MAINFRAME);
}

// Finds the image window in front and writes its camera, half and kind to the three outputs. It
// returns 0 when one was found and -1 otherwise. Other child windows, such as histograms, are
// passed over on the way.
int CMainFrame::GetActiveCameraWindow(std::int32_t* camera, std::int32_t* channel, std::int32_t* isColor) {
    QMdiSubWindow* active = mdiClient_ ? mdiClient_->activeChild() : nullptr;
    if (!active) {
        // Without an active child the first enabled camera becomes the active one, or -1 if there
        // is none, and the slots are told so.
        int first = -1;
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (camEnabled[i]) {
                first = i;
                break;
            }
        *camera = first;
        *channel = 0;
        *isColor = 0;
        SetActiveCamera(first, 0);
        return -1;
    }
    for (QMdiSubWindow* child : mdiClient_->zOrder()) {
        for (int i = 0; i < numSlots && i < kSlots; ++i) {
            CCamWinAnz* const candidates[4] = {bwWindows[i][0], bwWindows[i][1], colorWindows[i][0],
                                               colorWindows[i][1]};
            const bool open[4] = {bwWindowOpen[i][0] != 0, bwWindowOpen[i][1] != 0, colorWindowOpen[i][0] != 0,
                                  colorWindowOpen[i][1] != 0};
            // The position in the candidate list encodes the result: the low bit is the half and 2
            // or more means colour. Position 3 is thus half B in colour.
            for (int k = 0; k < 4; ++k) {
                if (!open[k] || !candidates[k] || camwinaccess::Sub(candidates[k]) != child) continue;
                // The old camera is read before the output is overwritten; the tests below need it
                // to see whether the camera has changed.
                const int previous = *camera;
                *camera = i;
                *channel = k & 1;
                *isColor = k >= 2 ? 1 : 0;
                // If another camera comes to the front during a run, it is marked as ready and its
                // events are signalled, so that its window need not wait for the previous camera's
                // turn.
                if ((previewRunning || recording || replaying || directRecording) && i != previous &&
                    !multiWindowOpen) {
                    camWinReady[i] = 1;
                    if (camPresent[i] && camSlots[i]) camSlots[i]->SignalEvents();
                }
                if ((camPresent[i] || demoMode) && recorderBar && recorderBar->pictureNumberEdit && memDistribution)
                    ShowCameraOnRecorderBar(i, i != previous);
                return 0;
            }
        }
    }
    // A child is active but none is an image window. The outputs keep their earlier values, so the
    // last active camera remains known.
    return -1;
}

// Fits the recorder bar to one camera. The caller must have checked that the bar, its number field
// and the memory plan exist, as they are used here without a test.
void CMainFrame::ShowCameraOnRecorderBar(int c, bool newlyActive) {
    auto* edit = recorderBar->pictureNumberEdit;
    // the slider's scale and its marks: the recorder range of this camera, of any kind
    if (camType[c] == KAM_VQ4) {
        edit->SetMaxValue(memDistribution->iCamRange[c]);
        edit->SetPopupMarker(memDistribution->iCamStopEvent[c]);
    } else {
        // Cameras of other types take the number of images planned for them in memory as the
        // scale. They have no stop event here, which the -1 stands for.
        edit->SetMaxValue(static_cast<int>(memDistribution->iCamImages[c]));
        edit->SetPopupMarker(-1);
    }
    edit->SetPopupMarks(memDistribution->iCamFirst[c], memDistribution->iCamLast[c]);
    // The scale is renewed on each call but the number only on a change of camera. It is shown
    // counting from 1, so index 0 reads as 1.
    if (!newlyActive) return;
    // its image number at once, as its next image would show it (a preview
    // shows none; a recording VQ4 camera's counter comes with its next image)
    if (previewRunning) edit->setText(QStringLiteral("   "));
    else if (!(camType[c] == KAM_VQ4 && recording)) edit->setText(QString::number(shownRecImage[c] + 1));
    edit->update();
}

// Reads anew whether the camera delivers double images and brings its windows into line.
// OnCameraDialog calls it after a setting may have changed, so titles can gain or lose their half
// and B windows may have to go.
void CMainFrame::SetWindowTitles(int c) {
    if (c < 0 || c >= kSlots || !camSlots[c]) return;
    camSlots[c]->GetNLDoubleShutter();
    std::uint8_t doubleImage = 0;
    camSlots[c]->GetDoubleImage(&doubleImage);
    camDoubleImage[c] = doubleImage ? 1 : 0;
    auto retitle = [](CCamWinAnz* w, bool open, const std::string& title) {
        if (open && w && camwinaccess::Sub(w)) camwinaccess::Sub(w)->setWindowTitle(QString::fromStdString(title));
    };
    // Takes the table entries by reference, so that the pointer and both flags are cleared
    // together and the entry can be used again.
    auto destroy = [](CCamWinAnz*& w, std::uint8_t& open, std::uint8_t& created) {
        if (!created) return;  // never shown: the object stays the scan's
        if (open && w && camwinaccess::Sub(w)) camwinaccess::Sub(w)->close();
        w = nullptr;
        open = created = 0;
    };
    if (!doubleImage) {
        // the black-and-white title counts the cameras found, the colour title the slots
        char bw[64];
        if (camerasFound < 2) std::snprintf(bw, sizeof bw, "BW Window");
        else std::snprintf(bw, sizeof bw, "BW Window Camera %d", c + 1);
        retitle(bwWindows[c][0], bwWindowOpen[c][0], bw + windowFileTitle[c]);
        // With single images there is no half B, so its window is closed here and below for
        // colour. A B window is not opened in the other direction; the user does that.
        destroy(bwWindows[c][1], bwWindowOpen[c][1], bwWindowCreated[c][1]);
        retitle(colorWindows[c][0], colorWindowOpen[c][0], ImageWindowTitle(c, true, 0, false));
        destroy(colorWindows[c][1], colorWindowOpen[c][1], colorWindowCreated[c][1]);
    } else {
        retitle(bwWindows[c][0], bwWindowOpen[c][0], ImageWindowTitle(c, false, 0, true));
        retitle(colorWindows[c][0], colorWindowOpen[c][0], ImageWindowTitle(c, true, 0, true));
    }
    SetHistogramTitles(c);
}

// Stops a preview or single run and removes image and stop messages still waiting, for one camera
// or, with a negative number, for all. The runs are stopped first because stopping may post more
// messages. It returns how many were removed.
int CMainFrame::StopRunsBeforeClose(int camera) {
    if (previewRunning) OnLivePreview();
    if (singleRunning) StopSingleAcquisition();
    const HWND self = nyx::qt::handleOf(this);
    int dropped = 0;
    for (std::uint32_t msg : {WM_KAM_IMAGE, WM_KAM_STOPPED})
        dropped += nyx::os::dropQueued(self, msg, [camera](const nyx::os::WndMessage& m) {
            return camera < 0 || m.lParam == camera;
        });
    return dropped;
}

// Closes one camera for good and plans the recorder memory anew for those left. The order matters:
// ask, close windows, shut the camera, drop its messages, delete the slot. If no camera remains, a
// fresh scan replaces the planning.
void CMainFrame::CloseCamera(int c) {
    // No camera records into memory planned anew below, and the camera's
    // images go with it; with the recorder memory planned anew, so do those
    // of every camera in the shared block.
    if (!EndRunsBeforeCamerasGo()) return;
    // One bit stands for each camera whose records are lost: closing camera 2 with cameras 0 and 1
    // in the shared block gives 4 | 3 = 7. The user is asked before anything is taken down, so a
    // refusal leaves all as it was.
    const std::uint32_t dropped = (1u << c) | BlockCameras();
    if (!ConfirmDropRecords(dropped)) return;
    OnCloseAll();  // every camera, histogram, browser and multi window
    CloseHotPixelDialog();
    // the camera's windows go first: they paint from its slot
    for (int ch = 0; ch < 2; ++ch) {
        for (bool color : {false, true}) {
            auto& windows = color ? colorWindows : bwWindows;
            auto& open = color ? colorWindowOpen : bwWindowOpen;
            auto& created = color ? colorWindowCreated : bwWindowCreated;
            if (!created[c][ch]) continue;  // the unshown objects go with the slot below
            if (open[c][ch] && windows[c][ch] && camwinaccess::Sub(windows[c][ch])) camwinaccess::Sub(windows[c][ch])->close();
            windows[c][ch] = nullptr;
            open[c][ch] = created[c][ch] = 0;
        }
        if (histWindows[c][ch]) camwinaccess::HistDelete(histWindows[c][ch]);
        histWindows[c][ch] = nullptr;
        histWindowOpened[c][ch] = 0;
    }
    // The camera counts as gone before its slot is taken apart, so that loops testing camPresent
    // pass over it from here on.
    camPresent[c] = 0;
    CKamSlot* slot = camSlots[c];
    slot->CloseDialog();
    slot->CloseConvertDialogBW();
    slot->CloseConvertDialogColor();
    slot->CloseCam();
    StopRunsBeforeClose(c);  // what the camera's thread posted while it ended
    DropSlotWindows(*this, c);
    delete slot;
    // An empty slot takes the old one's place, so the pointer does not dangle and code that finds
    // the entry set can still call it.
    camSlots[c] = new CKamSlot();
    camEnabled[c] = camDoubleImage[c] = camStarted[c] = camAcquiring[c] = 0;
    camType[c] = -1;
    CamerasGone(1u << c);
    ForgetUnsavedRecords(dropped);

    bool anyPresent = false;
    for (int i = 0; i < numSlots && i < kSlots; ++i) anyPresent = anyPresent || camPresent[i];
    // The last camera is gone, so everything is released and scanned again. The return is needed
    // because the planning below is meant for cameras that remain.
    if (!anyPresent) {
        SaveSettings();  // options changed since the start survive the new scan
        ReleaseCameras();
        ScanCameras(1, 1);
        return;
    }
    if (!memDistribution) return;
    // The choice to allocate at the start is carried over by hand, since the plan holding it is
    // deleted and a new one begins with its own values.
    const std::uint8_t allocate = memDistribution->bAllocateAtStart;
    memDistribution->Free();
    delete memDistribution;
    memDistribution = new MemDistribution();
    memDistribution->bAllocateAtStart = allocate;
    memDistribution->iCameraCount = static_cast<std::uint32_t>(numSlots);
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i]) continue;
        // The factors are widened to unsigned before they are multiplied. A camera of 2048 by 2048
        // gives 4194304 pixels, from which its share of the memory can be worked out.
        memDistribution->iCamPixels[i] =
            static_cast<std::uint32_t>(camSlots[i]->GetWidth()) * static_cast<std::uint32_t>(camSlots[i]->GetHeight());
        camType[i] = camSlots[i]->GetCamType();
        memDistribution->bCamActive[i] = (camType[i] == KAM_LORVA || camType[i] == KAM_QORUM) ? 1 : 0;
    }
    LoadRecorderOptions();
    memDistribution->SetOwner(nyx::qt::handleOf(this));
    UpdateStatusBar(true);  // what the VQ4 cameras' own recorders hold, in the new record
    // Memory is reserved at once only if that option was set; otherwise just the new plan exists
    // for now.
    if (memDistribution->bAllocateAtStart) {
        g_LogFile.WriteText("Ready to allocate recorder buffer.\r\n");
        memDistribution->StartBusyDialog();
    }
}

// Deletes the child windows when the frame goes and clears the tables, so that nothing reaches a
// deleted window through them.
void CMainFrame::ForgetImageWindows() {
    // The frame goes: its windows neither report nor paint any more.
    if (!mdiClient_) return;
    for (QMdiSubWindow* sub : mdiClient_->subWindowList()) {
        // The notice must be switched off before the delete. Otherwise the closing window would
        // report to ChildWindowClosed in a frame that is already being taken down.
        if (auto* w = dynamic_cast<CCamWinBase*>(sub->widget())) w->bNoCloseNotify = true;
        delete sub;
    }
    for (int i = 0; i < kSlots; ++i)
        for (int ch = 0; ch < 2; ++ch) {  // the unshown objects stay for the keeper of the frame's state
            // Only entries that were given a window are cleared, for those objects went with their
            // child window above.
            if (bwWindowCreated[i][ch]) bwWindows[i][ch] = nullptr;
            if (colorWindowCreated[i][ch]) colorWindows[i][ch] = nullptr;
            bwWindowOpen[i][ch] = colorWindowOpen[i][ch] = bwWindowCreated[i][ch] = colorWindowCreated[i][ch] = 0;
        }
}
