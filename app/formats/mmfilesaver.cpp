#include "formats/mmfilesaver.h"

#include "formats/fileio.h"
#include "formats/mmfileerror.h"
#include "formats/mmoutputfile.h"
#include "formats/slotcopy.h"
#include "os/event.h"
#include "os/page_memory.h"
#include "os/probe.h"
#include "os/prompt.h"
#include "os/thread.h"

#include <cstring>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>

namespace {

// Whether a time-out of the wait for a free slot still asks the user; one
// answer switches it off for every saver for the rest of the run.
std::atomic<bool> g_askOnTimeout{true};

std::mutex g_gateLock;
std::function<void()> g_writeGate;

}  // namespace

void CMMFileSaver::SetWriteGateForTest(std::function<void()> gate) {
    std::lock_guard<std::mutex> lock(g_gateLock);
    g_writeGate = std::move(gate);
}

CMMFileSaver::CMMFileSaver() : outcome_(std::make_unique<MMFileOutcome>()), finish_(MMFinish::Failed) {}

CMMFileSaver::~CMMFileSaver() {
    // Nothing is freed under a writer that is still running: wait for it.
    if (thread_.joinable()) {
        bRunning = false;
        if (evQueued) evQueued->set();
        thread_.join();
    }
    Release();
}

std::int32_t CMMFileSaver::Open(const CMMFileInfo& info, bool commit) { return Open(info, nullptr, commit); }

std::int32_t CMMFileSaver::Open(const CMMFileInfo& info, std::unique_ptr<CMMOutputFile> output, bool commit) {
    // Reopening without a Close would lose the running writer and its slots.
    if (thread_.joinable() || slots_ || file_) {
        const std::int32_t r = Release();
        if (r == MMFILE_WAIT_FAILED) return r;
    }
    bOpen = false;
    iHead = -1;
    iTail = -1;
    writerError = 0;
    finish_ = MMFinish::Failed;
    *outcome_ = MMFileOutcome{};
    info_ = info;
    iImageBytes = info_.iImageBytes;
    const std::int64_t slotBytes =
        std::int64_t(info_.iImageBytes) + std::max<std::int32_t>(info_.iMetaDataSize, 0) + 4;
    if (info_.iBits != 8 && info_.iBits != 16 && info_.iBits != 24 && info_.iBits != 48) {
        Release();
        return MMFILE_BITCOUNT;
    }
    if (info_.iImageBytes <= 0 || info_.iSlotCount <= 0 || slotBytes > 0x7FFFFFFF) {
        Release();
        return MMFILE_ALLOCATION;
    }
    iSlotBytes = static_cast<std::int32_t>(slotBytes);
    iSlots = info_.iSlotCount;
    slotAlloc_ = nyx::os::roundToPages(static_cast<std::size_t>(slotBytes));
    slots_.reset(new (std::nothrow) std::uint8_t*[static_cast<std::size_t>(iSlots)]());
    sources_.reset(new (std::nothrow) const std::uint8_t*[static_cast<std::size_t>(iSlots)]());
    if (!slots_ || !sources_) {
        Release();
        return MMFILE_ALLOCATION;
    }
    for (int i = 0; i < iSlots; ++i) {
        slots_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t*>(nyx::os::allocatePages(slotAlloc_));
        if (!slots_[static_cast<std::size_t>(i)]) {
            Release();
            return MMFILE_ALLOCATION;
        }
        // Commit every page now: a recording never waits on a page fault.
        // The kernel faults them in itself in one call (as huge pages where
        // it may); a kernel without that has them touched page by page.
        std::uint8_t* slot = slots_[static_cast<std::size_t>(i)];
        if (!commit) continue;
        ::madvise(slot, slotAlloc_, MADV_HUGEPAGE);  // a hint: refused changes nothing
        if (::madvise(slot, slotAlloc_, MADV_POPULATE_WRITE) != 0) {
            volatile std::uint8_t* v = slot;
            for (std::size_t at = 0; at < slotAlloc_; at += nyx::os::pageSize()) v[at] = 0;
        }
    }
    try {
        evQueued = std::make_unique<nyx::os::Event>(false, false);
        evEnded = std::make_unique<nyx::os::Event>(false, false);
        evFreed = std::make_unique<nyx::os::Event>(false, false);
    } catch (...) {
        Release();
        return MMFILE_NO_EVENT;
    }
    if (output) file_ = std::move(output);
    else if (info_.iFileType == CMMFileInfo::TypeTif) file_.reset(new (std::nothrow) CMMOutputTifFile(info_));
    else if (info_.iFileType == CMMFileInfo::TypeBigTif) file_.reset(new (std::nothrow) CMMOutputBigTifFile(info_));
    else {
        Release();
        return MMFILE_UNKNOWN_FORMAT;
    }
    if (!file_) {
        Release();
        return MMFILE_ALLOCATION;
    }
    const std::int32_t r = file_->Open();
    if (r != MMFILE_OK) {
        Release();
        return r;
    }
    bRunning = true;
    try {
        thread_ = std::thread(&CMMFileSaver::WriterThread, this);
    } catch (const std::system_error&) {
        bRunning = false;
        Release();
        return MMFILE_ALLOCATION;
    }
    bOpen = true;
    return MMFILE_OK;
}

bool CMMFileSaver::Full(int mode) const {
    const int head = iHead, tail = iTail;
    const int step = mode == 1 ? 1 : mode + 1;
    return (head + step) % iSlots == tail;
}

std::int32_t CMMFileSaver::WaitForSlot() {
    std::int32_t result = MMFILE_OK;
    for (int round = 1;; ++round) {
        const DWORD w = evFreed->wait(kWaitMs);
        if (const std::int32_t e = writerError.load()) {
            result = e;
            break;
        }
        if (round >= kWaitRounds) {
            result = MMFILE_WAIT_FAILED;
            break;
        }
        if (w == WAIT_OBJECT_0) break;
        if (g_askOnTimeout) {
            const int answer = nyx::os::messageBox(
                "Timeout while trying to safe the next image (8s!!).\r\nCheck hard disc drive access! Continue?", "",
                nyx::os::MB_YESNO | nyx::os::MB_ICONQUESTION);
            if (answer != nyx::os::IDYES) {
                result = MMFILE_WAIT_FAILED;
                break;
            }
            if (nyx::os::messageBox("Ask 'timeout message' again?", "",
                                    nyx::os::MB_YESNO | nyx::os::MB_ICONQUESTION) != nyx::os::IDYES)
                g_askOnTimeout = false;
        }
    }
    std::lock_guard<std::mutex> lock(lock_);
    bWaiting = false;
    return result;
}

void CMMFileSaver::ConvertingCopy(std::uint8_t* dst, const std::uint8_t* src, std::int32_t* result) const {
    const std::size_t b = (static_cast<std::size_t>(info_.iBits) + 7) / 8;
    const std::size_t w = static_cast<std::size_t>(std::max(info_.iWidth, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(info_.iHeight, 0));
    const std::size_t line = b * w;
    // Source lines are those of a device-independent bitmap, padded to 4
    // bytes; 48-bit sources come without padding.
    const std::size_t pad = b == 6 ? 0 : (4 - line % 4) % 4;
    const std::size_t srcLine = line + pad;
    if (line * h > static_cast<std::size_t>(iImageBytes) || !nyx::os::canRead(src, srcLine * h)) {
        *result = MMFILE_MEMORY;
        return;
    }
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t to = info_.iFlipLines ? h - 1 - y : y;
        std::memcpy(dst + to * line, src + y * srcLine, line);
    }
    if (info_.iSwapRedBlue && (b == 3 || b == 6)) {
        const std::size_t sample = b / 3;
        for (std::size_t i = 0; i + b <= line * h; i += b)
            for (std::size_t k = 0; k < sample; ++k) std::swap(dst[i + k], dst[i + 2 * sample + k]);
    }
}

std::int32_t CMMFileSaver::SaveImage(std::uint16_t** image, int wait, int mode, const void* metaData,
                                     std::uint32_t metaDataLength, int* queued) {
    return Queue(nullptr, image, wait, mode, metaData, metaDataLength, queued);
}

std::int32_t CMMFileSaver::SaveImageInPlace(const std::uint16_t* image, int wait, const void* metaData,
                                            std::uint32_t metaDataLength) {
    // Lines turned or colours swapped on the way need the copy.
    const bool inPlace = image && !info_.iFlipLines && !info_.iSwapRedBlue;
    std::uint16_t* copyFrom = const_cast<std::uint16_t*>(image);
    return Queue(inPlace ? reinterpret_cast<const std::uint8_t*>(image) : nullptr, &copyFrom, wait, 1, metaData,
                 metaDataLength, nullptr);
}

std::int32_t CMMFileSaver::Queue(const std::uint8_t* source, std::uint16_t** image, int wait, int mode,
                                 const void* metaData, std::uint32_t metaDataLength, int* queued) {
    if (!bOpen) return MMFILE_NOT_OPEN;
    if (const std::int32_t e = writerError.load()) return e;
    bool full;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (wait) {
            bWaiting = true;
            evFreed->reset();
        }
        full = Full(mode);
    }
    if (full) {
        if (!wait) return MMFILE_BUFFER_FULL;
        const std::int32_t r = WaitForSlot();
        if (r != MMFILE_OK) return r;
    }
    const int head = iHead, tail = iTail;
    if ((head + 1) % iSlots == tail) return MMFILE_OVERRUN;
    // An empty ring reuses the head slot: the writer is done with it.
    const int target = head == -1 ? 0 : tail >= 0 ? (head + 1) % iSlots : head;
    if (metaDataLength > static_cast<std::uint32_t>(std::max(info_.iMetaDataSize, 0))) return MMFILE_INFO_SIZE;

    std::uint8_t* slot = Slot(target);
    std::int32_t result = MMFILE_OK;
    sources_[static_cast<std::size_t>(target)] = source;
    if (source) {
        // the writer takes the pixels where they are
    } else if (mode == 1) {
        const auto* src = image ? reinterpret_cast<const std::uint8_t*>(*image) : nullptr;
        if (!src) result = MMFILE_MEMORY;
        else if (info_.iFlipLines || info_.iSwapRedBlue) ConvertingCopy(slot, src, &result);
        else nyx::formats::CopyToSlot(slot, src, static_cast<std::size_t>(iImageBytes));
    } else if (image) {
        *image = reinterpret_cast<std::uint16_t*>(Slot((target + mode) % iSlots));
    }
    const std::uint32_t metaLen = metaData ? metaDataLength : 0;
    nyx::formats::putU32(slot + iImageBytes, metaLen);
    if (metaLen) std::memcpy(slot + iImageBytes + 4, metaData, metaLen);

    {
        std::lock_guard<std::mutex> lock(lock_);
        iHead = target;
        if (iTail == -1) iTail = target;
        bWaiting = false;
        if (queued) *queued = ((iHead - iTail) % iSlots + iSlots) % iSlots;
    }
    evQueued->set();
    sched_yield();
    return result;
}

void CMMFileSaver::GetSlotPointers(std::uint16_t** first, std::uint16_t** second) {
    if (!bOpen || !slots_) {
        if (first) *first = nullptr;
        if (second) *second = nullptr;
        return;
    }
    const int head = iHead;
    const int a = head == -1 ? 0 : head;
    if (first) *first = reinterpret_cast<std::uint16_t*>(Slot(a));
    if (second) *second = reinterpret_cast<std::uint16_t*>(Slot((a + 1) % iSlots));
}

void CMMFileSaver::WriterThread() {
    nyx::os::setCurrentThreadPriority(info_.iThreadPriority);
    while (bRunning) {
        evQueued->wait(INFINITE);
        int tail;
        while ((tail = iTail.load()) != -1) {
            {
                std::function<void()> gate;
                {
                    std::lock_guard<std::mutex> g(g_gateLock);
                    gate = g_writeGate;
                }
                if (gate) gate();
            }
            const std::uint8_t* source = sources_[static_cast<std::size_t>(tail)];
            std::int32_t r = source ? file_->WriteImageFrom(source, Slot(tail) + iImageBytes)
                                    : file_->WriteImage(Slot(tail));
            if (r == MMFILE_UNKNOWN_FORMAT && source) {
                // an output that writes whole slots only: the copy after all
                nyx::formats::CopyToSlot(Slot(tail), source, static_cast<std::size_t>(iImageBytes));
                r = file_->WriteImage(Slot(tail));
            }
            if (r != MMFILE_OK) {
                // Keep the reason and wake any producer waiting for a slot:
                // it gets this error at once.
                writerError = r;
                bRunning = false;
                evFreed->set();
                evEnded->set();
                return;
            }
            std::lock_guard<std::mutex> lock(lock_);
            if (iTail == iHead) iTail = -1;
            else iTail = (iTail + 1) % iSlots;
            if (bWaiting) evFreed->set();
        }
    }
    evEnded->set();
}

std::int32_t CMMFileSaver::Close(int wait) { return Close(wait, MMFinish::Complete); }

std::int32_t CMMFileSaver::Close(int wait, MMFinish how) {
    finish_ = how;
    if (!wait) {
        std::lock_guard<std::mutex> lock(lock_);
        iHead = -1;
        iTail = -1;
    } else if (bOpen) {
        bool pending;
        {
            std::lock_guard<std::mutex> lock(lock_);
            bWaiting = true;
            evFreed->reset();
            pending = iTail != -1;
        }
        for (int round = 0; pending && round <= iSlots + 1 && !writerError; ++round) {
            if (evFreed->wait(kWaitMs) != WAIT_OBJECT_0) {
                finish_ = MMFinish::Failed;
                Release();
                return MMFILE_WAIT_FAILED;
            }
            std::lock_guard<std::mutex> lock(lock_);
            bWaiting = true;
            evFreed->reset();
            pending = iTail != -1;
        }
        std::lock_guard<std::mutex> lock(lock_);
        bWaiting = false;
    }
    const std::int32_t e = writerError;
    if (e != 0 && finish_ == MMFinish::Complete) finish_ = MMFinish::Failed;
    const std::int32_t r = Release();
    return e ? e : r;
}

std::int32_t CMMFileSaver::Release() {
    if (thread_.joinable()) {
        bRunning = false;
        evQueued->set();
        if (evEnded->wait(kThreadEndMs) != WAIT_OBJECT_0) return MMFILE_WAIT_FAILED;
        thread_.join();
    }
    bRunning = false;
    if (slots_) {
        for (int i = 0; i < iSlots; ++i)
            if (slots_[static_cast<std::size_t>(i)]) nyx::os::freePages(slots_[static_cast<std::size_t>(i)], slotAlloc_);
        slots_.reset();
    }
    sources_.reset();
    iSlots = 0;
    evQueued.reset();
    evEnded.reset();
    evFreed.reset();
    std::int32_t r = MMFILE_OK;
    if (file_) {
        r = file_->Finish(finish_);
        *outcome_ = file_->Outcome();
        file_.reset();
    }
    finish_ = MMFinish::Failed;
    iHead = -1;
    iTail = -1;
    bOpen = false;
    return r;
}
