// Multi-image files of the camera base: sequences written through the
// asynchronous writer, checked by tiffinfo and tifffile, and read back.
#include "files_fixture.h"
#include "formats/mmfilesaver.h"
#include "raw_test_util.h"

#include <cstring>

using namespace filestest;

namespace {

// The values do not fit a positive int, so they are written as unsigned and cast to compare equal
// to the int results of SaveMulti and ReadMulti.
constexpr int kNoDisk = static_cast<int>(0x80104008u);
constexpr int kFileError = static_cast<int>(0xA0104004u);

using Multi = FilesFixture;

// Counts the pages by the heading tiffinfo prints for each directory. Its error output is merged
// into the text handed back through out, so a failing expectation can show it.
int Directories(const std::string& path, std::string* out) {
    int status = -1;
    *out = nyx::test::runCommand("tiffinfo '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << *out;
    int n = 0;
    for (std::size_t at = out->find("TIFF Directory at offset"); at != std::string::npos;
         at = out->find("TIFF Directory at offset", at + 1))
        ++n;
    return n;
}

TEST_F(Multi, ThreeCallsWriteOneFileOfThreePages) {
    const std::string path = dir + "/seq.tif";
    for (int i = 0; i < 3; ++i) {
        // The value encodes image, row and column: the first pixel of image i is i * 1000 and the
        // last is i * 1000 + 15 * 32 + 31, thus 511, 1511 and 2511 in the output below.
        cam->Fill(32, 16, [i](int x, int y) { return i * 1000 + y * 32 + x; });
        cam->stActImage.info.iImageNumber = i + 1;
        // Flag 0x4 keeps the file open for a further image. The third call omits it, which
        // finishes the file and clears the stored name.
        EXPECT_EQ(cam->SaveMulti(path, 3, i < 2 ? 0x4 : 0, 0, 1, 4), 0) << i;
        EXPECT_EQ(cam->mmFileInfo.strFileName.empty(), i == 2) << "the name is the open state";
    }
    EXPECT_EQ(count(log(), "Save ready"), 1) << log();
    std::string info;
    EXPECT_EQ(Directories(path, &info), 3) << info;
    int status = -1;
    // Reads the file with an independent library. Besides the corner pixels it unpacks two
    // little-endian integers from the block in tag 50495; the first is the image number set before
    // each save, which ties the block to its own page.
    const std::string out = py("t = tifffile.TiffFile('" + path +
                                   "')\n"
                                   "for p in t.pages:\n"
                                   "    a = p.asarray(); blk = bytes(p.tags[50495].value)\n"
                                   "    print(a.shape, int(a[0,0]), int(a[15,31]), struct.unpack_from('<i', blk, 4 + 16)[0],"
                                   " struct.unpack_from('<i', blk, 4 + 116)[0], len(blk))\n",
                               &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "(16, 32) 0 511 1 308 900\n(16, 32) 1000 1511 2 308 900\n(16, 32) 2000 2511 3 308 900\n");

    // Read back: image 1 with its information, the count; 0x100 counts only.
    cam->Fill(32, 16, [](int, int) { return 7; });
    int n = 0;
    // The image index counts from 0, so index 1 loads the second image: last pixel 1511, image
    // number 2. The image was filled with 7 before, so these values can only come from the file.
    ASSERT_EQ(cam->ReadMulti(path, 0, 0x40 | 0x4, 0, 1, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cam->Pixel(31, 15), 1511);
    EXPECT_EQ(cam->stActImage.info.iImageNumber, 2);
    cam->Pixel(0, 0) = 9;
    // Reset so that the 3 expected below has to come from the counting call and not from the read
    // before it.
    n = 0;
    ASSERT_EQ(cam->ReadMulti(path, 0, 0x100 | 0x4, 0, 0, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cam->Pixel(0, 0), 9) << "counting leaves the image alone";
    ASSERT_EQ(cam->ReadMulti(path, 0, 0x80, 0, 0, &n), 0);
    EXPECT_FALSE(cam->mmReader.IsOpen());
}

TEST_F(Multi, DoubleImageInColourGivesTwoHalfHeightPagesPerCall) {
    cam->Fill(16, 8, [](int, int) { return 0; });
    cam->bDoubleImage = 1;
    cam->MakeBitmaps();
    // Bottom-up bitmaps: image A blue-ish (B, G, R) = (10, 20, 30), B (200, 100, 50).
    for (int k = 0; k < cam->hDibColorA->stride() * 4; k += 3) {
        // k steps through four rows in units of one 3-byte pixel; this skips bytes of a row beyond
        // the 48 that 16 pixels use.
        if (k % cam->hDibColorA->stride() + 3 > 16 * 3) continue;
        cam->pBitsColorA[k] = 10, cam->pBitsColorA[k + 1] = 20, cam->pBitsColorA[k + 2] = 30;
        cam->pBitsColorB[k] = 200, cam->pBitsColorB[k + 1] = 100, cam->pBitsColorB[k + 2] = 50;
    }
    const std::string path = dir + "/colour.tif";
    // One call stores both halves, each 4 of the 8 rows high, so two calls give four pages. The
    // image itself is all zero, hence the colours found in the file prove that the bitmaps were
    // saved.
    ASSERT_EQ(cam->SaveMulti(path, 4, 0x8 | 0x4, 0, 1, 4), 0);
    ASSERT_EQ(cam->SaveMulti(path, 4, 0x8, 0, 1, 4), 0);
    int status = -1;
    const std::string out = py("t = tifffile.TiffFile('" + path +
                                   "')\n"
                                   "for p in t.pages:\n"
                                   "    a = p.asarray(); print(a.shape, a[0,0].tolist(), a[3,15].tolist())\n",
                               &status);
    EXPECT_EQ(status, 0) << out;
    // The file holds R, G, B while the bitmaps hold B, G, R, so (10, 20, 30) comes back as [30,
    // 20, 10]. The pages alternate between A and B.
    EXPECT_EQ(out,
              "(4, 16, 3) [30, 20, 10] [30, 20, 10]\n(4, 16, 3) [50, 100, 200] [50, 100, 200]\n"
              "(4, 16, 3) [30, 20, 10] [30, 20, 10]\n(4, 16, 3) [50, 100, 200] [50, 100, 200]\n");
}

TEST_F(Multi, DiskSpaceLimitsTheFile) {
    cam->Fill(64, 32, [](int x, int y) { return x + y; });
    // 4096 bytes of pixels plus 600 for the rest of a page, 4696 in all.
    const std::int64_t perImage = 64 * 32 * 2 + 600;
    std::int64_t room = perImage / 2;
    // The source captures room by reference, so the new value assigned further down takes effect
    // without installing it again. It does not shrink as images are written.
    CKamBase::SetFreeSpaceSource([&](const std::string&) { return room; });

    // Room for less than one image: refused before any file exists.
    const std::string none = dir + "/none.tif";
    EXPECT_EQ(cam->SaveMulti(none, 3, 0x4, 0, 1, 4), kNoDisk);
    EXPECT_FALSE(exists(none));
    EXPECT_TRUE(cam->mmFileInfo.strFileName.empty());
    EXPECT_EQ(count(log(), "Error saving file. No disk space left! CKamBase::SaveMulti."), 1);

    // Room for five: every accepted image is in the file.
    room = perImage * 5 * 100 / 95 + 10;
    const std::string five = dir + "/five.tif";
    int last = 0, calls = 0;
    while (calls < 10 && (last = cam->SaveMulti(five, 3, 0x4, 0, 1, 2)) == 0) ++calls;
    EXPECT_EQ(last, kNoDisk);
    // The fifth call already returns the disk error, yet its image is stored: four calls succeed,
    // but the save count and the file both show five. A caller must not take this code to mean
    // that the image was lost.
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(cam->iSaveCount, 5);
    std::string info;
    EXPECT_EQ(Directories(five, &info), 5) << info;
}

TEST_F(Multi, ReaderRefusesWhatIsNoCameraImage) {
    // An 8-bit multi-image file.
    cam->Fill(16, 8, [](int, int) { return 0; });
    cam->MakeBitmaps();
    const std::string grey = dir + "/grey.tif";
    ASSERT_EQ(cam->SaveMulti(grey, 4, 0, 0, 1, 2), 0);
    int n = -1;
    EXPECT_EQ(cam->ReadMulti(grey, 0, 0x40 | 0x4, 0, 0, &n), kFileError);
    // The failed read leaves nothing open even though 0x4 was passed, and the file name is cleared
    // with it.
    EXPECT_FALSE(cam->mmReader.IsOpen());
    EXPECT_TRUE(cam->mmReaderInfo.strFileName.empty());

    // A missing file, and an index past the end.
    EXPECT_EQ(cam->ReadMulti(dir + "/absent.tif", 0, 0x40, 0, 0, &n), kFileError);
    EXPECT_NE(log().find("in MMFileReader.Open in CKamBase::ReadMulti."), std::string::npos);
    cam->Fill(16, 8, [](int x, int) { return x; });
    ASSERT_EQ(cam->SaveMulti(dir + "/one.tif", 3, 0, 0, 1, 2), 0);
    // A marker that differs from the filled value 3 at this place; it survives when the read with
    // the bad index stops before touching the pixels.
    cam->Pixel(3, 3) = 77;
    EXPECT_NE(cam->ReadMulti(dir + "/one.tif", 0, 0x40, 0, 5, &n), 0);
    EXPECT_EQ(cam->Pixel(3, 3), 77);
    EXPECT_FALSE(cam->mmReader.IsOpen());
}

TEST_F(Multi, PackedImagesAreStoredPackedAndExpandOnLoading) {
    const raw_test::Packed p(64, 12);
    cam->Fill(64, 12, [](int, int) { return 0; });
    // The packed words take up just the front of the pixel buffer; the compression field set next
    // marks the record as packed.
    std::memcpy(cam->stActImage.pixels, p.words.data(), p.words.size() * 2);
    cam->stActImage.info.iCompression = 1;
    cam->stActImage.info.iCompressionParam = 4711;
    cam->stActImage.info.iCompressionValue = 1000;
    const std::string path = dir + "/packed.tif";
    ASSERT_EQ(cam->SaveMulti(path, 3, 0x4, 0, 1, 2), 0);
    ASSERT_EQ(cam->SaveMulti(path, 3, 0, 0, 1, 2), 0);
    int status = -1;
    // In TIFF, tag 259 is the compression and tag 279 the byte count of the strips. A single count
    // of 1152 shows one strip holding the packed size, not the 1536 bytes of the expanded image.
    const std::string out = py("t = tifffile.TiffFile('" + path +
                                   "')\n"
                                   "for p in t.pages: print(p.tags[259].value, p.tags[279].value)\n",
                               &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "4097 (1152,)\n4097 (1152,)\n") << "three quarters of 64 x 12 x 2 bytes";

    // The expansion of the same record by the camera.
    std::vector<std::uint16_t> expected(64 * 12, 0);
    // The buffer has room for all 768 expanded pixels with the packed words at its front, because
    // the expansion is expected in the same memory.
    std::memcpy(expected.data(), p.words.data(), p.words.size() * 2);
    ImageRecord rec{expected.data(), cam->stActImage.info};
    // A second camera does the reference expansion, so the image and state of the one under test
    // stay out of it. It has loaded no image, hence the size is set by hand.
    FileCam other;
    other.iActWidth = 64;
    other.iActHeight = 12;
    ASSERT_EQ(other.DecompressImage(&rec), 0);

    cam->Fill(64, 12, [](int, int) { return 0; });
    int n = 0;
    ASSERT_EQ(cam->ReadMulti(path, 0, 0x40, 0, 1, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cam->stActImage.pixels));
    // The packed mark 1 is still there, now with the top bit set as well; the cast avoids
    // comparing a negative int.
    EXPECT_EQ(static_cast<std::uint32_t>(cam->stActImage.info.iCompression), 0x80000001u);
}

TEST_F(Multi, ReadAndFitKeepsTheCameraSize) {
    // The added 1 keeps every source pixel above 0, so a 0 found later can only be border.
    cam->Fill(32, 16, [](int x, int y) { return 1 + x + 100 * y; });
    const std::string path = dir + "/small.tif";
    ASSERT_EQ(cam->SaveMulti(path, 3, 0, 0, 1, 2), 0);
    cam->Fill(64, 32, [](int, int) { return 5; });
    int n = 0;
    ASSERT_EQ(cam->ReadMultiAndFit(path, 0, 0x40, 0, 0, &n), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(cam->iActWidth, 64);
    EXPECT_EQ(cam->Pixel(0, 0), 0);
    // The 32 x 16 image is centred in 64 x 32, offset by (64 - 32) / 2 = 16 columns and (32 - 16)
    // / 2 = 8 rows. Its last pixel thus lands at (47, 23), and (48, 24) is border, cleared to 0
    // and not left at the earlier 5.
    EXPECT_EQ(cam->Pixel(16, 8), 1);
    EXPECT_EQ(cam->Pixel(47, 23), 1 + 31 + 1500);
    EXPECT_EQ(cam->Pixel(48, 24), 0);
}

}  // namespace
