// The live image dispatch: the cameras' image and end-of-run messages, the
// windows' "painted" answers that release the next image, the active window,
// and the refresh of a camera's image and histogram windows.
#include "frame/cameraanswer.h"
#include "frame/dispatchrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "camera/memdistribution.h"
#include "controls/progressbar.h"
#include "drivers/board/kamslot.h"
#include "os/clock.h"
#include "os/hwnd.h"
#include "qt/balloon.h"
#include "qt/message.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "error_text.h"
#include "vq4_cam.h"
#include "frame/camwinaccess.h"
#include "windows/camwinmulti.h"

#include <QProgressBar>

#include <QCursor>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Program-wide state of the dispatch (never reset by a run start).
BacklogCount g_backlog;
std::int32_t g_spinner[MainFrameState::kSlots] = {};
// Each recording VQ4 camera is asked about its recording on its own clock:
// the seconds of its images since it was last asked, and its last image's time.
double g_pollSeconds[MainFrameState::kSlots] = {};
LONGLONG g_lastImage[MainFrameState::kSlots] = {};

double secondsSinceLastImage(int c) {
    const LONGLONG now = nyx::os::perfCounter();
    const LONGLONG last = std::exchange(g_lastImage[c], now);
    return last == 0 ? 0.0 : static_cast<double>(now - last) / static_cast<double>(nyx::os::perfFrequency());
}

KamStatus statusOf(const nyx::os::WndMessage& m) {
    KamStatus s{0, 0, 0};
    m.payloadAs(&s);
    return s;
}

}  // namespace

int CMainFrame::backlogCount() const { return g_backlog.count(); }

void CMainFrame::RegisterDispatchHandlers() {
    nyx::qt::onMessage(this, WM_KAM_IMAGE, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnKamImage(statusOf(m), static_cast<int>(m.lParam));
        return 0;
    });
    nyx::qt::onMessage(this, WM_KAM_STOPPED, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // A camera's thread tells the end of a run after the run's flag went down. With the flag
        // up again a new run has started since (a stop and a start in quick succession): the
        // message belongs to the run before, whose stop was handled, and must not end this one.
        const int c = static_cast<int>(m.lParam);
        if (c >= 0 && c < kSlots && camSlots[c] && camSlots[c]->RunActive()) return 0;
        OnKamStopped(statusOf(m), c);
        return 0;
    });
    nyx::qt::onMessage(this, WM_CAMWIN_PAINTED, [this](const nyx::os::WndMessage& m) -> LRESULT {
        OnCamWinPainted(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
        return 0;
    });
    // a run gave back the settings its flow file replaced: the overview shows them as they are again
    nyx::qt::onMessage(this, WM_KAM_SETTINGS, [this](const nyx::os::WndMessage&) -> LRESULT {
        RefreshSettingsView();
        return 0;
    });
    nyx::qt::onMessage(this, WM_CHILD_ACTIVATED, [this](const nyx::os::WndMessage&) -> LRESULT {
        OnChildActivated();
        return 0;
    });
}

void CMainFrame::OnKamImage(const KamStatus& status, int c) {
    FRAME_TRACE();
    if (c < 0 || c >= kSlots) return;
    int n = status.iImageNumber;
    // 1
    if (replaying && status.iState == 5) return;

    // 2: the backlog rule
    if (recording || replaying) {
        const HWND self = nyx::qt::handleOf(this);
        const bool idle = nyx::qt::isIdleFor(self, WM_KAM_IMAGE);
        int queued = 0;
        if (!idle) {
            queued = nyx::os::pendingCount(self, WM_KAM_IMAGE);
            // each camera keeps its newest image, and every error reaches the handler
            // (an error status is a key of its own: camera, error and image number)
            nyx::os::dropQueuedKeepNewest(self, WM_KAM_IMAGE, [](const nyx::os::WndMessage& q) {
                const KamStatus s = statusOf(q);
                if (s.iError == 0) return static_cast<std::int64_t>(q.lParam);
                const std::uint64_t key = (std::uint64_t{1} << 62) | ((static_cast<std::uint64_t>(q.lParam) & 0xFF) << 52) |
                                          ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(s.iImageNumber)) & 0xFFFFF) << 32) |
                                          static_cast<std::uint32_t>(s.iError);
                return static_cast<std::int64_t>(key);
            });
        }
        const int rate = g_backlog.OnImage(idle, queued);
        if (rate > 0)
            for (int i = 0; i < numSlots && i < kSlots; ++i)
                if (camSlots[i]) camSlots[i]->SetDisplayRate(rate, 0x7FFF);
        if (replaying && !recording && n < 0) n = 0;
    }

    // The recorder pane follows a direct recording: the images each camera
    // has recorded so far, the count its image counter shows.
    if (directRecording && n >= 0 && status.iError == 0 && directRecordCount[c] != n + 1) {
        directRecordCount[c] = n + 1;
        ShowDirectRecordCount();
    }

    // 4: every recording VQ4 camera, not only the active one, is asked about
    // its recording every half second of its images: one that stopped ends
    // its part of the run, and its images taken are its current image
    const bool vq4Recording = camType[c] == KAM_VQ4 && recording;
    if (vq4Recording && camSlots[c]) {
        g_pollSeconds[c] += secondsSinceLastImage(c);
        if (g_pollSeconds[c] > 0.5) {
            int taken = 0, second = 0, third = 0, state = 0;
            camSlots[c]->GetActNumPicAndCamState(&taken, &second, &third, &state);
            shownRecImage[c] = taken;
            directRecordImage[c] = directRecording ? third : 0;
            g_pollSeconds[c] = 0.0;
            if (!(state & 1)) OnKamStopped(KamStatus{0, taken, 12}, c);
            if (state & 0x10) recNumberShown[c] |= 1;
        }
    }

    // 3: the counter of the active camera (without one, of the first camera open)
    const int a = activeCamera == -1 ? FirstOpenCamera() : activeCamera;
    if (a == c) {
        if (!vq4Recording) shownRecImage[c] = n;
        std::string counter;
        if (previewRunning) {
            counter = "   ";
        } else if (vq4Recording) {
            if (directRecording || (recNumberShown[c] & 1)) {
                if (n >= 0) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%d", directRecording ? n + 1 : n);
                    counter = text;
                    if (!directRecording) recNumberShown[c] |= 1;
                }
            } else {
                counter = std::string(1, SpinnerStep(&g_spinner[c], status.iError == 0));
            }
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "%d", shownRecImage[a] + 1);
            counter = text;
        }
        if (recorderBar && recorderBar->pictureNumberEdit)
            recorderBar->pictureNumberEdit->setText(QString::fromStdString(counter));
        if (statusProgressBar && memDistribution) {
            const std::int64_t value = directRecording ? directRecordImage[c] : shownRecImage[c];
            static_cast<velmora_controls::CProgressBar*>(statusProgressBar)
                ->SetPos(ProgressPosition(value, memDistribution->iCamImages[c]));
        }
    }

    // 5: a single acquisition only shows
    if (directDisplay) {
        for (int k = 0; k < numSlots && k < kSlots; ++k) {
            if (camNumber[k] != c) continue;
            if (status.iError == 0) camAcquiring[k] = 0;
            break;
        }
        camShowsFile[c] = 0;
        ShowCameraImages(c);
        if (recording && camSlots[c]) {
            int act = 0, last = 0, recorded = 0, count = 0, mode = 0, stop = 0;
            camSlots[c]->GetRecorderState(nullptr, &act, &last, &recorded, &count, nullptr, &mode, &stop);
            if (camType[c] == KAM_VQ4 && memDistribution) {
                --n;
                memDistribution->iCamFirst[c] = 0;
                memDistribution->iCamAct[c] = act;
                memDistribution->iCamLast[c] = last;
                memDistribution->iCamRange[c] = recorded;
                memDistribution->iCamImages[c] = static_cast<std::uint32_t>(count);
                memDistribution->iCamOwnRecorder[c] = mode;
                memDistribution->iCamStopEvent[c] = stop;
            }
            if (browserRecWindow) DrawBrowserThumbnail(n, c);
        }
        return;
    }

    // 6
    if (continuousRun) recImageRefresh = 0;
    if (recording || replaying || recImageRefresh) {
        if (recording || replaying) recImageRefresh = 0;
        if (!(camType[c] == KAM_VQ4 && recording)) shownRecImage[c] = n;
    }
    if (recording && status.iState != 1 && status.iState != 2) return;
    if (!camWinReady[c] && !(replaying && !multiWindowOpen)) return;
    if (!continuousRun && !recImageRefresh) return;
    if (recImageRefresh) {
        ShowCameraImages(c);
        return;
    }
    if (activeCamera == -1) {
        if (recorderBar && recorderBar->pictureNumberEdit) {
            char text[16];
            if (previewRunning) std::snprintf(text, sizeof text, "   ");
            else std::snprintf(text, sizeof text, "%d", shownRecImage[FirstOpenCamera()] + 1);
            recorderBar->pictureNumberEdit->setText(QString::fromLatin1(text));
        }
        OnCamWinPainted(0, 0);
        return;
    }

    int t = activeCamera;
    int w = activeChannel;
    const bool color = activeIsColor != 0;
    if (!overlayOpen && (camNumber[t] != c || multiWindowOpen)) {
        if (replaying)
            for (int k = 0; k < numSlots && k < kSlots; ++k)
                if (camPresent[k] && camEnabled[k] && camStarted[k] && (multiWindowOpen || camNumber[k] == c))
                    camSlots[k]->ResetEvents();
        if (!multiWindowOpen && !updateAll) return;
        t = c;
    }
    camWinReady[c] = 0;

    std::uint8_t doubleImage = 0;
    camSlots[t]->GetDoubleImage(&doubleImage);
    int selector = 0;
    if (doubleImage) {
        if (multiWindowOpen) {
            selector = multiWinHalf[t] == 0 ? 1 : 2;
            multiWinHalf[t] = multiWinHalf[t] == 0 ? 1 : 0;
        } else {
            selector = w + 1;
        }
    }
    UpdateHistogramWindows(t);
    if (overlayOpen) ShowOverlayPicture();  // the channel overlay follows every camera's images

    CKamSlot* slot = camSlots[t];
    auto bitmap = [&](int sel, std::uint8_t convert) { return DisplayBitmap(t, color, sel, convert != 0); };
    auto window = [&](int half) { return color ? colorWindows[t][half] : bwWindows[t][half]; };
    auto windowOpen = [&](int half) { return (color ? colorWindowOpen[t][half] : bwWindowOpen[t][half]) != 0; };
    if (replaying || (continuousRun && !recording)) {
        slot->SetShowBWColor(color ? 0 : 1, color ? 1 : 0);
        if (multiWindowOpen) {
            if (multiWindow) multiWindow->SetImage(bitmap(selector, 0), t);
            return;
        }
        ServeWindow(window(w), windowOpen(w), previewRunning ? bitmap(selector, 1) : nullptr);
        if (doubleImage && dsUpdateBoth) {
            const int other = selector == 1 ? 2 : 1;
            ServeWindow(window(1 - w), windowOpen(1 - w), previewRunning ? bitmap(other, 1) : nullptr);
        }
    } else if (recording) {
        if (windowOpen(w)) ServeWindow(window(w), true, bitmap(selector, 1));
        if (doubleImage && dsUpdateBoth && windowOpen(1 - w)) {
            const int other = selector == 1 ? 2 : 1;
            ServeWindow(window(1 - w), true, color ? nullptr : bitmap(other, 1));
        }
    }
}

const nyx::Bitmap* CMainFrame::DisplayBitmap(int c, bool color, int selector, bool convert) {
    CKamSlot* slot = c >= 0 && c < kSlots ? camSlots[c] : nullptr;
    if (!slot) return nullptr;
    if (!convert) return color ? slot->GetBitmapColor(selector, 0) : slot->GetBitmapBW(selector, 0);
    if (slot->LockCamera(1) != 0) return nullptr;
    const nyx::Bitmap* bitmap = color ? slot->GetBitmapColor(selector, 1) : slot->GetBitmapBW(selector, 1);
    slot->LockCamera(0);
    return bitmap;
}

// Hands a bitmap (null: repaint the one it holds) to a window that is open and exists.
void CMainFrame::ServeWindow(CCamWinAnz* window, bool open, const nyx::Bitmap* bitmap) {
    if (!open || !window || !camwinaccess::Sub(window)) return;
    camwinaccess::UpdateBitmap(window, bitmap);  // null: the window repaints the bitmap it holds
}

void CMainFrame::OnCamWinPainted(int kind, int c) {
    FRAME_TRACE();
    if (kind != (multiWindowOpen ? 1 : 0)) return;
    if (c < 0 || c >= kSlots) return;
    // With the channel overlay open the active camera's windows show every
    // camera's images: their paint releases each camera that handed one.
    const bool overlayPaint = overlayOpen && !multiWindowOpen && c == (activeCamera == -1 ? FirstOpenCamera() : activeCamera);
    bool released = false;
    for (int k = 0; k < kSlots; ++k) {
        if ((k == c || overlayPaint) && !camWinReady[k]) {
            camWinReady[k] = 1;
            released = true;
        }
    }
    if (!released) return;
    auto usable = [this](int k) { return camEnabled[k] && (camPresent[k] || demoMode) && camSlots[k]; };
    if (recording)
        for (int k = 0; k < numSlots && k < kSlots; ++k)
            if (usable(k) && camStarted[k]) camSlots[k]->SignalEvents();
    if (previewRunning)
        for (int k = 0; k < numSlots && k < kSlots; ++k)
            if (usable(k)) camSlots[k]->SignalEvents();
    if (!replaying) return;

    int next = 0;
    if (!multiWindowOpen) {
        const int k = activeCamera == -1 ? FirstOpenCamera() : activeCamera;
        if (camSlots[k]) camSlots[k]->SetReplayAdvance(1);
        next = k;
    } else {
        bool advance = true;
        int painted = 0;
        if (multiWinSecondPass) painted = multiWinDoubleList[std::min(multiWinDoublePos++, kSlots - 1)];
        else if (multiWinOrder == 1 && multiOrder && multiOrderLength > 0) painted = multiOrder[multiWinOrderPos];
        else painted = multiWinCamera;
        painted = std::clamp(painted, 0, kSlots - 1);
        std::uint8_t doubleImage = 0;
        if (camSlots[painted]) camSlots[painted]->GetDoubleImage(&doubleImage);
        if (doubleImage) {
            if (!multiWinSecondPass) {
                if (multiWinDoubleCount < kSlots) multiWinDoubleList[multiWinDoubleCount++] = painted;
                multiWinDoublePending = 1;
            } else {
                advance = false;
            }
        }
        if (camSlots[painted]) camSlots[painted]->SetReplayAdvance(advance ? 1 : 0);

        auto startSecondPass = [this] {
            if (!multiWinDoublePending) return;
            multiWinDoublePending = 0;
            multiWinSecondPass = 1;
            multiWinDoublePos = 0;
        };
        if (multiWinSecondPass) {
            if (multiWinDoublePos >= multiWinDoubleCount) {
                multiWinDoublePos = multiWinDoubleCount = 0;
                multiWinSecondPass = 0;
                next = multiWinOrder == 1 && multiOrder && multiOrderLength > 0 ? multiOrder[multiWinOrderPos]
                                                                                 : multiWinCamera;
            } else {
                next = multiWinDoubleList[multiWinDoublePos];
            }
        } else if (multiWinOrder == 1 && multiOrder && multiOrderLength > 0) {
            if (++multiWinOrderPos >= multiOrderLength) {
                multiWinOrderPos = 0;
                startSecondPass();
            }
            next = multiWinSecondPass ? multiWinDoubleList[0] : multiOrder[multiWinOrderPos];
        } else {
            int k = multiWinCamera;
            bool wrapped = false;
            for (int step = 0; step < kSlots; ++step) {
                ++k;
                if (k >= numSlots) {
                    k = 0;
                    wrapped = true;
                }
                if (camPresent[k] && camEnabled[k]) break;
            }
            multiWinCamera = k;
            if (wrapped) startSecondPass();
            next = multiWinSecondPass ? multiWinDoubleList[0] : multiWinCamera;
        }
        next = std::clamp(next, 0, kSlots - 1);
    }
    if (camEnabled[next] && (camPresent[next] || demoMode) && camSlots[next]) {
        camSlots[next]->SignalEvents();
        if (multiWindowOpen && camType[next] == KAM_VQ4) SetActiveCamera(next, currentCamera);
    }
}

void CMainFrame::OnKamStopped(const KamStatus& status, int c) {
    FRAME_TRACE();
    if (c < 0 || c >= kSlots) return;
    bool stopAll = true;
    bool showResult = false;
    // a direct recording tells its count also when an error ended it: the
    // images written before are in the file
    // A stop command clears directRecording before the camera's end arrives:
    // the camera's own mark says its run was a direct recording. Such a stop
    // has closed the file already; its count is what the file holds.
    const bool directRun = directRecording != 0 || directRunOpen[c] != 0;
    const bool closedByStop = directRun && directRecording == 0;
    int error = status.iError;
    const int n = status.iImageNumber;
    int saved = n + 1;
    char errorLine[340] = {};
    // A full disk ends a direct recording as well: its count is still told.
    const bool diskFull = error == static_cast<int>(0x80104008u);
    if (error != 0) {
        if (camSlots[c]) {
            int a = 0, b = 0, d = 0, e = 0;
            camSlots[c]->GetActNumPicAndCamState(&a, &b, &d, &e);
            // the error carries no count: the images the camera handed on
            if (directRun && !diskFull) saved = a;
        }
        // the other cameras of a direct recording go on: each tells its own count at its end
        char text[300] = {};
        nyx::sdk::formatErrorText(static_cast<DWORD>(error), text, sizeof text);
        std::snprintf(errorLine, sizeof errorLine, "Camera %d: %s!\r\n", c + 1, text);
        g_LogFile.WriteText(errorLine);
        camAcquiring[c] = 0;
        // without a device event (Camera Link has none) this is the only sign the camera is gone
        if (CameraNoLongerAnswers(error)) TellCameraLost(c);
    }
    if (recording) {
        bool finished = true;
        if (ramSequencer && camSlots[c]) {
            int taken = 0, maximum = 0, inSegment = 0, state = 0;
            camSlots[c]->GetActNumPicAndCamState(&taken, &maximum, &inSegment, &state);
            int segment = 0;
            if (camSlots[c]->RestartRecInNextSegment(&segment, 1, 0) != 0 || state != 0) return;
            finished = false;
            if (segment < ramSequencerStop) {
                stopAll = false;
                if (camSlots[c]->RestartRecInNextSegment(&segment, 0, 0) != 0) return;
                segmentSwitchState = 1;
                error = 0;
            } else {
                finished = true;
                segmentSwitchState = -1;
            }
        }
        if (finished) {
            camStarted[c] = 0;
            if (c != masterCamera)
                for (int k = 0; k < numSlots && k < kSlots; ++k)
                    if (camPresent[k] && camStarted[k]) stopAll = false;
        }
        if (browserRecWindow) UpdateImageBrowser(c, 1);
    }
    if (replaying) {
        if (multiWindowOpen && multiWinOrder == 1 && multiOrder && multiOrderLength > 0) {
            if (c != multiOrder[multiOrderLength - 1]) stopAll = false;
        } else if (activeCamera != -1 && camNumber[activeCamera] != c) {
            stopAll = false;
        }
    }
    if (directRun) showResult = true;
    if (stopAll) {
        if (replaying) {
            if (const nyx::qt::CommandHandler* play = commands_.handler(ID_PLAY_RECORD)) (*play)(ID_PLAY_RECORD);
        }
        if (status.iState != 10 && status.iState != 5) {
            if (ramSequencer) segmentSwitchState = -1;
            if (recording) {
                if (const nyx::qt::CommandHandler* seq = commands_.handler(ID_ACQUIRE_SEQUENCE))
                    (*seq)(ID_ACQUIRE_SEQUENCE);
            }
        }
        if (previewRunning) OnLivePreview();
    }
    if (showResult) {
        directRunOpen[c] = 0;
        if (closedByStop && error == 0 && camSlots[c]) {
            int lastValid = -1;
            camSlots[c]->GetRecorderState(nullptr, nullptr, &lastValid, nullptr, nullptr, nullptr, nullptr, nullptr);
            saved = lastValid + 1;
        }
        // the recording's stop rebuilt the pane from the recorder: it ends on the count saved
        directRecordCount[c] = std::max(saved, 0);
        if (saved <= 0 && camSlots[c]) {
            // nothing stored: the camera's recorder holds what it held before the start, and the pane says so
            int held = 0;
            camSlots[c]->GetRecorderState(nullptr, nullptr, nullptr, &held, nullptr, nullptr, nullptr, nullptr);
            directRecordCount[c] = std::max(held, 0);
        }
        ShowDirectRecordCount();
    }
    bool countTold = false;  // the count's box told the error as well
    if (showResult && (n >= 0 || diskFull || (closedByStop && error == 0))) {
        char text[200];
        if (numSlots > 1)
            std::snprintf(text, sizeof text, "'Direct Record To File' Camera %d:\r\n%d images saved.", c + 1, saved);
        else
            std::snprintf(text, sizeof text, "'Direct Record To File':\r\n%d images saved.", saved);
        std::string shown = text;
        if (diskFull) shown += "\r\nThe disk is full: the recording stopped after image " + std::to_string(saved) + ".";
        // beside a file of its name that stays as it was: where the images are
        if (diskFull && camSlots[c] && camSlots[c]->MultiKeptOldFile())
            shown += "\r\n" + MarkupLiteral(camSlots[c]->SaveErrorText());
        // a write that failed after images were saved: the writer's cause in the same box, told once
        // (a camera that stopped answering is told on its own)
        const std::string why = error != 0 && !diskFull && !ramSequencer && camSlots[c] ? camSlots[c]->SaveErrorText()
                                                                                       : std::string();
        const bool failedWrite = !why.empty();
        if (failedWrite) {
            shown += "\r\n" + MarkupLiteral("Camera " + std::to_string(c + 1) + ": " + why);
            countTold = true;
        }
        ExtMessageBox(shown.c_str(), EMB_OK | (diskFull || failedWrite ? EMB_ICONEXCLAMATION : EMB_ICONINFORMATION), 0,
                      this);
    }
    if (error == static_cast<int>(0x80104008u)) {
        nyx::qt::Balloon::show(QStringLiteral("Recording info!"),
                               QStringLiteral("Stopped recording before disk gets full!"),
                               nyx::qt::BalloonIcon::Information, QCursor::pos(),
                               nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                   nyx::qt::BALLOON_NO_FADE,
                               nyx::qt::kBalloonNoticeMs);
    } else if (error != 0 && !ramSequencer && !countTold) {
        // A recording whose file could not be written: the writer's cause,
        // in place of the code's general text.
        const std::string why = directRun && camSlots[c] ? camSlots[c]->SaveErrorText() : std::string();
        const std::string shown = why.empty() ? errorLine : "Camera " + std::to_string(c + 1) + ": " + why;
        ExtMessageBox(MarkupLiteral(shown).c_str(), EMB_OK | EMB_ICONSTOP, 0, this);
    }
}

void CMainFrame::OnChildActivated() {
    FRAME_TRACE();
    if (GetActiveCameraWindow(&activeCamera, &activeChannel, &activeIsColor) != 0 && activeCamera == -1) {
        activeChannel = 0;
        activeIsColor = 0;
    }
    currentCamera = activeCamera;
}

void CMainFrame::ShowCameraImages(int c) {
    if (c < 0 || c >= kSlots || !camSlots[c]) return;
    if ((continuousRun || recording || replaying) && liveMinMax && displayToolActive) return;
    const bool doubleImage = camShowsFile[c] ? camSlots[c]->IsFileDoubleImage() : camDoubleImage[c] != 0;
    for (int half = 0; half < (doubleImage ? 2 : 1); ++half) {
        const int selector = doubleImage ? half + 1 : 0;
        if (bwWindowOpen[c][half] && bwWindows[c][half])
            ServeWindow(bwWindows[c][half], true, DisplayBitmap(c, false, selector, true));
        if (colorWindowOpen[c][half] && colorWindows[c][half])
            ServeWindow(colorWindows[c][half], true, DisplayBitmap(c, true, selector, true));
    }
    UpdateHistogramWindows(c);
}

void CMainFrame::RefreshWindowCamera(CCamWinBase* window) {
    if (window) ShowCameraImages(window->iCamIndex);
}

void CMainFrame::UpdateHistogramWindows(int c) {
    if (c < 0 || c >= numSlots || c >= kSlots) return;
    for (int h = 0; h < 2; ++h) {
        if (!histWindowOpened[c][h] || !histWindows[c][h]) continue;
        CHistWindow* w = histWindows[c][h];
        if (!camwinaccess::HistUsable(w)) {
            camwinaccess::HistDelete(w);
            histWindows[c][h] = nullptr;
            histWindowOpened[c][h] = 0;
            return;
        }
        camwinaccess::HistRefresh(w, camSlots[c]->GetConvertMin(h), camSlots[c]->GetConvertMax(h));
    }
}
