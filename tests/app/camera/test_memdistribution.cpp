// The recorder memory distribution: the block's size from the machine's
// memory figures (a fake proc/meminfo), the three split rules, the
// registry values, and the busy protocol with a sink window as owner.
#include "camera/memdistribution.h"
#include "os/hwnd.h"
#include "recorder_test_util.h"

#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace recorder_test;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Bytes of this process's resident memory (/proc/self/statm).
std::uint64_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void DeleteValues(std::initializer_list<const char*> names) {
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regOpenKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", nyx::os::KEY_ALL_ACCESS, &key) != 0)
        return;
    for (const char* n : names) nyx::os::regDeleteValue(key, n);
    nyx::os::regCloseKey(key);
}

class MemDist : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        DeleteValues({"FreeMax", "PhysMax", "MemDisStatus", "MemGetProz"});
        for (int i = 0; i < 8; ++i) {
            const std::string d = "MemImageDist" + std::to_string(i), c = "MemImageCnt" + std::to_string(i);
            DeleteValues({d.c_str(), c.c_str()});
        }
    }
    // Available memory below 10 MB: a static fake never looks like memory
    // released while the block was committed.
    static constexpr std::uint64_t kAvail = 9765 * 1024;
};

TEST_F(MemDist, BlockSizeFromThePercentageAndTheRememberedFreeMemory) {
    struct Case {
        const char* what;
        std::uint32_t percent;
        std::uint64_t physMax, freeMax;  // registry values before, 0 = none
        std::uint64_t avail;
        std::uint64_t size, freeMaxAfter;
    };
    const std::uint64_t T = 256 * kMiB;
    const Case cases[] = {
        {"95 is used as 90", 95, 0, 0, kAvail, kAvail * 90 / 100, kAvail},
        {"5 is used as 10", 5, 0, 0, kAvail, kAvail / 10, kAvail},
        // the largest free memory seen is remembered, but the share is of what is available now
        {"same machine: the largest free memory seen", 25, T, 20 * kMiB, kAvail, kAvail / 4, 20 * kMiB},
        {"never beyond the share of what is available now", 60, T, 20 * kMiB, kAvail, kAvail * 60 / 100, 20 * kMiB},
        {"memory size changed: from the available memory", 50, 128 * kMiB, 20 * kMiB, kAvail, kAvail / 2, kAvail},
        // 25 MB leave 75 MB while 100 MB stay available: the block keeps its share.
        {"memory released while committing leaves the block at its share", 25, 0, 0, 100 * kMiB, 25 * kMiB,
         100 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteValues({"FreeMax", "PhysMax"});
        if (c.physMax) WriteQword("PhysMax", c.physMax);
        if (c.freeMax) WriteQword("FreeMax", c.freeMax);
        FakeMemory(T, c.avail);
        MemDistribution m;
        ASSERT_EQ(m.AllocateMemory(c.percent), 0);
        ASSERT_NE(m.pMemory, nullptr);
        EXPECT_EQ(m.qwMemorySize, c.size);
        const auto* p = static_cast<const std::uint8_t*>(m.pMemory);
        EXPECT_EQ(p[0] | p[m.qwMemorySize / 2] | p[m.qwMemorySize - 1], 0);
        std::uint64_t v = 0;
        ASSERT_TRUE(ReadQword("FreeMax", v));
        EXPECT_EQ(v, c.freeMaxAfter);
        ASSERT_TRUE(ReadQword("PhysMax", v));
        EXPECT_EQ(v, T);
        m.iState = 3;
        EXPECT_EQ(m.Free(), 1);
        EXPECT_EQ(m.pMemory, nullptr);
        EXPECT_EQ(m.iState, 2);
        EXPECT_EQ(m.Free(), 0);
    }
}

// Other programs release memory while the block is committed: the block
// stays at the share of what was available when the allocation began, both
// where its own pages show in the available figure (the process's resident
// memory grows with them) and where they do not.
TEST_F(MemDist, MemoryReleasedMeanwhileNeverTakesTheBlockPastItsShare) {
    const std::uint64_t T = 1024 * kMiB, A0 = 200 * kMiB, released = 300 * kMiB;
    struct Restore {
        ~Restore() { CRecorderMemory::SetMemoryFiguresSourceForTest({}); }
    } restore;
    for (const bool pagesCount : {true, false}) {
        SCOPED_TRACE(pagesCount ? "the block's pages count against the available memory" : "they do not");
        DeleteValues({"FreeMax", "PhysMax"});
        int reads = 0;
        std::uint64_t residentAtStart = 0;
        CRecorderMemory::SetMemoryFiguresSourceForTest([&] {
            const std::uint64_t resident = ResidentBytes();
            if (reads++ == 0) {
                residentAtStart = resident;
                return nyx::os::MemoryFigures{T, A0};
            }
            std::uint64_t avail = A0 + released;
            if (pagesCount) avail -= std::min(avail, resident > residentAtStart ? resident - residentAtStart : 0);
            return nyx::os::MemoryFigures{T, avail};
        });
        MemDistribution m;
        ASSERT_EQ(m.AllocateMemory(25), 0);
        ASSERT_NE(m.pMemory, nullptr);
        EXPECT_EQ(m.qwMemorySize, A0 / 4);
        EXPECT_GE(reads, 3);  // the figures were read again after the commit
        m.iState = 3;
        m.Free();
    }
}

// A record with a block of the given size (no real memory needed for the
// arithmetic: the start addresses are offsets from a fake base).
struct Split {
    std::vector<std::uint8_t> block;
    MemDistribution m;
    Split(std::uint64_t bytes, int mode, std::vector<std::uint32_t> pixels, std::vector<double> percent = {})
        : block(16) {
        m.pMemory = block.data();
        m.qwMemorySize = bytes;
        m.iState = 3;
        m.iMode = mode;
        m.iCameraCount = static_cast<std::uint32_t>(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            m.bCamActive[i] = 1;
            m.iCamPixels[i] = pixels[i];
            if (i < percent.size()) m.dCamPercent[i] = percent[i];
        }
    }
    ~Split() {
        m.pMemory = nullptr;  // not ours to release
        m.iCameraCount = 0;
    }
    std::uint64_t offset(int i) const { return std::uint64_t(static_cast<std::uint8_t*>(m.pCamStart[i]) - block.data()); }
};

TEST_F(MemDist, SplitRules) {
    {
        SCOPED_TRACE("mode 1: equal counts, shares one after the other");
        Split s(1000000000, 1, {1000000, 3000000});
        ASSERT_EQ(s.m.Distribute(), 0);
        EXPECT_EQ(s.m.iCamImages[0], 125u);
        EXPECT_EQ(s.m.iCamImages[1], 125u);
        EXPECT_EQ(s.m.iCamAllocated[1], 125u);
        EXPECT_EQ(s.offset(0), 0u);
        EXPECT_EQ(s.offset(1), 125u * 2000000);
        EXPECT_DOUBLE_EQ(s.m.dCamPercent[0], 25.0);
        EXPECT_DOUBLE_EQ(s.m.dCamPercent[1], 75.0);
    }
    {
        SCOPED_TRACE("mode 3: 30 % each reads 33.4, 33.3, 33.3");
        Split s(300000000, 3, {10000, 10000, 10000}, {30, 30, 30});
        ASSERT_EQ(s.m.Distribute(), 0);
        EXPECT_NEAR(s.m.dCamPercent[0], 33.4, 1e-9);
        EXPECT_NEAR(s.m.dCamPercent[1], 33.3, 1e-9);
        EXPECT_NEAR(s.m.dCamPercent[2], 33.3, 1e-9);
        EXPECT_EQ(s.m.iCamImages[0], 100200000u / 20000);
        EXPECT_EQ(s.offset(1), 100200000u);
        EXPECT_EQ(s.offset(2), 100200000u + 99900000u);
    }
    {
        SCOPED_TRACE("mode 3 with no shares at all: the first camera takes the block");
        Split s(1000000, 3, {5000, 5000});
        ASSERT_EQ(s.m.Distribute(), 0);
        EXPECT_DOUBLE_EQ(s.m.dCamPercent[0], 100.0);
        EXPECT_EQ(s.m.iCamImages[0], 100u);
        EXPECT_EQ(s.m.iCamImages[1], 0u);
    }
    {
        SCOPED_TRACE("mode 0 and a 100-pixel camera planned as 4096 pixels");
        Split s(8192 * 10 + 7, 0, {100, 4096});
        s.m.bCamActive[2] = 0;  // a third slot that does not take part
        s.m.iCameraCount = 3;
        ASSERT_EQ(s.m.Distribute(), 0);
        EXPECT_EQ(s.m.iCamPixels[0], 4096u);
        EXPECT_EQ(s.m.iCamImages[0], 5u);
        EXPECT_EQ(s.m.iCamImages[1], 5u);
        EXPECT_EQ(s.offset(1), 40962u);  // share 40963, start rounded down to even
        EXPECT_DOUBLE_EQ(s.m.dCamPercent[1], 50.0);
        EXPECT_EQ(s.m.pCamStart[2], nullptr);
    }
    {
        SCOPED_TRACE("refusals");
        Split s(1000000, 1, {5000, 0});
        EXPECT_EQ(s.m.Distribute(), -2);  // a camera without an image size
        s.m.iCamPixels[1] = 5000;
        s.m.iMode = 2;
        EXPECT_EQ(s.m.Distribute(), -2);  // no such rule
        s.m.iMode = 1;
        s.m.pMemory = nullptr;
        s.m.Free();
        EXPECT_EQ(s.m.Distribute(), -1);  // after Free
        s.m.iState = 3;
        s.m.bCamActive[0] = s.m.bCamActive[1] = 0;
        EXPECT_EQ(s.m.Distribute(), -1);  // no camera takes part
    }
}

TEST_F(MemDist, SettingsSurviveInTheRegistry) {
    {
        MemDistribution m;
        EXPECT_EQ(m.iMode, 1);
        EXPECT_EQ(m.iAllocPercent, 25u);
        EXPECT_EQ(m.iCamPixels[7], 1u);
        EXPECT_EQ(m.iCamStopEvent[3], -1);
        m.iMode = 3;
        m.iAllocPercent = 40;
        m.dCamPercent[0] = 12.5;
        m.dCamPercent[7] = 87.5;
        m.iCamImages[2] = 321;
        // Nothing is saved while no camera takes part.
        m.Save();
        EXPECT_EQ(MemDistribution().iMode, 1);
        m.iCameraCount = 1;
        m.bCamActive[0] = 1;
    }  // the destructor saves
    MemDistribution back;
    EXPECT_EQ(back.iMode, 3);
    EXPECT_EQ(back.iAllocPercent, 40u);
    EXPECT_DOUBLE_EQ(back.dCamPercent[0], 12.5);
    EXPECT_DOUBLE_EQ(back.dCamPercent[7], 87.5);
    EXPECT_EQ(back.iCamImages[2], 321u);
    unsigned size = 16;
    std::uint8_t raw[16] = {};
    ASSERT_EQ(ReadRegistryValue("Velmora", "MemImageDist7", raw, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(size, 8u);
    // A share that is no percentage is read as none.
    const double bad = -5.0;
    ASSERT_EQ(WriteRegistryValue("Velmora", "MemImageDist1", nyx::os::REG_BINARY, &bad, 8, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(MemDistribution().dCamPercent[1], 0.0);
}

// The owner window: a sink on the test thread that records what it gets.
class BusyProtocol : public MemDist {
protected:
    void SetUp() override {
        MemDist::SetUp();
        FakeMemory(64 * kMiB, kAvail);
        owner_ = nyx::os::createSink([this](HWND, const nyx::os::WndMessage& msg) {
            got_.push_back(msg);
            return LRESULT{0};
        });
    }
    void TearDown() override {
        MemDistribution::SetAllocationGateForTest({});
        SetMemAllocBusyStarter({});
        nyx::os::destroySink(owner_);
        if (busy_) nyx::os::destroySink(busy_);
        MemDist::TearDown();
    }
    // Pumps the owner (and a test busy side) until msg arrives.
    bool pumpUntil(std::uint32_t msg) {
        for (int i = 0; i < 3000; ++i) {
            nyx::os::dispatchSink(owner_);
            if (busy_) nyx::os::dispatchSink(busy_);
            for (const auto& m : got_)
                if (m.msg == msg) return true;
            pollfd p{nyx::os::sinkFd(owner_), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return false;
    }
    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& m : got_) out.push_back(m.msg);
        return out;
    }
    HWND owner_ = nullptr;
    HWND busy_ = nullptr;
    std::vector<nyx::os::WndMessage> got_;
    std::vector<std::uint32_t> busyGot_;
};

TEST_F(BusyProtocol, StartAllocateOnTheWorkerDone) {
    // A busy side as the GUI's window behaves: START at once, DONE ends it.
    SetMemAllocBusyStarter([this](HWND owner, HWND* busy) {
        busy_ = nyx::os::createSink([this](HWND, const nyx::os::WndMessage& msg) {
            busyGot_.push_back(msg.msg);
            return LRESULT{0};
        });
        *busy = busy_;
        return nyx::os::postMessage(owner, WM_MEMALLOC_START, 0, 0);
    });
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id allocator;
    MemDistribution::SetAllocationGateForTest([&] { allocator = std::this_thread::get_id(); });
    MemDistribution m;
    m.iCameraCount = 2;
    m.bCamActive[1] = 1;
    m.iCamPixels[1] = 100 * 100;
    m.SetOwner(owner_);
    ASSERT_TRUE(m.StartBusyDialog());
    ASSERT_NE(m.hBusy, nullptr);
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_START));
    EXPECT_EQ(m.Allocate(), 0);
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_DONE));
    m.WaitAllocation();
    EXPECT_EQ(messages(), (std::vector<std::uint32_t>{WM_MEMALLOC_START, WM_MEMALLOC_DONE}));
    EXPECT_EQ(got_[1].wParam, 0u);
    EXPECT_NE(allocator, main);
    nyx::os::dispatchSink(busy_);
    EXPECT_EQ(busyGot_, (std::vector<std::uint32_t>{WM_MEMALLOC_DONE}));
    EXPECT_EQ(m.iState, 3);
    EXPECT_EQ(m.bNewlyAllocated, 1);
    EXPECT_EQ(m.qwMemorySize, kAvail / 4);
    EXPECT_EQ(m.qwMemoryWords, m.qwMemorySize / 2);
    ASSERT_EQ(m.Distribute(), 0);
    EXPECT_EQ(m.iCamImages[1], m.qwMemorySize / 20000);
    EXPECT_EQ(m.pCamStart[1], m.pMemory);
}

TEST_F(BusyProtocol, NoActiveCameraStartsAtOnceWithoutABusySide) {
    bool asked = false;
    SetMemAllocBusyStarter([&](HWND, HWND*) { return asked = true; });
    MemDistribution m;
    m.iCameraCount = 2;  // cameras that do not take part
    m.SetOwner(owner_);
    ASSERT_TRUE(m.StartBusyDialog());
    EXPECT_FALSE(asked);
    EXPECT_EQ(m.iState, 3);
    EXPECT_EQ(m.hBusy, nullptr);
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_START));
    EXPECT_EQ(m.Allocate(), 0);
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_DONE));
    EXPECT_EQ(m.pMemory, nullptr);
    EXPECT_EQ(m.Distribute(), -1);
}

TEST_F(BusyProtocol, HeadlessBusySidePostsStartAtOnce) {
    MemDistribution m;
    m.iCameraCount = 1;
    m.bCamActive[0] = 1;
    m.SetOwner(owner_);
    ASSERT_TRUE(m.StartBusyDialog());
    EXPECT_EQ(m.hBusy, nullptr);
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_START));
    m.Allocate();
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_DONE));
    m.WaitAllocation();
    EXPECT_EQ(m.iState, 3);
}

TEST_F(BusyProtocol, CancelDuringTheAllocationPostsNothingToTheEndedBusySide) {
    SetMemAllocBusyStarter([this](HWND owner, HWND* busy) {
        busy_ = nyx::os::createSink([this](HWND, const nyx::os::WndMessage& msg) {
            busyGot_.push_back(msg.msg);
            return LRESULT{0};
        });
        *busy = busy_;
        return nyx::os::postMessage(owner, WM_MEMALLOC_START, 0, 0);
    });
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false, release = false;
    MemDistribution::SetAllocationGateForTest([&] {
        std::unique_lock<std::mutex> l(lock);
        entered = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    });
    std::vector<nyx::os::SpyRecord> toBusy;
    std::mutex spyLock;
    HWND busyHandle = nullptr;
    MemDistribution m;
    m.iCameraCount = 1;
    m.bCamActive[0] = 1;
    m.SetOwner(owner_);
    ASSERT_TRUE(m.StartBusyDialog());
    busyHandle = busy_;
    nyx::os::setMessageSpy([&](const nyx::os::SpyRecord& r) {
        std::lock_guard<std::mutex> l(spyLock);
        if (r.hwnd == busyHandle && (r.kind == nyx::os::SpyRecord::Post || r.kind == nyx::os::SpyRecord::PostFailed))
            toBusy.push_back(r);
    });
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_START));
    m.Allocate();
    {
        std::unique_lock<std::mutex> l(lock);
        cv.wait(l, [&] { return entered; });
    }
    // The user cancels: the busy side tells the owner and ends at once.
    nyx::os::postMessage(owner_, WM_MEMALLOC_CANCEL, 0, 0);
    nyx::os::destroySink(busy_);
    busy_ = nullptr;
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_CANCEL));
    m.bCancelled = 1;  // what the owner's handler does
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(pumpUntil(WM_MEMALLOC_DONE));
    m.WaitAllocation();
    nyx::os::setMessageSpy({});
    EXPECT_TRUE(toBusy.empty());
    EXPECT_TRUE(busyGot_.empty());
    EXPECT_EQ(m.bCancelled, 1);
    // cancelled, there is no recorder: no block, and none counted as allocated
    EXPECT_EQ(m.iState, 0);
    EXPECT_EQ(m.pMemory, nullptr);
    EXPECT_EQ(m.qwMemorySize, 0u);
    EXPECT_EQ(m.Distribute(), -1);
    // Ending a busy side that has already ended is harmless.
    m.hBusy = busyHandle;
    m.StopBusyDialog();
    EXPECT_EQ(m.hBusy, nullptr);
}

}  // namespace
