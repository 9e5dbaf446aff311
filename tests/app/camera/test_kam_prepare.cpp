// Start preparation: the mode bytes of the start flag word, the recorder
// range and the first image of a run, and the settings the run works with.
#include "ckamtest.h"

#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using nyx::test::CKamTest;

namespace {

// Drives PrepareStart on a test camera and checks the indices, mode bytes, camera calls, image
// information and colour data it leaves behind. PrepareCam publishes two members of CKamBase for
// the colour test, and KamPrepare gives each test a camera whose 200-entry ring lies over a zeroed
// block. A test sets some fields, calls PrepareStart with a flag word and the first, current and
// last index, then compares the fields. State survives from one start to the next inside a test,
// so the order of the starts matters.
class PrepareCam : public CKamTest {
public:
    using CKamBase::bConvertBusy;
    using CKamBase::stConvColor;
};

class KamPrepare : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        cam = std::make_unique<PrepareCam>();
        cam->iKamType = KAM_QORUM;
        cam->iActWidth = 32;
        cam->iActHeight = 32;
        // A 32 x 32 image has 1024 pixels, but ring entries lie at least 4096 pixels apart, so 200
        // entries need 200 * 4096 pixels.
        block.assign(200 * 4096, 0);
        ASSERT_EQ(cam->SetupRecorder(block.data(), 200, 0, 199, 0), 0);
    }
    void TearDown() override {
        // The ring points into block, which as the later member would be destroyed before cam.
        // Resetting cam here ends it while the block still exists and the library row of SetUp is
        // still set.
        cam.reset();
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
    std::unique_ptr<PrepareCam> cam;
    std::vector<std::uint16_t> block;
};

struct RangeCase {
    const char* name;
    int flags, first, current, last;
    int actBefore;
    int lastValid;  // of the active range (replay)
    int wantAct;
    int wantFirst;  // replay: first index; else current start index
    int wantLast;   // replay: last index; else end index
};

// Replay rows show the clamping: last 100 becomes 49, the last valid image, and current 2 rises to
// first 5. With first 40 beyond last 30, first becomes 29, one below last, and current 45 drops to
// 30. A last index of -1 means the last valid image for a replay, here 30, but the end of the
// ring, 199, for a recording.
TEST_F(KamPrepare, RangeAndStartIndexTable) {
    const RangeCase cases[] = {
        {"replay clamped to the valid images", 0x8, 5, 2, 100, 0, 49, 5, 5, 49},
        {"replay from the current index", 0x8, 5, 20, 49, 49, 49, 20, 5, 49},
        {"one-shot replay at the last index restarts", 0x9, 5, 20, 49, 49, 49, 5, 5, 49},
        {"reverse one-shot replay at the first index", 0x2009, 5, 20, 49, 5, 49, 49, 5, 49},
        {"reverse ring replay keeps the current index", 0x2008, 5, 20, 49, 5, 49, 20, 5, 49},
        {"replay with a negative last index", 0x8, 0, 0, -1, 0, 30, 0, 0, 30},
        {"replay with first beyond last", 0x8, 40, 45, 30, 0, 49, 30, 29, 30},
        {"recording to the end of the ring", 0x8010, 0, 0, -1, 9, 0, 0, 0, 199},
        {"recording with first beyond last", 0x8010, 150, 0, 100, 9, 0, 0, 99, 100},
        {"single image keeps the current index", 0x8040, 3, 3, 10, 7, 0, 7, 7, 10},
        {"first-image wait starts at 0", 0x40, 3, 3, 10, 7, 0, 0, 7, 10},
        {"preview", 0x20, 0, 0, 199, 12, 0, 0, 0, 199},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous start changed the active range, so each row sets it up again. lastValid
        // goes in afterwards, because SetupRecorder sets iLastValid to the last index it was
        // given.
        ASSERT_EQ(cam->SetupRecorder(block.data(), 200, 0, 199, 0), 0);
        RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
        active.iLastValid = c.lastValid;
        cam->iActIndex = c.actBefore;
        EXPECT_EQ(cam->PrepareStart(c.flags, c.first, c.current, c.last), 0);
        EXPECT_EQ(cam->iActIndex, c.wantAct);
        EXPECT_EQ(cam->iFirstIndex, c.wantAct);
        if (c.flags & 0x8) {
            EXPECT_EQ(active.iFirstIndex, c.wantFirst);
            EXPECT_EQ(active.iReplayStart, c.wantAct);
            EXPECT_EQ(active.iLastIndex, c.wantLast);
        } else {
            // The start index can differ from the index the run begins at: the first-image wait
            // begins at 0 but keeps 7 here, and the recording from 150 to 100 begins at 0 with
            // start index 99.
            EXPECT_EQ(active.iStartIndex, c.wantFirst);
            EXPECT_EQ(active.iEndIndex, c.wantLast);
        }
    }
}

// Several bytes are packed into one sum so that one check covers expected and forbidden ones: 3
// means bOneImage and bThreaded without bPolledShot, 5 means bOneImage and bPolledShot without
// bThreaded. The direction rows show that 0x2000 reverses a replay only; a recording keeps 1 and a
// preview has 0.
TEST_F(KamPrepare, ModeBytesAndDerivedValues) {
    struct Case {
        int flags;
        std::function<void(CKamTest&)> check;
    } cases[] = {
        {0x8040, [](CKamTest& c) { EXPECT_EQ(c.bOneImage + c.bThreaded * 2 + c.bPolledShot * 4, 3); }},
        {0x40, [](CKamTest& c) { EXPECT_EQ(c.bOneImage + c.bThreaded * 2 + c.bPolledShot * 4, 5); }},
        {0x120, [](CKamTest& c) { EXPECT_EQ(c.bFlowRecord + c.bPreview * 2, 2); }},
        {0x108, [](CKamTest& c) { EXPECT_EQ(c.bFlowRecord, 0); }},
        {0x110, [](CKamTest& c) { EXPECT_EQ(c.bFlowRecord, 1); }},
        {0x2008, [](CKamTest& c) { EXPECT_EQ(c.iReplayDir.load(), -1); }},
        {0x8, [](CKamTest& c) { EXPECT_EQ(c.iReplayDir.load(), 1); }},
        {0x2010, [](CKamTest& c) { EXPECT_EQ(c.iReplayDir.load(), 1); }},
        {0x2020, [](CKamTest& c) { EXPECT_EQ(c.iReplayDir.load(), 0); }},
        {0x1, [](CKamTest& c) { EXPECT_EQ(c.bOneShot, 1); }},
        {0x81, [](CKamTest& c) { EXPECT_EQ(c.bOneShot + c.bDirectRecord * 2, 2); }},  // records until stopped
        {0x200, [](CKamTest& c) { EXPECT_EQ(c.bRunAvg + c.bRunAvgRestart * 2, 3); }},
        {0x3BFFF,
         [](CKamTest& c) {
             // bOneShot is missing from this list because 0x3BFFF also contains 0x80, which keeps
             // it at 0 as the 0x81 row shows.
             const int bytes[] = {c.bAcquireRef,    c.bMathOn,     c.bReplay,   c.bRecord,
                                  c.bPreview, c.bOneImage,      c.bDirectRecord, c.bRunAvg, c.bContAutoRange,
                                  c.bTestMode, c.bTestOption,   c.bReverse,    c.bThreaded, c.bPreviewNoLock,
                                  c.bMedianMode};
             for (int b : bytes) EXPECT_EQ(b, 1);
         }},
        {0,
         [](CKamTest& c) {
             const int bytes[] = {c.bOneShot,  c.bAcquireRef, c.bMathOn,   c.bReplay,      c.bRecord,
                                  c.bPreview,  c.bOneImage,   c.bDirectRecord, c.bFlowRecord, c.bRunAvg,
                                  c.bTestMode, c.bReverse,    c.bThreaded, c.bPreviewNoLock, c.bMedianMode};
             for (int b : bytes) EXPECT_EQ(b, 0);
         }},
    };
    // Each row starts twice, so that an expected 0 shows the second start clearing the byte and
    // not merely the byte's initial value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        cam->PrepareStart(0x3BFFF, 0, 0, 199);  // every byte set before
        cam->PrepareStart(c.flags, 0, 0, 199);
        c.check(*cam);
    }
}

TEST_F(KamPrepare, SettingsAreWrittenOnlyWhenChangedAndReadBackForRecording) {
    CKamTest::Answer read;
    // Ascending values reveal which output lands in which field: the 4th must reach iRoiX2 and the
    // 5th iRoiY1, so a read in the order x1, y1, x2, y2 would fail.
    read.outs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    read.text = "5,10,0";
    cam->SetDefault("getsettings", read);

    cam->PrepareStart(0x8010, 0, 0, 199);
    EXPECT_EQ(cam->CallCount("SetValues2Cam"), 0);
    std::vector<std::string> ops;
    for (const auto& call : cam->Calls()) ops.push_back(call.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"ReloadSize", "getsettings"}));
    EXPECT_EQ(cam->stCamSettings.iMode, 1);
    EXPECT_EQ(cam->stCamSettings.iRoiX2, 4);  // ROI read as x1, x2, y1, y2
    EXPECT_EQ(cam->stCamSettings.iRoiY1, 5);
    EXPECT_EQ(cam->stCamSettings.iValue12, 11);
    EXPECT_STREQ(cam->stCamSettings.szTiming, "5,10,0");

    // Requested settings that differ: written before the size is read.
    cam->ClearCalls();
    // Requesting exactly what was read back leaves iTrigger as the one difference, which is enough
    // to cause a write.
    cam->stReqSettings = cam->stCamSettings;
    cam->stReqSettings.iTrigger = 1;
    cam->PrepareStart(0x8020, 0, 0, 199);
    ops.clear();
    for (const auto& call : cam->Calls()) ops.push_back(call.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"SetValues2Cam", "ReloadSize"}));  // no read-back for a preview
    EXPECT_EQ(cam->Calls("SetValues2Cam")[0].args, (std::vector<std::int64_t>{0, 0}));

    // Never while replaying, nor during an emergency restart.
    cam->ClearCalls();
    cam->PrepareStart(0x8008, 0, 0, 199);
    EXPECT_EQ(cam->CallCount("SetValues2Cam"), 0);
    cam->bEmergencyReset = 1;
    cam->PrepareStart(0x8010, 0, 0, 199);
    EXPECT_EQ(cam->CallCount("SetValues2Cam"), 0);
    // Counts both starts since ClearCalls, so one of them read the size and the other did not.
    EXPECT_EQ(cam->CallCount("ReloadSize"), 1);
}

TEST_F(KamPrepare, CurrentInformationGoesToTheWorkAndDecompressedImages) {
    std::strcpy(cam->strOverlay, "overlay text");
    cam->wColorPattern = 2;
    cam->iCompressionMode = 1;
    cam->PrepareStart(0x8010, 0, 0, 199);
    for (const ImageRecord* r : {&cam->stActImage, &cam->stWorkImage, &cam->stDecompImage}) {
        EXPECT_STREQ(r->info.szText, "overlay text");
        EXPECT_EQ(r->info.iWidth, 32);
        EXPECT_EQ(r->info.iHeight, 32);
        EXPECT_EQ(r->info.iColorPattern, 2);
        EXPECT_EQ(r->info.iCompression, 1);
        EXPECT_EQ(r->info.iCompressionSet, 1);
        EXPECT_GE(r->info.stCaptureTime.wYear, 2024);
    }
    // Replay keeps the compression of the replayed images.
    cam->iCompressionMode = 0;
    cam->PrepareStart(0x8008, 0, 0, 199);
    EXPECT_EQ(cam->stWorkImage.info.iCompression, 1);
    cam->PrepareStart(0x8010, 0, 0, 199);
    EXPECT_EQ(cam->stWorkImage.info.iCompressionSet, 0);
}

TEST_F(KamPrepare, RecordingDropsTheFileSourcePreviewKeepsIt) {
    auto attachFiles = [&] {
        RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
        RecorderDesc& files = cam->stRecDesc[REC_DESC_FILES];
        files.pFileNames = new char[3][RecorderDesc::kFileNameSize]{};
        files.iEntryCount = 3;
        // The copy makes both descriptors hold the same name array and replaces the ring's entry
        // table in the active one. Both must lose the pointer together, or one would still name
        // files the other has given up.
        active = files;
    };
    attachFiles();
    cam->PrepareStart(0x8020, 0, 0, 2);
    EXPECT_NE(cam->stRecDesc[REC_DESC_ACTIVE].pFileNames, nullptr);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iEntryCount, 3);

    cam->PrepareStart(0x8010, 0, 0, -1);
    const RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
    EXPECT_EQ(active.pFileNames, nullptr);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_FILES].pFileNames, nullptr);
    EXPECT_EQ(active.ppEntries, cam->stRecDesc[REC_DESC_RING].ppEntries);  // the memory ring again
    EXPECT_EQ(active.iEndIndex, 199);
}

TEST_F(KamPrepare, ColourMatrixReachesBothColourConversionsUnlessReplaying) {
    const double matrix[9] = {1.5, -0.25, -0.25, -0.5, 2.0, -0.5, 0.0, -1.0, 2.0};
    std::memcpy(cam->dColorMatrix, matrix, sizeof matrix);
    cam->iSensorParam = 77;
    auto matrixIn = [&](const ConvertParams& p) {
        return std::memcmp(p.stSensor.dColorMatrix, matrix, sizeof matrix) == 0 && p.stSensor.iSensorParam == 77;
    };
    cam->iColor = 0;  // monochrome: untouched
    // The two starts that must leave the conversion alone come first, since the recording start
    // below puts the matrix there and would spoil their checks.
    cam->PrepareStart(0x8010, 0, 0, 199);
    EXPECT_FALSE(matrixIn(cam->stConvColor[0].stApplied));
    cam->iColor = 1;
    cam->PrepareStart(0x8008, 0, 0, 199);  // replay: untouched
    EXPECT_FALSE(matrixIn(cam->stConvColor[0].stApplied));
    cam->bConvertBusy.test_and_set();  // a stuck conversion flag is reset by every start
    cam->PrepareStart(0x8010, 0, 0, 199);
    for (const ConvertSettings& s : cam->stConvColor) {
        EXPECT_TRUE(matrixIn(s.stRead));
        EXPECT_TRUE(matrixIn(s.stApplied));
    }
    EXPECT_FALSE(cam->bConvertBusy.test());
}

TEST_F(KamPrepare, AveragedRecordingClearsTheSumsAndRecordsAsMultiImage) {
    ASSERT_EQ(cam->SetAveraging(2), 1);
    std::vector<std::uint16_t> image(32 * 32, 100);
    // Puts 100 into every sum, so sums left over from before the start would give a non-zero mean
    // below.
    cam->AddToAverage(image.data());
    cam->strRecBase = "/data/run";
    cam->iRecFileType = 1;
    cam->PrepareStart(0x8010, 0, 0, 199);
    // The fill of 9 shows that FinishAverage really wrote the 0.
    std::vector<std::uint16_t> out(32 * 32, 9);
    cam->FinishAverage(out.data(), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(cam->iRecFileType, 3);
    EXPECT_TRUE(cam->strRecBase.empty());
}

}  // namespace
