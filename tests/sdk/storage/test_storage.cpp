// Camera memory: segment sizes and clearing, the active segment's limits,
// the storage structure, and the segment exports of a camera without camera
// memory.
#include "memory_fixture.h"

#include <sys/mman.h>

using namespace nyx::test;

namespace {

// Tests here call the SDK through ph() and check up to three sides of each call: the returned code
// and outputs, the copy cached in cam().strStorage, and the telegrams or log lines left behind.
// Where the SDK itself must refuse a value, an empty sent() shows that the camera was not asked.
class Storage : public MemoryTest {};

TEST_F(Storage, SegmentSizesAreSetReadAndClearedWithTheirImages) {
    segments(3, 4);
    // Preset to 9, so the 0 expected in sizes[2] must have been written by the call.
    DWORD sizes[4] = {9, 9, 9, 9};
    ASSERT_EQ(NYX_GetCameraRamSegmentSize(ph(), sizes), 0u);
    EXPECT_EQ(sizes[0], 3u);
    EXPECT_EQ(sizes[1], 4u);
    EXPECT_EQ(sizes[2], 0u);
    EXPECT_EQ(cam().strStorage.dwRamSegSize[1], 4u);

    recordUntilFull();
    DWORD count = 0, capacity = 0;
    // Segments are numbered from 1 but the array from 0: segment 1 has the size in sizes[0], here
    // 3.
    ASSERT_EQ(NYX_GetNumberOfImagesInSegment(ph(), 1, &count, &capacity), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(NYX_ClearRamSegment(ph()), 0u);
    ASSERT_EQ(NYX_GetNumberOfImagesInSegment(ph(), 1, &count, &capacity), 0u);
    EXPECT_EQ(count, 0u);

    // a new size empties the segment too
    recordUntilFull();
    segments(5, 4);
    ASSERT_EQ(NYX_GetNumberOfImagesInSegment(ph(), 1, &count, &capacity), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(capacity, 5u);

    // the camera's own check of the sizes comes back as its error
    DWORD tooLarge[4] = {0xFFFFFFF0u, 0x100, 0, 0};
    // The sizes add up to 0x1000000F0, which wraps to 0xF0 in 32 bits, so a sum held in a DWORD
    // would look small enough.
    EXPECT_EQ(NYX_SetCameraRamSegmentSize(ph(), tooLarge), 0x8003101Cu);
    EXPECT_EQ(cam().strStorage.dwRamSegSize[0], 5u);  // cache kept
}

TEST_F(Storage, SegmentArraysMustBeUsableOverSixteenBytes) {
    // A PROT_NONE page has a non-null address that faults on access, so a null check alone cannot
    // catch it.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_EQ(NYX_SetCameraRamSegmentSize(ph(), static_cast<DWORD*>(page)), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetCameraRamSegmentSize Check existence\r\n"));
    EXPECT_EQ(NYX_SetCameraRamSegmentSize(ph(), nullptr), 0x800A3006u);
    EXPECT_TRUE(sent().empty());
    munmap(page, 4096);
}

TEST_F(Storage, ActiveSegmentOutsideOneToFourIsRefused) {
    // 0 and 5 are the nearest values outside the range; 4 and 1 below are its two ends.
    for (WORD s : {0, 5}) {
        EXPECT_EQ(NYX_SetActiveRamSegment(ph(), s), 0xA00A3001u);
        EXPECT_TRUE(has(newLog(), "---NYX_SetActiveRamSegment Check limits\r\n"));
    }
    EXPECT_TRUE(sent().empty());
    for (WORD s : {4, 1}) {
        EXPECT_EQ(NYX_SetActiveRamSegment(ph(), s), 0u);
        EXPECT_EQ(u16(request(SET_ACTIVE_RAM_SEGMENT), 4), s);
        EXPECT_EQ(cam().strStorage.wActSeg, s);
    }
}

TEST_F(Storage, StructureSetsSizesThenTheActiveSegment) {
    NYX_Storage s{};
    s.wSize = sizeof s;
    s.dwRamSegSize[0] = 10;
    s.dwRamSegSize[2] = 20;
    s.wActSeg = 3;
    // A non-zero reserved word costs only a warning in the log; the call still succeeds.
    s.wReserved4[7] = 0xCDCD;
    EXPECT_EQ(NYX_SetStorageStruct(ph(), &s), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetStorageStruct warning! Set struct to zero!!\r\n"));
    EXPECT_EQ(cam().strStorage.dwRamSegSize[2], 20u);
    EXPECT_EQ(cam().strStorage.wActSeg, 3);

    // a camera that cannot size its segments still gets the active segment
    failing(SET_CAMERA_RAM_SEGMENT_SIZE);
    // Changed from 3 to 2 so the cache check cannot pass on the value left by the first call.
    s.wActSeg = 2;
    EXPECT_EQ(NYX_SetStorageStruct(ph(), &s), 0u);
    EXPECT_EQ(cam().strStorage.wActSeg, 2);
    sim()->clearFaults();

    s.wSize = 2;
    clear();
    EXPECT_EQ(NYX_SetStorageStruct(ph(), &s), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetStorageStruct\r\n"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Storage, SegmentExportsWithoutCameraMemory) {
    bind("scmos_rs");
    WORD v[8];
    // Non-zero fill: the outputs must be zeroed even though the call returns an error.
    std::fill(std::begin(v), std::end(v), 7);
    EXPECT_EQ(NYX_GetSegmentImageSettings(ph(), 2, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              0x800A1020u);
    for (WORD x : v) EXPECT_EQ(x, 0);
    DWORD count = 5, capacity = 5;
    EXPECT_EQ(NYX_GetNumberOfImagesInSegment(ph(), 2, &count, &capacity), 0x800A1020u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(capacity, 0u);
    EXPECT_TRUE(sent().empty());  // answered without asking the camera
    NYX_Segment seg;
    std::memset(&seg, 0x11, sizeof seg);
    seg.wSize = sizeof seg;
    // Unlike the two calls above, this one succeeds and reports an empty segment.
    EXPECT_EQ(NYX_GetSegmentStruct(ph(), 2, &seg), 0u);
    EXPECT_EQ(seg.wXRes, 0);
    EXPECT_EQ(seg.dwImageCount, 0u);
    // the camera memory telegrams come back "not supported"
    EXPECT_TRUE(NYX_IS_NOTSUPPORTED(NYX_SetActiveRamSegment(ph(), 2)));
    EXPECT_TRUE(NYX_IS_NOTSUPPORTED(NYX_ClearRamSegment(ph())));
}

}  // namespace
