#include "camera/memdistribution.h"

#include "camera/recordermemory.h"
#include "formats/textmodule.h"
#include "os/hwnd.h"
#include "os/page_memory.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// Step by which a refused block is made smaller.
constexpr std::uint64_t kBackOff = 100000;
// More memory than this released while the block was committed grows it.
constexpr std::int64_t kGrowthSlack = 10000000;

std::mutex& hookLockMemdistribution() {
    static std::mutex m;
    return m;
}
MemAllocBusyStarter& busyStarter() {
    static MemAllocBusyStarter s;
    return s;
}
std::function<void()>& allocationGate() {
    static std::function<void()> g;
    return g;
}
std::function<void()>& commitStepHook() {
    static std::function<void()> h;
    return h;
}

// Headless: nothing to show; the allocation may start at once.
bool startHeadless(HWND owner, HWND* busy) {
    *busy = nullptr;
    return nyx::os::postMessage(owner, WM_MEMALLOC_START, 0, 0);
}

const char* programKey() {
    const char* program = g_TextModule.pszProgramShort;
    return program && *program ? program : nullptr;
}

// A value of exactly size bytes under the program's key; false when it is
// missing, of another size or unreadable.
bool readValue(const char* name, void* data, unsigned size) {
    const char* key = programKey();
    if (!key) return false;
    unsigned got = size;
    return ReadRegistryValue(key, name, data, &got, nyx::os::HKEY_CURRENT_USER) == 0 && got == size;
}

void writeValue(const char* name, DWORD type, const void* data, unsigned size) {
    if (const char* key = programKey()) WriteRegistryValue(key, name, type, data, size, nyx::os::HKEY_CURRENT_USER);
}

// Maps bytes of zeroed, committed memory; null when the system refuses, or
// when the user cancelled meanwhile (what was taken is given back at once).
void* allocateZeroed(std::uint64_t bytes, const std::atomic<std::uint8_t>& cancelled) {
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    void* block = nyx::os::allocatePages(static_cast<std::size_t>(bytes));
    if (!block) return nullptr;
    // Committing every page now means recording never waits on a page fault;
    // in steps, so that a Cancel is heard within a fraction of a second. The
    // kernel faults the pages in far faster than writing each one from here;
    // only where it cannot are they written.
    constexpr std::uint64_t kStep = 64ull << 20;
    std::function<void()> stepHook;
    {
        std::lock_guard<std::mutex> lock(hookLockMemdistribution());
        stepHook = commitStepHook();
    }
    for (std::uint64_t done = 0; done < bytes; done += kStep) {
        if (done != 0 && stepHook) stepHook();
        if (cancelled) {
            nyx::os::freePages(block, static_cast<std::size_t>(bytes));
            return nullptr;
        }
        const auto n = static_cast<std::size_t>(std::min(kStep, bytes - done));
        std::uint8_t* const step = static_cast<std::uint8_t*>(block) + done;
        if (!nyx::os::commitPages(step, n)) std::memset(step, 0, n);
    }
    return block;
}

}  // namespace

void SetMemAllocBusyStarter(MemAllocBusyStarter starter) {
    std::lock_guard<std::mutex> lock(hookLockMemdistribution());
    busyStarter() = std::move(starter);
}

void MemDistribution::SetAllocationGateForTest(std::function<void()> gate) {
    std::lock_guard<std::mutex> lock(hookLockMemdistribution());
    allocationGate() = std::move(gate);
}

void MemDistribution::SetCommitStepHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(hookLockMemdistribution());
    commitStepHook() = std::move(hook);
}

MemDistribution::MemDistribution() {
    DWORD dword = 0;
    if (readValue("MemDisStatus", &dword, sizeof dword)) iMode = static_cast<std::int32_t>(dword);
    if (readValue("MemGetProz", &dword, sizeof dword)) iAllocPercent = dword;
    char name[32];
    for (int i = 0; i < kCameras; ++i) {
        std::snprintf(name, sizeof name, "MemImageDist%d", i);
        double percent = 0.0;
        // A share that is no percentage at all counts as unreadable.
        if (readValue(name, &percent, sizeof percent) && std::isfinite(percent) && percent >= 0.0 &&
            percent <= 100.0)
            dCamPercent[i] = percent;
        std::snprintf(name, sizeof name, "MemImageCnt%d", i);
        if (readValue(name, &dword, sizeof dword)) iCamImages[i] = dword;
    }
}

MemDistribution::~MemDistribution() {
    Save();
    WaitAllocation();
    Free();
}

void MemDistribution::Save() {
    if (CountActive() > 0) {
        const DWORD mode = static_cast<DWORD>(iMode);
        writeValue("MemDisStatus", nyx::os::REG_DWORD, &mode, sizeof mode);
        char name[32];
        for (int i = 0; i < kCameras; ++i) {
            std::snprintf(name, sizeof name, "MemImageDist%d", i);
            writeValue(name, nyx::os::REG_BINARY, &dCamPercent[i], sizeof(double));
            std::snprintf(name, sizeof name, "MemImageCnt%d", i);
            const DWORD count = iCamImages[i];
            writeValue(name, nyx::os::REG_DWORD, &count, sizeof count);
        }
        const DWORD percent = iAllocPercent;
        writeValue("MemGetProz", nyx::os::REG_DWORD, &percent, sizeof percent);
    }
    StopBusyDialog();
}

std::uint8_t MemDistribution::CountActive() const {
    std::uint8_t n = 0;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(iCameraCount, kCameras); ++i)
        if (bCamActive[i]) ++n;
    return n;
}

bool MemDistribution::StartBusyDialog() {
    if (CountActive() == 0) {
        nyx::os::postMessage(pOwner, WM_MEMALLOC_START, 0, 0);
        iState = 3;
        return true;
    }
    MemAllocBusyStarter starter;
    {
        std::lock_guard<std::mutex> lock(hookLockMemdistribution());
        starter = busyStarter();
    }
    HWND busy = nullptr;
    const bool started = starter ? starter(pOwner, &busy) : startHeadless(pOwner, &busy);
    hBusy = started ? busy : nullptr;
    return started;
}

void MemDistribution::StopBusyDialog() {
    if (hBusy) nyx::os::postMessage(hBusy, WM_MEMALLOC_DONE, 0, 0);
    hBusy = nullptr;
}

int MemDistribution::Allocate() {
    WaitAllocation();
    if (CountActive() == 0) {
        iState = 3;
        nyx::os::postMessage(pOwner, WM_MEMALLOC_DONE, 0, 0);
        return 0;
    }
    // A block still held would be lost when the new one replaces it.
    Free();
    bCancelled = 0;
    const HWND busy = std::exchange(hBusy, nullptr);
    const HWND owner = pOwner;
    const std::uint32_t percent = iAllocPercent;
    try {
        worker_ = std::thread([this, busy, owner, percent] { RunAllocation(busy, owner, percent); });
    } catch (const std::system_error&) {
        RunAllocation(busy, owner, percent);  // no thread to be had: allocate here
    }
    return 0;
}

void MemDistribution::RunAllocation(HWND busy, HWND owner, std::uint32_t percent) {
    std::function<void()> gate;
    {
        std::lock_guard<std::mutex> lock(hookLockMemdistribution());
        gate = allocationGate();
    }
    if (gate) gate();
    const int result = AllocateMemory(percent);
    // Cancelled, the user keeps no recorder: whatever was committed goes
    // back, and the block counts as not allocated (not as an empty one).
    const bool cancelled = bCancelled != 0;
    if (cancelled && pMemory) {
        nyx::os::freePages(pMemory, static_cast<std::size_t>(qwMemorySize));
        pMemory = nullptr;
        qwMemorySize = 0;
    }
    bNewlyAllocated = 1;
    qwMemoryWords = qwMemorySize / 2;
    // A cancelled busy side has ended already.
    if (!cancelled && busy) nyx::os::postMessage(busy, WM_MEMALLOC_DONE, 0, 0);
    iState = result == 0 && !cancelled ? 3 : 0;
    nyx::os::postMessage(owner, WM_MEMALLOC_DONE, static_cast<WPARAM>(static_cast<std::int64_t>(result)), 0);
}

void MemDistribution::WaitAllocation() {
    if (worker_.joinable()) worker_.join();
}

int MemDistribution::Free() {
    WaitAllocation();
    int released = 0;
    if (pMemory) {
        nyx::os::freePages(pMemory, static_cast<std::size_t>(qwMemorySize));
        released = 1;
    }
    pMemory = nullptr;
    qwMemorySize = 0;
    iState &= ~1;
    return released;
}

std::uint64_t MemDistribution::TotalPhysicalMemory() { return CRecorderMemory::ReadMemoryFigures().totalPhysical; }

int MemDistribution::AllocateMemory(std::uint32_t percent) {
    percent = std::clamp<std::uint32_t>(percent, 10, 90);
    nyx::os::MemoryFigures figures = CRecorderMemory::ReadMemoryFigures();
    const std::uint64_t total = figures.totalPhysical;
    // The share the user chose: percent of the memory available now. The
    // block never outgrows it, whatever the largest free memory once was and
    // whatever other programs release while it is committed (the block's own
    // pages may or may not show in the available figure by then).
    const std::uint64_t share = percent * figures.available / 100;
    std::uint64_t freeMax = total, physMax = 0;
    if (!readValue("FreeMax", &freeMax, sizeof freeMax)) freeMax = total;
    if (!readValue("PhysMax", &physMax, sizeof physMax)) physMax = 0;
    bool changed = false, limited = false;
    if (physMax != total) {
        physMax = total;
        freeMax = total;
        changed = true;
    }
    const std::uint64_t p = percent > 85 ? percent + 15 : percent;
    qwExpectedSize = freeMax == total ? 0 : static_cast<std::int64_t>(p * freeMax / 100);
    for (int pass = 0; pass < 2; ++pass) {
        figures = CRecorderMemory::ReadMemoryFigures();
        if (figures.available > freeMax || changed) freeMax = figures.available;
        if (figures.totalPhysical < freeMax) {
            freeMax = figures.totalPhysical;
            limited = true;
        }
        if (qwExpectedSize != 0 || bCancelled) break;
    }
    std::uint64_t size = std::min(percent * freeMax / 100, share);
    // Linux commits what it promised only by paging or killing: never plan
    // beyond 90 % of what is available now.
    const std::uint64_t room = figures.available * 90 / 100;
    if (size > room) {
        size = room;
        limited = true;
    }
    const std::int64_t remaining = static_cast<std::int64_t>(figures.available) - static_cast<std::int64_t>(size);

    void* block = nullptr;
    while (size > 0 && !(block = allocateZeroed(size, bCancelled)) && !bCancelled) {
        size = size > kBackOff ? size - kBackOff : 0;
        freeMax = size;
        limited = true;
    }
    pMemory = block;
    qwMemorySize = block ? size : 0;

    figures = CRecorderMemory::ReadMemoryFigures();
    const std::int64_t available = static_cast<std::int64_t>(figures.available);
    if (!limited && block && !bCancelled && size < share && available > remaining + kGrowthSlack) {
        // The system released more than the block took: take that too, up
        // to the share.
        std::uint64_t extra = static_cast<std::uint64_t>(available - remaining);
        if (extra > figures.totalPhysical) extra = size;
        extra = std::min(extra, share - size);
        nyx::os::freePages(block, static_cast<std::size_t>(size));
        pMemory = nullptr;
        qwMemorySize = 0;
        if (size + extra <= figures.totalPhysical) size += extra;
        freeMax = size;
        while (!(block = allocateZeroed(size, bCancelled))) {
            if (bCancelled) return 0;  // cancelled: no block, and the memory is free again
            if (size <= kBackOff) return -1;
            size -= kBackOff;
            freeMax = size;
        }
        pMemory = block;
        qwMemorySize = size;
    }
    writeValue("FreeMax", nyx::os::REG_QWORD, &freeMax, sizeof freeMax);
    writeValue("PhysMax", nyx::os::REG_QWORD, &physMax, sizeof physMax);
    return 0;
}

void MemDistribution::NormalisePercentages(double percent[kCameras], const bool active[kCameras]) {
    double sum = 0.0;
    int first = -1;
    for (int i = 0; i < kCameras; ++i) {
        if (!active[i]) continue;
        if (first < 0) first = i;
        sum += percent[i];
    }
    const double s = sum / 100.0;
    double cut = 0.0;
    for (int i = 0; i < kCameras; ++i) {
        if (!active[i]) continue;
        // Shares that add up to nothing stay 0: the first camera then takes it all.
        if (s > 0.0 && (s < 0.999999 || s > 1.000001)) percent[i] /= s;
        // One decimal, toward zero; the tiny slack keeps 40.0 computed as
        // 39.99999999 from becoming 39.9.
        percent[i] = std::trunc(percent[i] * 10.0 + 1e-7) / 10.0;
        cut += percent[i];
    }
    if (first >= 0 && (cut < 99.9999 || cut > 100.0001)) percent[first] += 100.0 - cut;
}

int MemDistribution::PlanShares(int mode, std::uint64_t total, const double percentIn[kCameras], Plan& plan) const {
    plan = Plan{};
    const std::uint32_t cameras = std::min<std::uint32_t>(iCameraCount, kCameras);
    bool active[kCameras] = {};
    std::uint64_t pixels[kCameras] = {};
    int n = 0;
    for (std::uint32_t i = 0; i < cameras; ++i) {
        if (!bCamActive[i]) continue;
        if (iCamPixels[i] == 0) return -2;
        active[i] = true;
        pixels[i] = std::max(iCamPixels[i], MemDistribution::kMinPixels);
        ++n;
    }
    if (n == 0) return -1;
    if (mode != 0 && mode != 1 && mode != 3) return -2;

    auto place = [&](int i, std::uint64_t offset, std::uint64_t bytes, std::uint64_t images) {
        const std::uint64_t imageBytes = pixels[i] * 2;
        // A share rounded up must still end inside the block.
        const std::uint64_t room = offset < total ? (total - offset) / imageBytes : 0;
        plan.images[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>({images, room, UINT32_MAX}));
        plan.offset[i] = offset;
        plan.bytes[i] = bytes;
    };
    if (mode == 0) {
        const std::uint64_t share = total / static_cast<std::uint64_t>(n);
        std::uint64_t k = 0;
        for (int i = 0; i < kCameras; ++i) {
            if (!active[i]) continue;
            place(i, k * share, share, share / (pixels[i] * 2));
            plan.percent[i] = 100.0 / n;
            ++k;
        }
    } else if (mode == 1) {
        std::uint64_t sum = 0;
        for (int i = 0; i < kCameras; ++i)
            if (active[i]) sum += pixels[i];
        if (sum == 0) sum = 307200;
        const std::uint64_t count = total / (sum * 2);
        std::uint64_t offset = 0;
        for (int i = 0; i < kCameras; ++i) {
            if (!active[i]) continue;
            const std::uint64_t bytes = count * pixels[i] * 2;
            place(i, offset, bytes, count);
            offset += bytes;
            // without a block: the split equal counts make of any block
            plan.percent[i] = total ? double(count) * double(pixels[i]) * 200.0 / double(total)
                                    : double(pixels[i]) * 100.0 / double(sum);
        }
        NormalisePercentages(plan.percent, active);
    } else {
        for (int i = 0; i < kCameras; ++i)
            if (active[i]) plan.percent[i] = percentIn[i];
        NormalisePercentages(plan.percent, active);
        std::uint64_t offset = 0;
        for (int i = 0; i < kCameras; ++i) {
            if (!active[i]) continue;
            const std::uint64_t bytes = static_cast<std::uint64_t>(double(total) * plan.percent[i] / 100.0 + 0.5);
            place(i, offset, bytes, bytes / (pixels[i] * 2));
            offset += bytes;
        }
    }
    return 0;
}

int MemDistribution::Distribute() {
    if (!(iState & 1) || CountActive() == 0) return -1;
    Plan plan;
    const int result = PlanShares(iMode, qwMemorySize, dCamPercent, plan);
    if (result != 0) return result;
    const std::uint32_t cameras = std::min<std::uint32_t>(iCameraCount, kCameras);
    for (std::uint32_t i = 0; i < cameras; ++i) {
        if (!bCamActive[i]) continue;
        if (iCamPixels[i] < kMinPixels) iCamPixels[i] = kMinPixels;
        iCamImages[i] = iCamAllocated[i] = plan.images[i];
        pCamStart[i] = pMemory ? static_cast<std::uint8_t*>(pMemory) + (plan.offset[i] & ~std::uint64_t{1}) : nullptr;
        dCamPercent[i] = plan.percent[i];
    }
    return 0;
}
