// The memory recorder: a ring of image slots in PC memory, each slot its own
// block of 16-bit pixels with a copy of the image's information block. All
// memory recorders of the process share one memory budget; the newest one
// divides it into "sets" (one image of every live memory recorder), so every
// recorder gets the same image count.
//
// Threads: AddImage runs on the camera's acquisition thread; everything else,
// and the process-wide state, on the user-interface thread while the camera
// does not acquire. Clear zeroes the ring with two process-wide threads and
// returns when both are done.
#pragma once

#include "camera/recorderbase.h"
#include "os/memory_info.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

class CRecorderMemory final : public CRecorderBase {
public:
    CRecorderMemory();
    // Ends the clearing threads, leaves the list and frees every image.
    ~CRecorderMemory();

    std::int32_t AddImage(ImageRecord& image) override;
    std::int32_t GetImage(std::uint32_t index, ImageRecord& image) override;
    std::int32_t GetImageInfo(std::uint32_t index, ImageRecord& image) override;
    std::int32_t GetImagePointer(std::int32_t index, void** pixels) override;
    std::int32_t SetImage(std::uint32_t index, ImageRecord& image) override;
    std::int32_t Prepare() override;
    std::int32_t Clear() override;
    std::int32_t JoinDoubleImages() override;
    // The allocated blocks' size, which lags a new format until the next Prepare.
    std::size_t GetImageWords() override { return iSlotPixels; }

    // Records the image format and the requested count (one count for all
    // memory recorders); 0.
    std::int32_t SetFormat(std::int32_t width, std::int32_t height, std::uint32_t count);
    // Replaces the images of this recorder by count zeroed slots (fewer when
    // memory runs out, which also lowers maximum); 0.
    std::int32_t AllocateImages(std::uint32_t count, std::uint32_t maximum);

    // Pixels of the slot that starts at `pixels`; 0 when no slot of this
    // recorder starts there.
    std::size_t SlotPixelsAt(const void* pixels) const;

    // Blocks a camera has its images written into straight away, so that
    // storing one moves no pixels. NewBlock gives a committed block of the
    // recorder's block size, a slot and its reserve (null without images or
    // memory); the caller owns it and
    // hands it back with ReleaseBlock, with the size it was given (the
    // recorder may be gone or reshaped by then). ExchangeImage stores an
    // image whose pixels are such a block (image.pixels == block, `bytes`
    // its size) at the write position as AddImage does, with the same
    // result, and hands the caller the slot's former block in its place; a
    // block of another size is copied by AddImage instead and stays the
    // caller's.
    std::uint16_t* NewBlock(std::size_t* bytes) const;
    // Bytes every pixel block holds beyond the image, for lines a camera
    // delivers behind the pixels into such a block; a change reallocates
    // at the next Prepare.
    void SetBlockReserve(std::size_t bytes);
    std::size_t BlockBytes() const { return iBlockBytes; }
    static void ReleaseBlock(std::uint16_t* block, std::size_t bytes);
    std::int32_t ExchangeImage(ImageRecord& image, std::uint16_t*& block, std::size_t bytes);

    std::uint8_t bWrapped = 0;
    ImageRecord* pImages = nullptr;  // iCapacity entries, each owning its pixel block
    // Called before pixel blocks of this recorder go back (a new allocation,
    // a join, the recorder's end): a camera that shows an image straight from
    // its slot takes a copy of it here.
    std::function<void(const CRecorderMemory&)> onRelease;

    // ---- shared by every memory recorder of the process ----
    static std::list<CRecorderMemory*> s_MemoryRecorders;  // newest first
    static std::uint64_t qwMemoryBudget;                   // bytes all memory recorders may use
    static std::uint32_t iRequestedImages;                 // count last requested through SetFormat
    static std::uint32_t iBudgetPercent;                   // 0 after a construction, 90 after SetFormat

    // Memory the budget leaves to the rest of the system: the larger of
    // 256 MiB and a tenth of the machine's memory.
    static std::uint64_t MemoryReserve(std::uint64_t totalPhysical);
    // Where the machine's memory figures are read ("" = this machine; else a
    // folder holding proc/meminfo and the cgroup files, as memoryFiguresUnder).
    static void SetMemoryFiguresRoot(const std::string& root);
    // The machine's memory figures, read where SetMemoryFiguresRoot says
    // (the recorder memory distribution reads them here too).
    static nyx::os::MemoryFigures ReadMemoryFigures();
    // Tests stand in for a machine whose figures change from one read to the
    // next (an empty function: read them as SetMemoryFiguresRoot says).
    static void SetMemoryFiguresSourceForTest(std::function<nyx::os::MemoryFigures()> source);
    // Tests stand in for a machine whose memory runs out meanwhile: after
    // `blocks` more pixel blocks every allocation fails (-1: no limit).
    static void SetBlockLimitForTest(long blocks);

private:
    void ComputeBudget();
    void FreeImages();
    // The image at the write position is stored: its information, the count
    // and the write position; AddImage's result.
    std::int32_t Stored(const ImageInfo& info);
    void NotifyRelease() const;
    std::size_t ImageBytes() const;  // iWidth x iHeight x 2, 0 for an unset format
    // Slot of a ring index, or -1 when index >= iCapacity.
    std::int64_t SlotOf(std::uint32_t index) const;

    std::size_t iSlotPixels = 0;  // pixels of every block (twice the image after JoinDoubleImages)
    std::size_t iBlockBytes = 0;   // bytes allocated for every block: the pixels and the reserve
    std::size_t iBlockReserve = 0;
    std::list<CRecorderMemory*>::iterator itSelf;
};
