// The structure getters the open sequence calls (recording, storage, image),
// their single getters, the camera clock, the metadata mode and the transfer
// parameter block.
#include "family_fixture.h"

#include <algorithm>

using namespace nyx::test;

namespace {

// Calls the structure getters and their single-value partners on a simulated camera and checks the
// result from several sides: the caller's structure, the copy held in the camera object behind
// cam(), the telegrams that went out, and the log. Tests begin with a ccd camera, and bind() swaps
// in another profile where a missing feature matters. failing() makes one command return an error,
// by default "not supported". Fields are often seeded with odd values first, so that a cleared
// field can be told from one that was left alone.
class StructGetters : public FamilyTest {};

TEST_F(StructGetters, RecordingStruct) {
    NYX_Recording r{};
    // wSize tells the getter how many bytes the caller owns, so it has to be set before the call.
    r.wSize = sizeof r;
    r.wYear = 1999;  // the clock is not read: kept
    ASSERT_EQ(NYX_GetRecordingStruct(ph(), &r), 0u);
    EXPECT_EQ(r.wYear, 1999);
    EXPECT_EQ(r.wAcquEnableStatus, 1);
    EXPECT_TRUE(wasSent(GET_ACQUIRE_MODE_EX));  // the ccd has the extended acquire mode
    EXPECT_FALSE(wasSent(GET_ACQUIRE_MODE));
    EXPECT_TRUE(wasSent(GET_RECORD_STOP_EVENT));
    EXPECT_EQ(NYX_GetRecordingStruct(ph(), nullptr), 0x800A3006u);
    // The size check is not a plain comparison with sizeof: 101 is refused, while a size of 10 is
    // accepted further down. A bad size also has its own code, distinct from the null-pointer code
    // above.
    r.wSize = 101;
    EXPECT_EQ(NYX_GetRecordingStruct(ph(), &r), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetRecordingStruct\r\n"));
}

TEST_F(StructGetters, RecordingStructWithoutStopEvent) {
    bind("scmos_rs");
    NYX_Recording r{};
    r.wSize = sizeof r;
    // Both fields start at 5 because a zero afterwards then proves that the getter cleared them.
    // With a start value of 0, a skipped field would look the same.
    r.wRecordStopEventMode = 5;
    r.dwRecordStopDelayImages = 5;
    ASSERT_EQ(NYX_GetRecordingStruct(ph(), &r), 0u);
    EXPECT_EQ(r.wRecordStopEventMode, 0);
    EXPECT_EQ(r.dwRecordStopDelayImages, 0u);
    EXPECT_TRUE(wasSent(GET_ACQUIRE_MODE));
    EXPECT_FALSE(wasSent(GET_RECORD_STOP_EVENT));
}

TEST_F(StructGetters, RecordingStructShortSizeWritesOnlyItsBytes) {
    BYTE buf[sizeof(NYX_Recording)];
    std::memset(buf, 0x5A, sizeof buf);
    // The size goes into the first two bytes, where wSize lies. With 10 declared, bytes 0 to 9 may
    // change and everything from byte 10 on must keep the 0x5A pattern.
    const WORD size = 10;
    std::memcpy(buf, &size, 2);
    ASSERT_EQ(NYX_GetRecordingStruct(ph(), reinterpret_cast<NYX_Recording*>(buf)), 0u);
    EXPECT_TRUE(std::all_of(buf + 10, buf + sizeof buf, [](BYTE b) { return b == 0x5A; }));
}

TEST_F(StructGetters, RecordingStateFailureStopsTheStruct) {
    failing(GET_RECORDING_STATE);  // even "not supported" stops at the state
    NYX_Recording r{};
    r.wSize = sizeof r;
    EXPECT_EQ(NYX_GetRecordingStruct(ph(), &r), kFwNotSupported);
    // The missing acquire-mode request shows the order of reads: the recording state comes first,
    // and its failure ends the call at once.
    EXPECT_FALSE(wasSent(GET_ACQUIRE_MODE_EX));
}

TEST_F(StructGetters, DateTime) {
    struct Case {
        BYTE day, month;
        WORD year, hour;
        BYTE minute;
        NYX_ErrorCode code;
        const char* line;
    };
    // A null line marks a row that must be accepted. The February rows walk through the leap-year
    // rule: 2024 divides by 4, 2100 divides by 100 but not by 400, and 2000 divides by 400.
    const Case cases[] = {
        {29, 2, 2024, 12, 0, 0u, nullptr},
        {29, 2, 2023, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check ucDay\r\n"},
        {29, 2, 2100, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check ucDay\r\n"},  // not a leap year
        {29, 2, 2000, 12, 0, 0u, nullptr},
        {31, 4, 2024, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check ucDay\r\n"},
        {0, 4, 2024, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check ucDay\r\n"},
        {1, 13, 2024, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check ucMonth\r\n"},
        {1, 1, 1979, 12, 0, 0xA00A3001u, "---NYX_SetDateTime Check wYear\r\n"},
        {1, 1, 2024, 24, 60, 0xA00A3001u, "---NYX_SetDateTime Check wHour\r\n"},
    };
    for (const Case& c : cases) {
        clear();
        EXPECT_EQ(NYX_SetDateTime(ph(), c.day, c.month, c.year, c.hour, c.minute, 30), c.code)
            << int(c.day) << "." << int(c.month) << "." << c.year;
        if (c.line) {
            const std::string log = newLog();
            EXPECT_TRUE(has(log, c.line)) << c.line;
            // The last row has both hour 24 and minute 60 wrong. The hour is tested first and ends
            // the call, so the minute message must not appear.
            EXPECT_FALSE(has(log, "Check ucMin"));  // one line only
            EXPECT_TRUE(sent().empty());
        } else {
            const auto rq = request(SET_DATE_TIME);
            // In the 13-byte telegram the day sits at offset 4, the 16-bit year at offset 6 and
            // the second, fixed at 30 in the call above, at offset 11.
            ASSERT_EQ(rq.size(), 13u);
            EXPECT_EQ(rq[4], c.day);
            EXPECT_EQ(u16(rq, 6), c.year);
            EXPECT_EQ(rq[11], 30);
            // A successful set also updates the cached recording record, so the cache follows the
            // camera without a read.
            EXPECT_EQ(cam().strRecording.wYear, c.year);
        }
    }
}

TEST_F(StructGetters, StorageStruct) {
    NYX_Storage s{};
    s.wSize = sizeof s;
    ASSERT_EQ(NYX_GetStorageStruct(ph(), &s), 0u);
    EXPECT_EQ(s.dwRamSize, sim()->profile().ramPages);
    EXPECT_EQ(s.wPageSize, sim()->profile().pageSize);
    // Segment numbers start at 1 and the array at 0, so index 0 is segment 1. It owns the whole
    // memory here, which makes its size equal to the total.
    EXPECT_EQ(s.dwRamSegSize[0], sim()->profile().ramPages);
    EXPECT_EQ(s.wActSeg, 1);
    // Two bytes hold nothing but wSize itself, leaving no room for a result.
    s.wSize = 2;
    EXPECT_EQ(NYX_GetStorageStruct(ph(), &s), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetStorageStruct\r\n"));
}

TEST_F(StructGetters, StorageStructWithoutCameraMemory) {
    bind("scmos_rs");
    NYX_Storage s{};
    s.wSize = sizeof s;
    EXPECT_EQ(NYX_GetStorageStruct(ph(), &s), 0u);  // every member "not supported"
    EXPECT_EQ(s.wActSeg, 1);  // a failed read leaves segment 1
    EXPECT_EQ(cam().strStorage.wActSeg, 1);
    // Starting from 0 shows that the getter writes segment 1 even though it returns an error. The
    // structure getter above swallows the same refusal and returns 0.
    WORD seg = 0;
    EXPECT_EQ(NYX_GetActiveRamSegment(ph(), &seg), 0x80091020u);
    EXPECT_EQ(seg, 1);
    EXPECT_EQ(NYX_GetCameraRamSegmentSize(ph(), nullptr), 0x800A3006u);
    // Address 8 is not null but can't be a real buffer. It must be refused like null, before
    // anything is written through it.
    EXPECT_EQ(NYX_GetCameraRamSegmentSize(ph(), reinterpret_cast<DWORD*>(8)), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetCameraRamSegmentSize Check existence\r\n"));
}

TEST_F(StructGetters, ImageStruct) {
    NYX_Image img{};
    img.wSize = sizeof img;
    // The embedded segment records carry their own sizes, and the getter checks them as well as
    // the outer one.
    for (NYX_Segment& s : img.strSegment) s.wSize = sizeof s;
    ASSERT_EQ(NYX_GetImageStruct(ph(), &img), 0u);
    const nyx::sim::Settings st = sim()->settings();
    // Both edges of the region belong to the image, hence the + 1: columns 1 to 100 are 100 pixels
    // wide.
    EXPECT_EQ(img.strSegment[0].wXRes, st.roiX1 - st.roiX0 + 1);
    EXPECT_GT(img.strSegment[0].dwImageCapacity, 0u);
    EXPECT_EQ(img.strSegment[1].dwImageCapacity, 0u);  // no pages
    EXPECT_EQ(img.wBitAlignment, st.bitAlignment);
    // The metadata values read along with the image structure are cached in the recording record,
    // not in the image record.
    EXPECT_EQ(cam().strRecording.wMetaDataSize, 58);
    EXPECT_EQ(cam().strRecording.wMetaDataVersion, 1);
    EXPECT_TRUE(wasSent(GET_HOT_PIXEL_CORRECTION_MODE));
    // a segment record without its size
    img.strSegment[2].wSize = 0;
    EXPECT_EQ(NYX_GetImageStruct(ph(), &img), 0x800A3002u);
    img.wSize = 2245;
    EXPECT_EQ(NYX_GetImageStruct(ph(), &img), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetImageStruct\r\n"));
}

TEST_F(StructGetters, ImageStructWithoutCameraMemory) {
    bind("scmos_gs");  // no memory, no hot-pixel correction, metadata
    NYX_Image img{};
    img.wSize = sizeof img;
    for (NYX_Segment& s : img.strSegment) s.wSize = sizeof s;
    img.wHotPixelMode = 7;
    ASSERT_EQ(NYX_GetImageStruct(ph(), &img), 0u);
    EXPECT_EQ(img.strSegment[1].wXRes, 0);
    EXPECT_EQ(img.wHotPixelMode, 0);
    // Without camera memory the segment request isn't sent at all, and the call still succeeds
    // with the segments left at zero.
    EXPECT_FALSE(wasSent(GET_SEGMENT_IMAGE_SETTINGS));
    EXPECT_FALSE(wasSent(GET_HOT_PIXEL_CORRECTION_MODE));
    // the single getter says why
    WORD x[8];
    EXPECT_EQ(NYX_GetSegmentImageSettings(ph(), 2, &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6], &x[7]),
              0x800A1020u);
    NYX_Segment seg{};
    seg.wSize = sizeof seg;
    EXPECT_EQ(NYX_GetSegmentStruct(ph(), 2, &seg), 0u);
    // Segment 2 is a valid number even on a camera without memory, so the call above returns 0.
    // Number 5 fails the parameter check whatever the camera has.
    EXPECT_EQ(NYX_GetSegmentStruct(ph(), 5, &seg), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetSegmentStruct CheckSegmentParameter\r\n"));
}

TEST_F(StructGetters, MetaDataMode) {
    WORD mode = 9, size = 9, version = 9;
    ASSERT_EQ(NYX_GetMetaDataMode(ph(), &mode, &size, &version), 0u);
    EXPECT_EQ(size, 58);
    // a camera without the capability
    cam().strSensor.strDescription.dwGeneralCapsDESC1 &= ~NYX_CAPS_METADATA;
    // Emptying the record here makes the later check cover the refused call alone: the missing
    // capability is found in the cached description, without asking the camera.
    clear();
    EXPECT_EQ(NYX_GetMetaDataMode(ph(), &mode, &size, &version), 0x800A3004u);
    // The three values are unsigned and are added as int, so a sum of 0 means that all three were
    // cleared.
    EXPECT_EQ(mode + size + version, 0);
    EXPECT_TRUE(has(newLog(), "---NYX_GetMetaDataMode Check availability\r\n"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(StructGetters, TransferParameter) {
    BYTE block[20];
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(NYX_GetTransferParameter(ph(), block, 18), 0u);  // 16 bytes asked of the library
    EXPECT_EQ(block[16], 0);  // cleared over the given length
    EXPECT_EQ(block[18], 0xEE);
    EXPECT_EQ(std::memcmp(cam().strAPIManager.dwTransferParams, block, 16), 0);
    EXPECT_EQ(NYX_GetTransferParameter(ph(), nullptr, 4), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetTransferParameter Check pointer\r\n"));
    // 0x10 is no camera handle. The message expected below spells the export with a final s,
    // unlike the pointer message above, so the two texts can't share one constant.
    EXPECT_EQ(NYX_GetTransferParameter(reinterpret_cast<HANDLE>(0x10), block, 4), 0xA00A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetTransferParameters CheckHandle\r\n"));
}

}  // namespace
