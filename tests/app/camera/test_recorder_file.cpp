// The file recorder: images queued to the multi-image writer, read back
// after the switch to reading, checked by tifffile and tiffinfo as well.
#include "camera/recorderbase.h"
#include "camera/recorderfile.h"
#include "recorder_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace recorder_test;

namespace {

constexpr int kW = 2560, kH = 2160;

std::uint16_t pixelOf(int image, std::size_t i) { return static_cast<std::uint16_t>(image * 977 + i * 13); }

class RecorderFile : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        path_ = nyx::test::makeTempDir("rec") + "/recording.tif";
    }
    std::string path_;
};

TEST_F(RecorderFile, RecordsTenImagesAndReadsThemBackAfterTheQueueDrained) {
    CRecorderHolder holder(CRecorderHolder::TypeFile);
    EXPECT_EQ(holder.SetFile(kW, kH, path_.c_str()), 0);
    EXPECT_EQ(holder.IsConfigured(), 1);
    EXPECT_EQ(holder.IsReady(), 0);
    ASSERT_EQ(holder.Prepare(), 0);
    EXPECT_EQ(holder.IsReady(), 1);
    std::vector<std::uint16_t> pixels(std::size_t(kW) * kH);
    for (int n = 0; n < 10; ++n) {
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixelOf(n, i);
        ImageRecord rec{};
        rec.pixels = pixels.data();
        rec.info.iWidth = kW;
        rec.info.iHeight = kH;
        rec.info.iImageNumber = 100 + n;
        ASSERT_EQ(holder.AddImage(rec), 0) << n;
    }
    EXPECT_EQ(holder.GetCapacity(), 0u);  // nothing known before the first read

    // The first read returns only once all ten are in the file.
    std::vector<std::uint16_t> out(pixels.size());
    ImageRecord read{};
    read.pixels = out.data();
    ASSERT_EQ(holder.GetImage(0, read), 0);
    EXPECT_EQ(holder.GetCapacity(), 10u);
    EXPECT_EQ(holder.GetCount(), 0u);
    for (std::uint32_t n : {0u, 9u, 4u}) {
        ASSERT_EQ(holder.GetImage(n, read), 0) << n;
        EXPECT_EQ(read.info.iImageNumber, int(100 + n));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < out.size(); ++i) wrong += out[i] != pixelOf(int(n), i);
        EXPECT_EQ(wrong, 0u) << n;
    }
    // Index equal to the count on a configured and prepared recorder.
    EXPECT_EQ(holder.GetImage(10, read), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(holder.GetImageInfo(10, read), RECORDER_ERR_PARAMETER);

    // Information only: the caller's pixels stay as they are.
    std::fill(out.begin(), out.end(), 0xBEEF);
    ImageRecord info{};
    info.pixels = out.data();
    ASSERT_EQ(holder.GetImageInfo(7, info), 0);
    EXPECT_EQ(info.info.iImageNumber, 107);
    EXPECT_EQ(info.info.iWidth, kW);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v == 0xBEEF; }));

    // Reading switched the writer off: an image added now is refused and the
    // file stays as it is.
    const std::string before = nyx::test::readFile(path_);
    ImageRecord late{};
    late.pixels = pixels.data();
    EXPECT_EQ(holder.AddImage(late), 21);
    EXPECT_EQ(nyx::test::readFile(path_), before);

    // Fixed answers of a recorder that keeps no images in memory.
    void* address = &holder;
    EXPECT_EQ(holder.GetImagePointer(0, &address), 0);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(holder.SetImage(0, read), 0);
    EXPECT_EQ(holder.Clear(), 0);
    EXPECT_EQ(holder.JoinDoubleImages(), 0);
    EXPECT_EQ(holder.GetRecorderFlags(), 0);
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(holder.GetFormat(&w, &h), 0);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);

    // Independent readers: ten 16-bit pages with our pixels, the Software text.
    const std::string script = "import tifffile,sys\n"
                               "t=tifffile.TiffFile(sys.argv[1])\n"
                               "p=t.pages\n"
                               "print(len(p), p[0].shape, p[3].asarray()[1,2], p[9].asarray()[0,1], p[0].dtype)\n";
    const std::string py = nyx::test::makeTempDir("py") + "/check.py";
    ASSERT_TRUE(nyx::test::writeFile(py, script));
    int status = -1;
    const std::string seen = nyx::test::runCommand("/usr/bin/python3 " + py + " " + path_ + " 2>&1", &status);
    ASSERT_EQ(status, 0) << seen;
    char expected[128];
    std::snprintf(expected, sizeof expected, "10 (%d, %d) %u %u uint16\n", kH, kW, pixelOf(3, kW + 2), pixelOf(9, 1));
    EXPECT_EQ(seen, expected);
    const std::string info0 = nyx::test::runCommand("tiffinfo -0 " + path_ + " 2>/dev/null");
    EXPECT_NE(info0.find("Software: noch einbauen"), std::string::npos) << info0;

    // A new recording overwrites the file and starts counting again.
    ASSERT_EQ(holder.Prepare(), 0);
    EXPECT_EQ(holder.GetCapacity(), 0u);
    ImageRecord one{};
    one.pixels = pixels.data();
    ASSERT_EQ(holder.AddImage(one), 0);
    ASSERT_EQ(holder.GetImage(0, read), 0);
    EXPECT_EQ(holder.GetCapacity(), 1u);
}

TEST_F(RecorderFile, AFileTheReaderCannotOpenHoldsNoImages) {
    // The writer cannot create its file in a folder that does not exist.
    CRecorderFile r;
    r.SetFile(64, 32, (path_ + ".d/none/rec.tif").c_str());
    EXPECT_NE(r.Prepare(), 0);
    EXPECT_EQ(r.bReady, 0);

    // Prepared, but the file is gone when reading starts.
    ASSERT_EQ(r.SetFile(64, 32, path_.c_str()), 0);
    ASSERT_EQ(r.Prepare(), 0);
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    std::vector<std::uint16_t> out(64 * 32, 7);
    ImageRecord read{};
    read.pixels = out.data();
    for (std::uint32_t index : {0u, 1u, 5u}) {
        EXPECT_EQ(r.GetImage(index, read), RECORDER_ERR_PARAMETER) << index;
        EXPECT_EQ(r.GetImageInfo(index, read), RECORDER_ERR_PARAMETER) << index;
    }
    EXPECT_EQ(r.GetCapacity(), 0u);
    EXPECT_EQ(out[0], 7);

    // Not configured: no file, nothing to read, no division by a count of 0.
    CRecorderFile empty;
    EXPECT_EQ(empty.GetImage(3, read), RECORDER_ERR_PARAMETER);
}

}  // namespace
