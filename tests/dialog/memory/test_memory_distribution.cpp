// The memory page's arithmetic: segment 4's reserve, the shared pages, the
// give-way order, sizes in MB, the slider's scale and the binning room.
#include "memory_distribution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

namespace mem = nyx::dlg::memory;

// A camera structure with a memory, a page size and an extended format.
std::unique_ptr<NYX_Camera> camera(DWORD ram, WORD page, WORD w, WORD h, bool doubleImage, DWORD s1, DWORD s2, DWORD s3,
                                   DWORD s4 = 0) {
    auto c = std::make_unique<NYX_Camera>();
    std::memset(c.get(), 0, sizeof(NYX_Camera));
    c->strStorage.dwRamSize = ram;
    c->strStorage.wPageSize = page;
    c->strStorage.dwRamSegSize[0] = s1, c->strStorage.dwRamSegSize[1] = s2, c->strStorage.dwRamSegSize[2] = s3;
    c->strStorage.dwRamSegSize[3] = s4;
    c->strStorage.wActSeg = 1;
    c->strSensor.strDescription.wMaxWidthExtDESC = w;
    c->strSensor.strDescription.wMaxHeightExtDESC = h;
    c->strSensor.strDescription.wDoubleImageDESC = doubleImage ? 1 : 0;
    c->strSensor.strDescription.wDynResDESC = 14;
    return c;
}

TEST(MemoryDistribution, ReserveAndSharedPages) {
    // four 1392 x 1040 images, doubled for double image: 11,581,440 pixels in 5655 pages of 2048
    auto ccd = camera(1048576, 2048, 1392, 1040, true, 100000, 100000, 100000);
    mem::Distribution d = mem::initialDistribution(*ccd, false);
    EXPECT_EQ(d.segment4, 5655u);
    EXPECT_EQ(d.total, 1042921u);
    EXPECT_TRUE(d.usable);
    ccd->strSensor.strDescription.dwGeneralCapsDESC1 = 0x10000;  // CDI mode doubles it again
    EXPECT_EQ(mem::reservePixels(*ccd), 4ull * 1392 * 1040 * 4);

    // 1000 pages, a reserve of 100 pages (6400 pixels in pages of 64), 400 + 400 + 200 exceed the 900 left
    auto small = camera(1000, 64, 40, 40, false, 400, 400, 200);
    d = mem::initialDistribution(*small, false);
    EXPECT_EQ(d.segment4, 100u);
    EXPECT_EQ(d.total, 900u);
    EXPECT_EQ((std::vector<DWORD>{d.sizes[0], d.sizes[1], d.sizes[2]}), (std::vector<DWORD>{900, 0, 0}));
    // open flag bit 1: segment 4 and the sizes stay; their shares pass 100 %
    small->strStorage.dwRamSegSize[3] = 100;
    d = mem::initialDistribution(*small, true);
    EXPECT_EQ(d.total, 900u);
    EXPECT_EQ((std::vector<DWORD>{d.sizes[0], d.sizes[1], d.sizes[2]}), (std::vector<DWORD>{400, 400, 200}));
    EXPECT_GT(mem::percentOf(400, 900) * 2 + mem::percentOf(200, 900), 100);
}

TEST(MemoryDistribution, AReserveThatTakesTheMemoryLeavesNothingToShare) {
    struct Row {
        DWORD ram;
        WORD page;
        DWORD s4;
        bool keep;
    };
    for (const Row& r : std::vector<Row>{{100, 64, 0, false},   // reserve 100 pages = the memory
                                        {50, 64, 0, false},    // reserve above the memory
                                        {0, 0, 0, false},      // no memory, no page size
                                        {1000, 64, 2000, true}}) {
        SCOPED_TRACE(testing::Message() << r.ram << " " << r.page << " " << r.s4);
        auto c = camera(r.ram, r.page, 40, 40, false, 10, 10, 10, r.s4);
        const mem::Distribution d = mem::initialDistribution(*c, r.keep);
        EXPECT_FALSE(d.usable);
        EXPECT_EQ(d.total, 0u);
        EXPECT_EQ(d.sizes[0], 10u);  // nothing is taken from the copy
        EXPECT_EQ(mem::percentOf(10, d.total), 0);
    }
    // page size 0: segment 4 is left as it is
    auto c = camera(1000, 0, 40, 40, false, 10, 10, 10, 300);
    EXPECT_EQ(mem::initialDistribution(*c, false).total, 700u);
}

TEST(MemoryDistribution, OthersGiveWayInOrder) {
    struct Row {
        int k;
        double in[3];
        double out[3];
        unsigned changed;
    };
    const std::vector<Row> rows = {
        {1, {80, 30, 20}, {80, 0, 20}, 0b110},     // segment 2 cannot stay above 0: 3 becomes 100 - 80
        {1, {50, 30, 20}, {50, 30, 20}, 0},        // 100: nothing to do
        {1, {60, 30, 20}, {60, 20, 20}, 0b010},    // segment 2 = 100 - 60 - 20
        {1, {90, 30, 20}, {90, 0, 10}, 0b110},
        {1, {120, 30, 20}, {100, 0, 0}, 0b111},    // segment 1 ends at 100
        {2, {50, 40, 30}, {50, 40, 10}, 0b100},
        {2, {50, 60, 30}, {50, 50, 0}, 0b110},
        {3, {50, 30, 40}, {50, 30, 20}, 0b100},
        {3, {70, 50, 10}, {70, 50, 0}, 0b100},     // 100 - 70 - 50 would be below 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "k " << r.k << ": " << r.in[0] << " " << r.in[1] << " " << r.in[2]);
        double p[3] = {r.in[0], r.in[1], r.in[2]};
        EXPECT_EQ(mem::giveWay(r.k, p), r.changed);
        EXPECT_EQ((std::vector<double>{p[0], p[1], p[2]}), (std::vector<double>{r.out[0], r.out[1], r.out[2]}));
    }
}

TEST(MemoryDistribution, SizesSliderAndActiveSegment) {
    auto c = camera(1048576, 2048, 1392, 1040, true, 0, 0, 0);
    EXPECT_EQ(mem::mbText(1042921, *c), QString("3323"));  // pages x 2048 x 14 / 9 / 1,000,000
    c->strGeneral.strCamType.wCameraType = 0x1010;
    EXPECT_EQ(mem::mbText(1042921, *c), QString("3565"));  // / 8 / 1,048,576
    EXPECT_EQ(mem::pagesOf(50, 901), 450u);
    EXPECT_EQ(mem::pagesOf(-20, 900), 0u);
    EXPECT_EQ(mem::pagesOf(1e12, 900), 0xFFFFFFFFu);

    const double at3[3] = {3, 4, 4.5}, none[3] = {3, 4, 2};
    EXPECT_EQ(mem::firstAbove4(at3), 2);  // exactly 4 does not qualify
    EXPECT_EQ(mem::firstAbove4(none), -1);

    EXPECT_EQ(mem::sliderPosition(52, 4, 100), 5000);
    EXPECT_EQ(mem::sliderPosition(3, 4, 100), -104);
    EXPECT_EQ(mem::sliderValue(0, 4, 100), 4);  // the active segment's slider stops at 4
    EXPECT_EQ(mem::sliderValue(0, 0, 100), 0);
    EXPECT_EQ(mem::sliderValue(10000, 4, 100), 100);
    EXPECT_EQ(mem::sliderValue(4949, 0, 100), 49);
    EXPECT_EQ(mem::sliderValue(4950, 0, 100), 50);
}

TEST(MemoryDistribution, BinningMakesRoomInTheActiveSegment) {
    auto c = camera(200000, 256, 2048, 2048, false, 1000, 1000, 1000, 5000);
    c->strSensor.wRoiX0 = 1, c->strSensor.wRoiY0 = 1, c->strSensor.wRoiX1 = 2048, c->strSensor.wRoiY1 = 2048;
    c->strStorage.wActSeg = 2;
    EXPECT_TRUE(mem::makeRoomForBinning(*c));
    EXPECT_EQ(c->strStorage.dwRamSegSize[1], 49152u);  // 3 x 2048 x 2048 / 256
    EXPECT_EQ(c->strStorage.dwRamSegSize[0], 1000u);
    EXPECT_FALSE(mem::makeRoomForBinning(*c));  // room enough already

    // more than the memory beside segment 4 holds: segment 1 takes all of it
    auto tight = camera(50000, 256, 2048, 2048, false, 1000, 1000, 1000, 5000);
    tight->strSensor.wRoiX0 = 1, tight->strSensor.wRoiY0 = 1, tight->strSensor.wRoiX1 = 2048, tight->strSensor.wRoiY1 = 2048;
    EXPECT_TRUE(mem::makeRoomForBinning(*tight));
    EXPECT_EQ(tight->strStorage.dwRamSegSize[0], 45000u);
    EXPECT_EQ(tight->strStorage.dwRamSegSize[1], 0u);

    // no page size, or a reserve that takes the memory: nothing changes
    auto nopage = camera(50000, 0, 2048, 2048, false, 1, 1, 1, 0);
    EXPECT_FALSE(mem::makeRoomForBinning(*nopage));
    auto full = camera(50000, 256, 2048, 2048, false, 1, 1, 1, 60000);
    full->strSensor.wRoiX1 = 100, full->strSensor.wRoiY1 = 100;
    EXPECT_FALSE(mem::makeRoomForBinning(*full));
    EXPECT_EQ(full->strStorage.dwRamSegSize[0], 1u);
}

}  // namespace
