// The acquisition thread of a camera object: its pass, the image and stop
// messages to the main window, the current-image switch and the event and
// lock operations the GUI uses around it.
#include "camera/cammutex.h"
#include "camera/cambuffer.h"
#include "camera/kambase.h"

#include "os/clock.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "services/logfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr DWORD kBufferWaitMs = 2000;
constexpr DWORD kMutexWaitMs = 800;
constexpr DWORD kThreadEndWaitMs = 1000;
constexpr int kMaxTimeouts = 8;

std::mutex& keepAwakeLock() {
    static std::mutex m;
    return m;
}
CKamBase::KeepAwakeHook& keepAwakeHook() {
    static CKamBase::KeepAwakeHook hook;
    return hook;
}

void keepAwake(DWORD state) {
    CKamBase::KeepAwakeHook hook;
    {
        std::lock_guard<std::mutex> lk(keepAwakeLock());
        hook = keepAwakeHook();
    }
    if (hook) hook(state);
}

}  // namespace

CKamBase::KeepAwakeHook CKamBase::SetKeepAwakeHook(KeepAwakeHook hook) {
    std::lock_guard<std::mutex> lk(keepAwakeLock());
    KeepAwakeHook previous = std::move(keepAwakeHook());
    keepAwakeHook() = std::move(hook);
    return previous;
}

int CKamBase::AcquisitionThread(void* camera) {
    auto* cam = static_cast<CKamBase*>(camera);
    if (!cam) return 1;
    while (cam->bThreadRun) cam->ProcessNextImage();
    keepAwake(KAM_ES_CONTINUOUS);
    return 0;
}

bool CKamBase::StartAcquisitionThread(int priority, bool suspended) {
    if (pThread) return false;
    ctStopSend.reset();
    bRunning = 0;
    bThreadRun = 1;
    iSuspendCount = suspended ? 1 : 0;
    pThread = new nyx::os::Thread();
    if (!pThread->start([this] { AcquisitionThread(this); })) {
        delete pThread;
        pThread = nullptr;
        bThreadRun = 0;
        iSuspendCount = 0;
        return false;
    }
    pThread->setPriority(priority);  // a hint: refused raises change nothing
    return true;
}

void CKamBase::EndAcquisitionThread() {
    if (!pThread) return;
    bThreadRun = 0;
    bRunning = 0;
    WakeSuspended();
    for (HANDLE e : hBufEvent) {
        if (e) nyx_SetEvent(e);
    }
    hWakeEvent->set();
    if (CCamMutex* ext = pExtLock) ext->Release();  // only when this thread holds it
    // A thread waiting for the frame to take WM_KAM_STOPPED gives up now.
    ctStopSend.cancel();
    if (!pThread->join(kThreadEndWaitMs)) {
        // It is inside CamReady or a driver call: everything it uses must
        // stay until it has returned.
        char line[120];
        std::snprintf(line, sizeof line, "Acquisition thread of camera %d did not end within %u ms; waiting.\r\n",
                      iCamNumber, static_cast<unsigned>(kThreadEndWaitMs));
        g_LogFile.WriteText(line);
        pThread->join(INFINITE);
    }
    delete pThread;
    pThread = nullptr;
    iSuspendCount = 0;
}

void CKamBase::ProcessNextImage() {
    int imageNumber = 0;
    int result = 10;
    int bufferIndex = -1;
    std::uint8_t timedOut = 0;
    const auto tag = static_cast<std::int32_t>(nyx::os::currentThreadId());
    const HWND target = hWndMain.load() ? hWndMain.load() : nyx::os::mainWindow();

    if (!WaitWhileSuspended()) return;
    stStopStatus.store({0, 0, 10});

    CCamMutex* extLock = nullptr;
    if (bRunning && pExtLock) {
        nyx::os::yieldThread();
        extLock = pExtLock;
        extLock->Wait(tag, INFINITE);
        WaitWhileSuspended();
    }

    // Whether this thread has run a pass of the current run (each camera has
    // its own thread, so the flag is the camera's).
    static thread_local bool runPassed = false;
    if (bRunning) {
        runPassed = true;
        const DWORD w = nyx_WaitForMultipleObjects(2, hBufEvent, FALSE, kBufferWaitMs);
        WaitWhileSuspended();
        // A GUI reader waiting for the camera lock takes it between two passes.
        while (iLockWaiters.load() > 0 && bThreadRun.load()) nyx::os::sleepMs(1);
        if (mxMutex->wait(kMutexWaitMs) == WAIT_TIMEOUT) {
            // Skipped: a buffer that came stays signalled for the next pass.
            if (extLock) extLock->Release();
            return;
        }
        if (!bRunning) {
            // Stopped while this pass waited for the lock: the stop has
            // finished the run (its files closed, its count taken), so a
            // buffer that came before it belongs to no run any more. No
            // CamReady; the end is reported as for a stop between two passes.
        } else if (w == WAIT_OBJECT_0 || w == WAIT_OBJECT_0 + 1) {
            bufferIndex = static_cast<int>(w - WAIT_OBJECT_0);
            timedOut = 0;
            iTimeoutCount = 0;
            result = 0;
        } else if (w == WAIT_TIMEOUT) {
            bufferIndex = iNextBuffer;
            if (!bWaitTrigger) {
                ++iTimeoutCount;
                if (iTimeoutCount > kMaxTimeouts) result = KAM_ERR_IMAGE_TIMEOUT;
            }
            timedOut = 1;
            const KamStatus status{KAM_ERR_IMAGE_TIMEOUT, iActIndex, 0};
            stImageStatus.store(status);
            nyx::os::postMessage(target, WM_KAM_IMAGE, 0, iCamIndex, nyx::os::WndMessage::makePayload(status));
        } else {
            result = KAM_ERR_IMAGE_TIMEOUT;
        }
        if (bufferIndex == 0 || bufferIndex == 1) {
            // CamReady's answer replaces a time-out error: a camera class
            // may keep its run alive through time-outs.
            std::uint8_t repeat = 0;
            do {
                repeat = 0;
                result = RunImageReady(&imageNumber, bufferIndex, timedOut, &repeat);
            } while (repeat && (result & 1));
        }
        mxMutex->release();
        if (extLock) extLock->Release();

        if (result == 1 || result == 2) {
            // A replay goes on only when the frame signals again: the camera
            // buffers' events are the SDK's (they stay set), and the signal
            // that released this image also set the wake event, so a set
            // buffer event would pass a second image on the same signal.
            if (bReplay)
                for (HANDLE e : hBufEvent)
                    if (e) nyx_ResetEvent(e);
            const KamStatus status{0, imageNumber, result};
            stImageStatus.store(status);
            const int rate = std::max(1, iDisplayRate.load());
            if (imageNumber % rate == 0 || bReplay) {
                nyx::os::postMessage(target, WM_KAM_IMAGE, 0, iCamIndex, nyx::os::WndMessage::makePayload(status));
            }
            if (result == 2 || bOneImage) bRunning = 0;
            if (bReplay && bRunning) {
                hWakeEvent->wait(INFINITE);  // until the frame has painted the image
                WaitWhileSuspended();
            }
        }
    } else if (extLock) {
        // the run was stopped while we waited for the lock
        extLock->Release();
    }

    if (result < 0) bRunning = 0;
    if (bRunning) return;
    // A run that was ended between two passes (a stop, a lost camera) is
    // reported as one that ends inside a pass: the frame learns of its end.
    if (result == 10 && runPassed) result = 0;
    runPassed = false;

    // End of the run (or a pass that found none): park. The run's state is
    // read before the thread counts as parked, since a stop that waits for
    // the park rewrites it at once; a pass without a run (the wake event of
    // that stop) reads none of it, as the next start may be writing it.
    // A direct recording that ends in an error reports the images its files
    // hold (the last index, as at a regular end; -1 for none).
    const KamStatus stop = result < 0    ? KamStatus{result, bDirectRecord ? iRecImageCount - 1 : 0, 4}
                           : result == 10 ? KamStatus{0, 0, 10}
                                          : KamStatus{0, bDirectRecord ? imageNumber : iActIndex, result};
    stStopStatus.store(stop);
    bThreadParked = 1;
    if (!bNoYield) nyx::os::yieldThread();
    if (bThreadRun) {
        keepAwake(KAM_ES_CONTINUOUS);
        if (stop.iState != 10) {
            nyx::os::WndMessage m;
            m.msg = WM_KAM_STOPPED;
            m.lParam = iCamIndex;
            m.payload = nyx::os::WndMessage::makePayload(stop);
            nyx::os::SendOptions options;
            options.cancel = &ctStopSend;
            LRESULT answer = 0;
            nyx::os::sendMessage(target, std::move(m), options, &answer);
        }
        nyx::os::yieldThread();
        hWakeEvent->wait(INFINITE);
        WaitWhileSuspended();
        keepAwake(KAM_ES_CONTINUOUS | KAM_ES_SYSTEM_REQUIRED | KAM_ES_DISPLAY_REQUIRED);
    }
    hWakeEvent->reset();
    bThreadParked = 0;
}

int CKamBase::SetActImage(int index, int /*flags*/) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (index == -1) {
        std::lock_guard<std::mutex> lock(csPixel);
        if (iKamType != KAM_VQ4 && pCamBuf[0]) stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        return -1;
    }
    if (static_cast<std::uint32_t>(index) > static_cast<std::uint32_t>(active.iLastValid)) index = active.iLastValid;
    iActIndex = index;

    const bool validEntry =
        active.ppEntries && iActIndex >= 0 && iActIndex < active.iEntryCount && active.ppEntries[iActIndex];
    if (active.szSourceFile[0] || active.pFileNames) {
        if (!bReplay) ReadFileImage();
    } else if (iKamType == KAM_VQ4) {
        std::lock_guard<std::mutex> lock(csPixel);
        if (validEntry) stActImage.pixels = active.ppEntries[iActIndex]->pixels;
    } else if (!bReplay && pCamBuf[0] && pCamBuf[0]->pPixels) {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        if (validEntry) {
            const ImageRecord* entry = active.ppEntries[iActIndex];
            stActImage.info = entry->info;
            long long pixels = active.iPixels > 0 ? active.iPixels : 1LL * iActWidth * iActHeight;
            pixels = std::min<long long>(pixels, pCamBuf[0]->iUsableSize / 2);
            if (entry->pixels && pixels > 0) {
                std::memcpy(stActImage.pixels, entry->pixels, static_cast<std::size_t>(pixels) * 2);
            }
        }
    }

    const KamStatus status{0, iActIndex, 5};
    stSetImageStatus.store(status);
    nyx::os::postMessage(nyx::os::mainWindow(), WM_KAM_IMAGE, 0, iCamIndex,
                         nyx::os::WndMessage::makePayload(status));
    return iActIndex;
}

void CKamBase::SignalEvents() {
    if (bReplay && hBufEvent[0]) nyx_SetEvent(hBufEvent[0]);
    if (pThread && bRunning) hWakeEvent->set();
}

void CKamBase::ResetEvents() {
    for (HANDLE e : hBufEvent) {
        if (e) nyx_ResetEvent(e);
    }
    if (pThread) hWakeEvent->reset();
}

int CKamBase::LockCamera(std::uint8_t lock) {
    if (!lock) {
        if (iGuiLocks > 0) {
            --iGuiLocks;
            mxMutex->release();
        }
        return 0;
    }
    // A run whose thread fills the current image: a reader on the GUI waits for its pass.
    if (!(bRecord && bProcessImages) && !(pThread && bRunning)) return 0;
    ++iLockWaiters;
    const DWORD w = mxMutex->wait(kMutexWaitMs);
    --iLockWaiters;
    if (w == WAIT_TIMEOUT) return KAM_ERR_TIMEOUT;
    ++iGuiLocks;
    return 0;
}
