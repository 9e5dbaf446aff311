#include "os/page_memory.h"
#include "os/probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/mman.h>

using namespace nyx::os;

namespace {

// Three pages: read/write, read-only, PROT_NONE; every probe runs through the
// process_vm_* path and through the pipe fallback.
class Probes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        detail::forceProbeFallback(GetParam());
        ps = pageSize();
        base = static_cast<char*>(allocatePages(3 * ps));
        ASSERT_NE(base, nullptr);
        std::memset(base, 0x5A, 3 * ps);
        ASSERT_EQ(::mprotect(base + ps, ps, PROT_READ), 0);
        ASSERT_EQ(::mprotect(base + 2 * ps, ps, PROT_NONE), 0);
    }
    void TearDown() override {
        detail::forceProbeFallback(false);
        freePages(base, 3 * ps);
    }
    std::size_t ps = 0;
    char* base = nullptr;
    char* rw() { return base; }
    char* ro() { return base + ps; }
    char* none() { return base + 2 * ps; }
};

TEST_P(Probes, NullIsRefusedFirst) {
    EXPECT_FALSE(canRead(nullptr, 0));
    EXPECT_FALSE(canRead(nullptr, 16));
    EXPECT_FALSE(canWrite(nullptr, 0));
    EXPECT_FALSE(canWrite(nullptr, 16));
    EXPECT_TRUE(canRead(none(), 0));  // nothing to touch at a non-null address
}

TEST_P(Probes, ProtectionsAreSeen) {
    EXPECT_TRUE(canRead(rw(), ps));
    EXPECT_TRUE(canWrite(rw(), ps));
    EXPECT_TRUE(canRead(ro(), ps));
    EXPECT_FALSE(canWrite(ro(), 1));
    EXPECT_FALSE(canRead(none(), 1));
    EXPECT_FALSE(canWrite(none(), 1));
    // a write probe leaves the contents as they were
    EXPECT_EQ(rw()[0], 0x5A);
    EXPECT_EQ(ro()[0], 0x5A);
}

TEST_P(Probes, RangeCrossingIntoABadPageIsRefused) {
    EXPECT_TRUE(canRead(rw() + ps - 8, ps + 8));      // rw into ro: readable
    EXPECT_FALSE(canWrite(rw() + ps - 8, 9));         // last byte lies in the ro page
    EXPECT_FALSE(canRead(ro() + ps - 1, 2));          // ro into PROT_NONE
    EXPECT_FALSE(canRead(rw(), 3 * ps));              // only the last page is bad
    EXPECT_FALSE(canRead(rw() + 1, static_cast<std::size_t>(-1)));  // wraps the address space
}

TEST_P(Probes, HeapAndStackAreAccessibleFreedPagesAreNot) {
    auto heap = std::make_unique<char[]>(100000);
    EXPECT_TRUE(canRead(heap.get(), 100000));
    EXPECT_TRUE(canWrite(heap.get(), 100000));
    int local = 3;
    EXPECT_TRUE(canWrite(&local, sizeof local));
    EXPECT_EQ(local, 3);

    char* gone = static_cast<char*>(allocatePages(ps));
    ASSERT_NE(gone, nullptr);
    ASSERT_TRUE(freePages(gone, ps));
    EXPECT_FALSE(canRead(gone, 1));
}

TEST_P(Probes, LongRangesAreProbedPastOneBatch) {
    // more pages than one process_vm_* call carries; the bad page is the last
    const std::size_t pages = 600;
    char* big = static_cast<char*>(allocatePages(pages * ps));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(canWrite(big, pages * ps));
    ASSERT_EQ(::mprotect(big + (pages - 1) * ps, ps, PROT_READ), 0);
    EXPECT_TRUE(canRead(big, pages * ps));
    EXPECT_FALSE(canWrite(big, pages * ps));
    EXPECT_TRUE(canWrite(big, (pages - 1) * ps));
    freePages(big, pages * ps);
}

INSTANTIATE_TEST_SUITE_P(Paths, Probes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PipeFallback" : "ProcessVm"; });

TEST(PageMemory, ZeroedRoundTripAndHint) {
    const std::size_t ps = pageSize();
    EXPECT_EQ(roundToPages(1), ps);
    EXPECT_EQ(roundToPages(ps + 1), 2 * ps);
    EXPECT_EQ(allocatePages(0), nullptr);

    char* p = static_cast<char*>(allocatePages(10000, nullptr, /*lock=*/true));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % ps, 0u);
    for (std::size_t i = 0; i < roundToPages(10000); ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 10000);
    ASSERT_TRUE(freePages(p, 10000));

    // a free old base address is taken again ...
    char* again = static_cast<char*>(allocatePages(10000, p));
    EXPECT_EQ(again, p);
    EXPECT_EQ(again[0], 0);
    // ... a taken one is not replaced: the memory comes from elsewhere
    char* other = static_cast<char*>(allocatePages(10000, again));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, again);
    again[0] = 1;
    EXPECT_EQ(other[0], 0);
    freePages(other, 10000);
    freePages(again, 10000);
}

}  // namespace
