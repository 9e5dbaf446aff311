// The in-memory image ring over a caller's block, averaging, the running
// average and the reference image.
#include "camera/cambuffer.h"
#include "camera/imagekernels.h"
#include "camera/kambase.h"
#include "os/mutex.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps images in a block of memory that the caller provides: SetupRecorder lays image records
// over it, StoreImage copies the current image in and GetRecorderImage copies one back out. The
// ring descriptor owns the records, and the active descriptor is a plain copy sharing the same
// array, so changes to the array must reach both. Averaging adds images into 32-bit sums and
// divides them at the end, while the running average keeps one buffer of its own. The reference
// functions hold a copy of the current image together with its size. Pixel pointers are switched
// under csPixel, which is not recursive.
constexpr int kMinEntryPixels = 4096;
constexpr int kMaxAvgShift = 16;  // 65,536 images still fit 32-bit sums
constexpr DWORD kStateLockMs = 800;  // as long as the acquisition thread waits for the camera mutex

std::size_t pixelCountKamring(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Spacing of the entries in the block. Small images still take 4096 pixels: 64 x 32 is 2048 pixels
// but occupies 8192 bytes.
std::size_t entryPixels(int width, int height) {
    return std::max<std::size_t>(pixelCountKamring(width, height), kMinEntryPixels);
}

bool inRing(const RecorderDesc& desc, int index) {
    return desc.ppEntries && index >= 0 && index < desc.iEntryCount && desc.ppEntries[index];
}

}  // namespace

// The block stays the caller's and must outlive the entries, which only point into it. It needs
// count times entryPixels times two bytes: 100 images of 1392 x 1040 take 289,536,000. With the
// holder bit set, only the count is stored in the registry and the ring stays as it is.
int CKamBase::SetupRecorder(std::uint16_t* block, int count, int first, int last, int avgShift) {
    if (iUseRecorderHolder & 1) {
        SetRegistryDword("NumImages", static_cast<DWORD>(count));
        return 0;
    }
    avgShift = std::clamp(avgShift, 0, kMaxAvgShift);
    bool averagingChanged = false;
    if (avgShift != iAvgShift) {
        iAvgShift = avgShift;
        iAvgCount = 1 << avgShift;
        // A change back to a single image allocates nothing; the averaging functions return early
        // when iAvgCount is 1.
        averagingChanged = iAvgCount > 1;
    }
    RecorderDesc& ring = stRecDesc[REC_DESC_RING];
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    // The mark is compared first and then used up, so a second setup with the same block zeroes it
    // again.
    const bool blockZeroed = block && block == pZeroedBlock;
    pZeroedBlock = nullptr;
    ring.iFirstIndex = first;
    ring.iEndIndex = ring.iLastIndex = ring.iLastValid = last;
    ring.iRangeLength = last - first;

    // Without a block the old entries (pointing into a block the caller may
    // have given back) go as well.
    if (bRecorderInvalid || bRecorderDirty || count != ring.iEntryCount || !block) {
        if (ring.ppEntries) {
            // the current image may lie in an entry: it leaves it first
            std::lock_guard<std::mutex> lock(csPixel);
            for (int i = 0; i < ring.iEntryCount; ++i) {
                if (ring.ppEntries[i] && stActImage.pixels == ring.ppEntries[i]->pixels) stActImage.pixels = pImageBase;
                delete ring.ppEntries[i];
            }
            delete[] ring.ppEntries;
            // The active descriptor may share this array and would otherwise be left pointing to
            // freed memory.
            if (active.ppEntries == ring.ppEntries) {
                active.ppEntries = nullptr;
                active.iEntryCount = 0;
            }
        }
        ring.ppEntries = nullptr;
        ring.iEntryCount = 0;
        if (!block || count <= 0) {
            // Without a block averaging is switched off as well, and the invalid mark makes the
            // next call rebuild the ring.
            iAvgCount = 1;
            iAvgShift = 0;
            bRecorderInvalid = 1;
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = pImageBase;
            return -1;
        }
        ring.ppEntries = new ImageRecord*[static_cast<std::size_t>(count)];
        ring.iEntryCount = count;
        ring.iWidth = iActWidth;
        ring.iHeight = iActHeight;
        ring.iPixels = static_cast<std::int32_t>(pixelCountKamring(iActWidth, iActHeight));
        const std::size_t S = entryPixels(iActWidth, iActHeight);
        for (int i = 0; i < count; ++i) {
            // Each entry starts with the current image's information and then gets its own number
            // and its own place in the block.
            auto* entry = new ImageRecord(stActImage);
            entry->info.iImageNumber = i;
            entry->pixels = block + static_cast<std::size_t>(i) * S;
            // a fresh block is zero already: touching it all again on this
            // thread would hold the GUI for seconds with a large block
            if (!blockZeroed) std::memset(entry->pixels, 0, S * 2);
            ring.ppEntries[i] = entry;
        }
        // Done even if the shift is unchanged, since a rebuild may come from a new image size and
        // the sums must fit it.
        if (iAvgCount > 1) AllocAverageBuffers(iAvgShift);
    } else {
        // The entries keep the spacing they were built with, so the ring's size counts here and
        // not the current one.
        const std::size_t S = entryPixels(ring.iWidth, ring.iHeight);
        // the whole range, its last entry included, whichever way it is given
        int from = std::min(first, last);
        // A range given as 9 to 3 clears entries 3 to 9; limits outside the ring are cut to it.
        int to = std::max(first, last);
        from = std::max(from, 0);
        to = std::min(to, ring.iEntryCount - 1);
        for (int i = from; i <= to; ++i) {
            if (ring.ppEntries[i] && ring.ppEntries[i]->pixels) std::memset(ring.ppEntries[i]->pixels, 0, S * 2);
        }
        if (averagingChanged) AllocAverageBuffers(iAvgShift);
    }
    // A shallow copy: both descriptors now point to the same entries, and only the ring's may be
    // used to free them.
    active = ring;
    iActIndex = 0;
    bRecorderDirty = 0;
    bRecorderInvalid = 0;
    return 0;
}

int CKamBase::StoreImage(int index, int bytes) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (!inRing(active, index) || !stActImage.pixels || bytes < 0) return -1;
    ImageRecord* entry = active.ppEntries[index];
    const std::size_t room = entryPixels(active.iWidth, active.iHeight) * 2;
    // An image that does not fit is refused as a whole, since a longer copy would run into the
    // next entry.
    if (static_cast<std::size_t>(bytes) > room) return -1;
    std::lock_guard<std::mutex> lock(csPixel);
    std::memcpy(entry->pixels, stActImage.pixels, static_cast<std::size_t>(bytes));
    entry->info = stActImage.info;
    return 0;
}

// Sets how many entries count as filled, limited to the ring's size: 5 gives a last valid index of
// 4 and a length of 5. Both 0 and 1 give index 0, so only the length tells an empty ring from one
// with a single image.
void CKamBase::SetHeldImages(int held) {
    RecorderDesc& ring = stRecDesc[REC_DESC_RING];
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    held = std::clamp(held, 0, std::max(ring.iEntryCount, 0));
    ring.iLastValid = held > 0 ? held - 1 : 0;
    ring.iRangeLength = held;
    // The active descriptor follows only while it shows the memory ring; with files as its source
    // it keeps its own range.
    if (active.ppEntries == ring.ppEntries && !active.szSourceFile[0] && !active.pFileNames) {
        active.iLastValid = ring.iLastValid;
        active.iRangeLength = ring.iRangeLength;
    }
}

int CKamBase::GetRecorderImage(int index, int bytes, int /*ignored*/) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (active.szSourceFile[0] || active.pFileNames) {
        // Files as the recorder's source.
        {
            // The lock covers only the switch of the pointer and is released before the file is
            // read.
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = pImageBase;
        }
        iActIndex = index;
        return ReadFileImage();
    }
    std::lock_guard<std::mutex> lock(csPixel);
    // The current image goes back to its own buffer first, so that the copy does not land in
    // memory it was pointed at before.
    stActImage.pixels = pImageBase;
    if (!inRing(active, index) || !stActImage.pixels || bytes < 0) return -1;
    const ImageRecord* entry = active.ppEntries[index];
    std::size_t room = entryPixels(active.iWidth, active.iHeight) * 2;
    // The current image lives in camera buffer 0: never write past it.
    if (pCamBuf[0] && stActImage.pixels == pCamBuf[0]->pPixels && pCamBuf[0]->iUsableSize > 0)
        room = std::min(room, static_cast<std::size_t>(pCamBuf[0]->iUsableSize));
    // Unlike StoreImage, a request that is too large is cut to the room and still succeeds.
    std::memcpy(stActImage.pixels, entry->pixels, std::min(static_cast<std::size_t>(bytes), room));
    stActImage.info = entry->info;
    return 0;
}

int CKamBase::GetImageNumber(int index) {
    const RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (!active.ppEntries || active.iEntryCount <= 0) return 0;
    // The unsigned comparison catches negative indexes too: -1 becomes the largest value and so
    // selects the last entry.
    if (static_cast<std::uint32_t>(index) > static_cast<std::uint32_t>(active.iEntryCount - 1))
        index = active.iEntryCount - 1;
    const ImageRecord* entry = active.ppEntries[index];
    return entry ? entry->info.iImageNumber : 0;
}

// Turns pairs of entries into single images of twice the height without moving pixels. Entry i
// keeps its pointer and its image runs on into entry i + 1, which directly follows it in the block
// for images of 4096 pixels or more.
int CKamBase::JoinDoubleImages() {
    if (iKamType == KAM_VQ4) return 0;
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    RecorderDesc& ring = stRecDesc[REC_DESC_RING];
    // Only the memory ring can be joined; it owns the entries.
    if (!active.ppEntries || active.ppEntries != ring.ppEntries) return 0;
    const int count = ring.iEntryCount;
    ImageRecord** e = ring.ppEntries;
    const int pairs = count / 2;
    for (int j = 0; j < pairs; ++j) {
        const int i = 2 * j;
        if (!e[i] || !e[i + 1]) continue;
        const DisplayRanges rangesB = e[i + 1]->info.stRangesB;
        // Copied before the write to slot j, which may be the same record as entry i. Since j
        // never exceeds i, a slot is overwritten only after its own pair was read.
        ImageRecord joined = *e[i];
        joined.info.iHeight = e[i]->info.iHeight * 2;
        joined.info.bDoubleImage = 1;
        joined.info.stRangesB = rangesB;
        *e[j] = joined;
    }
    // The count is about to shrink and later clean-up goes only as far as the count, so the
    // surplus records must be deleted here. Five entries make two pairs; records 2 to 4 go, and
    // with them the unpaired fifth image.
    for (int k = pairs; k < count; ++k) {
        delete e[k];
        e[k] = nullptr;
    }
    // The active descriptor is a separate copy and needs the same new count, range and height.
    for (RecorderDesc* d : {&ring, &active}) {
        d->iEntryCount = pairs;
        d->iFirstIndex = 0;
        d->iEndIndex = d->iLastIndex = d->iLastValid = pairs - 1;
        d->iHeight = d->iHeight * 2;
    }
    bFileDoubleImage = 1;
    // The height is doubled before the buffers are resized and the display range is set, so that
    // both see the joined size.
    iActHeight *= 2;
    ResizeBuffers(1);
    AutoRange(0, 1);
    return 0;
}

// Pointers that are null are skipped. If the mutex is not obtained within 800 ms the values are
// read all the same, and the mutex is released only if it was obtained.
int CKamBase::GetRecorderState(int* zero, int* actIndex, int* lastValid, int* rangeLength, int* count,
                               double* imagesPerSec, int* holderFlag, int* stopPosition) {
    // A running acquisition thread moves the ring at every image, under the
    // camera mutex: the state is read between two of its images.
    const bool locked = pThread && bRunning && mxMutex && mxMutex->wait(kStateLockMs) != WAIT_TIMEOUT;
    const RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    if (zero) *zero = 0;
    if (actIndex) *actIndex = iActIndex;
    if (lastValid) *lastValid = active.iLastValid;
    if (rangeLength) *rangeLength = active.iRangeLength;
    if (count) *count = RecorderCapacity();
    if (imagesPerSec) *imagesPerSec = dImagesPerSec;
    if (holderFlag) *holderFlag = iUseRecorderHolder;
    if (stopPosition) *stopPosition = iStopPosition;
    if (locked) mxMutex->release();
    return 0;
}

void CKamBase::ClearImage() {
    std::lock_guard<std::mutex> lock(csPixel);
    if (!stActImage.pixels) return;
    // Pairs of pixels: an odd last pixel stays.
    const std::size_t n = pixelCountKamring(iActWidth, iActHeight) & ~std::size_t{1};
    std::memset(stActImage.pixels, 0, n * 2);
}

// ---- averaging ---------------------------------------------------------------

int CKamBase::SetAveraging(int n) {
    n = std::clamp(n, 0, kMaxAvgShift);
    if (n == iAvgShift) return 1;
    iAvgShift = n;
    iAvgCount = 1 << n;
    AllocAverageBuffers(n);
    return (n > 0 && !stAvgSum.pixels) ? 0 : 1;
}

// Replaces both buffers; returns 1 only if both were allocated, so 0 is also the normal result for
// n = 0. It takes csPixel near the end, so the caller must not hold it.
std::uint8_t CKamBase::AllocAverageBuffers(int n) {
    FreePixels(stAvgSum.pixels);
    FreePixels(stAvgImage.pixels);
    nAvgPixels = 0;
    std::memset(static_cast<void*>(&stAvgSum.info), 0, sizeof stAvgSum.info);
    std::memset(static_cast<void*>(&stAvgImage.info), 0, sizeof stAvgImage.info);
    std::uint8_t result = 0;
    const std::size_t pixels = pixelCountKamring(iActWidth, iActHeight);
    if (n != 0 && pixels > 0) {
        // Sums are 32 bits wide whatever the count: 16-bit sums overflow for
        // data of more than 12 bits.
        stAvgSum.pixels = AllocPixels(pixels * 2);
        stAvgImage.pixels = AllocPixels(pixels);
        if (stAvgSum.pixels && stAvgImage.pixels) {
            nAvgPixels = pixels;
            result = 1;
        } else {
            // One buffer without the other is of no use; nAvgPixels stays 0 then.
            FreePixels(stAvgSum.pixels);
            FreePixels(stAvgImage.pixels);
        }
    }
    if (pCamBuf[0] && pCamBuf[0]->pPixels) {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
    }
    return result;
}

void CKamBase::AddToAverage(const std::uint16_t* pixels) {
    if (iAvgCount <= 1 || !stAvgSum.pixels || !pixels) return;
    const std::size_t n = std::min(pixelCountKamring(iActWidth, iActHeight), nAvgPixels);
    nyx::camera::AddToSum32(reinterpret_cast<std::uint32_t*>(stAvgSum.pixels), pixels, n);
}

// Here n is the number of images actually added, which may be below iAvgCount when a run ends
// early.
void CKamBase::FinishAverage(std::uint16_t* out, int n) {
    if (iAvgCount <= 1 || !stAvgSum.pixels || !out) return;
    const std::size_t count = std::min(pixelCountKamring(iActWidth, iActHeight), nAvgPixels);
    auto* sum = reinterpret_cast<std::uint32_t*>(stAvgSum.pixels);
    nyx::camera::DivideSum32(out, sum, count, n > 0 ? static_cast<std::uint32_t>(n) : 0u);
    // Clears the whole buffer, not just the part divided, so the next average starts from zero
    // even if the image size has changed.
    std::memset(sum, 0, nAvgPixels * sizeof *sum);
}

void CKamBase::ClearAverage() {
    if (stAvgSum.pixels) std::memset(stAvgSum.pixels, 0, nAvgPixels * sizeof(std::uint32_t));
}

void CKamBase::RunningAverage(std::uint16_t* pixels) {
    if (!pixels) return;
    const std::size_t n = pixelCountKamring(iActWidth, iActHeight);
    if (n == 0) return;
    if (!pRunAvg || iActWidth != iRunAvgWidth || iActHeight != iRunAvgHeight) {
        FreePixels(pRunAvg);
        // Zeroed before allocating, so that a failed allocation is tried again at the next call.
        iRunAvgWidth = iRunAvgHeight = 0;
        pRunAvg = AllocPixels(n);
        if (!pRunAvg) return;
        iRunAvgWidth = iActWidth;
        iRunAvgHeight = iActHeight;
        bRunAvgRestart = 1;
    }
    if (bRunAvgRestart) {
        // The first image after a restart becomes the start value and is itself left unchanged;
        // averaging begins with the second.
        std::memcpy(pRunAvg, pixels, n * 2);
        bRunAvgRestart = 0;
        return;
    }
    nyx::camera::RunningAverageStep(pRunAvg, pixels, n);
}

// ---- reference image -----------------------------------------------------------

std::uint8_t CKamBase::AllocReference() {
    // The size is refreshed first, so that the new buffer and the size stored with it match what
    // the camera delivers now.
    ReloadSize();
    FreePixels(stRefImage.pixels);
    const std::size_t n = pixelCountKamring(iActWidth, iActHeight);
    stRefImage.pixels = n ? AllocPixels(n) : nullptr;
    if (!stRefImage.pixels) return 0;
    stRefImage.info.iWidth = iActWidth;
    stRefImage.info.iHeight = iActHeight;
    return 1;
}

void CKamBase::FreeReference() { FreePixels(stRefImage.pixels); }

// Does nothing unless a reference buffer already exists; AllocReference has to come first. If the
// image size has changed since, the buffer is replaced by one that fits.
void CKamBase::StoreReference(std::size_t pixels) {
    if (!stRefImage.pixels || !stActImage.pixels) return;
    const std::size_t n = pixelCountKamring(iActWidth, iActHeight);
    std::lock_guard<std::mutex> lock(csPixel);
    if (stRefImage.info.iWidth != iActWidth || stRefImage.info.iHeight != iActHeight) {
        FreePixels(stRefImage.pixels);
        stRefImage.pixels = AllocPixels(n);
        if (!stRefImage.pixels) return;
        stRefImage.info.iWidth = iActWidth;
        stRefImage.info.iHeight = iActHeight;
    }
    // The caller's count is limited to the current image; with fewer pixels the rest of the
    // reference stays as it was.
    std::memcpy(stRefImage.pixels, stActImage.pixels, std::min(pixels, n) * 2);
}

int CKamBase::CopyActualToRef() {
    if (!stActImage.pixels) return 0;
    if (!AllocReference()) return 0;
    std::lock_guard<std::mutex> lock(csPixel);
    // The size is read again here because AllocReference has just refreshed it, and the new buffer
    // was made for that size.
    std::memcpy(stRefImage.pixels, stActImage.pixels, pixelCountKamring(iActWidth, iActHeight) * 2);
    return 1;
}
