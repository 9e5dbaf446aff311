// Video and still-image export through the media library: the written files
// are read by ffprobe, ffmpeg, ImageMagick and opj_dump. The settings dialog
// is scripted through the camera base's dialog hook.
#include "files_fixture.h"
#include "mcl.h"
#include "os/bitmap.h"
#include "os/registry.h"
#include "services/registryvalues.h"

#include <filesystem>

namespace {

using filestest::FilesFixture;

// Exports videos and stills from a camera with known display bitmaps and lets external tools read
// the files back. The fixture's hook stands in for the settings dialog: it records what the camera
// proposes, lets the test's answer change it and hands the result to the writer. A test steers
// this by replacing the answer before it saves, and an empty answer means cancel. Accepted
// settings are kept in the registry and shape the next proposal, so each test starts with that key
// deleted.
class Export : public FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        nyx::os::regDeleteTree(nyx::os::HKEY_CURRENT_USER,
                               (std::string("Software\\NYX\\") + g_TextModule.pszProgramShort).c_str());
        // The hook captures this fixture, so the earlier one is kept and must be put back before
        // the fixture goes away.
        previous = CKamBase::SetVideoExportDialogHook([this](HWND, VideoExportSettings& v) {
            // The copy is taken before the answer runs, so it holds the camera's proposal and not
            // the test's choice.
            seen.push_back(v);
            int w = 0, h = 0, bits = 0;
            // The writer's format is read here because the calls further down overwrite it.
            MclVideoGetFormat(v.writer, &w, &h, &bits);
            formatBefore = {w, h};
            if (!answer) return false;
            answer(v);
            // What the dialog passes to the writer at OK.
            MclVideoSetBitRate(v.writer, v.bitRate, v.mode == 2 ? 0 : v.bitRate, v.mode == 2 ? 0 : v.bitRate);
            MclVideoSetFormat(v.writer, v.width, v.height, 24);
            // Mode 2, which the type 11 export uses, gets no quality, and its last two rates above
            // are passed as 0.
            if (v.mode != 2) MclVideoSetQuality(v.writer, v.quality ? 1.0 : 0.0);
            MclVideoSetFrameRate(v.writer, v.fps);
            return true;
        });
    }
    void TearDown() override {
        CKamBase::SetVideoExportDialogHook(previous);
        FilesFixture::TearDown();
    }
    // A w x h picture in every display bitmap, each pixel different.
    void Picture(int w, int h) {
        // The fill serves only to set the size; the loop below overwrites the bitmaps' contents.
        cam->Fill(w, h, [](int, int) { return 0; });
        cam->MakeBitmaps();
        // The pattern wraps at 256: byte 10 of row 20 is 50 + 220 = 270, stored as 14. The hDibBWB
        // picture is 100 higher, here 114, so the two halves of a double image differ.
        for (nyx::Bitmap* b : {cam->hDibBW, cam->hDibBWA, cam->hDibBWB, cam->hDibColor, cam->hDibColorA,
                               cam->hDibColorB})
            for (int y = 0; y < b->height(); ++y)
                for (int x = 0; x < b->width() * b->bytesPerPixel(); ++x)
                    b->scanLine(y)[x] = static_cast<std::uint8_t>(x * 5 + y * 11 + (b == cam->hDibBWB) * 100);
    }
    static std::string probe(const std::string& path) {
        // The frames are really decoded and counted, and error output is merged in, so a damaged
        // file shows up as a mismatch in the compared line.
        return nyx::test::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                     path + "' 2>&1");
    }
    static std::string decodeFirst(const std::string& path, const char* pixFmt) {
        // Standard output carries the raw pixels, so messages are dropped; a failed decode shows
        // as a wrong size.
        return nyx::test::runCommand("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt " + pixFmt +
                                     " - 2>/dev/null");
    }

    // 40 x 30 differs from the 64 x 48 picture, so a test that keeps this answer also covers
    // scaling.
    std::function<void(VideoExportSettings&)> answer = [](VideoExportSettings& v) {
        v.width = 40;
        v.height = 30;
        v.fps = 25.0;
    };
    std::vector<VideoExportSettings> seen;
    std::pair<int, int> formatBefore{0, 0};
    VideoExportDialogHook previous;
};

constexpr std::int32_t kExportFileError = static_cast<std::int32_t>(0xA0104004u);

// One video is built over several calls, and the dialog may appear only for the first of them.
TEST_F(Export, ThreeCallsGiveAVideoOfEachKind) {
    struct Case {
        const char* file;
        int type;
        int mpeg4;
        bool twice;  // double image
        const char* expected;
    };
    const Case cases[] = {
        {"v.avi", 7, 0, false, "rawvideo,40,30,25/1,3"},
        {"v.mpg", 8, 0, false, "mpeg1video,40,30,25/1,3"},
        {"v4.mpg", 8, 1, false, "mpeg4,40,30,25/1,3"},
        {"v.wmv", 11, 0, false, "wmv2,40,30,25/1,3"},
        {"d.avi", 7, 0, true, "rawvideo,40,30,25/1,6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Picture(64, 48);
        cam->bDoubleImage = c.twice ? 1 : 0;
        // The value is written for every case, because the registry would otherwise carry the 1 of
        // v4.mpg over to the next ones.
        SetRegistryDword("MPEG4", DWORD(c.mpeg4));
        const std::string path = dir + "/" + c.file;
        // Option 0x4 keeps the video open for more images and the call without it closes the file.
        // Three calls give 3 frames, or 6 when the double image adds two per call.
        for (std::uint32_t opt : {0x4u, 0x4u, 0u}) ASSERT_EQ(cam->SaveMulti(path, c.type, opt | 0x8, 0, 1, 4), 0);
        EXPECT_EQ(probe(path), std::string(c.expected) + "\n");
        EXPECT_EQ(seen.size(), 1u) << "one dialog per video";
        EXPECT_EQ(seen.back().mode, c.type == 7 ? 0 : c.type == 8 ? 1 : 2);
        EXPECT_EQ(seen.back().templateId, c.type == 8 ? 186 : 129);
        seen.clear();
    }
    cam->bDoubleImage = 0;
}

TEST_F(Export, UncompressedFirstFrameIsTheDisplayBitmap) {
    // The answer keeps the picture's own size, since scaling would rule out a byte by byte
    // comparison.
    answer = [](VideoExportSettings& v) {
        v.width = 64;
        v.height = 48;
    };
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour);
        Picture(64, 48);
        const std::string path = dir + (colour ? "/c.avi" : "/g.avi");
        ASSERT_EQ(cam->SaveMulti(path, 7, colour ? 0x8 : 0, 0, 1, 4), 0);
        const std::string raw = decodeFirst(path, "bgr24");
        // This must stop the test on a short decode, as the loop indexes raw without a check.
        ASSERT_EQ(raw.size(), 64u * 48 * 3);
        const nyx::Bitmap& bmp = colour ? *cam->hDibColor : *cam->hDibBW;
        // A row has 64 * 3 = 192 bytes. For grey, x / 3 maps three equal bytes to one bitmap byte:
        // bytes 3, 4 and 5 all belong to pixel 1.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64 * 3; ++x)
                ASSERT_EQ(std::uint8_t(raw[std::size_t(y) * 192 + x]), bmp.scanLine(y)[colour ? x : x / 3])
                    << "row " << y << " byte " << x;
    }
}

TEST_F(Export, DialogStartsFromDefaultsAndStoredValues) {
    Picture(4000, 3000);
    answer = nullptr;  // cancel
    EXPECT_EQ(cam->SaveMulti(dir + "/big.avi", 7, 0, 0, 1, 4), kExportFileError);
    ASSERT_EQ(seen.size(), 1u);
    // The writer's format is scaled down by 0.512 on both sides, which keeps 4:3, while the dialog
    // is still offered the full 4000 x 3000.
    EXPECT_EQ(formatBefore, std::make_pair(2048, 1536));
    EXPECT_EQ(seen[0].quality, 1);
    EXPECT_EQ(seen[0].fps, 25.0);
    EXPECT_EQ(seen[0].width, 4000);
    EXPECT_EQ(seen[0].height, 3000);
    EXPECT_EQ(seen[0].bitRate, 75000);

    // Stored values for an unrotated display, then a display rotated left.
    Picture(64, 48);
    answer = [](VideoExportSettings& v) { v.fps = 12.5; };
    ASSERT_EQ(cam->SaveMulti(dir + "/a.avi", 7, 0, 0, 1, 4), 0);
    // The rate is stored in hundredths: 12.5 becomes 1250.
    EXPECT_EQ(GetRegistryDword("AVIMPGfps"), 1250);
    EXPECT_EQ(GetRegistryDword("AVIMPGXRes"), 64);
    EXPECT_EQ(GetRegistryDword("AVIRotated"), 0);
    // The stored 64 x 48 belongs to an unrotated display, so turning it must swap the sides to 48
    // x 64 while the rate stays.
    cam->bRotLeft = 1;
    ASSERT_EQ(cam->SaveMulti(dir + "/b.avi", 7, 0, 0, 1, 4), 0);
    EXPECT_EQ(seen.back().width, 48);
    EXPECT_EQ(seen.back().height, 64);
    EXPECT_EQ(seen.back().fps, 12.5);
    EXPECT_EQ(GetRegistryDword("AVIRotated"), 1);
    EXPECT_EQ(probe(dir + "/b.avi"), "rawvideo,48,64,25/2,1\n");
    cam->bRotLeft = 0;
}

TEST_F(Export, CancelMissingCodecAndFullDiskLeaveNoFile) {
    Picture(32, 24);
    // The working directory is checked as well, since a leftover dummi.avi there would not show in
    // the test's folder.
    const std::string work = std::filesystem::current_path().string();
    answer = nullptr;
    EXPECT_EQ(cam->SaveMulti(dir + "/c.avi", 7, 0x4, 0, 1, 4), kExportFileError);
    answer = [](VideoExportSettings&) {};
    SetRegistryDword("AVICodec", MclFourCC("ABCD"));
    EXPECT_EQ(cam->SaveMulti(dir + "/d.avi", 7, 0x4, 0, 1, 4), kExportFileError);
    EXPECT_EQ(count(log(), "Error saving file. Codec is missing (CKamBase::SaveMCLVideo).\r\n"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_FALSE(exists(work + "/dummi.avi"));

    SetRegistryDword("AVICodec", MclFourCC("DIB "));
    // 32 * 24 = 768 bytes are reported free, less than the 2304 of a single 24-bit frame.
    CKamBase::SetFreeSpaceSource([](const std::string&) { return std::int64_t(32 * 24); });
    EXPECT_EQ(cam->SaveMCLVideo(dir + "/e.avi", 7, 0x4), static_cast<std::int32_t>(0x80104008u));
    EXPECT_EQ(count(log(), "Error saving file. No disk space left! CKamBase::SaveMCLVideo.\r\n"), 1);
    // The writer was closed: the next call asks again.
    CKamBase::SetFreeSpaceSource({});
    ASSERT_EQ(cam->SaveMCLVideo(dir + "/f.avi", 7, 0), 0);
    // Cancel, missing codec, full disk and the last save each asked once, so the dialog comes
    // before the codec and space checks.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(Export, StillsCarryQualityDensityAndComponents) {
    Picture(30, 20);
    ASSERT_EQ(cam->SaveImage(9, 0, 1, dir + "/a.jpg", 0), 0);
    cam->dExportQuality = 100.0;
    ASSERT_EQ(cam->SaveImage(9, 0, 0, dir + "/b.jpg", 0), 0);
    // The quality is put back so that the JPEG 2000 files below are not written with 100.
    cam->dExportQuality = 85.0;
    EXPECT_EQ(nyx::test::runCommand("identify -format '%Q %xx%y %U %wx%h %[colorspace]\n' '" + dir + "/a.jpg' '" +
                                    dir + "/b.jpg'"),
              "85 300x300 PixelsPerInch 30x20 sRGB\n100 300x300 PixelsPerInch 30x20 Gray\n");
    // The colour argument decides the components: three for the colour bitmap, one for the grey
    // one.
    for (int colour : {0, 1}) {
        const std::string path = dir + "/s" + std::to_string(colour) + ".jp2";
        ASSERT_EQ(cam->SaveImage(10, 0, colour, path, 0), 0);
        const std::string dump = nyx::test::runCommand("opj_dump -i '" + path + "' 2>&1");
        EXPECT_NE(dump.find("x1=30, y1=20"), std::string::npos) << dump;
        EXPECT_NE(dump.find(colour ? "numcomps=3" : "numcomps=1"), std::string::npos) << dump;
    }
}

}  // namespace
