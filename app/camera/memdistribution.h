// The recorder memory of the board cameras: one block of a chosen
// percentage of the machine's free memory, zeroed once, split among up to
// eight cameras (equal shares, equal image counts or manual percentages).
// The record also keeps, for the main frame, per-camera recorder values and
// the memory dialog's settings, persisted under the program's registry key.
//
// The allocation and its zeroing take seconds, so they run on a worker
// thread while the user-interface thread shows a busy side (a small window,
// or nothing in a headless host). Everything talks by posted messages:
//   WM_MEMALLOC_START  busy side -> owner (or StartBusyDialog itself when no
//                      camera takes part): allocate now; the owner calls Allocate.
//   WM_MEMALLOC_CANCEL busy side -> owner: the user cancelled; the busy side
//                      has ended; the owner sets bCancelled.
//   WM_MEMALLOC_DONE   worker -> busy side: end (not after a cancel; a DONE
//                      for a busy side that has ended is dropped);
//                      worker -> owner: the allocation is over, wParam = its
//                      result (0, -1 or -3); the owner calls WaitAllocation,
//                      then Distribute.
// Between Allocate and the owner's DONE only bCancelled may be touched.
#pragma once

#include "nyx_types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

constexpr std::uint32_t WM_MEMALLOC_CANCEL = 0x8000 + 10;
constexpr std::uint32_t WM_MEMALLOC_START = 0x8000 + 11;
constexpr std::uint32_t WM_MEMALLOC_DONE = 0x8000 + 12;

// Starts the busy side of an allocation for the owner window, on the
// user-interface thread. It posts WM_MEMALLOC_START to the owner once (a
// window at its first timer tick), and on the user's Cancel posts
// WM_MEMALLOC_CANCEL and ends at once; WM_MEMALLOC_DONE posted to the
// handle it leaves in *busy ends it. Returns whether it started.
using MemAllocBusyStarter = std::function<bool(HWND owner, HWND* busy)>;
// Installs the busy side (the GUI installs its window); an empty starter
// restores the headless one, which posts WM_MEMALLOC_START at once and has
// no handle.
void SetMemAllocBusyStarter(MemAllocBusyStarter starter);

struct MemDistribution {
    static constexpr int kCameras = 8;
    // The smallest image a share is planned for (double images rely on it).
    static constexpr std::uint32_t kMinPixels = 4096;

    // Initial values, then the dialog's settings and the per-camera shares
    // and image counts from the registry (a missing or unreadable value
    // takes its default).
    MemDistribution();
    // Save, then waits for a running allocation and releases the block.
    ~MemDistribution();
    MemDistribution(const MemDistribution&) = delete;
    MemDistribution& operator=(const MemDistribution&) = delete;

    // With a camera taking part, writes the settings to the registry; then
    // ends a running busy side.
    void Save();
    void SetOwner(HWND owner) { pOwner = owner; }
    // Cameras among the first iCameraCount that take part.
    std::uint8_t CountActive() const;
    // With a camera taking part, starts the busy side; without one, posts
    // WM_MEMALLOC_START to the owner at once and sets iState to 3.
    bool StartBusyDialog();
    // With a camera taking part, starts the allocation of iAllocPercent
    // percent on the worker (a block still held is released first); the
    // worker ends with WM_MEMALLOC_DONE to the owner. Without one, iState
    // becomes 3 and WM_MEMALLOC_DONE (result 0) is posted at once. 0.
    int Allocate();
    // Returns when no allocation runs any more (at once after the owner's DONE).
    void WaitAllocation();
    // Releases the block: 1 when there was one, else 0. Clears bit 0 of iState.
    int Free();
    // Splits the block among the active cameras by iMode: 0, -1 (no block,
    // or no camera takes part) or -2 (a camera without an image size, or an
    // unknown mode).
    int Distribute();
    // What Distribute gives each camera, worked out without changing the
    // record: images, byte offset and size of its share, and its percentage.
    struct Plan {
        std::uint32_t images[kCameras] = {};
        std::uint64_t offset[kCameras] = {};
        std::uint64_t bytes[kCameras] = {};
        double percent[kCameras] = {};
    };
    // The split of a block of `total` bytes by `mode` (manual percentages in
    // `percent`, read for mode 3 only): 0, or -2 as Distribute. With no
    // block yet, the percentages are those a block of any size would get.
    int PlanShares(int mode, std::uint64_t total, const double percent[kCameras], Plan& plan) const;
    // Ends a running busy side and forgets it.
    void StopBusyDialog();
    static std::uint64_t TotalPhysicalMemory();

    // Allocates and zeroes percent (10..90) of the free memory into pMemory
    // and qwMemorySize; remembers "FreeMax" and "PhysMax". 0, or -1 when the
    // grown block cannot be had (no block then).
    int AllocateMemory(std::uint32_t percent);

    // Called on the worker before it allocates: lets tests hold an allocation.
    static void SetAllocationGateForTest(std::function<void()> gate);
    // Called on the worker after every step of the block it has committed.
    static void SetCommitStepHookForTest(std::function<void()> hook);

    void* pMemory = nullptr;
    std::uint64_t qwMemorySize = 0;
    std::int64_t qwExpectedSize = 0;
    std::uint64_t qwMemoryWords = 0;  // 16-bit pixels in the block
    std::int32_t iCamFirst[kCameras] = {};
    std::int32_t iCamAct[kCameras] = {};
    std::int32_t iCamLast[kCameras] = {};
    std::uint32_t iCamImages[kCameras] = {};
    std::uint32_t iCamAllocated[kCameras] = {};
    std::int32_t iCamRange[kCameras] = {};
    std::uint32_t iCamPixels[kCameras] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::int32_t iCamStopEvent[kCameras] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t iCamOwnRecorder[kCameras] = {};
    double dCamPercent[kCameras] = {};
    void* pCamStart[kCameras] = {};
    std::int32_t iState = 0;  // bit 0: the block is allocated
    std::int32_t iMode = 1;   // 0 equal shares, 1 equal image counts, 3 manual percentages
    std::uint32_t iCameraCount = 0;
    std::uint32_t iAllocPercent = 25;
    std::uint8_t bAllocateAtStart = 0;
    std::atomic<std::uint8_t> bCancelled{0};  // set by the owner while the worker allocates
    std::uint8_t bCamActive[kCameras] = {};
    std::uint8_t bNewlyAllocated = 0;
    HWND pOwner = nullptr;
    HWND hBusy = nullptr;  // the running busy side (null: none, or one without a handle)

private:
    void RunAllocation(HWND busy, HWND owner, std::uint32_t percent);
    static void NormalisePercentages(double percent[kCameras], const bool active[kCameras]);

    std::thread worker_;
};
