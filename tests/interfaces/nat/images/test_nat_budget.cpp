// Frame buffers allocated ahead of time (PRE_ALLOC_BUFFER): their number comes
// from the memory budget of the parameter file, which is counted in 64 bits so
// budgets of 2048 MB and more stay positive.
#include "nat_fixture.h"

using namespace nattest;

TEST(NatBudget, LargeMemoryBudgetsCountInSixtyFourBits)
{
    struct Case {
        int maxmemMb;
        unsigned buffers;  // 1280 x 1024 x 2 bytes each: min(budget / size, MAXBUF 8), at least MINBUF 4; an sCMOS camera uses the _ROLLING keys
    } cases[] = {{8, 4}, {16, 6}, {2048, 8}, {3000, 8}, {4096, 8}};
    ASSERT_NE(lib("GENERAL=0x10\n").handle, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxmemMb);
        nyx::test::writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini",
                             "GENERAL=0x10\nMAXBUF_ROLLING=8\nMAXMEM_ROLLING=" + std::to_string(c.maxmemMb) + "\n");
        loadSimulation("[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n");
        HANDLE h = nullptr;
        ASSERT_EQ(lib().open(0, &h, nullptr), 0u);
        // a new acquisition window re-allocates for its size
        VQ4_ImageParamStruct small{640, 512, {0, 0}}, full{1280, 1024, {0, 0}};
        ASSERT_EQ(lib().setImage(h, &small, sizeof small), 0u);
        ASSERT_EQ(lib().setImage(h, &full, sizeof full), 0u);
        EXPECT_EQ(nyx::sim::ImaqControl::instance().port(0, 0).ringBuffers, c.buffers);
        EXPECT_EQ(lib().close(&h), 0u);
    }
}
