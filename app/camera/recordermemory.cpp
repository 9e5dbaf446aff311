#include "camera/recordermemory.h"

#include "camera/recorderclear.h"
#include "camera/recorderprogress.h"
#include "formats/textmodule.h"
#include "os/memory_info.h"
#include "os/page_memory.h"
#include "os/prompt.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

std::list<CRecorderMemory*> CRecorderMemory::s_MemoryRecorders;
std::uint64_t CRecorderMemory::qwMemoryBudget = 0;
std::uint32_t CRecorderMemory::iRequestedImages = 0;
std::uint32_t CRecorderMemory::iBudgetPercent = 0;

namespace {

constexpr std::uint64_t kMiB = 1024ull * 1024;
// Bytes of one entry besides its pixels: the pixel pointer and the information block.
constexpr std::uint64_t kEntryBytes = sizeof(ImageRecord);
// Sets kept back from the images of every recorder.
constexpr std::uint64_t kReservedSets = 6;
constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0xA0104003u);

// Pixel blocks of this size and more are whole pages of their own, which go
// back to the system when freed; smaller ones come from the heap, so that a
// ring of many small images does not use up the process's mappings.
constexpr std::size_t kPageBlockBytes = 256 * 1024;

std::atomic<long> g_blocksLeft{-1};  // pixel blocks a test lets through; -1 all

std::uint16_t* allocBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (g_blocksLeft.load() == 0) return nullptr;
    if (g_blocksLeft.load() > 0) --g_blocksLeft;
    if (bytes >= kPageBlockBytes) return static_cast<std::uint16_t*>(nyx::os::allocatePages(bytes));
    return static_cast<std::uint16_t*>(std::calloc(1, bytes));
}

// Commits the pages of a new pixel block, so that the first recording into
// it pays no page faults. A page block comes from the kernel zeroed: its pages
// are faulted in there (as huge pages where the system allows them), not
// written over a second time; heap blocks, and page blocks on kernels that
// cannot do that, are zeroed here.
void commitBlock(std::uint16_t* block, std::size_t bytes) {
    if (!block || bytes == 0) return;
    if (bytes >= kPageBlockBytes) {
        const std::size_t length = nyx::os::roundToPages(bytes);
        ::madvise(block, length, MADV_HUGEPAGE);  // a hint: refused changes nothing
        if (nyx::os::commitPages(block, length)) return;
    }
    std::memset(block, 0, bytes);
}

// Streaming stores of whole 64-byte lines from an aligned dst; the bytes
// copied. 64 bytes a store where the processor has AVX-512.
__attribute__((target("avx512f"))) std::size_t streamLines512(char* dst, const char* src, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 256 <= bytes; i += 256) {
        const __m512i a = _mm512_loadu_si512(src + i);
        const __m512i b = _mm512_loadu_si512(src + i + 64);
        const __m512i c = _mm512_loadu_si512(src + i + 128);
        const __m512i d = _mm512_loadu_si512(src + i + 192);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), a);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 64), b);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 128), c);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i + 192), d);
    }
    _mm256_zeroupper();
    return i;
}

std::size_t streamLines128(char* dst, const char* src, std::size_t bytes) {
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    return i;
}

// Copies an image into its slot. A page slot is not read again soon (the
// ring comes round to it only after every other slot), so its lines are
// written with streaming stores: the copy neither reads the slot's old
// contents into the cache first nor drives the camera's next image out of it.
void copyIntoSlot(void* slot, const void* image, std::size_t bytes) {
    if (bytes < kPageBlockBytes) {
        std::memcpy(slot, image, bytes);
        return;
    }
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    auto* dst = static_cast<char*>(slot);
    const auto* src = static_cast<const char*>(image);
    const std::size_t align = avx512 ? 64 : 16;
    const std::size_t head = std::min<std::size_t>((align - (reinterpret_cast<std::uintptr_t>(dst) & (align - 1))) & (align - 1), bytes);
    std::memcpy(dst, src, head);
    std::size_t i = head;
    i += avx512 ? streamLines512(dst + i, src + i, bytes - i) : streamLines128(dst + i, src + i, bytes - i);
    std::memcpy(dst + i, src + i, bytes - i);
    _mm_sfence();  // visible to every reader before the slot counts as written
}

void freeBlock(std::uint16_t*& block, std::size_t bytes) {
    if (!block) return;
    if (bytes >= kPageBlockBytes)
        nyx::os::freePages(block, bytes);
    else
        std::free(block);
    block = nullptr;
}

std::string& figuresRoot() {
    static std::string root;
    return root;
}

std::function<nyx::os::MemoryFigures()>& figuresSource() {
    static std::function<nyx::os::MemoryFigures()> source;
    return source;
}

nyx::os::MemoryFigures readFigures() {
    if (figuresSource()) return figuresSource()();
    return figuresRoot().empty() ? nyx::os::memoryFigures() : nyx::os::memoryFiguresUnder(figuresRoot());
}

// REG_QWORD values under the program's key; a missing or unreadable one is 0.
std::uint64_t readQword(const char* name) {
    const char* program = g_TextModule.pszProgramShort;
    if (!program || !*program) return 0;
    std::uint64_t value = 0;
    unsigned size = sizeof value;
    if (ReadRegistryValue(program, name, &value, &size, nyx::os::HKEY_CURRENT_USER) != 0) return 0;
    return size == sizeof value ? value : 0;
}

void writeQword(const char* name, std::uint64_t value) {
    const char* program = g_TextModule.pszProgramShort;
    if (!program || !*program) return;
    WriteRegistryValue(program, name, nyx::os::REG_QWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

std::uint64_t usableMemory(const nyx::os::MemoryFigures& f) {
    const std::uint64_t reserve = CRecorderMemory::MemoryReserve(f.totalPhysical);
    return f.available > reserve ? f.available - reserve : 0;
}

}  // namespace

std::uint64_t CRecorderMemory::MemoryReserve(std::uint64_t totalPhysical) {
    return std::max<std::uint64_t>(256 * kMiB, totalPhysical / 10);
}

void CRecorderMemory::SetMemoryFiguresRoot(const std::string& root) { figuresRoot() = root; }
void CRecorderMemory::SetMemoryFiguresSourceForTest(std::function<nyx::os::MemoryFigures()> source) {
    figuresSource() = std::move(source);
}
void CRecorderMemory::SetBlockLimitForTest(long blocks) { g_blocksLeft = blocks; }

nyx::os::MemoryFigures CRecorderMemory::ReadMemoryFigures() { return readFigures(); }

CRecorderMemory::CRecorderMemory() {
    ComputeBudget();
    s_MemoryRecorders.push_front(this);
    itSelf = s_MemoryRecorders.begin();
    iBudgetPercent = 0;
}

CRecorderMemory::~CRecorderMemory() {
    EndRecorderClearThreads();
    s_MemoryRecorders.erase(itSelf);
    FreeImages();
}

// The budget is what can be committed without pushing the machine into
// reclaim: the available memory less a reserve. It is remembered in the
// registry with the machine's memory size and taken again while that size
// stays the same; it never exceeds what is usable now plus what the
// existing memory recorders already hold.
void CRecorderMemory::ComputeBudget() {
    const nyx::os::MemoryFigures figures = readFigures();
    std::uint64_t budget = 0;
    if (readQword("PhysMaxMem64") != figures.totalPhysical)
        writeQword("PhysMaxMem64", figures.totalPhysical);
    else
        budget = readQword("PhysAvailMem64");
    if (budget == 0) {
        budget = usableMemory(figures);
        writeQword("PhysAvailMem64", budget);
    }
    std::uint64_t limit = usableMemory(readFigures());
    for (const CRecorderMemory* r : s_MemoryRecorders) limit += (r->iBlockBytes + kEntryBytes) * r->iCapacity;
    qwMemoryBudget = std::min(budget, limit);
}

std::size_t CRecorderMemory::ImageBytes() const {
    if (iWidth <= 0 || iHeight <= 0) return 0;
    return std::size_t(iWidth) * std::size_t(iHeight) * 2;
}

std::int64_t CRecorderMemory::SlotOf(std::uint32_t index) const {
    if (index >= iCapacity) return -1;
    return bWrapped ? (std::uint64_t(index) + iWriteIndex) % iCapacity : index;
}

std::size_t CRecorderMemory::SlotPixelsAt(const void* pixels) const {
    if (!pixels || !pImages) return 0;
    for (std::uint32_t i = 0; i < iCapacity; ++i)
        if (pImages[i].pixels == pixels) return iSlotPixels;
    return 0;
}

void CRecorderMemory::NotifyRelease() const {
    if (onRelease && pImages && iCapacity > 0) onRelease(*this);
}

void CRecorderMemory::FreeImages() {
    if (pImages) {
        NotifyRelease();
        for (std::uint32_t i = 0; i < iCapacity; ++i) freeBlock(pImages[i].pixels, iBlockBytes);
        delete[] pImages;
    }
    pImages = nullptr;
    iCapacity = 0;
    iSlotPixels = 0;
    iBlockBytes = 0;
}

std::int32_t CRecorderMemory::SetFormat(std::int32_t width, std::int32_t height, std::uint32_t count) {
    if (width != iWidth || height != iHeight) {
        bFormatChanged = 1;
    } else {
        if (iMaxImages != 0 && iMaxImages < count) count = iMaxImages;
        if (count != iRequestedImages) bFormatChanged = 1;
    }
    iWidth = width;
    iHeight = height;
    iBudgetPercent = 90;
    if (bFormatChanged) iMaxImages = 0;
    iRequestedImages = count;
    return 0;
}

void CRecorderMemory::SetBlockReserve(std::size_t bytes) {
    if (bytes == iBlockReserve) return;
    iBlockReserve = bytes;
    bFormatChanged = 1;
}

std::int32_t CRecorderMemory::Prepare() {
    if (!s_MemoryRecorders.empty() && s_MemoryRecorders.front() == this) {
        std::uint64_t setBytes = 0;
        bool changed = false;
        for (const CRecorderMemory* r : s_MemoryRecorders) {
            setBytes += r->ImageBytes() + r->iBlockReserve + kEntryBytes;
            changed = changed || r->bFormatChanged;
        }
        const std::uint64_t sets = qwMemoryBudget / setBytes * iBudgetPercent / 100;
        // Fewer than the reserved sets leave no image, never a wrapped count.
        iMaxImages = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sets > kReservedSets ? sets - kReservedSets : 0, UINT32_MAX));
        if (iRequestedImages == 0) return 0;
        if (iMaxImages < iRequestedImages) {
            char text[64];
            std::snprintf(text, sizeof text, "Only %d images can be allocated!", static_cast<int>(iMaxImages));
            nyx::os::messageBox(text, "Velmora", nyx::os::MB_OK | nyx::os::MB_ICONINFORMATION);
            iRequestedImages = iMaxImages;
        }
        const std::uint32_t count = std::min(iMaxImages, iRequestedImages);
        if (changed) {
            const std::uint32_t maximum = iMaxImages;
            // AllocateImages may pump messages; walk a copy of the list.
            const std::vector<CRecorderMemory*> all(s_MemoryRecorders.begin(), s_MemoryRecorders.end());
            for (CRecorderMemory* r : all) r->AllocateImages(count, maximum);
        }
    }
    bWrapped = 0;
    iWriteIndex = 0;
    iCount = 0;
    return 0;
}

std::int32_t CRecorderMemory::AllocateImages(std::uint32_t count, std::uint32_t maximum) {
    const std::unique_ptr<IRecorderProgress> progress = MakeRecorderProgress();
    progress->PumpMessages();
    // The old images go in every case, also for a count of 0: slots of
    // another format must not stay behind.
    FreeImages();
    const std::size_t pixelBytes = ImageBytes();
    const std::size_t bytes = pixelBytes != 0 ? pixelBytes + iBlockReserve : 0;
    if (count != 0) {
        pImages = new (std::nothrow) ImageRecord[count]();
        if (!pImages) count = 0;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        pImages[i].pixels = allocBlock(bytes);
        if (!pImages[i].pixels) {
            count = i;
            maximum = std::min(maximum, i);
            break;
        }
        progress->SetAllocated(static_cast<int>(std::uint64_t(i) * 100 / count));
        progress->PumpMessages();
    }
    if (count == 0) {
        delete[] pImages;
        pImages = nullptr;
    }
    iCapacity = count;
    iSlotPixels = pixelBytes / 2;
    iBlockBytes = bytes;
    progress->EnableCancel();
    progress->PumpMessages();
    for (std::uint32_t i = 0; i < count; ++i) {
        commitBlock(pImages[i].pixels, bytes);
        progress->SetCommitted(static_cast<int>(std::uint64_t(i) * 100 / count));
        progress->PumpMessages();
        if (progress->IsCancelled()) break;
    }
    progress->PumpMessages();
    iMaxImages = maximum;
    iCount = 0;
    bFormatChanged = 0;
    iWriteIndex = 0;
    bWrapped = 0;
    return 0;
}

std::int32_t CRecorderMemory::AddImage(ImageRecord& image) {
    if (!pImages || iCapacity == 0) return 0;
    if (!image.pixels) return RECORDER_ERR_PARAMETER;
    ImageRecord& slot = pImages[iWriteIndex];
    copyIntoSlot(slot.pixels, image.pixels, std::min(ImageBytes(), iSlotPixels * 2));
    return Stored(image.info);
}

std::int32_t CRecorderMemory::Stored(const ImageInfo& info) {
    pImages[iWriteIndex].info = info;
    iCount = std::max(iCount.load(), iWriteIndex + 1);
    if (++iWriteIndex >= iCapacity) {
        iWriteIndex = 0;
        bWrapped = 1;
    }
    return bWrapped ? RECORDER_WARN_FULL : 0;
}

std::uint16_t* CRecorderMemory::NewBlock(std::size_t* bytes) const {
    *bytes = 0;
    const std::size_t size = iBlockBytes;
    if (!pImages || iCapacity == 0 || size == 0) return nullptr;
    std::uint16_t* block = allocBlock(size);
    if (!block) return nullptr;
    commitBlock(block, size);
    *bytes = size;
    return block;
}

void CRecorderMemory::ReleaseBlock(std::uint16_t* block, std::size_t bytes) { freeBlock(block, bytes); }

std::int32_t CRecorderMemory::ExchangeImage(ImageRecord& image, std::uint16_t*& block, std::size_t bytes) {
    if (!pImages || iCapacity == 0) return 0;
    if (!block || image.pixels != block || bytes != iBlockBytes || ImageBytes() > iSlotPixels * 2) return AddImage(image);
    std::swap(pImages[iWriteIndex].pixels, block);
    return Stored(image.info);
}

std::int32_t CRecorderMemory::GetImage(std::uint32_t index, ImageRecord& image) {
    const std::int64_t slot = SlotOf(index);
    if (slot < 0 || !image.pixels) return RECORDER_ERR_PARAMETER;
    std::memcpy(image.pixels, pImages[slot].pixels, iSlotPixels * 2);
    image.info = pImages[slot].info;
    return 0;
}

std::int32_t CRecorderMemory::GetImageInfo(std::uint32_t index, ImageRecord& image) {
    const std::int64_t slot = SlotOf(index);
    if (slot < 0) return RECORDER_ERR_PARAMETER;
    image.info = pImages[slot].info;
    return 0;
}

std::int32_t CRecorderMemory::SetImage(std::uint32_t index, ImageRecord& image) {
    const std::int64_t slot = SlotOf(index);
    if (slot < 0 || !image.pixels) return RECORDER_ERR_PARAMETER;
    std::memcpy(pImages[slot].pixels, image.pixels, iSlotPixels * 2);
    pImages[slot].info = image.info;
    return 0;
}

std::int32_t CRecorderMemory::GetImagePointer(std::int32_t index, void** pixels) {
    if (pixels) *pixels = nullptr;
    if (!pixels || !pImages || iCapacity == 0) return RECORDER_ERR_PARAMETER;
    std::int64_t slot;
    if (index == -1)
        slot = iWriteIndex;
    else if (index < -1)
        slot = iWriteIndex == 0 ? iCapacity - 1 : iWriteIndex - 1;
    else
        slot = SlotOf(static_cast<std::uint32_t>(index));
    if (slot < 0) return RECORDER_ERR_PARAMETER;
    *pixels = pImages[slot].pixels;
    return 0;
}

std::int32_t CRecorderMemory::Clear() {
    if (!pImages || iCapacity == 0) return 0;
    ClearRecorderImages(pImages, iCapacity, iSlotPixels * 2);
    return 0;
}

// Pairs of entries become double images: entry j takes the pixels of entries
// 2j and 2j + 1 one after the other. The new blocks are all mapped before any
// image is touched, so a failure changes nothing.
std::int32_t CRecorderMemory::JoinDoubleImages() {
    if (!pImages || iCapacity == 0) return 0;
    const std::uint32_t pairs = iCapacity / 2;
    const std::size_t half = iSlotPixels * 2;
    std::vector<std::uint16_t*> joined(pairs, nullptr);
    for (std::uint32_t j = 0; j < pairs; ++j) {
        joined[j] = allocBlock(2 * half);
        if (!joined[j]) {
            for (std::uint16_t*& p : joined) freeBlock(p, 2 * half);
            return kOutOfMemory;
        }
    }
    NotifyRelease();
    for (std::uint32_t j = 0; j < pairs; ++j) {
        ImageRecord& a = pImages[2 * j];
        ImageRecord& b = pImages[2 * j + 1];
        std::memcpy(joined[j], a.pixels, half);
        std::memcpy(reinterpret_cast<std::uint8_t*>(joined[j]) + half, b.pixels, half);
        ImageInfo& info = pImages[j].info;
        const ImageInfo first = a.info;
        info.stCaptureTime = first.stCaptureTime;
        info.iImageNumber = first.iImageNumber;
        info.iWidth = first.iWidth;
        std::memcpy(info.szText, first.szText, sizeof info.szText);
        info.stRangesA = first.stRangesA;
        info.iHeight = first.iHeight * 2;
        info.bDoubleImage = 1;
        info.stRangesB = b.info.stRangesB;
        freeBlock(a.pixels, iBlockBytes);
        freeBlock(b.pixels, iBlockBytes);
        pImages[j].pixels = joined[j];
    }
    if (iCapacity % 2) {
        freeBlock(pImages[iCapacity - 1].pixels, iBlockBytes);
    }
    iCapacity = pairs;
    iSlotPixels *= 2;
    iBlockBytes = 2 * half;
    // The ring holds images of another size now: the next Prepare rebuilds it.
    bFormatChanged = 1;
    iCount = iCount / 2;
    iWriteIndex = 0;
    bWrapped = 0;
    return 0;
}
