// CKamLorva: running the Lorvanta board. Preparing, starting and stopping a
// run, and CamReady, which the acquisition thread calls for every buffer the
// board filled (or after a wait without one): the supervision of the image
// time-out with the emergency reset, the buffer order check, faulty buffers,
// the image steps into the ring, the flow file, and replay from the ring or
// the recorder files. The demo camera runs through the same code without a
// board.
#include "drivers/board/kamlorva.h"

#include "camera/cambuffer.h"
#include "drivers/board/boardcodes.h"
#include "drivers/board/boardrecord.h"
#include "drivers/board/boardtime.h"
#include "drivers/board/kamlorva_table.h"
#include "os/clock.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "services/logfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

using board::kDriverMissing;
using board::pauseMs;
using board::tickNow;

namespace {

constexpr DWORD kMutexWaitMs = 800;
constexpr int kStatusMask = 0xF00F;
constexpr int kStatusComplete = 2;
constexpr int kStatusDropMask = 0xF008;
constexpr int kStatusErrorMask = 0xF000;
constexpr int kMaxResets = 4;       // the fifth reset in a row ends the run
constexpr int kMaxStopTimeouts = 5;
constexpr int kResetWaitMs = 200;
constexpr int kStopWaitMs = 200;
constexpr int kParkWaitMs = 3000;   // the thread's longest pass: its mutex wait after a buffer wait
constexpr int kBudgetMs = 5000;
constexpr int kFlowTableLength = 200;
constexpr std::int32_t kRefSizeMismatch = static_cast<std::int32_t>(0x80104007u);
constexpr std::int32_t kFlowFailed = static_cast<std::int32_t>(0x80104009u);

// The latest start of any Lorvanta camera (its stop line measures from it).
std::atomic<DWORD> g_startTick{0};

void logLine(const char* text) { g_LogFile.WriteText(text); }

bool complete(std::uint32_t status) { return (status & kStatusMask) == kStatusComplete; }

int kamlorvaRunIntAt(const unsigned char* rec, int offset) {
    int v = 0;
    std::memcpy(&v, rec + offset, 4);
    return v;
}
float floatAt(const unsigned char* rec, int offset) {
    float v = 0;
    std::memcpy(&v, rec + offset, 4);
    return v;
}
// A value in microseconds as whole microseconds in ns.
std::int64_t usToNs(float us) { return static_cast<std::int64_t>(us) * 1000; }

}  // namespace

bool CKamLorva::onAcquisitionThread() const {
    return pThread && pThread->id() == nyx::os::currentThreadId();
}

// The start flags of the mode flags as a restart passes them: the thread,
// the direct recording and the direction stay as they are.
int CKamLorva::restartFlags() const {
    return (bOneImage ? 0x40 : 0) | (bPreview ? 0x20 : 0) | (bRecord ? 0x10 : 0) | (bReplay ? 0x8 : 0) |
           (bMathOn ? 0x4 : 0) | (bAcquireRef ? 0x2 : 0) | (bOneShot ? 0x1 : 0) | (bFlowRecord ? 0x100 : 0) |
           (bRunAvg ? 0x200 : 0) | (bContAutoRange ? 0x400 : 0) | (bTestMode ? 0x800 : 0) |
           (bTestOption ? 0x1000 : 0);
}

// ---- preparing, starting and stopping a run -----------------------------------

int CKamLorva::PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    iPrepareResult = prepareRun(startFlags, firstIndex, currentIndex, lastIndex);
    return iPrepareResult;
}

int CKamLorva::prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    const bool hasBoard = pTable && hBoard && !bDemo;
    if (!bDemo && !hasBoard) return kDriverMissing;
    const bool internal = bInternalStop != 0;
    // the conversion dialogs and the camera dialog belong to the GUI thread
    const bool worker = onAcquisitionThread();

    // 1.-2.
    if (hasBoard) pTable->STOP_COC(hBoard, 0);
    // A sleeping thread's last pass ended with its stop status: taking it
    // orders that pass before the run's state is rewritten.
    (void)stStopStatus.load();
    PrepareStart(startFlags, firstIndex, currentIndex, lastIndex);
    // what PrepareStart read from the camera for this run is the run's set
    if (!bEmergencyReset && (bRecord || bDirectRecord || bOneImage)) {
        stRunSettings = stCamSettings;
        bRunSettingsTaken = true;
    }
    const DWORD tick = tickNow();
    g_startTick.store(tick);
    char line[160];
    std::snprintf(line, sizeof line, "CKamLorva::PreStartCam: ch %d, uiMode %x at %d\r\n", iBoard,
                  static_cast<unsigned>(startFlags), static_cast<int>(tick));
    logLine(line);

    // 3. the image time-out budget
    unsigned char values[36] = {};
    int answer = 0;
    if (hasBoard) answer = pTable->GET_CAM_VALUES(hBoard, values);
    const bool doubledTime = iModelCode != 1 && iModelCode != 5 && (stCamSettings.iMode & 0x10000);
    iTimeoutMs = kBudgetMs + kamlorvaRunIntAt(values, 16) * (doubledTime ? 2 : 1);
    if (answer != 0) return answer;

    // 4.
    if (!internal) {
        if (!bReplay && !worker) LockDialog();
        if (!bReplay && bMathOn && stRefImage.pixels &&
            (stRefImage.info.iWidth != iActWidth || stRefImage.info.iHeight != iActHeight)) {
            std::snprintf(line, sizeof line, "Error %x Starting Lorvanta at board %d.\r\n",
                          static_cast<unsigned>(kRefSizeMismatch), iBoard);
            logLine(line);
            if (!worker) UnlockDialog();
            return kRefSizeMismatch;
        }
        if (bFlowRecord) {
            if (!strFlowFile.empty() && CheckFlowFile(strFlowFile) == 1) iFlowIndex = 0;
            if (saFlowLines.empty()) {
                bFlowRecord = 0;
            } else {
                if (iFlowIndex >= static_cast<int>(saFlowLines.size()) || !bOneImage) iFlowIndex = 0;
                if (applyFlowEntry(static_cast<std::size_t>(iFlowIndex)) != 0) {
                    answer = -1;
                    bFlowRecord = 0;
                }
                if (!bOneImage) iFlowIndex = 1;
            }
        }
    }

    // 5. the acquisition thread
    if (bThreaded) {
        for (HANDLE e : hBufEvent) {
            if (!e) continue;
            if (bReplay) nyx_SetEvent(e);
            else nyx_ResetEvent(e);
        }
        bRunning = 1;
        if (pThread) {
            pThread->setPriority(THREAD_PRIORITY_NORMAL);
            // a suspended thread is not waiting for the wake event: left set,
            // it would wake it once more after the run
            if (iSuspendCount > 0) hWakeEvent->reset();
            else hWakeEvent->set();
            if (!bPolledShot) SuspendThread(0);
        }
    }

    // 6. both buffers queued, buffer 0 expected first
    if (!bReplay) {
        iNextBuffer = 0;
        bFileImage = 0;
        bFileDoubleImage = 0;
        for (CCamBuffer* b : pCamBuf) {
            if (b) b->AddToList(0, 0, nullptr);
        }
        if (pCamBuf[0] && pCamBuf[0]->pPixels) {
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
            pImageBase = stActImage.pixels;
        }
    }

    // 7.
    bProcessImages = (bHotPixelOn || bAcquireRef || bMathOn || bOverlayOn || bFlowRecord || bRunAvg || bTestMode ||
                      bTestOption)
                         ? 1
                         : 0;
    bImageTaken = 0;
    iAvgProgress = 0;
    ClearAverage();
    dwFirstWait = 0;

    // 8.
    qwExposureNs = usToNs(floatAt(values, 24)) * (doubledTime ? 2 : 1);
    qwDelayNs = usToNs(floatAt(values, 32));
    if (bOneImage) bShowBW = bShowColor = 1;
    if (bDemo) return 0;

    // 9. the trigger
    int trigger = 0;
    ReloadSettings(0, nullptr, &trigger);
    bWaitTrigger = trigger != 0 ? 1 : 0;
    std::snprintf(line, sizeof line, "CKamLorva::PreStartCam: ch %d, SetGetTrigger %d - %d Timeout %d at %d\r\n",
                  iBoard, 0, trigger, static_cast<int>(bWaitTrigger.load()), static_cast<int>(tickNow()));
    logLine(line);

    // 10. live preview runs on the internal trigger
    if (bPreview && !internal) {
        int internalTrigger = 0, previous = 0;
        ReloadSettings(1, &internalTrigger, &previous);
        iSavedTrigger = previous;
        if (!bDoubleImage) bWaitTrigger = 0;
    }

    // 11.
    if (!worker) PushToConvertDialogs();
    PrepareWorkImage();
    return answer;
}

int CKamLorva::StartCam() {
    // A camera whose preparation failed stays idle: started, it would run
    // with no run waiting for its images.
    if (iPrepareResult != 0) return iPrepareResult;
    if (bReplay) return 0;
    char when[32];
    board::dateStamp(when, sizeof when);
    char line[96];
    std::snprintf(line, sizeof line, "%s Start Lorvanta at board %d.\r\n", when, iBoard);
    logLine(line);
    if (pTable && hBoard && !bDemo) pTable->RUN_COC(hBoard, (bOneImage && iAvgCount < 2) ? 4 : 0);
    return 0;
}

int CKamLorva::StopCam(int* out) {
    // 1.
    const DWORD since = tickNow() - g_startTick.load();
    char line[160];
    std::snprintf(line, sizeof line, "CKamLorva::StopCam ch %d at %d (%4.2f fps)\r\n", iBoard, static_cast<int>(since),
                  since > 0 ? iRunImageCount * 1000.0 / static_cast<double>(since) : 0.0);
    logLine(line);

    // 2.
    if (out) *out = 0;
    if (mxMutex->wait(kMutexWaitMs) == WAIT_TIMEOUT) {
        // The stop did not happen: each silent time-out is in the log.
        ++iStopTimeouts;
        std::snprintf(line, sizeof line, "Timeout %d waiting for the camera in StopCam at board %d.\r\n",
                      iStopTimeouts, iBoard);
        logLine(line);
        if (iStopTimeouts < kMaxStopTimeouts) return 0;
        iStopTimeouts = 0;
        return KAM_ERR_IMAGE_TIMEOUT;
    }
    iStopTimeouts = 0;
    const bool internal = bInternalStop != 0;
    const bool worker = onAcquisitionThread();

    // 3. the board stops
    if (!bReplay) {
        if (pTable && hBoard && !bDemo) pTable->STOP_COC(hBoard, 0);
        pauseMs(kStopWaitMs);
        for (CCamBuffer* b : pCamBuf) {
            if (b) b->RemoveFromList();
        }
        if (internal) {
            mxMutex->release();
            return 0;
        }
        UnlockDialog();
        bShowBW = bShowColor = 1;
        DrawOverlay(bFlip, bMirror);
        if (bDirectRecord && bDirectRecState) {
            // the written file becomes the recorder's source; its image
            // count is the range
            SaveMulti("", 0, 0x80, 0, 0, 0);
            const std::string file = stRecDesc[REC_DESC_ACTIVE].szSourceFile;
            if (!file.empty()) SetRecorderFiles(file.c_str(), 1, 0, iRecFileType);
        }
    }

    // 4. (the run's rate and stop line are the camera base's)
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    // the ring holds the images the run wrote, not the whole ring
    if ((bOneImage || bRecord) && !bDirectRecord && active.iEntryCount > 0)
        SetHeldImages(board::imagesAfterRun(active, iActIndex, bRangeEnd != 0, bOneImage != 0));

    // 5. live preview gives the trigger back
    if (bPreview && !bReplay && !bDemo) {
        int trigger = iSavedTrigger;
        ReloadSettings(1, &trigger, nullptr);
    }

    // 6. The thread ends its pass and sleeps; the run's flags are cleared
    // once it sleeps, since it reads them after its pass let the mutex go.
    const bool averaged = iAvgCount > 1;
    bRunning = 0;
    dwFirstWait = 0;
    mxMutex->release();
    for (HANDLE e : hBufEvent) {
        if (e) nyx_SetEvent(e);
    }
    if (pThread && !worker) {
        hWakeEvent->set();
        for (int waited = 0; !bThreadParked && bThreadRun && iSuspendCount == 0 && waited < kParkWaitMs; ++waited)
            nyx::os::sleepMs(1);
    }
    bRecord = 0;
    bReplay = 0;
    bOneImage = 0;
    bPreview = 0;
    bProcessImages = 0;
    const int answer = UnlockDialog();
    bShowBW = bShowColor = 1;
    // the set the flow file left in the camera, for the dialog
    if (bDialogPending && !worker) {
        bDialogPending = 0;
        const CamSettingSet s = stCamSettings;
        setdialogcam(s.iMode, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming, s.iGain,
                     s.iValue11);
    }

    // 7. the last average back into the current image
    if (averaged && !bDemo) {
        if (active.ppEntries && iAvgIndex >= 0 && iAvgIndex < active.iEntryCount && active.ppEntries[iAvgIndex] &&
            pCamBuf[0] && pCamBuf[0]->pPixels) {
            std::lock_guard<std::mutex> lock(csPixel);
            const ImageRecord* entry = active.ppEntries[iAvgIndex];
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
            const std::size_t n = std::min<std::size_t>(std::size_t(std::max(iActWidth, 0)) * std::size_t(std::max(iActHeight, 0)),
                                                        std::size_t(pCamBuf[0]->iUsableSize) / 2);
            if (entry->pixels) std::memcpy(stActImage.pixels, entry->pixels, n * 2);
            stActImage.info = entry->info;
        }
        if (bConvAvailable && stActImage.pixels) Convert(nullptr, 0);
    }
    {
        std::lock_guard<std::mutex> lock(csPixel);
        FreePixels(stWorkImage.pixels);
    }

    // 8.
    if (bImageTaken) {
        unsigned char values[36] = {};
        int r = 0;
        if (bDemo) {
            const float one = 1.0f;
            std::memcpy(values + 28, &one, 4);
        } else if (pTable && hBoard) {
            r = pTable->GET_CAM_VALUES(hBoard, values);
        }
        qwImageExposureNs = usToNs(floatAt(values, 28));
        bAcquireRef = 0;
        return r;
    }
    return answer;
}

// ---- one buffer of the board ---------------------------------------------------

// Prepares and starts the run again as it was: the recorder index, the
// thread, the direct recording and the direction stay (the emergency reset
// and a new set during a run).
void CKamLorva::restartRun() {
    const int index = iActIndex;
    const std::uint8_t threaded = bThreaded, direct = bDirectRecord, reverse = bReverse;
    const std::uint8_t restarting = bEmergencyReset;
    bEmergencyReset = 1;  // the camera's settings stay as they are
    const RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    PreStartCam(restartFlags(), 0, active.iStartIndex, active.iEndIndex);
    iActIndex = index;
    bThreaded = threaded;
    bDirectRecord = direct;
    bReverse = reverse;
    bPolledShot = (bOneImage && !bThreaded) ? 1 : 0;
    StartCam();
    bEmergencyReset = restarting;
}

// Stop, prepare and start again without leaving the thread: the internal
// stop keeps the dialog, the trigger and the recorder as they are.
int CKamLorva::emergencyReset() {
    bInternalStop = 1;
    bEmergencyReset = 1;
    StopCam(nullptr);
    char line[96];
    std::snprintf(line, sizeof line, "CKamLorva::CamReady: ch %d EmergencyReset\r\n", iBoard);
    logLine(line);
    std::snprintf(line, sizeof line, "Timeout error. Expected ch: %d Errorcnt: %d\r\n", iNextBuffer, iResetCount);
    logLine(line);
    pauseMs(kResetWaitMs);

    restartRun();
    pauseMs(kResetWaitMs);

    bInternalStop = 0;
    bEmergencyReset = 0;
    bBusy = 0;
    if (++iResetCount > kMaxResets) {
        iResetCount = 0;
        return KAM_ERR_IMAGE_TIMEOUT;
    }
    return 0;
}

int CKamLorva::CamReady(int* imageNumber, int bufferIndex, std::uint8_t /*timedOut*/, std::uint8_t* repeat) {
    if (repeat) *repeat = 0;
    const DWORD t = tickNow();
    // 1.
    if (!bOneImage && !bPreview && !bRecord && !bReplay) {
        dwFirstWait = 0;
        bRunning = 0;
        return 0;
    }
    if (bReplay) return replayImage(imageNumber);
    if (bDemo) {
        // No board fills the demo's buffers: no image, and the thread's
        // next wait sleeps rather than finding the events still set.
        for (HANDLE e : hBufEvent) {
            if (e) nyx_ResetEvent(e);
        }
        return 0;
    }
    if (!pTable || !hBoard) return kDriverMissing;

    // 2. supervision (not while an external trigger is awaited)
    if (!bWaitTrigger) {
        if (dwFirstWait == 0) {
            dwFirstWait = t;
        } else {
            dwLastTick = t;
            if (t - dwFirstWait > static_cast<DWORD>(iTimeoutMs) + 10) {
                const int r = emergencyReset();
                // the restarted board gets its whole budget for the next image
                dwFirstWait = 0;
                if (r != 0) return r;
            }
        }
    }

    // 3. buffer check
    int current = iNextBuffer == 1 ? 1 : 0;
    const int signalled = bufferIndex == 1 ? 1 : 0;
    int taken = signalled;
    std::uint32_t status[3] = {0, 0, 0};
    if (pCamBuf[current]) pCamBuf[current]->GetStatus(status, nullptr, sizeof status);
    if (signalled != current) {
        if (complete(status[0])) {
            if (pCamBuf[signalled]) pCamBuf[signalled]->AddToList(0, 0, nullptr);
            taken = current;
            current ^= 1;
        } else {
            if (status[0] & kStatusDropMask) {
                if (pCamBuf[current]) pCamBuf[current]->AddToList(0, 0, nullptr);
                taken = current;
            }
            status[0] = status[1] = status[2] = 0;
            if (pCamBuf[taken]) pCamBuf[taken]->GetStatus(status, nullptr, sizeof status);
        }
    } else if (!bPolledShot) {
        current ^= 1;
    }
    iNextBuffer = current;

    // 4. a complete image
    if (complete(status[0])) return takeImage(imageNumber, taken, status[0]);
    // 5. error bits: the buffer goes back, the run goes on
    if (status[0] & kStatusErrorMask) {
        if (pCamBuf[taken]) pCamBuf[taken]->AddToList(0, 0, nullptr);
        char line[80];
        std::snprintf(line, sizeof line, "Error Lorvanta 0x%x errorcnt: %d\r\n", status[0], iResetCount);
        logLine(line);
    }
    return 0;
}

int CKamLorva::takeImage(int* imageNumber, int buffer, std::uint32_t /*status*/) {
    CCamBuffer* b = pCamBuf[buffer];
    if (!b || !b->pPixels) return 0;
    const std::size_t pixels = std::min<std::size_t>(std::size_t(std::max(iActWidth, 0)) * std::size_t(std::max(iActHeight, 0)),
                                                     std::size_t(std::max(b->iUsableSize, 0)) / 2);
    // 4.1
    iResetCount = 0;
    dwFirstWait = 0;
    bBusy = 1;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = static_cast<std::uint16_t*>(b->pPixels);
        pImageBase = stActImage.pixels;
    }
    const nyx::os::SystemTime local = nyx::os::localTime();
    stActImage.info.iImageNumber = static_cast<std::int32_t>(tickNow());
    stActImage.info.iColorPattern = wColorPattern;
    stActImage.info.stCaptureTime = ImageTime{local.wYear, local.wMonth,  local.wDayOfWeek, local.wDay,
                                              local.wHour, local.wMinute, local.wSecond,    local.wMilliseconds};

    // 4.2 post-processing
    int result = 0;
    if (bProcessImages) {
        if (bTestMode || bTestOption) TestAnalysis(stActImage.pixels);
        bFirstTestImage = 0;
        if (bHotPixelOn && (bSensorVariant || qwExposureNs < 5000000000LL)) CorrectHotPixels(0);
        if (bAcquireRef) {
            StoreReference(pixels);
        } else if (bMathOn) {
            SubtractReference();
        }
        DrawOverlay(bFlip, bMirror);
        if (bFlowRecord) {
            if (iFlowIndex < static_cast<int>(saFlowLines.size())) {
                pTable->STOP_COC(hBoard, 0);
                if (applyFlowEntry(static_cast<std::size_t>(iFlowIndex)) != 0) {
                    result = kFlowFailed;
                    bFlowRecord = 0;
                } else {
                    pTable->RUN_COC(hBoard, bOneImage ? 4 : 0);
                }
            }
            ++iFlowIndex;
        }
    }
    // 4.3
    bBusy = 0;

    int answer = 1;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    bool final = true;
    // 4.4 averaging
    if (iAvgCount > 1) {
        AddToAverage(stActImage.pixels);
        if (++iAvgProgress >= iAvgCount) {
            iAvgIndex = iActIndex;
            FinishAverage(stActImage.pixels, iAvgProgress);
            iAvgProgress = 0;
        } else {
            final = false;
            answer = 3;
        }
    }
    if (final) {
        // 4.5
        if (bContAutoRange) AutoRange(0, 1);
        if (bRunAvg) RunningAverage(stActImage.pixels);
        if ((bProcessImages || bRunAvg || iAvgCount > 1) && stWorkImage.pixels) {
            // the image shown during the run: its readers copy it under the same lock
            std::lock_guard<std::mutex> lock(csPixel);
            std::memcpy(stWorkImage.pixels, stActImage.pixels, pixels * 2);
            stWorkImage.info = stActImage.info;
        }
        bool stepped = true;
        if (bRecord || bOneImage) {
            if (bDirectRecord) {
                if (imageNumber) *imageNumber = iRecImageCount;
                const int r = SaveDirectImage(nullptr, 0);
                if (r < 0) return r;
                bDirectRecState = 1;
                iActIndex = -1;
                if (r == 2) answer = 2;
                stepped = false;
            } else {
                StoreImage(iActIndex, static_cast<int>(pixels * 2));
                if (iActIndex >= active.iEndIndex) {
                    bRangeEnd = 1;
                    if (bOneShot && bRecord) {
                        bRecord = 0;
                        SetHeldImages(board::imagesAfterRun(active, iActIndex + 1, true, false));
                        if (imageNumber) *imageNumber = iActIndex;
                        bImageTaken = 1;
                        b->AddToList(0, 0, nullptr);
                        return result != 0 ? result : 2;
                    }
                    // wraps to the range's start below
                    iActIndex = active.iStartIndex > 0 ? active.iStartIndex - 1 : -1;
                }
            }
        }
        // 4.6
        if (stepped) {
            ++iActIndex;
            if (imageNumber) *imageNumber = iActIndex;
        }
        bImageTaken = 1;
        if (bOneImage || bPreview) {
            if (bConvAvailable) Convert(&stActImage, 0);
            UpdatePixelValue(1, 1);
            if (bOneImage) answer = 2;
        }
    }
    // 4.7
    b->AddToList(0, 0, nullptr);
    if (bFlowRecord && iFlowIndex > static_cast<int>(saFlowLines.size())) {
        iFlowIndex = 0;
        answer = 2;
    }
    return result != 0 ? result : answer;
}

// ---- flow file -------------------------------------------------------------

// The table of flow entry `index` tested and given to the camera; non-zero
// when the camera refused it or the entry does not fit the table.
int CKamLorva::applyFlowEntry(std::size_t index) {
    if (index >= saFlowLines.size()) return 0;
    CamSettingSet s = stCamSettings;
    const std::string& entry = saFlowLines[index];
    char table[CamSettingSet::kTimingSize];
    int n = 0;
    if (iModelCode == 5) {
        int a = 0, b = 0, c = 0, d = 0;
        std::sscanf(s.szTiming, "%d,%d,%d,%d,", &a, &b, &c, &d);
        n = std::snprintf(table, sizeof table, "%d,%d,%d,%d,%s,-1,-1", a, b, c, d, entry.c_str());
    } else {
        n = std::snprintf(table, sizeof table, "%s,-1,-1", entry.c_str());
    }
    if (n < 0 || n >= static_cast<int>(sizeof table)) {
        // a line that does not fit the table text is refused, never cut
        char line[96];
        std::snprintf(line, sizeof line, "Flow file entry %d does not fit the timing table.\r\n",
                      static_cast<int>(index));
        logLine(line);
        return -1;
    }
    std::memcpy(s.szTiming, table, sizeof table);
    testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert, s.szTiming,
            kFlowTableLength, &s.iGain, &s.iValue11, &s.iValue12);
    s.szTiming[CamSettingSet::kTimingSize - 1] = '\0';
    return setcoc(s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming,
                  s.iGain, s.iValue11, s.iValue12);
}

// ---- replay ------------------------------------------------------------------

int CKamLorva::replayImage(int* imageNumber) {
    int step = 1;
    const int speed = iReplayStep;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    const int first = active.iFirstIndex;
    const int last = active.iLastIndex;
    if (speed < 0) {
        // a minimum period in ms between two replayed images
        const DWORD wanted = static_cast<DWORD>(-speed);
        const DWORD since = tickNow() - dwLastReplayTick;
        if (dwLastReplayTick != 0 && since < wanted) pauseMs(wanted - since);
        dwLastReplayTick = tickNow();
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
    if (bOneShot && bReplayWrapped) {
        // the end was shown: the run ends there
        iActIndex = std::clamp(iActIndex, first, std::max(first, last));
        bReplayWrapped = 0;
        return 2;
    }
    bool end = false;
    if (iActIndex < first) {
        iActIndex = bOneShot ? first : last;
        end = true;
    } else if (iActIndex > last) {
        iActIndex = bOneShot ? last : first;
        end = true;
    }
    bReplayWrapped = end ? 1 : 0;
    return (end && bOneShot) ? 2 : 1;
}

// ---- the rest of the run's operations --------------------------------------------

int CKamLorva::RestartAndWait() {
    if (!pTable || !hBoard) return kDriverMissing;
    // the one table this camera bound
    if (pTable->CLEAR_BOARD_BUFFER) {
        pTable->CLEAR_BOARD_BUFFER(hBoard);
        pTable->CLEAR_BOARD_BUFFER(hBoard);
    }
    // the synchronous single image: buffer 0 within the image time-out
    iNextBuffer = 0;
    if (pCamBuf[0]) pCamBuf[0]->AddToList(0, 0, nullptr);
    const DWORD budget = static_cast<DWORD>(std::max(iTimeoutMs, kBudgetMs));
    DWORD waited = 0, w = WAIT_TIMEOUT;
    while (waited < budget) {
        const DWORD slice = std::min<DWORD>(2000, budget - waited);
        w = nyx_WaitForMultipleObjects(2, hBufEvent, FALSE, slice);
        if (w == WAIT_OBJECT_0 || w == WAIT_OBJECT_0 + 1) break;
        waited += slice;
    }
    if (w != WAIT_OBJECT_0 && w != WAIT_OBJECT_0 + 1) return KAM_ERR_IMAGE_TIMEOUT;
    if (mxMutex->wait(kMutexWaitMs) == WAIT_TIMEOUT) return KAM_ERR_TIMEOUT;
    int number = 0;
    std::uint8_t repeat = 0;
    const int r = RunImageReady(&number, static_cast<int>(w - WAIT_OBJECT_0), 0, &repeat);
    mxMutex->release();
    return r;
}

int CKamLorva::GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) {
    if (valid) *valid = iActIndex;
    if (maximum) *maximum = stRecDesc[REC_DESC_ACTIVE].iEntryCount;
    if (inSegment) *inSegment = 0;
    if (state) *state = 0;
    if (option) *option = 0;
    return 0;
}

std::string CKamLorva::RunName() const { return "Lorvanta at board " + std::to_string(iBoard); }
