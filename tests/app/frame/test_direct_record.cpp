// Direct Record To File through the frame over the real chain (frame ->
// slot -> camera class -> SDK -> interface library -> simulated camera, or
// the Lorvanta driver stand-in and its simulated boards): the files on disk
// read back by independent readers, the questions, the refusals, the stop
// and the unwinding of a failed start, and the fifo's memory check.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "formats/mmfilesaver.h"
#include "frame/directrecrules.h"
#include "qt/dialog.h"
#include "sim/camera.h"
#include "sim/lorvanta_board.h"

#include <QComboBox>
#include <QFileDialog>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr const char* kUsb3Gs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=10\n[Interface.USB3]\nPort0=cam0\n";
constexpr const char* kThreeLorvanta =
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=20\n"
    "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=20\n"
    "[Lorvanta.2]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=20\n";
constexpr const char* kEndOfOne = "'Direct Record To File':\n";  // as the box shows it
constexpr const char* k8Bit = "Exporting 8bit data";
constexpr const char* k16Bit = "Exporting 16bit data";

// Two sums over every image the files hold (rows 16 on, clear of any time
// stamp lines), in file order, one line per image: "<width> <height> <sum>
// <weighted sum>", the weight of a pixel its row-major index mod 251, plus 1.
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
for a in images():
    h, w = a.shape
    v = a[16:h, :].astype(np.uint64).ravel()
    weight = (np.arange(v.size, dtype=np.uint64) % 251) + 1
    print(w, h, int(v.sum()), int((v * weight).sum()))
)";

struct Image {
    int width = 0, height = 0;
    unsigned long long sum = 0, weighted = 0;
    bool operator==(const Image&) const = default;
};

// The same sums over a frame as the simulated camera renders it.
Image sums(const std::vector<std::uint16_t>& frame, int width, int height) {
    Image i{width, height};
    std::uint64_t k = 0;
    for (std::size_t p = static_cast<std::size_t>(width) * 16; p < static_cast<std::size_t>(width) * height; ++p, ++k) {
        i.sum += frame[p];
        i.weighted += static_cast<unsigned long long>(frame[p]) * (k % 251 + 1);
    }
    return i;
}

class DirectRecord : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        // a recording's stop marks the last record unsaved; no test here answers the question it raises
        camscan::setRegistry("PreserveLastRecord", 0);
        dir = nyx::test::makeTempDir("direct") + "/";
        reader = dir + "reader.py";
        std::ofstream(reader) << kReader;
    }
    void TearDown() override {
        if (frame && frame->directRecording) frame->StopDirectRecording();
        // a recording's stop marks the last record unsaved; the close would ask
        if (frame) frame->recordUnsaved = 0;
        std::error_code ec;
        fs::remove_all(dir, ec);
        FrameWindows::TearDown();
    }
    // One global-shutter camera with a 256 x 256 window at its own timing (ten times faster).
    void gsCamera(const char* simulation = kGs) {
        ASSERT_NO_FATAL_FAILURE(scan(simulation, 0));  // no camera memory: no question about it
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
    // "All Files" (8) is picked in the dialog, as the stored index reads it as 3.
    void answerDialog(const std::string& name, int filterIndex, int count) {
        camscan::setRegistry("ImageDirectInd", static_cast<DWORD>(filterIndex));
        script().expectFile({dir + name}, "Direct Record To File", [count, filterIndex](QWidget* w) {
            for (auto* p : w->findChildren<nyx::qt::Dialog*>())
                if (p->templateId() == 511) p->setItemText(2045, QString::number(count));
            if (filterIndex == 8) {
                auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                ASSERT_NE(combo, nullptr);
                combo->setCurrentIndex(7);
                emit combo->activated(7);
            }
        });
    }
    // Starts, and waits for the end message with its count.
    void record(const std::string& name, int filterIndex, int count, const char* question = nullptr) {
        answerDialog(name, filterIndex, count);
        if (question) script().expectMessageBox(question, nyx::os::IDYES);
        script().expectMessageBox("\n" + std::to_string(count) + " images saved.", nyx::os::IDOK);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        ASSERT_TRUE(frame->directRecording || script().remaining() == 0);
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end message";
        const std::vector<std::string> texts = script().answered();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "message box 'Velmora': '" + std::string(kEndOfOne) + std::to_string(count) +
                                    " images saved.'");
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
        for (Image i; in >> i.width >> i.height >> i.sum >> i.weighted;) out.push_back(i);
        return out;
    }
    // The camera's images of the run: as many in the files as asked for, the
    // camera sent no more than those and the ones in flight at the end, each
    // of the camera's size.
    void expectSeries(const std::vector<Image>& images, std::size_t count, int width, int height) {
        ASSERT_EQ(images.size(), count);
        std::size_t sent = 0;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) ++sent;
        EXPECT_GE(sent, count);
        EXPECT_LE(sent, count + 16);  // the grabber's buffers in flight at the end
        for (const Image& i : images) {
            ASSERT_EQ(i.width, width);
            ASSERT_EQ(i.height, height);
        }
    }
    // Beyond that, pixel for pixel: the files' images are consecutive frames
    // of the camera's transcript as it rendered them.
    void expectSameFrames(const std::vector<Image>& images) {
        ASSERT_FALSE(images.empty());
        std::vector<std::uint32_t> sent;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.push_back(e.imageNumber);
        const int w = images[0].width, h = images[0].height;
        std::vector<std::uint16_t> frame(static_cast<std::size_t>(w) * (h + 64) + 65536);
        const auto rendered = [&](std::uint32_t number) {
            EXPECT_GT(simCamera()->renderFrame(number, frame.data(), frame.size() * 2), 0u);
            return sums(frame, w, h);
        };
        std::size_t first = 0;
        while (first < sent.size() && !(rendered(sent[first]) == images[0])) ++first;
        ASSERT_LE(first + images.size(), sent.size()) << "the first image is none the camera sent";
        for (std::size_t k = 1; k < images.size(); ++k) {
            ASSERT_EQ(sent[first + k], sent[first + k - 1] + 1) << k;  // no image lost between them
            ASSERT_TRUE(rendered(sent[first + k]) == images[k]) << "image " << k << " is not frame " << sent[first + k];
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
    expectSeries(read("b16", b16), kCount, 256, 256);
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
    expectSeries(read("tif", single), kCount, 256, 256);
    for (const auto& f : single) fs::remove(f);

    // Multi-TIFF keeps the stem: one file of 500 pages
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.tif", 3, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.tif"});
    expectSeries(read("tif", {dir + "run_0001.tif"}), kCount, 256, 256);
    fs::remove(dir + "run_0001.tif");

    // nyxraw: one file
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.nyxraw", 5, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.nyxraw"});
    expectSeries(read("tif", {dir + "run_0001.nyxraw"}), kCount, 256, 256);

    // what the command keeps
    unsigned size = 200;
    char path[200] = {};
    ASSERT_EQ(ReadRegistryValue("Velmora", "Path", path, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(path), dir);
    EXPECT_EQ(GetRegistryDword("DirectCount"), kCount);
    EXPECT_EQ(GetRegistryDword("ImageDirectInd"), 5);
}

// The images reach the files as the camera sent them (a camera whose
// images the chain passes unchanged).
TEST_F(DirectRecord, ThePixelsAreTheCamerasFrames) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=ccd\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    const int w = frame->camSlots[0]->GetWidth(), h = frame->camSlots[0]->GetHeight();
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("px_0001.b16", 1, 12));
    const std::vector<Image> b16 = read("b16", files("px_"));
    expectSeries(b16, 12, w, h);
    expectSameFrames(b16);
    for (const auto& f : files("px_")) fs::remove(f);
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("px.tif", 3, 12));
    const std::vector<Image> tif = read("tif", {dir + "px.tif"});
    expectSeries(tif, 12, w, h);
    expectSameFrames(tif);
}

// One file per image to a disk slower than the camera: the images wait in
// the writer's slots, none is lost while a slot is free, and the end is told
// only when every file is whole on disk.
TEST_F(DirectRecord, ASlowDiskLosesNoImageWhileSlotsAreFree) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=ccd\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    const int w = frame->camSlots[0]->GetWidth(), h = frame->camSlots[0]->GetHeight();
    frame->directFifoSize = 16;
    std::atomic<int> written{0};
    CMMFileSaver::SetWriteGateForTest([&written] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ++written;
    });
    struct Ungate {
        ~Ungate() { CMMFileSaver::SetWriteGateForTest(nullptr); }
    } ungate;
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("slow_0001.b16", 1, 12));
    EXPECT_EQ(written.load(), 12);  // each file went through the writer
    const std::vector<Image> b16 = read("b16", files("slow_"));  // the reader checks each file's length
    expectSeries(b16, 12, w, h);
    expectSameFrames(b16);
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
    } cases[] = {{"eight.tif", 6, "eight_", "TIFF"}, {"pic.bmp", 7, "pic_", "BMP3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(record(c.name, c.index, 2, k8Bit));
        const std::vector<std::string> made = files(c.prefix);
        ASSERT_EQ(made.size(), 2u);
        const std::string id = nyx::test::runCommand("identify -format '%m %w %h %z\\n' " + made[0] + " 2>/dev/null");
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
}

// A camera that ends its recordings by a record-stop event cannot record straight to disk.
TEST_F(DirectRecord, ARecordStopEventCameraDisablesIt) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=hdsdi\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    EXPECT_TRUE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
    auto cam = std::make_unique<NYX_Camera>();
    cam->wSize = sizeof(NYX_Camera);
    ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
    cam->strRecording.wRecordStopEventMode = 1;
    ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
    ASSERT_TRUE(frame->camSlots[0]->IsRecordStopEventMode());
    EXPECT_FALSE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
}

TEST_F(DirectRecord, ThreeLorvantaBoardsEachWriteTheirOwnSeries) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeLorvanta, 0));
    ASSERT_EQ(frame->numSlots, 8);
    for (int c = 0; c < 3; ++c) ASSERT_EQ(frame->camType[c], 1) << c;
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    EXPECT_TRUE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
    answerDialog("run_0001.b16", 1, 7);
    for (int c = 1; c <= 3; ++c) script().expectMessageBox(":\n7 images saved.", nyx::os::IDOK);  // in any order
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end messages";
    std::vector<std::string> ends = script().answered();
    ASSERT_GE(ends.size(), 3u);
    ends.erase(ends.begin(), ends.end() - 3);
    std::sort(ends.begin(), ends.end());
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(ends[c - 1], "message box 'Velmora': ''Direct Record To File' Camera " + std::to_string(c) +
                                   ":\n7 images saved.'");
    settle();
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const std::string stem = "runC" + std::to_string(c) + "_";
        const std::vector<std::string> made = files(stem);
        ASSERT_EQ(made.size(), 7u);
        EXPECT_EQ(fs::path(made.front()).filename(), stem + "0001.b16");
        EXPECT_EQ(fs::path(made.back()).filename(), stem + "0007.b16");
        const std::vector<Image> images = read("b16", made);
        ASSERT_EQ(images.size(), 7u);
        EXPECT_EQ(images[0].width, 640);
    }
}

// The second camera refuses its start (its reference image no longer fits
// its size while the reference arithmetic is on): the first, already
// running, is stopped and the frame is idle again.
TEST_F(DirectRecord, APrepareFailureOnTheSecondCameraLeavesNothingRunning) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeLorvanta, 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    frame->camEnabled[2] = 0;
    CKamSlot* second = frame->camSlots[1];
    ASSERT_TRUE(second->AllocReference());
    int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
    char timing[512] = {};
    ASSERT_EQ(second->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &gain, &v11, &v12), 0);
    ASSERT_EQ(second->setcoc(mode, trigger, x1, x2 - 2, y1, y2, bh, bv, timing, gain, v11, v12), 0);
    frame->mathOn = 1;

    answerDialog("fail.b16", 1, 100000);
    script().expectMessageBox("Error starting camera!", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(g_LogFile.Contains("Error starting camera!\r\n"));
    EXPECT_FALSE(frame->directRecording);
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->continuousRun);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(frame->camStarted[c]) << c;
    pump();
    const std::size_t first = files("failC1_").size();
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(files("failC1_").size(), first);  // camera 1 writes nothing more
    EXPECT_TRUE(files("failC2_").empty());
    frame->mathOn = 0;
}

TEST_F(DirectRecord, TwoVq4CamerasDisableIt) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    EXPECT_FALSE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
}

// A USB 3.0 camera loses its cable during a direct recording: its file is
// finished with every image written so far, each one a whole frame of the
// camera, and nothing goes on running. When the device event comes before
// the camera's thread meets the pulled cable, the end tells the count saved;
// when the thread meets it first, its error is shown, and the stop, which
// the camera no longer answers, finishes the file.
class LostDirectRecord : public DirectRecord {
protected:
    // The camera's frame number of each page, from its pixels (every pixel
    // the camera's pattern of that frame), or "bad".
    static constexpr const char* kFrames = R"(import sys, tifffile, numpy as np
bits = int(sys.argv[2]); m = (1 << bits) - 1; inv = pow(1009, -1, 1 << bits)
with tifffile.TiffFile(sys.argv[1]) as t:
    for p in t.pages:
        a = p.asarray().astype(np.int64); y, x = np.mgrid[0:a.shape[0], 0:a.shape[1]]
        for s in (0, 16 - bits):
            n = (((int(a[0, 0]) >> s) - 7) * inv) & m
            if (a == (((97 * x + 389 * y + 1009 * n + 7) & m) << s)).all():
                print(n); break
        else:
            print('bad')
)";

    void loseCamera(const std::string& name, int filterIndex, bool deviceEventFirst) {
        ASSERT_NO_FATAL_FAILURE(gsCamera(kUsb3Gs));
        const auto cam = nyx::sim::Simulation::instance().interfaceCamera("USB3", 0);
        ASSERT_TRUE(cam);
        CKamSlot* slot = frame->camSlots[0];
        const int bits = slot->GetBitDepth();
        auto written = [slot] {
            int valid = 0, maximum = 0, segment = 0, state = 0;
            slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
            return valid;
        };
        answerDialog(name, filterIndex, 100000);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        ASSERT_TRUE(frame->directRecording);
        ASSERT_TRUE(waitUntil([&] { return written() >= 10; }, 20000));
        const int before = written();

        if (deviceEventFirst) {
            script().expectMessageBox(kEndOfOne, nyx::os::IDOK);
            ASSERT_EQ(slot->LockCamera(1), 0);  // the thread takes no image until the event is handled
            cam->disconnect();
            frame->OnDeviceChange(7, 0);
            slot->LockCamera(0);
        } else {
            script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
            cam->disconnect();
            ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 20000));
            frame->OnDeviceChange(7, 0);
        }
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0 && !frame->recording; }, 20000));
        EXPECT_TRUE(slot->IsRemoved());
        EXPECT_FALSE(frame->directRecording);
        EXPECT_FALSE(frame->continuousRun);
        EXPECT_FALSE(frame->camStarted[0]);
        const std::string told = script().answered().back();

        // every page a whole frame the camera sent, in the order it sent them
        std::set<std::uint32_t> sent;
        for (const auto& e : cam->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.insert(e.imageNumber);
        const std::string check = dir + "frames.py";
        std::ofstream(check) << kFrames;
        std::istringstream out(nyx::test::runCommand("/usr/bin/python3 " + check + " " + dir + name + " " +
                                                     std::to_string(bits) + " 2>&1"));
        std::vector<std::uint32_t> pages;
        for (std::string line; std::getline(out, line);) {
            ASSERT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                << "page " << pages.size() << ": " << line;
            pages.push_back(static_cast<std::uint32_t>(std::stoul(line)));
            EXPECT_EQ(sent.count(pages.back()), 1u) << "page " << pages.size() - 1 << " is no frame the camera sent";
            if (pages.size() > 1) {
                EXPECT_GT(pages.back(), pages[pages.size() - 2]);
            }
        }
        ASSERT_GE(pages.size(), static_cast<std::size_t>(before));
        if (deviceEventFirst) {
            EXPECT_EQ(told, "message box 'Velmora': '" + std::string(kEndOfOne) + std::to_string(pages.size()) +
                                " images saved.'");
        } else {
            EXPECT_NE(told.find("disconnected"), std::string::npos) << told;
        }
    }
};

TEST_F(LostDirectRecord, TheDeviceEventEndsItAndTellsTheCountSaved) {
    loseCamera("lost.nyxraw", 5, true);
}

TEST_F(LostDirectRecord, TheCamerasErrorEndsItAndTheStopFinishesTheFile) {
    loseCamera("lost.tif", 3, false);
}
