// Direct Record To File through the frame over the real chain (frame ->
// slot -> camera class -> SDK -> interface library -> simulated camera, or
// the Lorvanta driver stand-in and its simulated boards): the files on disk
// read back by independent readers, the questions, the refusals, the stop
// and the unwinding of a failed start, and the fifo's memory check.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "frame/directrecrules.h"
#include "qt/dialog.h"
#include "sim/camera.h"
#include "sim/lorvanta_board.h"

#include <QFileDialog>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr const char* kEndOfOne = "'Direct Record To File':\r\n";
constexpr const char* k8Bit = "Exporting 8bit data";
constexpr const char* k16Bit = "Exporting 16bit data";

// Frame numbers of the test pattern in each image the files hold, in file
// order, one line per image: "<width> <height> <frame> <pixels that differ>".
// The pattern (97 x + 389 y + 1009 n + 7) mod 4096, MSB-aligned or not,
// gives the frame n from one pixel; the whole image below the first rows
// is compared against it.
constexpr const char* kReader = R"(import sys, struct, numpy as np
kind = sys.argv[1]
def images():
    for name in sys.argv[2:]:
        if kind == 'b16':
            data = open(name, 'rb').read()
            assert data[:4] == b'NYX-', name
            size, head, w, h = struct.unpack_from('<4I', data, 4)
            assert size == len(data), name
            yield np.frombuffer(data, '<u2', w * h, head).reshape(h, w)
        else:
            import tifffile
            with tifffile.TiffFile(name) as t:
                for p in t.pages:
                    yield p.asarray()
inv = pow(1009, -1, 4096)
for a in images():
    h, w = a.shape
    best = None
    for shift in (0, 4):
        v = int(a[20, 5]) >> shift
        n = ((v - (97 * 5 + 389 * 20 + 7)) * inv) % 4096
        y, x = np.mgrid[16:h, 0:w]
        want = (((97 * x + 389 * y + 1009 * n + 7) % 4096) << shift).astype(np.uint16)
        bad = int(np.count_nonzero(a[16:h, :] != want))
        if best is None or bad < best[1]:
            best = (n, bad)
    print(w, h, best[0], best[1])
)";

struct Image {
    int width = 0, height = 0, frame = -1, bad = -1;
};

class DirectRecord : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        dir = nyx::test::makeTempDir("direct") + "/";
        reader = dir + "reader.py";
        std::ofstream(reader) << kReader;
    }
    void TearDown() override {
        if (frame && frame->directRecording) frame->StopDirectRecording();
        std::error_code ec;
        fs::remove_all(dir, ec);
        FrameWindows::TearDown();
    }
    // One global-shutter camera with a 256 x 256 window at its own timing (ten times faster).
    void gsCamera() {
        ASSERT_NO_FATAL_FAILURE(scan(kGs, 0));  // no camera memory: no question about it
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = 256;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = 256;
        ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
        frame->camSlots[0]->ReloadSize();
        ASSERT_EQ(frame->camSlots[0]->GetWidth(), 256);
        ASSERT_EQ(frame->camSlots[0]->GetHeight(), 256);
    }
    // The dialog answered with a name in the test's folder, the filter
    // (stored as the dialog's start) and the count; then the questions.
    void answerDialog(const std::string& name, int filterIndex, int count) {
        camscan::setRegistry("ImageDirectInd", static_cast<DWORD>(filterIndex));
        script().expectFile({dir + name}, "Direct Record To File", [count](QWidget* w) {
            for (auto* p : w->findChildren<nyx::qt::Dialog*>())
                if (p->templateId() == 511) p->setItemText(2045, QString::number(count));
        });
    }
    // Starts, and waits for the end message with its count.
    void record(const std::string& name, int filterIndex, int count, const char* question = nullptr) {
        answerDialog(name, filterIndex, count);
        if (question) script().expectMessageBox(question, nyx::os::IDYES);
        const std::string end = std::string(kEndOfOne) + std::to_string(count) + " images saved.";
        script().expectMessageBox(end, nyx::os::IDOK);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        ASSERT_TRUE(frame->directRecording || script().remaining() == 0);
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end message";
        settle();
    }
    // The end of the run as far as this command goes: the recorder's stop
    // (Acquire Sequence) clears the run flags when it is there; without it the
    // command is pressed once more to stop.
    void settle() {
        pump();
        if (frame->directRecording) {
            ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        }
        EXPECT_FALSE(frame->directRecording);
    }
    std::vector<std::string> files(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<Image> read(const char* kind, const std::vector<std::string>& names) {
        std::string cmd = "/usr/bin/python3 " + reader + " " + kind;
        for (const auto& n : names) cmd += " " + n;
        std::istringstream in(nyx::test::runCommand(cmd + " 2>&1"));
        std::vector<Image> out;
        for (Image i; in >> i.width >> i.height >> i.frame >> i.bad;) out.push_back(i);
        return out;
    }
    // Every image whole, the frames one after the other, each one the camera sent.
    void expectWholeSeries(const std::vector<Image>& images, std::size_t count) {
        ASSERT_EQ(images.size(), count);
        std::set<int> sent;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.insert(static_cast<int>(e.imageNumber % 4096));
        for (std::size_t k = 0; k < images.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(images[k].width, 256);
            EXPECT_EQ(images[k].height, 256);
            EXPECT_EQ(images[k].bad, 0);
            if (k > 0) {
                EXPECT_EQ((images[k].frame - images[k - 1].frame + 4096) % 4096, 1);
            }
            EXPECT_TRUE(sent.count(images[k].frame)) << images[k].frame;
        }
    }
    std::string dir, reader;
};

}  // namespace

TEST_F(DirectRecord, FiveHundredImagesInEachSixteenBitForm) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    constexpr int kCount = 500;

    // b16: one numbered file per image under the stem without its number
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.b16", 1, kCount));
    std::vector<std::string> b16 = files("run_");
    ASSERT_EQ(b16.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(fs::path(b16.front()).filename(), "run_0001.b16");
    EXPECT_EQ(fs::path(b16.back()).filename(), "run_0500.b16");
    expectWholeSeries(read("b16", b16), kCount);
    for (const auto& f : b16) fs::remove(f);

    // Single-TIFF: the same numbering, 16-bit pages tiffinfo reads
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.tif", 4, kCount));
    std::vector<std::string> single = files("run_");
    ASSERT_EQ(single.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(fs::path(single.back()).filename(), "run_0500.tif");
    const std::string info = nyx::test::runCommand("tiffinfo " + single[7] + " 2>&1");
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 256 Image Length: 256"), std::string::npos) << info;
    expectWholeSeries(read("tif", single), kCount);
    for (const auto& f : single) fs::remove(f);

    // Multi-TIFF keeps the stem: one file of 500 pages
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.tif", 3, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.tif"});
    expectWholeSeries(read("tif", {dir + "run_0001.tif"}), kCount);
    fs::remove(dir + "run_0001.tif");

    // nyxraw: one file
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.nyxraw", 5, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.nyxraw"});
    expectWholeSeries(read("tif", {dir + "run_0001.nyxraw"}), kCount);

    // what the command keeps
    unsigned size = 200;
    char path[200] = {};
    ASSERT_EQ(ReadRegistryValue("Velmora", "Path", path, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(path), dir);
    EXPECT_EQ(GetRegistryDword("DirectCount"), kCount);
    EXPECT_EQ(GetRegistryDword("ImageDirectInd"), 5);
}

TEST_F(DirectRecord, OtherFormsAskTheirQuestion) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    // FITS: the 16-bit question, then files fitsverify accepts
    ASSERT_NO_FATAL_FAILURE(record("sky.fts", 2, 3, k16Bit));
    const std::vector<std::string> fits = files("sky_");
    ASSERT_EQ(fits.size(), 3u);
    const std::string verify = nyx::test::runCommand("fitsverify -q " + fits[1] + " 2>&1");
    EXPECT_NE(verify.find("OK:"), std::string::npos) << verify;

    // 8-bit TIFF and bitmap: the 8-bit question; identify sees 8-bit images of the window's size
    struct Case {
        const char* name;
        int index;
        const char* prefix;
        const char* format;
    } cases[] = {{"eight.tif", 6, "eight_", "TIFF"}, {"pic.bmp", 7, "pic_", "BMP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(record(c.name, c.index, 2, k8Bit));
        const std::vector<std::string> made = files(c.prefix);
        ASSERT_EQ(made.size(), 2u);
        const std::string id = nyx::test::runCommand("identify -format '%m %w %h %z\\n' " + made[0] + " 2>&1");
        EXPECT_EQ(id, std::string(c.format) + " 256 256 8\n");
    }

    // No: nothing starts, nothing is written
    answerDialog("none.bmp", 7, 2);
    script().expectMessageBox(k8Bit, nyx::os::IDNO);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
    EXPECT_FALSE(frame->recording);
    EXPECT_TRUE(files("none").empty());

    // an extension outside the table: refused after the question of the last type
    answerDialog("x.jpg", 8, 2);
    script().expectMessageBox(k8Bit, nyx::os::IDYES);
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
}

TEST_F(DirectRecord, StopDuringARunAndTheFifoCheck) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    // a long run, stopped by the command: every camera stops, the item unchecks
    answerDialog("long.b16", 1, 100000);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(frame->directRecording);
    EXPECT_EQ(frame->router().update(ID_FILE_DIRECT_RECORD).check.value_or(0), 1);
    ASSERT_TRUE(waitUntil([this] { return files("long_").size() >= 5; }, 20000));
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_FALSE(frame->directRecording);
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->continuousRun);
    EXPECT_FALSE(frame->camStarted[0]);
    EXPECT_EQ(frame->router().update(ID_FILE_DIRECT_RECORD).check.value_or(0), 0);
    pump();
    const std::size_t written = files("long_").size();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(files("long_").size(), written);  // nothing more arrives

    // the fifo: 10 blocks of the current 256 x 256 image need 10 x 131072 bytes and the margin
    frame->directFifoSize = 10;
    const std::uint64_t need = velmora_direct::FifoBytes(10, 256, 256, 4096) + velmora_direct::kFifoMargin;
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, need - 1024));
    script().expectMessageBox("Not enough memory left. Please decrease size of fifo buffer or recorder memory!",
                              nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, need));
    script().expectFile({}, "Direct Record To File");  // past the check: the dialog, cancelled
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
}

TEST_F(DirectRecord, DisabledWhileOtherWorkRuns) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    const auto enabled = [this] { return frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled(); };
    EXPECT_TRUE(enabled());
    std::uint8_t MainFrameState::*flags[] = {&MainFrameState::demoMode, &MainFrameState::multiWindowOpen,
                                             &MainFrameState::previewRunning, &MainFrameState::singleRunning,
                                             &MainFrameState::replaying, &MainFrameState::referenceRunning,
                                             &MainFrameState::sequenceOutputRunning};
    for (auto flag : flags) {
        frame.get()->*flag = 1;
        EXPECT_FALSE(enabled());
        EXPECT_FALSE(run(ID_FILE_DIRECT_RECORD));  // refused, no dialog
        frame.get()->*flag = 0;
    }
    // a camera that records with a record-stop event
    auto cam = std::make_unique<NYX_Camera>();
    cam->wSize = sizeof(NYX_Camera);
    ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
    cam->strRecording.wRecordStopEventMode = 1;
    frame->camSlots[0]->SetCameraStruct(cam.get());
    if (frame->camSlots[0]->IsRecordStopEventMode()) {
        EXPECT_FALSE(enabled());
    }
    cam->strRecording.wRecordStopEventMode = 0;
    frame->camSlots[0]->SetCameraStruct(cam.get());
    EXPECT_TRUE(enabled());
}

TEST_F(DirectRecord, TwoVq4CamerasDisableIt) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    EXPECT_FALSE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
}
