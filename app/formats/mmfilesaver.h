// The asynchronous multi-image writer: SaveImage copies an image with its
// metadata block into a ring of pre-allocated, page-aligned slots and
// returns; a writer thread hands the queued slots in order to the output
// file (TIFF or BigTIFF series), several in one write where the output can
// take them so, and frees them together. The ring keeps its own lock: a
// queued image wakes the writer only when it sleeps, a freed batch the
// producer only when it waits. A write error of the thread stops it and
// is returned at once by the next SaveImage and by Close.
#pragma once

#include "formats/mmfileinfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CMMOutputFile;
enum class MMFinish;
struct MMFileOutcome;

class CMMFileSaver {
public:
    static constexpr std::uint32_t kWaitMs = 8000;        // one round of waiting for a free slot
    static constexpr int kWaitRounds = 7;
    static constexpr std::uint32_t kThreadEndMs = 5000;
    static constexpr int kMostInOneWrite = 64;             // images handed to the output in one write

    CMMFileSaver();
    virtual ~CMMFileSaver();
    CMMFileSaver(const CMMFileSaver&) = delete;
    CMMFileSaver& operator=(const CMMFileSaver&) = delete;

    // Copies the settings, allocates the slots, opens the first file and
    // starts the writer thread. 0 or an MMFileError number (the saver is
    // then closed). An open saver must be closed first.
    // commit: every page of the slots is committed now (a recording never
    // waits on a page fault); a saver fed with SaveImageInPlace leaves them
    // to the images that come as a copy after all.
    std::int32_t Open(const CMMFileInfo& info, bool commit = true);
    // The same with an output of the caller's (info's file type is then not
    // used): the slots and the writer thread work as above, and every queued
    // slot goes to output->WriteImage in order.
    std::int32_t Open(const CMMFileInfo& info, std::unique_ptr<CMMOutputFile> output, bool commit = true);
    // Queues one image. wait: block for a free slot; mode 1 copies *image
    // into the slot; other modes queue the slot the camera filled and give
    // the slot `mode` places further in *image. metaData may be null;
    // queued (may be null) receives (head - tail) modulo the slot count.
    std::int32_t SaveImage(std::uint16_t** image, int wait, int mode, const void* metaData,
                           std::uint32_t metaDataLength, int* queued);
    // Queues one image that the writer takes from where it is, without a
    // copy (the metadata block is copied); the caller keeps those bytes
    // unchanged until the saver is closed. Outputs that cannot write from
    // there get a copy as from SaveImage. Same results as SaveImage.
    std::int32_t SaveImageInPlace(const std::uint16_t* image, int wait, const void* metaData,
                                  std::uint32_t metaDataLength);
    // Two slots a camera may fill directly: slots 0 and 1 before anything
    // was queued, else the head slot and the one after it.
    void GetSlotPointers(std::uint16_t** first, std::uint16_t** second);
    // With wait: drains the ring, then releases; without: drops the queued
    // images and releases. The file ends as `how` says (see CMMOutputFile::
    // Finish); an error of the writer makes a complete file a failed one.
    std::int32_t Close(int wait);
    std::int32_t Close(int wait, MMFinish how);
    // Stops the writer thread and frees everything; a file not closed ends
    // as after a failure.
    std::int32_t Release();
    // What the last file's end left (where its pages are, whether an old
    // file was kept, the system's error).
    const MMFileOutcome& LastOutcome() const { return *outcome_; }
    int IsOpen() const { return bOpen ? 1 : 0; }
    // The error that stopped the writer thread; 0 while it runs.
    std::int32_t WriterError() const { return writerError.load(); }

    // Called on the writer thread before each write (of one image or
    // several): lets tests hold the writer to fill the ring.
    static void SetWriteGateForTest(std::function<void()> gate);

private:
    void WriterThread();
    std::uint8_t* Slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }
    bool Full(int mode) const;
    std::int32_t Queue(const std::uint8_t* source, std::uint16_t** image, int wait, int mode, const void* metaData,
                       std::uint32_t metaDataLength, int* queued);
    std::int32_t WaitForSlot(int mode);
    // Writes the queued slots from `tail` on (at most `count`); MMFILE_OK or the error.
    std::int32_t WriteSlots(int tail, int count, int* written);
    void ConvertingCopy(std::uint8_t* dst, const std::uint8_t* src, std::int32_t* result) const;
    void FreeAll();

    CMMFileInfo info_;
    std::atomic<bool> bRunning{false};
    bool bWaiting = false;        // the producer waits for a free slot (under lock_)
    bool bWriterAsleep = false;   // the writer waits for a queued image (under lock_)
    bool bWriterEnded = false;    // the writer thread returned (under lock_)
    std::uint64_t freed_ = 0;     // writes done since the open (under lock_)
    std::atomic<int> iHead{-1};
    std::atomic<int> iTail{-1};
    std::unique_ptr<std::uint8_t*[]> slots_;
    // Per slot: the image bytes of an image queued in place, else null.
    std::unique_ptr<const std::uint8_t*[]> sources_;
    int iSlots = 0;
    std::size_t slotAlloc_ = 0;   // page-rounded bytes of one slot
    std::int32_t iImageBytes = 0;
    std::int32_t iSlotBytes = 0;
    bool bOpen = false;
    std::condition_variable cvQueued_;  // the writer's: an image was queued, or stop
    std::condition_variable cvFreed_;   // the producer's: slots were freed, or the writer stopped
    std::unique_ptr<CMMOutputFile> file_;
    std::unique_ptr<MMFileOutcome> outcome_;
    MMFinish finish_;
    std::mutex lock_;
    std::thread thread_;
    std::atomic<std::int32_t> writerError{0};  // the error that stopped the writer thread
};
