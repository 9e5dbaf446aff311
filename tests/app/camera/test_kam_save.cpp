// Saving the current image as one or two files and loading b16 / TIFF files
// back, checked by our readers and by independent ones.
#include "camera/imagekernels.h"
#include "camera/kamfiles.h"
#include "files_fixture.h"
#include "formats/tiffreader.h"
#include "os/prompt.h"

#include <cerrno>
#include <cstring>

using namespace filestest;

namespace {

using SaveImage = FilesFixture;

// An 8 x 6 double image: half A 100 + i, half B 500 + i; distinct ranges and
// gammas for the two halves.
void MakeDouble(FileCam& cam) {
    // The running index goes on across the halves, so half B begins at row 3 with 500 + 24 = 524
    // and ends at 547, not at 500.
    cam.Fill(8, 6, [](int x, int y) { return (y < 3 ? 100 : 500) + y * 8 + x; });
    cam.bDoubleImage = 1;
    // The arguments after the half are the black-and-white minimum and maximum, the colour minimum
    // and maximum, and the gamma. No range value is used twice, so a swapped half or field shows
    // up in the checks.
    cam.SetRanges(0, 10, 20, 11, 21, 150);
    cam.SetRanges(1, 30, 40, 31, 41, 250);
}

TEST(DoubleImageNames, GoBeforeTheLastExtensionOrAreAppended) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
    } cases[] = {
        {"data/x.tif.d/img.tif", "data/x.tif.d/imgA.tif", "data/x.tif.d/imgB.tif"},
        {"/d/img.b16", "/d/imgA.b16", "/d/imgB.b16"},
        {"/d/x.tif.d/img", "/d/x.tif.d/imgA", "/d/x.tif.d/imgB"},
        {"img", "imgA", "imgB"},
        {"d\\run.v2\\shot.fts", "d\\run.v2\\shotA.fts", "d\\run.v2\\shotB.fts"},
    };
    // Only a dot in the file name itself counts as the start of an extension. For "/d/x.tif.d/img"
    // the last dot belongs to the folder, so the letter goes to the very end and gives
    // "/d/x.tif.d/imgA".
    for (const Case& c : cases) {
        std::string a, b;
        CKamBase::DoubleImageNames(c.name, &a, &b);
        EXPECT_EQ(a, c.a) << c.name;
        EXPECT_EQ(b, c.b) << c.name;
    }
}

TEST_F(SaveImage, DoubleB16AsTwoFilesCarriesEachHalfWithItsRanges) {
    MakeDouble(*cam);
    // Type 1 is b16, and the last argument 0x1 asks for one file per half. With 0 there a double
    // image stays together in one file, as the load test further down relies on.
    ASSERT_EQ(cam->SaveImage(1, 0, 0, dir + "/img.b16", 0x1), 0);
    EXPECT_FALSE(exists(dir + "/img.b16"));

    ImageInfo a{}, b{};
    const std::vector<std::uint16_t> pa = readB16(dir + "/imgA.b16", &a);
    const std::vector<std::uint16_t> pb = readB16(dir + "/imgB.b16", &b);
    // Each file holds one half of the 8 x 6 image, 8 * 3 = 24 pixels. The sizes are asserted
    // because the loop below indexes up to 23.
    ASSERT_EQ(pa.size(), 24u);
    ASSERT_EQ(pb.size(), 24u);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(pa[i], 100 + i);
        EXPECT_EQ(pb[i], 524 + i);
    }
    // Each header must describe a plain single image. If the double mark or the full height of 6
    // were kept, a reader would expect twice the pixels that the file has.
    for (const ImageInfo* info : {&a, &b}) {
        EXPECT_EQ(info->iHeight, 3);
        EXPECT_EQ(info->bDoubleImage, 0);
        EXPECT_EQ(info->iVersion, 308);
    }
    EXPECT_EQ(a.stRangesA.iBWMin, 10);
    EXPECT_EQ(a.stRangesA.iGreenMax, 21);
    EXPECT_EQ(static_cast<double>(a.dGamma[0]), 150);
    // Half B's ranges move into the first slot, stRangesA, of its own file, since that file knows
    // only one image. Finding 10 here would mean that half A's settings were copied into both.
    EXPECT_EQ(b.stRangesA.iBWMin, 30);
    EXPECT_EQ(b.stRangesA.iBWMax, 40);
    EXPECT_EQ(b.stRangesA.iRedMin, 31);
    EXPECT_EQ(b.stRangesA.iBlueMax, 41);
    EXPECT_EQ(static_cast<double>(b.dGamma[0]), 250);
    // The second gamma entry is expected one above the first, 251 beside 250, so exchanging the
    // two entries would be noticed.
    EXPECT_EQ(static_cast<double>(b.dGamma[1]), 251);
    // The camera's own image keeps its double mark.
    EXPECT_EQ(cam->stActImage.info.bDoubleImage, 1);

    // A folder whose name looks like an extension does not move the files.
    const std::string folder = dir + "/x.tif.d";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(cam->SaveImage(3, 0, 0, folder + "/img.tif", 0x1), 0);
    EXPECT_TRUE(exists(folder + "/imgA.tif"));
    EXPECT_TRUE(exists(folder + "/imgB.tif"));
    // Cutting the path at the folder's last dot would leave "x.tif", and adding the letter and the
    // extension would put the file beside the folder under this name.
    EXPECT_FALSE(exists(dir + "/x.tifA.tif"));
}

TEST_F(SaveImage, IndependentReadersAcceptTiffFitsAndBmp) {
    cam->Fill(40, 30, [](int x, int y) { return 1000 + 37 * y + x; });
    cam->SetRanges(0, 5, 900, 6, 901, 100);
    const std::string tif = dir + "/one.tif";
    ASSERT_EQ(cam->SaveImage(3, 0, 0, tif, 0), 0);
    int status = -1;
    // The error stream is joined to the output, so a complaint from the tool appears in the
    // failure message.
    const std::string info = nyx::test::runCommand("tiffinfo '" + tif + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Image Width: 40 Image Length: 30"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    // The block in tag 50495 starts with a 16-bit length, and the image information follows at
    // byte 4. Offsets 116 and 72 inside that information are the version and the black-and-white
    // minimum set above.
    const std::string out = py("t = tifffile.TiffFile('" + tif +
                                   "')\n"
                                   "p = t.pages[0]\n"
                                   "a = p.asarray()\n"
                                   "blk = bytes(p.tags[50495].value)\n"
                                   "print(a.shape, int(a[0,0]), int(a[29,39]), len(blk), struct.unpack_from('<i', blk, 4 + 116)[0],"
                                   " struct.unpack_from('<i', blk, 4 + 72)[0], struct.unpack_from('<H', blk, 0)[0])\n",
                               &status);
    EXPECT_EQ(status, 0) << out;
    // Shape is rows before columns. The last pixel is 1000 + 37 * 29 + 39 = 2112, then come the
    // tag's size of 904 bytes, version 308, minimum 5 and the length word 896.
    EXPECT_EQ(out, "(30, 40) 1000 2112 904 308 5 896\n");

    const std::string fits = dir + "/one.fts";
    ASSERT_EQ(cam->SaveImage(2, 0, 0, fits, 0), 0);
    const std::string verify = nyx::test::runCommand("fitsverify -q '" + fits + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << verify;
    EXPECT_NE(verify.find("verification OK"), std::string::npos) << verify;

    // A double image as one BMP: image A above image B.
    cam->Fill(16, 8, [](int, int) { return 0; });
    cam->bDoubleImage = 1;
    cam->MakeBitmaps();
    // The bitmaps are overwritten after MakeBitmaps, so the file must be made from them and not
    // from the zero pixels. Each half has 8 / 2 = 4 rows, and the stride counts bytes with any row
    // padding.
    std::memset(cam->pBitsBWA, 200, cam->hDibBWA->stride() * 4);
    std::memset(cam->pBitsBWB, 40, cam->hDibBWB->stride() * 4);
    const std::string bmp = dir + "/double.bmp";
    ASSERT_EQ(cam->SaveImage(5, 0, 0, bmp, 0), 0);
    // Rows 0 and 3 are the first and last of image A, rows 4 and 7 those of image B. This finds a
    // wrong order of the halves as well as a seam that is off by one row. The factor 255 turns the
    // tool's 0..1 scale back into grey values.
    const std::string px = nyx::test::runCommand(
        "convert '" + bmp + "' -format '%w %h %[fx:int(255*p{3,0}.r)] %[fx:int(255*p{3,3}.r)] %[fx:int(255*p{3,4}.r)] "
        "%[fx:int(255*p{3,7}.r)]' info: 2>&1");
    EXPECT_EQ(px, "16 8 200 200 40 40");
}

TEST_F(SaveImage, CodesWithoutAWriterAndOrientedCopies) {
    cam->Fill(6, 4, [](int x, int y) { return 10 * y + x; });
    // A type without a writer returns 0 like a successful save, so a caller can't learn from the
    // result that nothing was written. This loop has to come before the real saves below, because
    // the check after it needs an empty folder.
    for (int code : {7, 8, 11, 12}) {
        EXPECT_EQ(cam->SaveImage(code, 0, 0, dir + "/none.x", 0), 0) << code;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // ASCII writes the pixels as they are, also for a mirrored camera.
    cam->bMirror = 1;
    ASSERT_EQ(cam->SaveImage(6, 0, 0, dir + "/m.asc", 0), 0);
    const std::string text = nyx::test::readFile(dir + "/m.asc");
    // Values are written with four digits and separated by tabs, and a carriage return ends the
    // row. A mirrored first row would begin with 0005.
    EXPECT_EQ(text.substr(0, text.find('\r')), "0000\t0001\t0002\t0003\t0004\t0005");

    // b16 of a mirrored camera holds the mirrored copy; a colour camera's copy
    // is shifted by one pixel per row on top.
    std::vector<std::uint16_t> mirrored(24), shifted(24);
    // The expected pixels come from the camera's own kernels. The test thus proves that SaveImage
    // applies them in this order, mirror first and shift second, but not that the kernels
    // themselves are right.
    nyx::camera::OrientedCopy(mirrored.data(), cam->stActImage.pixels, 6, 4, 1, 0);
    shifted = mirrored;
    nyx::camera::ShiftOriented(shifted.data(), 6, 4, 1, 0);
    // If the shift changed nothing, the mono and the colour case would expect the same pixels and
    // the colour step could be missing unnoticed.
    ASSERT_NE(mirrored, shifted);
    ASSERT_EQ(cam->SaveImage(1, 0, 0, dir + "/mono.b16", 0), 0);
    EXPECT_EQ(readB16(dir + "/mono.b16", nullptr), mirrored);
    cam->iColor = 1;
    ASSERT_EQ(cam->SaveImage(1, 0, 0, dir + "/colour.b16", 0), 0);
    EXPECT_EQ(readB16(dir + "/colour.b16", nullptr), shifted);
    // Pixel 1 of row 0 was filled with 1; mirrored in place it would be 4. Saving has to work on a
    // copy, as the same image is saved again above with another colour setting.
    EXPECT_EQ(cam->stActImage.pixels[1], 1) << "the current image stays unmirrored";
}

TEST_F(SaveImage, AFailedWriteIsReportedAndLeavesNoFile) {
    cam->Fill(6, 4, [](int x, int) { return x; });
    std::vector<std::string> boxes;
    // The handler stands in for the message box, keeps its text and answers OK at once, so that
    // nothing waits for a user.
    auto previous = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        boxes.push_back(r.text);
        return nyx::os::PromptAnswer{nyx::os::IDOK};
    });
    const int r = cam->SaveImage(1, 0, 0, dir + "/missing/folder/a.b16", 0);
    // The handler refers to the local list of boxes, so it is replaced before the first ASSERT,
    // which could leave the test early.
    nyx::os::setPromptHandler(previous);
    EXPECT_EQ(r, static_cast<int>(0xA0104004u));
    ASSERT_EQ(boxes.size(), 1u);
    // with the system's reason
    EXPECT_EQ(boxes[0], "Error saving file!!\n" + dir + "/missing/folder/a.b16: " + std::strerror(ENOENT) +
                            "; nothing was written.");
}

using LoadImage = FilesFixture;

TEST_F(LoadImage, FitCentresASmallFileAndCropsALargeOne) {
    // 1024 x 1024 file into a 2048 x 2048 camera: rows and columns 512..1535.
    cam->Fill(1024, 1024, [](int x, int y) { return 1 + ((x + y) & 0xFFF); });
    ASSERT_EQ(cam->SaveImage(1, 0, 0, dir + "/small.b16", 0), 0);
    // The camera is filled with 0xFFFF first. The zeros expected in the border must therefore be
    // written by the load and can't be left over.
    cam->Fill(2048, 2048, [](int, int) { return 0xFFFF; });
    int flags = -1;
    ASSERT_EQ(cam->LoadRawImageFit(1, 0, 0, dir + "/small.b16", &flags), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(cam->iActWidth, 2048);
    // The border is (2048 - 1024) / 2 = 512 wide. These four positions are its outer and inner
    // edges on both sides, while the other coordinate, 1000, lies inside the file's area.
    for (int p : {0, 511, 1536, 2047}) {
        EXPECT_EQ(cam->Pixel(p, 1000), 0) << p;
        EXPECT_EQ(cam->Pixel(1000, p), 0) << p;
    }
    EXPECT_EQ(cam->Pixel(512, 512), 1);
    EXPECT_EQ(cam->Pixel(1535, 1535), 1 + ((1023 + 1023) & 0xFFF));
    // Camera position (600, 700) is file position (88, 188) after taking off 512 each way, so the
    // value is 1 + 276 = 277.
    EXPECT_EQ(cam->Pixel(600, 700), 1 + ((88 + 188) & 0xFFF));

    // 2048 x 2048 file (as TIFF) into a 1024 x 1024 camera keeps its centre.
    cam->Fill(2048, 2048, [](int x, int y) { return (x * 7 + y * 3) & 0xFFFF; });
    ASSERT_EQ(cam->SaveImage(3, 0, 0, dir + "/large.tif", 0), 0);
    cam->Fill(1024, 1024, [](int, int) { return 1; });
    ASSERT_EQ(cam->LoadRawImageFit(3, 0, 0, dir + "/large.tif", &flags), 0);
    for (int y : {0, 500, 1023})
        for (int x : {0, 333, 1023}) EXPECT_EQ(cam->Pixel(x, y), ((x + 512) * 7 + (y + 512) * 3) & 0xFFFF);

    EXPECT_EQ(cam->LoadRawImageFit(2, 0, 0, dir + "/large.tif", &flags), static_cast<int>(0xA0104004u));
    // An absent file gives the same code as the type 2 request above.
    EXPECT_EQ(cam->LoadRawImageFit(1, 0, 0, dir + "/absent.b16", &flags), static_cast<int>(0xA0104004u));
    // The value left from the last good load is 512 * 7 + 512 * 3 = 5120.
    EXPECT_EQ(cam->Pixel(0, 0), 512 * 7 + 512 * 3) << "a failed load keeps the image";
}

TEST_F(LoadImage, TimeStampAreaFromTheFileDependsOnTheModel) {
    struct Case {
        int model, width, left, right;
        std::int32_t area;
    } cases[] = {
        {1, 640, 16, 291, 1406},    {4864, 640, 18, 293, 1406}, {4866, 640, 18, 293, 1406},
        {4880, 640, 18, 293, 1406}, {4896, 640, 18, 293, 1406}, {4865, 640, 16, 291, 1406},
        {1, 200, 16, 200, 1406},    {1, 10, 9, 10, 1406},       {1, 640, 0, 0, 0},
    };
    // Right is cut to the image width, so 291 becomes 200 on a 200 pixel image. At width 10 left
    // is also pulled back to 9, which keeps one column. An area of 0 gives an empty rectangle at
    // the origin.
    for (const Case& c : cases) {
        cam->Fill(c.width, 20, [](int x, int) { return x; });
        cam->stActImage.info.iTimeStampArea = c.area;
        // The file is written directly from the camera's image, so its header carries the area
        // value just set by hand.
        ASSERT_EQ(WriteB16((dir + "/ts.b16").c_str(), &cam->stActImage), 0);
        // The model is set between writing and loading: the left edge follows the camera that
        // loads the file.
        cam->iCamModel = c.model;
        // The odd start value shows that the rectangle is really replaced, also in the case that
        // expects zeros.
        cam->rcTimeStamp = KamRect{5, 5, 5, 5};
        int flags = 0;
        ASSERT_EQ(cam->LoadRawImage(1, 1, 0, dir + "/ts.b16", &flags), 0);
        EXPECT_EQ(cam->rcTimeStamp.left, c.left) << c.model << " " << c.width;
        EXPECT_EQ(cam->rcTimeStamp.right, c.right) << c.model << " " << c.width;
        EXPECT_EQ(cam->rcTimeStamp.top, 0);
        EXPECT_EQ(cam->rcTimeStamp.bottom, c.area ? 9 : 0);
    }
}

TEST_F(LoadImage, LoadAdoptsSizeDoubleMarkAndDisplaySettings) {
    MakeDouble(*cam);
    cam->bFileImage = 0;
    ASSERT_EQ(cam->SaveImage(1, 0, 0, dir + "/d.b16", 0), 0);
    // Pixels, double mark and ranges are all overwritten before loading, so what is checked below
    // can only come from the file.
    cam->Fill(8, 6, [](int, int) { return 0; });
    cam->bDoubleImage = 0;
    cam->SetRanges(0, 0, 1, 0, 1, 100);
    int flags = 0;
    ASSERT_EQ(cam->LoadRawImage(1, 1, 0, dir + "/d.b16", &flags), 0);
    EXPECT_EQ(flags, 16);
    EXPECT_EQ(cam->bFileDoubleImage, 1);
    EXPECT_EQ(cam->Pixel(7, 5), 500 + 47);
    // The display settings of image A go to both halves.
    for (int h = 0; h < 2; ++h) {
        EXPECT_EQ(cam->stConvBW[h].stApplied.stDisplay.iMin, 10);
        EXPECT_EQ(cam->stConvBW[h].stApplied.stDisplay.iMax, 20);
        // The colour maximum of 21 is image A's; the file also holds 41 for image B, which must
        // not be used here.
        EXPECT_EQ(cam->stConvColor[h].stApplied.stDisplay.iMax, 21);
    }
    EXPECT_EQ(cam->LoadRawImage(5, 0, 0, dir + "/d.b16", &flags), 0) << "other types do nothing";
}

TEST_F(LoadImage, ColourDarkOffsetTravelsWithB16AndTiff) {
    // The colour converter's dark offset goes into the header (none stored as
    // 0xFFFF); loading gives it back to both colour converters when the file
    // is colour and the value lies in 1..100.
    struct Case {
        std::int32_t saved;
        int colour;
        std::uint16_t stored;
        std::int32_t restored;
    } cases[] = {
        {40, 1, 40, 40}, {1, 1, 1, 1}, {100, 1, 100, 100}, {0, 1, 0, 32},
        {101, 1, 101, 32}, {-1, 1, 0xFFFF, 32}, {40, 0, 40, 32},
    };
    std::string expected, files;
    for (const Case& c : cases) {
        for (int type : {1, 3}) {
            const std::string name = dir + "/dark" + std::to_string(c.saved) + "c" + std::to_string(c.colour) +
                                     (type == 1 ? ".b16" : ".tif");
            cam->Fill(8, 4, [](int x, int y) { return 100 + 8 * y + x; });
            cam->iColor = c.colour;
            // Saving takes the value from the settings read from the converter, stRead, while
            // loading puts it into stApplied. The two are set and checked separately for this
            // reason.
            for (int h = 0; h < 2; ++h) cam->stConvColor[h].stRead.stSensor.iSensorParam = c.saved;
            ASSERT_EQ(cam->SaveImage(type, 0, 0, name, 0), 0);
            files += "'" + name + "',";
            expected += std::to_string(c.stored) + " ";

            // 32 is a marker that no case stores. It survives when the load turns the value down:
            // 0 and 101 lie just outside the range, and the mono case stores 40 but must not give
            // it back.
            for (int h = 0; h < 2; ++h) cam->stConvColor[h].stApplied.stSensor.iSensorParam = 32;
            int flags = -1;
            ASSERT_EQ(cam->LoadRawImage(type, 1, 0, name, &flags), 0) << name;
            for (int h = 0; h < 2; ++h)
                EXPECT_EQ(cam->stConvColor[h].stApplied.stSensor.iSensorParam, c.restored) << name << " " << h;
        }
    }
    // Read back independently: the word at 318 of the information block,
    // which starts at 128 of the b16 header and at 4 of the TIFF tag's record.
    int status = -1;
    // The script visits the files in the order they were saved and prints a blank after each
    // number, which is how the expected text was put together.
    const std::string out =
        py("for f in [" + files +
               "]:\n"
               "    if f.endswith('.b16'):\n"
               "        h = open(f, 'rb').read(1024)\n"
               "        v = struct.unpack_from('<H', h, 128 + 318)[0]\n"
               "    else:\n"
               "        v = struct.unpack_from('<H', bytes(tifffile.TiffFile(f).pages[0].tags[50495].value), 4 + 318)[0]\n"
               "    print(v, end=' ')\n",
           &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, expected);
}

}  // namespace
