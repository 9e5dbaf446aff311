// CKamQorum: running the Brevisto board. Preparing, starting and stopping a
// run, and CamReady, which the acquisition thread calls for every buffer the
// board filled (or after a wait without one): the buffer order check, dropped
// and faulty images, the restart of a board whose image is overdue, the image
// steps into the ring, and replay from the ring or the recorder files.
#include "drivers/board/kamqorum.h"

#include "camera/cambuffer.h"
#include "drivers/board/boardcodes.h"
#include "drivers/board/boardrecord.h"
#include "drivers/board/qorumdriver.h"
#include "os/clock.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "qt/clock.h"
#include "services/logfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using board::kDriverMissing;

namespace {

constexpr DWORD kMutexWaitMsKamqorumRun = 800;
constexpr int kStatusMaskKamqorumRun = 0xF00F;
constexpr int kStatusCompleteKamqorumRun = 2;
constexpr int kStatusDropMaskKamqorumRun = 0xF008;
constexpr int kStatusErrorMaskKamqorumRun = 0xF000;
constexpr int kMaxRestarts = 5;
constexpr int kParkWaitMsKamqorumRun = 3000;  // the thread's longest pass: its mutex wait after a buffer wait
constexpr int kRestartWaitMs = 200;
constexpr DWORD kBufferWaitMs = 2000;  // the single-image wait's steps
constexpr std::int32_t kRefSizeMismatchKamqorumRun = static_cast<std::int32_t>(0x80104007u);
constexpr std::int32_t kFlowFailedKamqorumRun = static_cast<std::int32_t>(0x80104009u);

// Start flags as PreStartCam takes them.
constexpr int kOneShot = 0x1;
constexpr int kDirect = 0x80;
constexpr int kReverse = 0x2000;
constexpr int kThreaded = 0x8000;

DWORD now() { return nyx::qt::tickCount(); }
void pause(std::uint32_t ms) { nyx::qt::clock().sleepMs(ms); }
void kamqorumRunLogLine(const char* text) { g_LogFile.WriteText(text); }

// "dd.mm.yyyy hh:mm:ss" of local time, as the start and stop lines begin.
void stamp(char* out, std::size_t size) {
    const nyx::os::SystemTime t = nyx::os::localTime();
    std::snprintf(out, size, "%02d.%02d.%04d %02d:%02d:%02d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
}

bool complete(int status) { return (status & kStatusMaskKamqorumRun) == kStatusCompleteKamqorumRun; }

}  // namespace

// ---- preparing, starting and stopping a run -----------------------------------

int CKamQorum::PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    iPrepareResult = prepareRun(startFlags, firstIndex, currentIndex, lastIndex);
    return iPrepareResult;
}

int CKamQorum::prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    if (!bDriverBound || !hBoard) return kDriverMissing;
    const qorum::DriverTable& d = qorum::driver();
    const bool restarting = bEmergencyReset != 0;

    // 1. the board stops; one that does not is opened again once
    int r = d.STOP_CAMERA(hBoard);
    pause(100);
    if (r != 0) {
        char line[96];
        std::snprintf(line, sizeof line, "Error %d Starting Brevisto at board %d. Try to reinit.\r\n", r, iBoard);
        kamqorumRunLogLine(line);
        // A failed re-initialisation leaves the board handle as it was: the
        // board is still open and must still be closed.
        void* fresh = nullptr;
        r = d.INITBOARD(iBoard, &fresh);
        if (r != 0) {
            std::snprintf(line, sizeof line, "Error %d Starting Brevisto at board %d.\r\n", r, iBoard);
            kamqorumRunLogLine(line);
            return r;
        }
        hBoard = fresh;
    }

    // 2. A sleeping thread's last pass ended with its stop status: taking
    // it orders that pass before the run's state is rewritten.
    (void)stStopStatus.load();
    PrepareStart(startFlags, firstIndex, currentIndex, lastIndex);
    CalcTimeout();
    if (!restarting) {
        iStartFlags = startFlags;
        iStartCurrent = currentIndex;
        iStartLast = lastIndex;
    }

    // 3.
    if (!restarting) {
        if (!bReplay) LockDialog();
        if (!bReplay && bMathOn && stRefImage.pixels &&
            (stRefImage.info.iWidth != iActWidth || stRefImage.info.iHeight != iActHeight)) {
            char line[80];
            std::snprintf(line, sizeof line, "Error %x Starting Brevisto at board %d.\r\n",
                          static_cast<unsigned>(kRefSizeMismatchKamqorumRun), iBoard);
            kamqorumRunLogLine(line);
            UnlockDialog();
            return kRefSizeMismatchKamqorumRun;
        }
        if (bFlowRecord) {
            if (!strFlowFile.empty()) CheckFlowFile(strFlowFile);
            if (!saFlowLines.empty()) {
                if (iFlowIndex >= static_cast<int>(saFlowLines.size()) || !bOneImage) iFlowIndex = 0;
                const int fr = applyFlowEntry(static_cast<std::size_t>(iFlowIndex));
                if (fr != 0) {
                    bFlowRecord = 0;
                    UnlockDialog();
                    return kFlowFailedKamqorumRun;
                }
                if (!bOneImage) iFlowIndex = 1;
            } else {
                bFlowRecord = 0;
            }
        }
    }

    // 4. the acquisition thread
    if (bThreaded) {
        for (HANDLE e : hBufEvent) {
            if (!e) continue;
            if (bReplay) nyx_SetEvent(e);
            else nyx_ResetEvent(e);
        }
        bRunning = 1;
        if (pThread) {
            pThread->setPriority((bPreview || bRecord) ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL);
            // a suspended thread is not waiting for the wake event: left set,
            // it would wake it once more after the run
            if (iSuspendCount > 0) hWakeEvent->reset();
            else hWakeEvent->set();
            if (!bPolledShot) SuspendThread(0);
        }
    }

    // 5. both buffers queued, buffer 0 expected first
    if (!bReplay) {
        iNextBuffer = 0;
        bRangeEnd = 0;
        for (CCamBuffer* b : pCamBuf) {
            if (b) b->AddToList(0, 0, nullptr);
        }
        if (pCamBuf[0] && pCamBuf[0]->pPixels) {
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        }
    }

    // 6. per-image processing
    bProcessImages = (bHotPixelOn || (iModeWord & 0xF0) == 0x40 || bAcquireRef || bMathOn || bFlowRecord ||
                      bRunAvg || bTestMode || bTestOption || bOverlayOn)
                         ? 1
                         : 0;

    // 7.
    bImageTaken = 0;
    iAvgImages = 0;
    ClearAverage();
    if (bOneImage) bShowBW = bShowColor = 1;
    // The conversion dialogs belong to the GUI thread; a restart runs on the
    // acquisition thread and leaves them alone.
    if (!restarting) PushToConvertDialogs();
    PrepareWorkImage();
    return 0;
}

int CKamQorum::StartCam() {
    // A camera whose preparation failed stays idle: started, it would run
    // with no run waiting for its images.
    if (iPrepareResult != 0) return iPrepareResult;
    if (bReplay) return 0;
    if (!bDriverBound || !hBoard) return kDriverMissing;
    const qorum::DriverTable& d = qorum::driver();
    char when[40];  // "dd.mm.yyyy hh:mm:ss" of any field width
    stamp(when, sizeof when);
    char line[96];
    std::snprintf(line, sizeof line, "%s Start Brevisto at board %d.\r\n", when, iBoard);
    kamqorumRunLogLine(line);

    d.START_CAMERA(hBoard);
    pause(25);
    int r = d.TRIGGER_CAMERA(hBoard);
    pause(25);
    r = d.TRIGGER_CAMERA(hBoard);
    if (r != 0) {
        r = d.TRIGGER_CAMERA(hBoard);
        if (r != 0) bBufferBusy = 0;
    }
    return r;
}

int CKamQorum::StopCam(int* out) {
    if (out) *out = 0;
    if (mxMutex->wait(kMutexWaitMsKamqorumRun) == WAIT_TIMEOUT) {
        // The stop did not happen: each silent time-out is in the log.
        ++iStopTimeouts;
        char line[96];
        std::snprintf(line, sizeof line, "Timeout %d waiting for the camera in StopCam at board %d.\r\n",
                      iStopTimeouts, iBoard);
        kamqorumRunLogLine(line);
        if (iStopTimeouts < kMaxRestarts) return 0;
        iStopTimeouts = 0;
        return KAM_ERR_IMAGE_TIMEOUT;
    }
    iStopTimeouts = 0;
    const bool restarting = bEmergencyReset != 0;

    // 2. the board stops
    if (!bReplay && bDriverBound && hBoard) {
        qorum::driver().STOP_CAMERA(hBoard);
        pause(100);
        for (CCamBuffer* b : pCamBuf) {
            if (b) b->RemoveFromList();
        }
        if (restarting) {
            mxMutex->release();
            return 0;
        }
        UnlockDialog();
        bShowBW = bShowColor = 1;
        if (bOverlayOn) DrawOverlay(bFlip, bMirror);
        if (bDirectRecord && bDirectRecState) {
            // the written file becomes the recorder's source; its image
            // count is the range
            SaveMulti("", 0, 0x80, 0, 0, 0);
            const std::string file = stRecDesc[REC_DESC_ACTIVE].szSourceFile;
            if (!file.empty()) SetRecorderFiles(file.c_str(), 1, 0, iRecFileType);
        }
    }

    // 3. (the run's rate and stop line are the camera base's)
    // the ring holds the images the run wrote, not the whole ring
    if ((bOneImage || bRecord) && !bDirectRecord && stRecDesc[REC_DESC_ACTIVE].iEntryCount > 0)
        SetHeldImages(board::imagesAfterRun(stRecDesc[REC_DESC_ACTIVE], iActIndex, bRangeEnd != 0, bOneImage != 0));

    // 4. the thread ends its pass and sleeps; the run's flags are cleared
    // once it sleeps, since it reads them after its pass let the mutex go
    const bool averaged = iAvgCount > 1;
    bRunning = 0;
    dwWaitStart = 0;
    mxMutex->release();
    for (HANDLE e : hBufEvent) {
        if (e) nyx_SetEvent(e);
    }
    // a thread still suspended (a run without it) is in no pass to end
    if (pThread && !bThreadParked && iSuspendCount == 0) {
        hWakeEvent->set();
        for (int waited = 0; !bThreadParked && bThreadRun && waited < kParkWaitMsKamqorumRun; ++waited) nyx::os::sleepMs(1);
    }
    bRecord = 0;
    bReplay = 0;
    bOneImage = 0;
    bPreview = 0;
    bProcessImages = 0;
    UnlockDialog();
    bShowBW = bShowColor = 1;

    // 5. the last average back into the current image
    if (averaged) {
        const RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
        if (active.ppEntries && iAvgIndex >= 0 && iAvgIndex < active.iEntryCount && active.ppEntries[iAvgIndex] &&
            pCamBuf[0] && pCamBuf[0]->pPixels) {
            std::lock_guard<std::mutex> lock(csPixel);
            const ImageRecord* entry = active.ppEntries[iAvgIndex];
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
            const std::size_t n = std::min<std::size_t>(std::size_t(iActWidth) * std::size_t(iActHeight),
                                                        std::size_t(pCamBuf[0]->iUsableSize) / 2);
            if (entry->pixels) std::memcpy(stActImage.pixels, entry->pixels, n * 2);
            stActImage.info = entry->info;
        }
    }
    if (bConvAvailable && stActImage.pixels) Convert(nullptr, 0);

    // 6.
    {
        std::lock_guard<std::mutex> lock(csPixel);
        FreePixels(stWorkImage.pixels);
    }
    if (bImageTaken) {
        qwImageExposureNs = qwExposureNs;
        bAcquireRef = 0;
    }
    return 0;
}

// ---- one buffer of the board ---------------------------------------------------

int CKamQorum::restartBoard(int expected) {
    bEmergencyReset = 1;
    StopCam(nullptr);
    char line[80];
    std::snprintf(line, sizeof line, "Timeout error. Expected ch: %d Errorcnt: %d\r\n", expected, iRestartCount);
    kamqorumRunLogLine(line);
    // The run goes on where it was: the recorder index and the thread stay.
    const int index = iActIndex;
    const std::uint8_t threaded = bThreaded;
    const int flags = iStartFlags & ~(kThreaded | kDirect | kReverse) & 0x1FFF;
    PreStartCam(flags, 0, iStartCurrent, iStartLast);
    iActIndex = index;
    bThreaded = threaded;
    bPolledShot = (bOneImage && !bThreaded) ? 1 : 0;
    StartCam();
    pause(kRestartWaitMs);
    bEmergencyReset = 0;
    bBufferBusy = 0;
    ++iRestartCount;
    if (iRestartCount >= kMaxRestarts) {
        iRestartCount = 0;
        return KAM_ERR_IMAGE_TIMEOUT;
    }
    return 0;
}

int CKamQorum::CamReady(int* imageNumber, int bufferIndex, std::uint8_t /*timedOut*/, std::uint8_t* repeat) {
    if (repeat) *repeat = 0;
    const DWORD t = now();
    if (!bOneImage && !bPreview && !bRecord && !bReplay) {
        dwWaitStart = 0;
        bRunning = 0;
        return 0;
    }
    if (bReplay) return replayImage(imageNumber);
    if (!bDriverBound || !hBoard) return kDriverMissing;

    int expected = iNextBuffer == 1 ? 1 : 0;
    // 4. an overdue image restarts the board (not with an external trigger)
    if (!bNoTimeout) {
        if (dwWaitStart == 0) {
            dwWaitStart = t;
        } else {
            dwLastCheck = t;
            if (t - dwWaitStart > static_cast<DWORD>(iTimeoutMs) + 10) {
                const int r = restartBoard(expected);
                // the restarted board gets a full time-out for its first image
                dwWaitStart = 0;
                if (r != 0) return r;
                expected = iNextBuffer == 1 ? 1 : 0;
            }
        }
    }
    if (bSignalBoth) {
        for (HANDLE e : hBufEvent) {
            if (e) nyx_SetEvent(e);
        }
    }

    // 5.-7. the buffer order
    int s = bufferIndex == 1 ? 1 : 0;
    std::int32_t status[3] = {0, 0, 0};
    if (pCamBuf[expected]) pCamBuf[expected]->GetStatus(status, nullptr, sizeof status);
    char line[100];
    if (s != expected) {
        if (complete(status[0])) {
            if (pCamBuf[s]) pCamBuf[s]->AddToList(0, 0, nullptr);
            s = expected;
            expected ^= 1;
            std::snprintf(line, sizeof line, "Brevisto %d Image dropped! Expected buffer %d, got buffer %d.\r\n",
                          iCamIndex, expected, s);
            kamqorumRunLogLine(line);
        } else {
            if (status[0] & kStatusDropMaskKamqorumRun) {
                if (pCamBuf[expected]) pCamBuf[expected]->AddToList(0, 0, nullptr);
                s = expected;
                std::snprintf(line, sizeof line, "Brevisto %d Image dropped! Expected buffer %d, got picstat: %x.\r\n",
                              iCamIndex, expected, static_cast<unsigned>(status[0]));
                kamqorumRunLogLine(line);
            }
            status[0] = status[1] = status[2] = 0;
            if (pCamBuf[s]) pCamBuf[s]->GetStatus(status, nullptr, sizeof status);
        }
    }
    if (s == expected && !bPolledShot) expected ^= 1;
    iNextBuffer = expected;

    // 8. nothing yet
    if (!complete(status[0]) && !(status[0] & kStatusErrorMaskKamqorumRun)) return 0;
    // 9. a transfer error: the buffer goes back, the camera exposes again
    if (status[0] & kStatusErrorMaskKamqorumRun) {
        if (pCamBuf[s]) pCamBuf[s]->AddToList(0, 0, nullptr);
        qorum::driver().TRIGGER_CAMERA(hBoard);
        std::snprintf(line, sizeof line, "Error qorum 0x%x errorcnt: %d\r\n", static_cast<unsigned>(status[0]),
                      iRestartCount);
        kamqorumRunLogLine(line);
        return 0;
    }
    return takeImage(imageNumber, s, status);
}

int CKamQorum::takeImage(int* imageNumber, int buffer, const std::int32_t status[3]) {
    const qorum::DriverTable& d = qorum::driver();
    CCamBuffer* b = pCamBuf[buffer];
    if (!b || !b->pPixels) return 0;
    const std::size_t pixels = std::min<std::size_t>(std::size_t(iActWidth) * std::size_t(iActHeight),
                                                     std::size_t(b->iUsableSize) / 2);
    // 10.
    iRestartCount = 0;
    bSignalBoth = 0;
    bBufferBusy = 1;
    dwWaitStart = 0;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = static_cast<std::uint16_t*>(b->pPixels);
        pImageBase = stActImage.pixels;
    }
    stActImage.info.iImageNumber = static_cast<std::int32_t>(now());
    stActImage.info.iColorPattern = wColorPattern;
    // the capture time goes with the image into the recorder and every file
    const nyx::os::SystemTime taken = nyx::os::localTime();
    stActImage.info.stCaptureTime = ImageTime{taken.wYear, taken.wMonth,  taken.wDayOfWeek, taken.wDay,
                                              taken.wHour, taken.wMinute, taken.wSecond,    taken.wMilliseconds};
    int result = 0;
    if (bProcessImages) {
        if (bTestMode || bTestOption) TestAnalysis(stActImage.pixels);
        bFirstTestImage = 0;
        if ((iModeWord & 0x30) == 0x30 && iExposure >= 5000 && bHotPixelOn) CorrectHotPixels(0);
        if ((iModeWord & 0xF0) == 0x40) qwExposureNs = static_cast<std::int64_t>(status[1]) * 1000;
        if (bAcquireRef && stRefImage.pixels) {
            StoreReference(pixels);
        } else if (bMathOn) {
            SubtractReference();
        }
        if (bOverlayOn) {
            const nyx::os::SystemTime n = nyx::os::localTime();
            stActImage.info.stCaptureTime = ImageTime{n.wYear, n.wMonth,  n.wDayOfWeek, n.wDay,
                                                      n.wHour, n.wMinute, n.wSecond,    n.wMilliseconds};
            DrawOverlay(bFlip, bMirror);
        }
        if (bFlowRecord) {
            if (iFlowIndex < static_cast<int>(saFlowLines.size())) {
                if (applyFlowEntry(static_cast<std::size_t>(iFlowIndex)) != 0) {
                    result = kFlowFailedKamqorumRun;
                    bFlowRecord = 0;
                }
            }
            ++iFlowIndex;
        }
    }
    bBufferBusy = 0;

    // 11. what becomes of the image
    auto requeue = [&] {
        b->AddToList(0, 0, nullptr);
        if ((iModeWord & 0x30) != 0x30) d.TRIGGER_CAMERA(hBoard);
    };
    if (iAvgCount > 1) {
        AddToAverage(stActImage.pixels);
        if (++iAvgImages < iAvgCount) {
            requeue();
            return result != 0 ? result : 3;
        }
        iAvgIndex = iActIndex;
        FinishAverage(stActImage.pixels, iAvgImages);
        iAvgImages = 0;
    }
    if (bContAutoRange) AutoRange(0, 1);
    if (bRunAvg) RunningAverage(stActImage.pixels);
    if ((bProcessImages || bRunAvg || iAvgCount > 1) && stWorkImage.pixels) {
        // the image shown during the run: its readers copy it under the same lock
        std::lock_guard<std::mutex> lock(csPixel);
        std::memcpy(stWorkImage.pixels, stActImage.pixels, pixels * 2);
        stWorkImage.info = stActImage.info;
    }
    int answer = 1;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (bRecord || bOneImage) {
        if (bDirectRecord) {
            if (imageNumber) *imageNumber = iRecImageCount;
            const int r = SaveDirectImage(nullptr, static_cast<std::uint32_t>(iRecImageCount));
            if (r < 0) return r;
            bDirectRecState = 1;
            iActIndex = -1;
            if (r == 2) answer = 2;
        } else {
            StoreImage(iActIndex, static_cast<int>(pixels * 2));
            if (iActIndex == active.iEndIndex) {
                bRangeEnd = 1;
                if (bOneShot && bRecord) {
                    bRecord = 0;
                    SetHeldImages(board::imagesAfterRun(active, iActIndex + 1, true, false));
                    if (imageNumber) *imageNumber = iActIndex;
                    bImageTaken = 1;
                    return result != 0 ? result : 2;
                }
                iActIndex = -1;  // wraps to the range's start below
                if (active.iStartIndex > 0) iActIndex = active.iStartIndex - 1;
            }
        }
    }
    if (!bDirectRecord) {
        if (bRecord || bOneImage) ++iActIndex;
        if (imageNumber) *imageNumber = iActIndex;
    }
    bImageTaken = 1;
    if (bOneImage) answer = 2;
    if (bOneImage || bPreview) {
        if (bConvAvailable) Convert(&stActImage, 0);
        UpdatePixelValue(1, 1);
    }
    // A single image stays in its buffer: the board must not expose into it again.
    if (!bOneImage) requeue();
    if (bFlowRecord && iFlowIndex > static_cast<int>(saFlowLines.size())) {
        iFlowIndex = 0;
        answer = 2;
    }
    return result != 0 ? result : answer;
}

// ---- flow file -------------------------------------------------------------

int CKamQorum::applyFlowEntry(std::size_t index) {
    if (index >= saFlowLines.size()) return 0;
    CamSettingSet& s = stReqSettings;
    // a line that does not fit the table text is refused, never cut
    const std::string& text = saFlowLines[index];
    if (text.size() >= sizeof s.szTiming) return -1;
    std::memcpy(s.szTiming, text.c_str(), text.size() + 1);
    const CamSettingSet copy = s;
    return setcoc(copy.iMode, copy.iTrigger, copy.iRoiX1, copy.iRoiX2, copy.iRoiY1, copy.iRoiY2, copy.iBinHorz,
                  copy.iBinVert, copy.szTiming, copy.iGain, copy.iValue11, copy.iValue12);
}

// ---- replay ------------------------------------------------------------------

int CKamQorum::replayImage(int* imageNumber) {
    int step = 1;
    const int speed = iReplayStep;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    const int first = active.iFirstIndex;
    const int last = active.iLastIndex;
    if (speed < 0) {
        const DWORD wanted = static_cast<DWORD>(-speed);
        const DWORD since = now() - dwLastReplayTick;
        if (dwLastReplayTick != 0 && since < wanted) pause(wanted - since);
        dwLastReplayTick = now();
    } else if (speed > 0) {
        step = std::max(1, std::min(speed, (last - first) / 2));
    }
    if (active.szSourceFile[0] || active.pFileNames) {
        ReadFileImage();
    } else {
        const std::size_t n = std::size_t(std::max(iActWidth, 0)) * std::size_t(std::max(iActHeight, 0));
        GetRecorderImage(iActIndex, static_cast<int>(n * 2), 0);
    }
    if (bContAutoRange) AutoRange(0, 1);
    if (bConvAvailable) Convert(nullptr, 0);
    if (imageNumber) *imageNumber = iActIndex;
    if (bReplayAdvance) iActIndex += step * iReplayDir;
    if (bReplayWrapped && bOneShot) {
        iActIndex = std::clamp(iActIndex, first, std::max(first, last));
        return 2;
    }
    bool end = false;
    if (iReplayDir < 0 && iActIndex < first) {
        iActIndex = bOneShot ? first : last;
        end = true;
    } else if (iReplayDir > 0 && iActIndex > last) {
        iActIndex = bOneShot ? last : first;
        end = true;
    }
    bReplayWrapped = end ? 1 : 0;
    return (end && bOneShot) ? 2 : 1;
}

// ---- the rest of the run's operations --------------------------------------------

int CKamQorum::RestartAndWait() {
    if (!bDriverBound || !hBoard) return kDriverMissing;
    qorum::driver().TRIGGER_CAMERA(hBoard);
    // The synchronous single image: buffer 0 queued again and expected. Only
    // its event counts; buffer 1's may still be set from an earlier image.
    iNextBuffer = 0;
    if (!pCamBuf[0]) return kDriverMissing;
    if (const int q = pCamBuf[0]->AddToList(0, 0, nullptr); q != 0) return q;
    const DWORD budget = static_cast<DWORD>(std::max(iTimeoutMs, 0));
    const DWORD t0 = nyx::os::tickCount();
    for (DWORD waited = 0; waited < budget; waited = nyx::os::tickCount() - t0) {
        const DWORD w = nyx_WaitForSingleObject(hBufEvent[0], std::min<DWORD>(kBufferWaitMs, budget - waited));
        if (w != WAIT_OBJECT_0) continue;
        if (mxMutex->wait(kMutexWaitMsKamqorumRun) == WAIT_TIMEOUT) return KAM_ERR_TIMEOUT;
        int number = 0;
        std::uint8_t repeat = 0;
        const int r = RunImageReady(&number, 0, 0, &repeat);
        mxMutex->release();
        // 0: a faulty image; the buffer is queued and triggered again
        if (r != 0) return r;
    }
    return KAM_ERR_IMAGE_TIMEOUT;
}

int CKamQorum::GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) {
    if (valid) *valid = iActIndex;
    if (maximum) *maximum = stRecDesc[REC_DESC_ACTIVE].iEntryCount;
    if (inSegment) *inSegment = 0;
    if (state) *state = 0;
    if (option) *option = 0;
    return 0;
}

int CKamQorum::ConvertImage(ImageRecord* image) {
    Convert(image, 0);
    return 0;
}

int CKamQorum::IsRecordStopEventMode() {
    return 0;
}

int CKamQorum::RestartRecInNextSegment(int*, int, int) {
    return 0;
}

std::string CKamQorum::RunName() const { return "Brevisto at board " + std::to_string(iBoard); }
