/*
 * Queues images from a producer in a ring of page-rounded slots and writes them to an output file
 * on a second thread. Open builds the ring and the output, then starts WriterThread. SaveImage and
 * SaveImageInPlace go through Queue, which fills a slot and then moves iHead; the writer hands
 * slots to WriteSlots and moves iTail past them afterwards. An iTail of -1 means that nothing is
 * queued. lock_ guards the ring's state between the two threads, while pixels are copied and
 * written outside it. Close decides how the file ends and leaves joining, freeing and finishing to
 * Release.
 */
#include "formats/mmfilesaver.h"

#include "formats/fileio.h"
#include "formats/mmfileerror.h"
#include "formats/mmoutputfile.h"
#include "formats/slotcopy.h"
#include "os/page_memory.h"
#include "os/probe.h"
#include "os/prompt.h"
#include "os/thread.h"

#include <chrono>
#include <cstring>
#include <new>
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
        {
            // Cleared under the lock so that the change cannot fall between the writer's check of
            // bRunning and its going to sleep, which would lose the wake-up below and leave the
            // join hanging.
            std::lock_guard<std::mutex> lock(lock_);
            bRunning = false;
        }
        cvQueued_.notify_all();
        thread_.join();
    }
    Release();
}

std::int32_t CMMFileSaver::Open(const CMMFileInfo& info, bool commit) { return Open(info, nullptr, commit); }

std::int32_t CMMFileSaver::Open(const CMMFileInfo& info, std::unique_ptr<CMMOutputFile> output, bool commit) {
    // Reopening without a Close would lose the running writer and its slots.
    if (thread_.joinable() || slots_ || file_) {
        const std::int32_t r = Release();
        // Here the old writer still runs and still uses its slots, so nothing may be rebuilt.
        // Another error concerns the end of the old file and does not stop the new one.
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
    // A slot holds the pixels, a 4-byte length and the metadata block. The sum is taken in 64 bits
    // so that the limit below can be checked before narrowing: 1,000,000 image bytes and 100 of
    // metadata give 1,000,104, which 4096-byte pages round up to 1,003,520.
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
    // The trailing parentheses set every pointer to null, so Release can free a ring whose
    // allocation stopped half-way.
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
            // One store maps a whole page, and volatile keeps the compiler from dropping stores
            // that nothing reads.
            volatile std::uint8_t* v = slot;
            for (std::size_t at = 0; at < slotAlloc_; at += nyx::os::pageSize()) v[at] = 0;
        }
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
    // Opened before the thread exists; from its start until the join in Release the file is used
    // by the writer alone, which is why file_ needs no lock.
    const std::int32_t r = file_->Open();
    if (r != MMFILE_OK) {
        Release();
        return r;
    }
    bRunning = true;
    bWaiting = false;
    bWriterAsleep = false;
    bWriterEnded = false;
    freed_ = 0;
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

// Tells whether queueing one more image would run into the oldest queued one. Mode 1 needs just
// the next slot: with 4 slots, head 3 and tail 0, (3 + 1) % 4 is 0, so the ring is full. Other
// modes also need the slot that Queue hands out `mode` places behind the target: mode 2 is full at
// head 1 already, as (1 + 3) % 4 is 0. In an empty ring tail is -1, which the remainder cannot
// equal.
bool CMMFileSaver::Full(int mode) const {
    const int head = iHead, tail = iTail;
    const int step = mode == 1 ? 1 : mode + 1;
    return (head + step) % iSlots == tail;
}

std::int32_t CMMFileSaver::WaitForSlot(int mode) {
    std::int32_t result = MMFILE_OK;
    std::unique_lock<std::mutex> lock(lock_);
    for (int round = 1;; ++round) {
        // Set again in each round because the prompt clears it; without it the writer frees slots
        // and does not notify.
        bWaiting = true;
        const bool freed = cvFreed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                             [&] { return writerError.load() != 0 || !Full(mode); });
        // Looked at before `freed`, since an error ends the wait with the same true result as a
        // free slot.
        if (const std::int32_t e = writerError.load()) {
            result = e;
            break;
        }
        if (freed) break;
        if (round >= kWaitRounds) {
            result = MMFILE_WAIT_FAILED;
            break;
        }
        if (g_askOnTimeout) {
            bWaiting = false;
            // The writer needs this lock to free slots, so it must not be held while the user
            // thinks. A slot freed meanwhile is noticed at once by the next wait, which tests its
            // condition before sleeping.
            lock.unlock();
            int answer = nyx::os::messageBox(
                "Timeout while trying to safe the next image (8s!!).\r\nCheck hard disc drive access! Continue?", "",
                nyx::os::MB_YESNO | nyx::os::MB_ICONQUESTION);
            if (answer == nyx::os::IDYES &&
                nyx::os::messageBox("Ask 'timeout message' again?", "", nyx::os::MB_YESNO | nyx::os::MB_ICONQUESTION) !=
                    nyx::os::IDYES)
                g_askOnTimeout = false;
            lock.lock();
            if (answer != nyx::os::IDYES) {
                result = MMFILE_WAIT_FAILED;
                break;
            }
        }
    }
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
    // Five 24-bit pixels make 15 bytes and one of padding: source lines start 16 bytes apart,
    // while those in the slot are packed 15 apart.
    const std::size_t srcLine = line + pad;
    if (line * h > static_cast<std::size_t>(iImageBytes) || !nyx::os::canRead(src, srcLine * h)) {
        *result = MMFILE_MEMORY;
        return;
    }
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t to = info_.iFlipLines ? h - 1 - y : y;
        std::memcpy(dst + to * line, src + y * srcLine, line);
    }
    // Swaps the first and third sample of each pixel and leaves the middle one. At 48 bits a
    // sample is two bytes, so bytes 0 and 1 change places with bytes 4 and 5, which keeps the byte
    // order within a sample.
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
    // The const may be cast away because Queue in mode 1 just reads through this pointer; the
    // other modes would overwrite it.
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
        full = Full(mode);
    }
    if (full) {
        if (!wait) return MMFILE_BUFFER_FULL;
        const std::int32_t r = WaitForSlot(mode);
        if (r != MMFILE_OK) return r;
    }
    // Read without the lock, which relies on a single producer: while the saver is open the writer
    // changes iTail alone, and only to free slots. Should it empty the ring right after this, the
    // target is still head + 1 and iTail is set to it below.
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
    // Written even without metadata, as 0, or the slot would still carry the length of the image
    // it held before. Images queued in place keep their block here too.
    nyx::formats::putU32(slot + iImageBytes, metaLen);
    if (metaLen) std::memcpy(slot + iImageBytes + 4, metaData, metaLen);

    bool wake;
    {
        std::lock_guard<std::mutex> lock(lock_);
        iHead = target;
        if (iTail == -1) iTail = target;
        // The distance, not the number of images: with 8 slots, head 1 and tail 6 it is 3 while
        // four images are queued, and a lone image gives 0.
        if (queued) *queued = ((iHead - iTail) % iSlots + iSlots) % iSlots;
        // a busy writer finds the image when its write is done
        wake = bWriterAsleep;
        bWriterAsleep = false;
    }
    if (wake) cvQueued_.notify_one();
    return result;
}

void CMMFileSaver::GetSlotPointers(std::uint16_t** first, std::uint16_t** second) {
    if (!bOpen || !slots_) {
        if (first) *first = nullptr;
        if (second) *second = nullptr;
        return;
    }
    // In an empty ring the first pointer is the slot Queue takes next; with images queued it is
    // the second one.
    const int head = iHead;
    const int a = head == -1 ? 0 : head;
    if (first) *first = reinterpret_cast<std::uint16_t*>(Slot(a));
    if (second) *second = reinterpret_cast<std::uint16_t*>(Slot((a + 1) % iSlots));
}

std::int32_t CMMFileSaver::WriteSlots(int tail, int count, int* written) {
    *written = 0;
    // Images queued in place go from where they are, the others from their
    // slots; as many in one write as the output takes.
    CMMOutputFile::Image images[kMostInOneWrite];
    count = std::min(count, kMostInOneWrite);
    for (int k = 0; k < count; ++k) {
        const int at = (tail + k) % iSlots;
        const std::uint8_t* source = sources_[static_cast<std::size_t>(at)];
        images[k] = {source ? source : Slot(at), Slot(at) + iImageBytes};
    }
    std::int32_t r = file_->WriteImages(images, count, written);
    // Unknown format with nothing written means that the output takes no batches; any other
    // result, good or bad, is final.
    if (r != MMFILE_UNKNOWN_FORMAT || *written != 0) return r;
    // an output that writes one image at a time
    const int at = tail % iSlots;
    const std::uint8_t* source = sources_[static_cast<std::size_t>(at)];
    r = source ? file_->WriteImageFrom(source, Slot(at) + iImageBytes) : file_->WriteImage(Slot(at));
    // The metadata already lies behind the pixel area, so copying the pixels in front of it
    // completes an ordinary slot.
    if (r == MMFILE_UNKNOWN_FORMAT && source) {
        // an output that writes whole slots only: the copy after all
        nyx::formats::CopyToSlot(Slot(at), source, static_cast<std::size_t>(iImageBytes));
        r = file_->WriteImage(Slot(at));
    }
    if (r == MMFILE_OK) *written = 1;
    return r;
}

void CMMFileSaver::WriterThread() {
    nyx::os::setCurrentThreadPriority(info_.iThreadPriority);
    // At most half the ring in one write: the producer fills the other half
    // meanwhile.
    const int most = std::max(1, iSlots / 2);
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        if (iTail == -1) {
            // Tested only when the ring is empty, so a stop still lets the queued images be
            // written first.
            if (!bRunning) break;
            bWriterAsleep = true;
            cvQueued_.wait(lock, [&] { return iTail != -1 || !bRunning; });
            bWriterAsleep = false;
            continue;
        }
        const int tail = iTail;
        // iTail stays where it is during the write, so the producer keeps counting these slots as
        // taken and does not overwrite them.
        lock.unlock();
        {
            std::function<void()> gate;
            {
                std::lock_guard<std::mutex> g(g_gateLock);
                gate = g_writeGate;
            }
            if (gate) gate();
        }
        // What was queued up to now (only the image in hand when the queue
        // was dropped meanwhile).
        int count = 1;
        {
            std::lock_guard<std::mutex> l(lock_);
            // With 8 slots, tail 6 and head 1 this is (1 - 6 + 8) % 8 + 1 = 4 images, in slots 6,
            // 7, 0 and 1.
            if (iHead != -1 && iTail == tail) count = std::min(most, (iHead - tail + iSlots) % iSlots + 1);
        }
        int written = 0;
        const std::int32_t r = WriteSlots(tail, count, &written);
        lock.lock();
        if (r != MMFILE_OK) {
            // Keep the reason and wake any producer waiting for a slot: it
            // gets this error at once.
            writerError = r;
            bRunning = false;
            break;
        }
        // An iTail of -1 means that Close dropped the queue during the write, and it must stay so.
        // Otherwise four images written from slot 6 of 8 end at slot 1: if that is the head the
        // ring is empty, else the tail moves to 2.
        if (iTail != -1) {
            const int last = (tail + written - 1) % iSlots;
            if (last == iHead) iTail = -1;
            else iTail = (last + 1) % iSlots;
        }
        ++freed_;
        if (bWaiting) cvFreed_.notify_all();
    }
    bWriterEnded = true;
    lock.unlock();
    // Sent without looking at bWaiting, because Release waits on this condition without setting
    // it.
    cvFreed_.notify_all();
}

std::int32_t CMMFileSaver::Close(int wait) { return Close(wait, MMFinish::Complete); }

std::int32_t CMMFileSaver::Close(int wait, MMFinish how) {
    finish_ = how;
    if (!wait) {
        std::lock_guard<std::mutex> lock(lock_);
        iHead = -1;
        iTail = -1;
    } else if (bOpen) {
        // Drains the ring; only a writer that frees nothing for a round of
        // waiting fails the file.
        std::unique_lock<std::mutex> lock(lock_);
        bool stuck = false;
        while (iTail != -1 && !writerError && !bWriterEnded) {
            // The time limit applies to each finished write, not to the whole drain: three writes
            // of 5 seconds pass, though together they take longer than the 8 seconds of a round.
            const std::uint64_t seen = freed_;
            bWaiting = true;
            if (!cvFreed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                   [&] { return freed_ != seen || iTail == -1 || writerError || bWriterEnded; })) {
                stuck = true;
                break;
            }
        }
        bWaiting = false;
        if (stuck) {
            lock.unlock();
            finish_ = MMFinish::Failed;
            Release();
            return MMFILE_WAIT_FAILED;
        }
    }
    const std::int32_t e = writerError;
    if (e != 0 && finish_ == MMFinish::Complete) finish_ = MMFinish::Failed;
    const std::int32_t r = Release();
    return e ? e : r;
}

std::int32_t CMMFileSaver::Release() {
    if (thread_.joinable()) {
        std::unique_lock<std::mutex> lock(lock_);
        bRunning = false;
        cvQueued_.notify_all();
        // On a time-out the slots, the file and finish_ are left as they are, since the writer may
        // still use them; a later Release or the destructor then ends the file the way that was
        // asked for.
        if (!cvFreed_.wait_for(lock, std::chrono::milliseconds(kThreadEndMs), [&] { return bWriterEnded; }))
            return MMFILE_WAIT_FAILED;
        lock.unlock();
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
    std::int32_t r = MMFILE_OK;
    if (file_) {
        r = file_->Finish(finish_);
        *outcome_ = file_->Outcome();
        file_.reset();
    }
    // Back to the default, so that a Release not preceded by Close ends the next file as failed.
    finish_ = MMFinish::Failed;
    iHead = -1;
    iTail = -1;
    bOpen = false;
    return r;
}
