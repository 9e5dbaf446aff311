// The media library writes real files: every one is read back by an
// independent tool (ffprobe / ffmpeg, ImageMagick identify, opj_dump).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcl.h"
#include "os/bitmap.h"
#include "test_env.h"

namespace fs = std::filesystem;
using nyx::test::makeTempDir;
using nyx::test::runCommand;

namespace {

// A bitmap whose every pixel differs from its neighbours.
nyx::Bitmap pattern(int width, int height, int bits) {
    // The byte sum wraps at 256. Row 0 starts 0, 57, 114, 21, since x % 3 adds 0, 50 or 100 to x *
    // 7. At 24 bits x counts bytes, not pixels, so the channels differ as well and a swapped
    // channel order would show.
    nyx::Bitmap bmp(width, height, bits);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp.scanLine(y);
        for (int x = 0; x < width * (bits / 8); ++x) row[x] = std::uint8_t(x * 7 + y * 13 + (x % 3) * 50);
    }
    // With a grey ramp as palette, an index is also its brightness, so the same bytes can be
    // compared after decoding.
    if (bits == 8) {
        std::vector<nyx::RgbQuad> grey(256);
        for (int i = 0; i < 256; ++i) grey[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
        bmp.setPalette(grey);
    }
    return bmp;
}

// Owns one writer and one image. Freeing a writer that was not closed abandons its file, so
// leaving the scope early leaves no half-written video. Pass it by reference, since a copy would
// free the same handles twice.
struct Writer {
    MclHandle w = MclCreate();
    MclHandle img = MclImgCreate();
    ~Writer() {
        MclImgFree(img);
        MclFree(w);
    }
};

// Writes `frames` frames of the bitmap and closes the file.
int writeVideo(Writer& v, const std::string& path, int format, std::uint32_t codec, const nyx::Bitmap& bmp,
               int frames, int width, int height, double fps) {
    // The results of these setters are not looked at; a setting the library cannot use has to show
    // up as an error from the writing or closing below.
    MclVideoSetFileFormat(v.w, format);
    MclVideoSetCodec(v.w, codec);
    MclVideoSetFormat(v.w, width, height, bmp.bitsPerPixel());
    MclVideoSetFrameRate(v.w, fps);
    MclVideoSetKeyFrameRate(v.w, 15);
    MclVideoSetBitRate(v.w, 2000, 0, 0);
    MclVideoSetFileName(v.w, path.c_str());
    MclImgRedim(v.img, bmp.width(), bmp.height(), bmp.bitsPerPixel());
    for (int i = 0; i < frames; ++i) {
        // The bitmap is loaded again for every frame, because the fitting below changes the image
        // to the writer's size. The codes -100 and -101 tell which step before the writing failed.
        if (MclDIBToImg(v.img, &bmp) != 0) return -100;
        if (MclImgResampleToFit(v.img, width, height, 0, 0) != 0) return -101;
        // Returns without closing; the Writer's destructor then drops the unfinished file.
        if (int rc = MclWriteImage(v.w, v.img); rc != 0) return rc;
    }
    return MclWriteClose(v.w);
}

// Returns one comma-separated line for the first video stream. The frames are counted by decoding
// them, not read from the header. Error output is merged in, so a complaint from ffprobe also
// breaks the comparison with the expected text.
std::string probe(const std::string& path) {
    return runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                      path + "' 2>&1");
}

}  // namespace

TEST(MediaLibrary, VideosReadBackWithCodecSizeRateAndFrameCount) {
    struct Case {
        const char* file;
        int format;
        std::uint32_t codec;
        int bits;
        const char* expected;  // codec,width,height,rate,frames as ffprobe prints them
    };
    const Case cases[] = {
        {"dib24.avi", kMclFormatAvi, MclFourCC("DIB "), 24, "rawvideo,80,60,25/1,3"},
        {"dib8.avi", kMclFormatAvi, MclFourCC("DIB "), 8, "rawvideo,80,60,25/1,3"},
        {"mjpg.avi", kMclFormatAvi, MclFourCC("MJPG"), 24, "mjpeg,80,60,25/1,3"},
        {"xvid.avi", kMclFormatAvi, MclFourCC("XVID"), 24, "mpeg4,80,60,25/1,3"},
        {"mpeg1.mpg", kMclFormatMpeg, kMclCodecMpeg1, 24, "mpeg1video,80,60,25/1,3"},
        {"mpeg4.mpg", kMclFormatMpeg, kMclCodecMpeg4, 8, "mpeg4,80,60,25/1,3"},
        {"clip.wmv", kMclFormatWmv, 0, 24, "wmv2,80,60,25/1,3"},
    };
    const std::string dir = makeTempDir("video");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Writer v;
        const nyx::Bitmap bmp = pattern(80, 60, c.bits);
        ASSERT_EQ(writeVideo(v, dir + "/" + c.file, c.format, c.codec, bmp, 3, 80, 60, 25.0), 0)
            << MclGetErrorStr();
        EXPECT_STRNE(MclVideoGetCodecName(v.w), "");
        // The expected text has no line end, while ffprobe's output does.
        EXPECT_EQ(probe(dir + "/" + c.file), std::string(c.expected) + "\n");
    }
}

TEST(MediaLibrary, UncompressedAviFrameEqualsTheBitmapRowForRow) {
    const std::string dir = makeTempDir("raw");
    for (int bits : {24, 8}) {
        SCOPED_TRACE(bits);
        // At 24 bits a row has 37 * 3 = 111 bytes and is padded to 112; at 8 bits its 37 bytes are
        // padded to 40. A mix-up of row length and padding would shift every row after the first.
        const nyx::Bitmap bmp = pattern(37, 21, bits);  // odd width: padded rows
        const std::string path = dir + "/raw" + std::to_string(bits) + ".avi";
        Writer v;
        ASSERT_EQ(writeVideo(v, path, kMclFormatAvi, MclFourCC("DIB "), bmp, 2, 37, 21, 10.0), 0);
        const std::string out = dir + "/frame" + std::to_string(bits) + ".raw";
        int status = -1;
        // The pixel formats are those of the bitmap, so no colour conversion blurs the comparison.
        runCommand("ffmpeg -v error -y -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt " +
                       (bits == 8 ? "pal8" : "bgr24") + " '" + out + "'",
                   &status);
        ASSERT_EQ(status, 0);
        const std::string raw = nyx::test::readFile(out);
        // ffmpeg writes the rows without padding, so this is the bare 111 or 37 bytes.
        const int row = 37 * bits / 8;
        // An 8-bit frame decodes to its palette indices followed by a grey palette.
        ASSERT_EQ(raw.size(), std::size_t(row) * 21 + (bits == 8 ? 1024 : 0));
        // The palette follows the 21 rows with 4 bytes an entry, 1024 in all. Only the three
        // colour bytes are compared, and the loop is skipped at 24 bits.
        for (int i = 0; bits == 8 && i < 256; ++i)
            ASSERT_EQ(raw.compare(std::size_t(row) * 21 + 4 * i, 3, std::string(3, char(i))), 0) << "entry " << i;
        // Row y of the decoded frame must be scan line y, so a picture stored upside down would
        // fail too.
        for (int y = 0; y < 21; ++y)
            ASSERT_EQ(raw.compare(std::size_t(y) * row, row, reinterpret_cast<const char*>(bmp.scanLine(y)), row), 0)
                << "row " << y;
    }
}

TEST(MediaLibrary, FramesAreFittedToTheWriterSize) {
    const std::string dir = makeTempDir("fit");
    Writer v;
    const nyx::Bitmap bmp = pattern(200, 150, 24);
    ASSERT_EQ(writeVideo(v, dir + "/fit.mpg", kMclFormatMpeg, kMclCodecMpeg1, bmp, 3, 64, 48, 29.97), 0);
    // 29.97 is stored as the exact fraction 30000/1001, about 29.97003. Source and target are both
    // 4:3.
    EXPECT_EQ(probe(dir + "/fit.mpg"), "mpeg1video,64,48,30000/1001,3\n");
}

TEST(MediaLibrary, UnknownCodecOrAbandonedWriterLeavesNoFile) {
    const std::string dir = makeTempDir("none");
    const nyx::Bitmap bmp = pattern(32, 32, 24);
    {
        // The scope ends the writer before the directory is examined at the end.
        Writer v;
        MclVideoSetFileFormat(v.w, kMclFormatAvi);
        MclVideoSetCodec(v.w, MclFourCC("ABCD"));
        EXPECT_STREQ(MclVideoGetCodecName(v.w), "");
        EXPECT_NE(writeVideo(v, dir + "/x.avi", kMclFormatAvi, MclFourCC("ABCD"), bmp, 1, 32, 32, 25.0), 0);
        MclVideoSetFileFormat(v.w, kMclFormatMpeg);
        MclVideoSetCodec(v.w, 3);
        EXPECT_STREQ(MclVideoGetCodecName(v.w), "");
    }
    {
        // Freed after frames but without MclWriteClose: the file is abandoned.
        Writer v;
        MclVideoSetFileFormat(v.w, kMclFormatAvi);
        MclVideoSetCodec(v.w, MclFourCC("DIB "));
        // The name is set directly, without writeVideo, because that helper would close the file
        // and complete it.
        MclVideoSetFileName(v.w, (dir + "/y.avi").c_str());
        ASSERT_EQ(MclDIBToImg(v.img, &bmp), 0);
        ASSERT_EQ(MclWriteImage(v.w, v.img), 0);
        // written beside its name until it is whole
        EXPECT_TRUE(fs::exists(dir + "/y.avi.saving"));
        EXPECT_FALSE(fs::exists(dir + "/y.avi"));
    }
    // An unwritable target gives an error, not a file.
    Writer v;
    // The directory "missing" was never created, so the file cannot be opened.
    EXPECT_NE(writeVideo(v, dir + "/missing/z.avi", kMclFormatAvi, MclFourCC("DIB "), bmp, 1, 32, 32, 25.0), 0);
    // Covers all three attempts at once, including any leftover with the .saving ending.
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(MclVideoHasCodecDlg(v.w), 0);
}

TEST(MediaLibrary, LargeVideosContinueInNumberedParts) {
    const std::string dir = makeTempDir("split");
    Writer v;
    // A frame takes 64 * 48 * 3 = 9216 bytes, so four need 36864 and leave about 3100 for the
    // file's own structure; a fifth would pass the limit.
    MclSetSplitting(v.w, 40000.0);  // room for about four 64 x 48 x 3 frames
    const nyx::Bitmap bmp = pattern(64, 48, 24);
    ASSERT_EQ(writeVideo(v, dir + "/long.avi", kMclFormatAvi, MclFourCC("DIB "), bmp, 10, 64, 48, 25.0), 0);
    int total = 0, parts = 0;
    for (const std::string name : {"long.avi", "long_01.avi", "long_02.avi", "long_03.avi", "long_04.avi",
                                   "long_05.avi", "long_06.avi", "long_07.avi", "long_08.avi", "long_09.avi"}) {
        // The parts are numbered without gaps, so the first missing name ends the list. The file
        // count at the end catches anything stored under another name.
        if (!fs::exists(dir + "/" + name)) break;
        SCOPED_TRACE(name);
        ++parts;
        EXPECT_LE(fs::file_size(dir + "/" + name), 40000u);
        const std::string p = probe(dir + "/" + name);
        // The text after the last comma is the frame count, which varies by part; the rest must be
        // the same for each. std::stoi stops at the line end.
        EXPECT_EQ(p.substr(0, p.rfind(',')), "rawvideo,64,48,25/1");
        total += std::stoi(p.substr(p.rfind(',') + 1));
    }
    EXPECT_GE(parts, 2);
    // No frame may be lost or written twice where one part ends and the next begins.
    EXPECT_EQ(total, 10);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), parts);
}

TEST(MediaLibrary, StillsCarryQualityDensityAndComponents) {
    const std::string dir = makeTempDir("still");
    struct Case {
        const char* file;
        int format;
        int bits;
        double quality;
        // Compared for the JPEG files only; the JPEG 2000 files are checked through their dump, so
        // theirs stays empty.
        const char* expected;
    };
    const Case cases[] = {
        {"a.jpg", kMclFormatJpeg, 24, 85.0, "JPEG 85 300x300 PixelsPerInch 70x50 sRGB"},
        {"b.jpg", kMclFormatJpeg, 8, 100.0, "JPEG 100 300x300 PixelsPerInch 70x50 Gray"},
        {"c.jp2", kMclFormatJpeg2000, 24, 85.0, ""},
        {"d.jp2", kMclFormatJpeg2000, 8, 85.0, ""},
        {"tiny.jp2", kMclFormatJpeg2000, 8, 85.0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        // A 3 x 2 image cannot be halved as often as the larger ones, so the encoder has to cope
        // with that size.
        const bool tiny = std::string(c.file) == "tiny.jp2";  // fewer pixels than resolution levels
        const nyx::Bitmap bmp = pattern(tiny ? 3 : 70, tiny ? 2 : 50, c.bits);
        Writer v;
        ASSERT_EQ(MclVideoSetFileFormat(v.w, c.format), 0);
        ASSERT_EQ(MclDIBToImg(v.img, &bmp), 0);
        MclVideoSetFileName(v.w, path.c_str());
        MclVideoSetCodec(v.w, kMclCodecDefault);
        MclVideoSetQuality(v.w, c.quality);
        MclVideoSetDpi(v.w, 300, 300);
        MclVideoSetAspectRatio(v.w, 1);
        ASSERT_EQ(MclWriteImage(v.w, v.img), 0) << MclGetErrorStr();
        EXPECT_EQ(MclWriteClose(v.w), 0);
        if (c.format == kMclFormatJpeg) {
            EXPECT_EQ(runCommand("identify -format '%m %Q %xx%y %U %wx%h %[colorspace]' '" + path + "'"),
                      c.expected);
        } else {
            const std::string dump = runCommand("opj_dump -i '" + path + "' 2>&1");
            // The dump gives the image's extent and its number of components: one for an 8-bit
            // grey bitmap, three for 24 bits.
            EXPECT_NE(dump.find(tiny ? "x1=3, y1=2" : "x1=70, y1=50"), std::string::npos) << dump;
            EXPECT_NE(dump.find(c.bits == 8 ? "numcomps=1" : "numcomps=3"), std::string::npos) << dump;
        }
    }
    // The JPEG 2000 file keeps the pixels: ImageMagick decodes the first one exactly.
    const nyx::Bitmap bmp = pattern(70, 50, 24);
    // Written as raw blue, green, red bytes, the bitmap's own order. A row is 70 * 3 = 210 bytes
    // without padding, 10500 in total. The match must be exact although the quality was set to 85.
    const std::string rgb = runCommand("convert '" + dir + "/c.jp2' -depth 8 bgr:-");
    ASSERT_EQ(rgb.size(), 70u * 50 * 3);
    for (int y = 0; y < 50; ++y)
        ASSERT_EQ(rgb.compare(std::size_t(y) * 210, 210, reinterpret_cast<const char*>(bmp.scanLine(y)), 210), 0);
}
