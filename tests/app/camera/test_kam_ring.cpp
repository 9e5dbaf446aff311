// The image ring over a caller's block, averaging, the running average and
// the reference image.
#include "ckamtest.h"

#include "formats/textmodule.h"
#include "services/registryvalues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using nyx::test::CKamTest;

namespace {

// Checks the ring of image records that SetupRecorder lays over a caller's block, and the averages
// and the reference made from images. The fixture lends its own pixels to the camera through
// stActImage.pixels and pImageBase, so setImage comes before the calls that use the image size.
// The REC_DESC_RING descriptor holds the entry table, and REC_DESC_ACTIVE the range in use over
// that same table. Several ring tests fill the block with a marker value and then look at which
// pixels were zeroed or kept.
class KamRing : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        cam = std::make_unique<CKamTest>();
    }
    void TearDown() override {
        // The pixels belong to the test's vectors, so both pointers are taken back before the
        // camera is destroyed.
        cam->stActImage.pixels = nullptr;
        cam->pImageBase = nullptr;
        cam.reset();
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
    // A current image of width x height owned by the test.
    void setImage(int width, int height) {
        cam->iActWidth = width;
        cam->iActHeight = height;
        current.assign(std::size_t(width) * height, 0);
        // assign may move the vector's storage, so both pointers are set again after it, also when
        // a test changes the size halfway.
        cam->stActImage.pixels = current.data();
        cam->pImageBase = current.data();
        cam->stActImage.info.iWidth = width;
        cam->stActImage.info.iHeight = height;
    }
    ImageRecord** entries() { return cam->stRecDesc[REC_DESC_RING].ppEntries; }

    std::unique_ptr<CKamTest> cam;
    std::vector<std::uint16_t> current;
};

// A 32 x 32 image fills 1024 pixels, yet the entries are 4096 pixels or 8192 bytes apart: entry 3
// begins at byte 24576.
TEST_F(KamRing, EntriesLieAtLeast4096PixelsApartAndNumberThemselves) {
    setImage(32, 32);
    std::vector<std::uint16_t> block(100 * 4096, 0x5555);
    cam->stActImage.info.iBitDepth = 12;
    ASSERT_EQ(cam->SetupRecorder(block.data(), 100, 0, 99, 0), 0);
    const RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
    ASSERT_EQ(active.iEntryCount, 100);
    EXPECT_EQ(active.ppEntries, entries());
    for (int i = 0; i < 100; ++i) {
        const ImageRecord* e = entries()[i];
        ASSERT_EQ(reinterpret_cast<const char*>(e->pixels) - reinterpret_cast<const char*>(block.data()), i * 8192);
        EXPECT_EQ(e->info.iImageNumber, i);
        EXPECT_EQ(e->info.iBitDepth, 12);  // a copy of the current image's information
    }
    // The whole block must be zero, including the 3072 pixels between the end of one image and the
    // next entry.
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), std::ptrdiff_t(block.size()));
    EXPECT_EQ(active.iPixels, 1024);
    EXPECT_EQ(cam->bRecorderInvalid, 0);

    // Indices beyond the ring (and negative ones) give the last entry's number.
    for (int index : {100, 1000, -1}) EXPECT_EQ(cam->GetImageNumber(index), 99) << index;
    EXPECT_EQ(cam->GetImageNumber(42), 42);

    // The -1 fill exposes an output that was not written. In the result the second value is
    // iActIndex, the fifth the entry count and the seventh iStopPosition; the eighth element is
    // not passed.
    int values[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    double rate = -1;
    cam->dImagesPerSec = 12.5;
    cam->iStopPosition = 7;
    cam->iActIndex = 3;
    EXPECT_EQ(cam->GetRecorderState(&values[0], &values[1], &values[2], &values[3], &values[4], &rate, &values[5],
                                    &values[6]),
              0);
    EXPECT_EQ((std::vector<int>(values, values + 7)), (std::vector<int>{0, 3, 99, 99, 100, 0, 7}));
    EXPECT_EQ(rate, 12.5);
}

TEST_F(KamRing, SameCountReusesAndZeroesTheRangeNewCountOrFormatChangeRebuilds) {
    setImage(64, 64);  // 4096 pixels: entries are exactly one image apart
    std::vector<std::uint16_t> block(12 * 4096);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 10, 0, 9, 0), 0);
    ImageRecord** table = entries();
    ImageRecord* first = table[0];

    auto filledEntries = [&] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += entries()[i]->pixels[4095] == 0xAAAA ? 'x' : '.';
        return s;
    };
    // A range given backwards is zeroed between its ends and does not wrap: 7 to 3 clears entries
    // 3 to 7. A last index of 10, one past the ring, clears up to entry 9.
    struct Case {
        int first, last;
        const char* kept;  // 'x' entries keep their pixels
    } cases[] = {{2, 5, "xx....xxxx"}, {7, 3, "xxx.....xx"}, {4, 4, "xxxx.xxxxx"}, {0, 9, ".........."},
                 {0, 10, ".........."}};
    for (const Case& c : cases) {
        std::fill(block.begin(), block.end(), 0xAAAA);
        ASSERT_EQ(cam->SetupRecorder(block.data(), 10, c.first, c.last, 0), 0);
        EXPECT_EQ(entries(), table);
        EXPECT_EQ(entries()[0], first);
        EXPECT_EQ(filledEntries(), c.kept) << c.first << ".." << c.last;
        // The descriptor keeps the indices as given, unswapped and unclamped. iRangeLength is the
        // plain difference, so 2 to 5 gives 3 although four entries are cleared, and 7 to 3 gives
        // -4.
        EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iFirstIndex, c.first);
        EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iLastValid, c.last);
        EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iRangeLength, c.last - c.first);
    }

    // A new count rebuilds and zeroes every entry.
    std::fill(block.begin(), block.end(), 0xAAAA);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 12, 2, 5, 0), 0);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iEntryCount, 12);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), std::ptrdiff_t(block.size()));

    // A format change (dirty ring) rebuilds with the same count.
    std::fill(block.begin(), block.end(), 0xAAAA);
    cam->bRecorderDirty = 1;
    ASSERT_EQ(cam->SetupRecorder(block.data(), 12, 2, 5, 0), 0);
    EXPECT_EQ(std::count(block.begin(), block.end(), 0), std::ptrdiff_t(block.size()));
    EXPECT_EQ(cam->bRecorderDirty, 0);

    // No block: invalid ring, no averaging, current image back at its base.
    cam->SetAveraging(3);
    cam->stActImage.pixels = nullptr;
    EXPECT_EQ(cam->SetupRecorder(nullptr, 12, 0, 11, 3), -1);
    EXPECT_EQ(cam->bRecorderInvalid, 1);
    EXPECT_EQ(cam->iAvgCount, 1);
    EXPECT_EQ(cam->stActImage.pixels, current.data());
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].ppEntries, nullptr);
    EXPECT_EQ(cam->SetupRecorder(block.data(), 0, 0, 0, 0), -1);
}

// With iUseRecorderHolder set, a result of 0 does not mean that this camera has a ring:
// bRecorderInvalid is 1, the block keeps its fill and the averaging argument has no effect on
// iAvgCount.
TEST_F(KamRing, RecorderHolderOnlyWritesNumImages) {
    setImage(32, 32);
    cam->iUseRecorderHolder = 1;
    SetRegistryDword("NumImages", 3);
    std::vector<std::uint16_t> block(60 * 4096, 0x7777);
    RecorderDesc before[REC_DESC_COUNT];
    std::memcpy(static_cast<void*>(before), cam->stRecDesc, sizeof before);
    EXPECT_EQ(cam->SetupRecorder(block.data(), 55, 0, 54, 2), 0);
    EXPECT_EQ(GetRegistryDword("NumImages"), 55);
    EXPECT_EQ(std::memcmp(before, cam->stRecDesc, sizeof before), 0);
    EXPECT_EQ(cam->iAvgCount, 1);
    EXPECT_EQ(cam->bRecorderInvalid, 1);
    EXPECT_EQ(block.front(), 0x7777);
}

TEST_F(KamRing, StoreAndReadBackAnEntry) {
    setImage(16, 8);
    std::vector<std::uint16_t> block(4 * 4096);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 4, 0, 3, 0), 0);
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = std::uint16_t(i * 3);
    std::strcpy(cam->stActImage.info.szText, "stored");
    cam->stActImage.info.iImageNumber = 77;
    ASSERT_EQ(cam->StoreImage(2, 16 * 8 * 2), 0);

    // Overwrites the pixels, so the values checked below can only come from entry 2: pixel 127
    // holds 127 * 3 = 381.
    std::fill(current.begin(), current.end(), 1);
    std::strcpy(cam->stActImage.info.szText, "other");
    std::vector<std::uint16_t> elsewhere(128, 9);
    cam->stActImage.pixels = elsewhere.data();  // read back goes to the base again
    ASSERT_EQ(cam->GetRecorderImage(2, 16 * 8 * 2, 0), 0);
    EXPECT_EQ(cam->stActImage.pixels, current.data());
    EXPECT_EQ(current[5], 15);
    EXPECT_EQ(current[127], 381);
    EXPECT_STREQ(cam->stActImage.info.szText, "stored");
    EXPECT_EQ(cam->stActImage.info.iImageNumber, 77);

    // Outside the ring, or more bytes than an entry holds: refused.
    EXPECT_EQ(cam->StoreImage(4, 256), -1);
    EXPECT_EQ(cam->StoreImage(-1, 256), -1);
    // The limit is the entry's 4096 pixels, not the image size: 8194 bytes is one pixel too many.
    EXPECT_EQ(cam->StoreImage(0, 4097 * 2), -1);
    EXPECT_EQ(cam->GetRecorderImage(4, 256, 0), -1);
}

// Entries are joined in the pairs 0+1, 2+3 and 4+5; entry 6 has no partner and drops out.
TEST_F(KamRing, JoiningSevenEntriesGivesThreeDoubleImages) {
    // At 4096 pixels an image fills its entry exactly, so two neighbours already lie together in
    // memory and a pair can become one 64 x 128 image without moving pixels.
    setImage(64, 64);
    std::vector<std::uint16_t> block(7 * 4096);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 7, 0, 6, 0), 0);
    for (int i = 0; i < 7; ++i) {
        ImageRecord* e = entries()[i];
        std::fill(e->pixels, e->pixels + 4096, std::uint16_t(i + 1));
        e->info.iImageNumber = 100 + i;
        e->info.stRangesA.iBWMin = 10 + i;
        e->info.stRangesB.iBWMin = 20 + i;
        std::snprintf(e->info.szText, sizeof e->info.szText, "entry %d", i);
    }
    ASSERT_EQ(cam->JoinDoubleImages(), 0);

    const RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
    EXPECT_EQ(active.iEntryCount, 3);
    EXPECT_EQ(active.iFirstIndex, 0);
    EXPECT_EQ(active.iLastValid, 2);
    EXPECT_EQ(active.iEndIndex, 2);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_RING].iEntryCount, 3);
    for (int k = 3; k < 7; ++k) EXPECT_EQ(entries()[k], nullptr);
    for (int j = 0; j < 3; ++j) {
        const ImageRecord* e = entries()[j];
        EXPECT_EQ(e->pixels, block.data() + 2 * j * 4096);
        EXPECT_EQ(e->info.iHeight, 128);
        EXPECT_EQ(e->info.iWidth, 64);
        EXPECT_EQ(e->info.bDoubleImage, 1);
        EXPECT_EQ(e->info.iImageNumber, 100 + 2 * j);
        EXPECT_EQ(e->info.stRangesA.iBWMin, 10 + 2 * j);
        // The B ranges come from the second entry of the pair: for j = 1 the A minimum is 12 from
        // entry 2 and the B minimum 23 from entry 3.
        EXPECT_EQ(e->info.stRangesB.iBWMin, 20 + 2 * j + 1);
        EXPECT_EQ(std::string(e->info.szText), "entry " + std::to_string(2 * j));
        EXPECT_EQ(e->pixels[0], 2 * j + 1);
        EXPECT_EQ(e->pixels[4096], 2 * j + 2);  // the lower half is entry i + 1's image
    }
    EXPECT_EQ(cam->iActHeight, 128);
    EXPECT_EQ(cam->bFileDoubleImage, 1);

    // A VQ4 camera's holder joins itself.
    cam->iKamType = KAM_VQ4;
    // The call succeeds but joins nothing here; joining the three entries again would have left a
    // single one.
    EXPECT_EQ(cam->JoinDoubleImages(), 0);
    EXPECT_EQ(active.iEntryCount, 3);
}

// The count is two to the power of the shift. With shift 5, 32 images of 65535 add up to 2097120,
// far beyond 16 bits, and the mean must still be exactly 65535.
TEST_F(KamRing, AveragingNeverWrapsItsSums) {
    struct Case {
        int shift;
        std::uint16_t value;
        int images;
    } cases[] = {{4, 4095, 16}, {1, 60000, 2}, {5, 65535, 32}, {2, 1, 4}};
    for (const Case& c : cases) {
        setImage(3, 3);  // odd pixel count: the last pixel is averaged too
        cam->iAvgShift = 0;
        ASSERT_EQ(cam->SetAveraging(c.shift), 1);
        ASSERT_EQ(cam->iAvgCount, c.images);
        std::vector<std::uint16_t> image(9, c.value), out(9, 7);
        for (int round = 0; round < 2; ++round) {  // the sums restart after each result
            for (int i = 0; i < c.images; ++i) cam->AddToAverage(image.data());
            // If the sums did not restart, the second round of the row with value 1 would give 8 /
            // 4 = 2.
            cam->FinishAverage(out.data(), cam->iAvgCount);
            EXPECT_EQ(out, image) << c.value << " x " << c.images << " round " << round;
        }
    }
    EXPECT_EQ(cam->SetAveraging(2), 1);  // unchanged
    // Shift 0 means one image, for which no sum buffer is kept; FinishAverage below then leaves
    // out untouched.
    EXPECT_EQ(cam->SetAveraging(0), 1);
    EXPECT_EQ(cam->stAvgSum.pixels, nullptr);
    std::vector<std::uint16_t> out(9, 7), image(9, 5);
    cam->AddToAverage(image.data());
    cam->FinishAverage(out.data(), 1);
    EXPECT_EQ(out[0], 7);  // nothing averaged with one image
}

// Each result is the mean of the new image and the previous result, written back into the caller's
// pixels: (1000 + 2000) / 2 = 1500, then (1500 + 2000) / 2 = 1750. The first image passes
// unchanged.
TEST_F(KamRing, RunningAverageHalvesEachNewImageAndRestartsOnSizeChange) {
    setImage(1, 1);
    std::uint16_t expected[] = {1000, 1500, 1750};
    std::uint16_t inputs[] = {1000, 2000, 2000};
    for (int i = 0; i < 3; ++i) {
        std::uint16_t pixel = inputs[i];
        cam->RunningAverage(&pixel);
        EXPECT_EQ(pixel, expected[i]) << i;
    }
    // Another size: the image starts the average anew and stays unchanged.
    setImage(2, 1);
    std::uint16_t two[] = {4000, 10};
    cam->RunningAverage(two);
    EXPECT_EQ(two[0], 4000);
    EXPECT_EQ(cam->iRunAvgWidth, 2);
    // The restarted average holds 4000 and 10, so this image gives (4000 + 0) / 2 = 2000 and (10 +
    // 10) / 2 = 10.
    std::uint16_t next[] = {0, 10};
    cam->RunningAverage(next);
    EXPECT_EQ(next[0], 2000);
    EXPECT_EQ(next[1], 10);
}

TEST_F(KamRing, ReferenceIsACopyOfTheCurrentImage) {
    setImage(4, 2);
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = std::uint16_t(100 + i);
    ASSERT_EQ(cam->CopyActualToRef(), 1);
    EXPECT_EQ(cam->CallCount("ReloadSize"), 1);
    ASSERT_NE(cam->stRefImage.pixels, nullptr);
    EXPECT_EQ(std::vector<std::uint16_t>(cam->stRefImage.pixels, cam->stRefImage.pixels + 8), current);
    EXPECT_EQ(cam->stRefImage.info.iWidth, 4);
    EXPECT_EQ(cam->stRefImage.info.iHeight, 2);
    cam->FreeReference();
    EXPECT_EQ(cam->stRefImage.pixels, nullptr);
    cam->stActImage.pixels = nullptr;
    EXPECT_EQ(cam->CopyActualToRef(), 0);
}

TEST_F(KamRing, AReferenceAcquisitionAtAnotherSizeReallocatesTheReference) {
    setImage(4, 2);
    ASSERT_EQ(cam->AllocReference(), 1);
    // the image grew since: the reference takes its size rather than overrunning the old block
    setImage(6, 3);
    for (std::size_t i = 0; i < current.size(); ++i) current[i] = std::uint16_t(7 * i + 1);
    cam->StoreReference(current.size());
    ASSERT_NE(cam->stRefImage.pixels, nullptr);
    EXPECT_EQ(cam->stRefImage.info.iWidth, 6);
    EXPECT_EQ(cam->stRefImage.info.iHeight, 3);
    EXPECT_EQ(std::vector<std::uint16_t>(cam->stRefImage.pixels, cam->stRefImage.pixels + 18), current);
    // no reference, nothing stored
    cam->FreeReference();
    // StoreReference replaces a reference of the wrong size but does not create one after
    // FreeReference.
    cam->StoreReference(current.size());
    EXPECT_EQ(cam->stRefImage.pixels, nullptr);
}

}  // namespace
