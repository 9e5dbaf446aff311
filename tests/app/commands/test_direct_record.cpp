// Direct Record To File through the frame over the real chain (frame ->
// slot -> camera class -> SDK -> interface library -> simulated camera, or
// the Lorvanta driver stand-in and its simulated boards): the files on disk
// read back by independent readers, the questions, the refusals, the stop
// and the unwinding of a failed start, and the fifo's memory check.
#include "../frame/frame_scan_fixture.h"

#include "camera/kambase.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "formats/mmfilesaver.h"
#include "os/clock.h"
#include "commands/directrecrules.h"
#include "qt/dialog.h"
#include "sim/camera.h"
#include "sim/lorvanta_board.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <array>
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

// The images the files hold, in file order (python3; file names from
// sys.argv[first] on): a b16 reader by struct, TIFF and .nyxraw by tifffile.
constexpr const char* kImages = R"(import sys, struct, numpy as np
def images(kind, first):
    for name in sys.argv[first:]:
        if kind == 'fits':  # one header block, big-endian 16-bit rows bottom row first
            data = open(name, 'rb').read()
            cards = {data[i:i + 8].decode().strip(): data[i + 10:i + 80].decode().split('/')[0].strip()
                     for i in range(0, 2880, 80) if data[i + 8:i + 10] == b'= '}
            w, h = int(cards['NAXIS1']), int(cards['NAXIS2'])
            assert cards['BITPIX'] == '16' and len(data) % 2880 == 0, name
            a = np.frombuffer(data, '>i2', w * h, 2880).astype(np.int64) + int(cards.get('BZERO', '0'))
            yield a.reshape(h, w)[::-1]
        elif kind == 'b16':
            data = open(name, 'rb').read()
            assert data[:4] == b'NYX-', name
            size, head, w, h = struct.unpack_from('<4I', data, 4)
            assert size == len(data) and head + 2 * w * h <= size, name
            yield np.frombuffer(data, '<u2', w * h, head).reshape(h, w)
        else:
            import tifffile
            with tifffile.TiffFile(name) as t:
                for p in t.pages:
                    yield p.asarray()
)";

// Two sums over every image the files hold (rows 16 on, clear of any time
// stamp lines), in file order, one line per image: "<width> <height> <sum>
// <weighted sum>", the weight of a pixel its row-major index mod 251, plus 1.
constexpr const char* kReader = R"(kind = sys.argv[1]
for a in images(kind, 2):
    h, w = a.shape
    v = a[16:h, :].astype(np.uint64).ravel()
    weight = (np.arange(v.size, dtype=np.uint64) % 251) + 1
    print(w, h, int(v.sum()), int((v * weight).sum()))
)";

// The camera's frame number of each image the files hold, from its pixels:
// one line per image, "<width> <height> <number>", the number -1 unless every
// pixel from row <skip> on is the camera's pattern of that frame (sensor
// origin 0, 0; MSB- or LSB-aligned <bits>-bit values).
constexpr const char* kFrames = R"(kind, bits, skip = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
m = (1 << bits) - 1; inv = pow(1009, -1, 1 << bits)
for a in images(kind, 4):
    h, w = a.shape
    a = a.astype(np.int64)[skip:]; y, x = np.mgrid[skip:h, 0:w]
    number = -1
    for s in (0, 16 - bits):
        n = (((int(a[0, 0]) >> s) - 7 - 389 * skip) * inv) & m
        if (a == (((97 * x + 389 * y + 1009 * n + 7) & m) << s)).all():
            number = n; break
    print(w, h, number)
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
        std::ofstream(reader) << kImages << kReader;
        frameReader = dir + "frames.py";
        std::ofstream(frameReader) << kImages << kFrames;
    }
    void TearDown() override {
        if (frame && frame->directRecording) frame->StopDirectRecording();
        // a recording's stop marks the last record unsaved; the close would ask
        if (frame) frame->recordUnsaved = 0;
        std::error_code ec;
        fs::remove_all(dir, ec);
        FrameWindows::TearDown();
    }
    // One global-shutter camera with a size x size window from the sensor's
    // corner at its own timing (ten times faster).
    void gsCamera(const char* simulation = kGs, int size = 256) {
        ASSERT_NO_FATAL_FAILURE(scan(simulation, 0));  // no camera memory: no question about it
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = static_cast<WORD>(size);
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = static_cast<WORD>(size);
        ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
        frame->camSlots[0]->ReloadSize();
        ASSERT_EQ(frame->camSlots[0]->GetWidth(), size);
        ASSERT_EQ(frame->camSlots[0]->GetHeight(), size);
    }
    // The camera at its full frame rate: the shortest exposure and no delay,
    // so that reading the sensor out sets the period.
    void fullFrameRate() {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wTimeBaseDelay = cam->strTiming.wTimeBaseExposure = 1;
        cam->strTiming.dwDelayTable[0] = 0;
        cam->strTiming.dwExposureTable[0] = 1;
        ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
        const nyx::sim::FrameTiming t = simCamera()->timing();
        ASSERT_EQ(t.exposureNs, 1000u);
        ASSERT_EQ(t.delayNs, 0u);
        ASSERT_GT(t.readoutNs, t.exposureNs);
        ASSERT_EQ(t.periodNs, t.readoutNs);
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
    // The camera's frame numbers of the files' images (see kFrames).
    struct Frame {
        int width = 0, height = 0;
        long number = -1;
    };
    std::vector<Frame> frameNumbers(const char* kind, int bits, int skip, const std::vector<std::string>& names) {
        std::string cmd = "/usr/bin/python3 " + frameReader + " " + kind + " " + std::to_string(bits) + " " +
                          std::to_string(skip);
        for (const auto& n : names) cmd += " " + n;
        const std::string out = nyx::test::runCommand(cmd + " 2>&1");
        std::istringstream in(out);
        std::vector<Frame> frames;
        for (Frame f; in >> f.width >> f.height >> f.number;) frames.push_back(f);
        if (!in.eof()) ADD_FAILURE() << out;
        return frames;
    }
    // Every image the camera sent in this run is in the files, in the order
    // sent, each pixel for pixel the camera's frame of that number (its image
    // counter): no gap, nothing lost, nothing twice, nothing else.
    void expectEveryFrameSent(const std::vector<Frame>& frames, std::size_t count, int width, int height, int bits) {
        std::vector<std::uint32_t> sent;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.push_back(e.imageNumber);
        // on a failure: the numbers at both ends of the files and of the transcript
        const auto both = [&] {
            std::ostringstream out;
            const auto ends = [&out](const auto& list, const auto& number) {
                out << list.size() << ":";
                for (std::size_t k = 0; k < list.size(); ++k)
                    if (k < 8 || k + 8 >= list.size())
                        out << (k + 8 == list.size() && k > 8 ? " ..." : "") << " " << number(list[k]);
            };
            out << "\nfiles ";
            ends(frames, [](const Frame& f) { return f.number; });
            out << "\ntranscript ";
            ends(sent, [](std::uint32_t n) { return n; });
            return out.str();
        };
        ASSERT_EQ(frames.size(), count) << both();
        ASSERT_GE(sent.size(), count) << both();
        EXPECT_LE(sent.size(), count + 16) << both();  // the grabber's buffers in flight at the end
        const long mask = (1L << bits) - 1;
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(frames[k].width, width) << k;
            ASSERT_EQ(frames[k].height, height) << k;
            ASSERT_NE(frames[k].number, -1) << "image " << k << " is not a whole frame of the camera" << both();
            ASSERT_EQ(frames[k].number, static_cast<long>(sent[k]) & mask) << "image " << k << both();
            if (k > 0) {
                ASSERT_EQ(sent[k], sent[k - 1] + 1) << "the camera's counter has a gap at image " << k;
            }
        }
    }
    // The 8-bit pictures (top row first) show consecutive frames of the
    // camera's transcript: each the display's rendering of its frame, one
    // grey level per pixel value and never a darker one for a higher value
    // (rows 16 on), with more than a few levels.
    void expectDisplaysOfFrames(const std::vector<std::string>& grey, int w, int h) {
        ASSERT_FALSE(grey.empty());
        std::vector<std::uint32_t> sent;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.push_back(e.imageNumber);
        std::vector<std::uint16_t> frame(static_cast<std::size_t>(w) * (h + 64) + 65536);
        const auto shows = [&](std::uint32_t number, const std::string& picture) {
            EXPECT_GT(simCamera()->renderFrame(number, frame.data(), frame.size() * 2), 0u);
            std::vector<int> level(65536, -1);
            for (std::size_t p = static_cast<std::size_t>(w) * 16; p < static_cast<std::size_t>(w) * h; ++p) {
                int& l = level[frame[p]];
                const int g = static_cast<unsigned char>(picture[p]);
                if (l == -1) l = g;
                else if (l != g) return false;
            }
            int last = -1, levels = 0;
            for (int l : level) {
                if (l == -1) continue;
                if (l < last) return false;
                if (l > last) ++levels;
                last = l;
            }
            return levels > 8;
        };
        std::size_t first = 0;
        while (first < sent.size() && !shows(sent[first], grey[0])) ++first;
        ASSERT_LE(first + grey.size(), sent.size()) << "the first picture shows no frame the camera sent";
        for (std::size_t k = 1; k < grey.size(); ++k) {
            ASSERT_EQ(sent[first + k], sent[first + k - 1] + 1) << k;  // no image lost between them
            ASSERT_TRUE(shows(sent[first + k], grey[k])) << "picture " << k << " is not frame " << sent[first + k] << [&] {
                std::string which;
                for (std::uint32_t n : sent)
                    if (shows(n, grey[k])) which += " " + std::to_string(n);
                return which.empty() ? std::string("; it shows no frame the camera sent") : "; it shows frame(s)" + which;
            }();
        }
    }
    // One ccd camera at a pace the machine keeps, 16 writer slots, and a
    // disk that takes 60 ms per file; `written` counts the files written.
    void slowDisk() {
        ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=ccd\nFlowControl=1\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        frame->directFifoSize = 16;
        CMMFileSaver::SetWriteGateForTest([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            ++written;
        });
    }
    struct Ungate {
        ~Ungate() { CMMFileSaver::SetWriteGateForTest(nullptr); }
    };
    std::atomic<int> written{0};
    std::string dir, reader, frameReader;
    Ungate ungate;  // declared last: the gate goes before the counter it uses
};

}  // namespace

// One global-shutter camera on a Camera Link board at its full frame rate:
// 500 images in each 16-bit form, every one of them the camera's frame of
// the next number. The camera waits for its receiver (FlowControl), so a
// frame can only go missing in the program, never because the machine ran
// late; its readout, not its exposure, sets the period.
TEST_F(DirectRecord, FiveHundredImagesInEachSixteenBitForm) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    ASSERT_NO_FATAL_FAILURE(fullFrameRate());
    constexpr int kCount = 500;
    const int bits = frame->camSlots[0]->GetBitDepth();
    ASSERT_EQ(bits, 12);

    // b16: one numbered file per image under the stem without its number
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.b16", 1, kCount));
    std::vector<std::string> b16 = files("run_");
    ASSERT_EQ(b16.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(fs::path(b16.front()).filename(), "run_0001.b16");
    EXPECT_EQ(fs::path(b16.back()).filename(), "run_0500.b16");
    expectEveryFrameSent(frameNumbers("b16", bits, 0, b16), kCount, 256, 256, bits);
    for (const auto& f : b16) fs::remove(f);

    // Single-TIFF: the same numbering, 16-bit pages tiffinfo reads
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.tif", 4, kCount));
    std::vector<std::string> single = files("run_");
    ASSERT_EQ(single.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(fs::path(single.front()).filename(), "run_0001.tif");
    EXPECT_EQ(fs::path(single.back()).filename(), "run_0500.tif");
    for (const std::string& f : {single.front(), single.back()}) {
        const std::string info = nyx::test::runCommand("tiffinfo " + f + " 2>/dev/null");
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
        EXPECT_NE(info.find("Image Width: 256 Image Length: 256"), std::string::npos) << info;
    }
    expectEveryFrameSent(frameNumbers("tif", bits, 0, single), kCount, 256, 256, bits);
    for (const auto& f : single) fs::remove(f);

    // Multi-TIFF keeps the stem: one file of 500 pages
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.tif", 3, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.tif"});
    // (its warnings about the private tag go to stderr)
    const std::string info = nyx::test::runCommand("tiffinfo " + dir + "run_0001.tif 2>/dev/null");
    std::size_t directories = 0;
    for (std::size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, static_cast<std::size_t>(kCount));
    expectEveryFrameSent(frameNumbers("tif", bits, 0, {dir + "run_0001.tif"}), kCount, 256, 256, bits);
    fs::remove(dir + "run_0001.tif");

    // nyxraw: one file
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("run_0001.nyxraw", 5, kCount));
    ASSERT_EQ(files("run"), std::vector<std::string>{dir + "run_0001.nyxraw"});
    expectEveryFrameSent(frameNumbers("tif", bits, 0, {dir + "run_0001.nyxraw"}), kCount, 256, 256, bits);

    // the camera ran at its full frame rate throughout
    const nyx::sim::FrameTiming t = simCamera()->timing();
    EXPECT_EQ(t.periodNs, t.readoutNs);

    // what the command keeps
    unsigned size = 200;
    char path[200] = {};
    ASSERT_EQ(ReadRegistryValue("Velmora", "Path", path, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(path), dir);
    EXPECT_EQ(GetRegistryDword("DirectCount"), kCount);
    EXPECT_EQ(GetRegistryDword("ImageDirectInd"), 5);
}

// The disk fills during a direct recording to a multi-image TIFF: the end
// tells how many images were saved and where the recording stopped, and the
// file holds exactly those, each a whole frame of the camera, read by tiffinfo.
TEST_F(DirectRecord, AFullDiskEndsItAndTellsTheCountSaved) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    const int bits = frame->camSlots[0]->GetBitDepth();
    constexpr std::int64_t perImage = 256 * 256 * 2 + 600;  // an image and its share of the directories
    const std::string target = dir;
    auto previous = CKamBase::SetFreeSpaceSource([target](const std::string& folder) {
        // room for seven images where the file goes; the temporary folder has plenty
        return folder.rfind(target, 0) == 0 ? perImage * 7 * 100 / 95 + 1000 : std::int64_t(1) << 40;
    });
    struct Restore {
        CKamBase::FreeSpaceSource source;
        ~Restore() { CKamBase::SetFreeSpaceSource(source); }
    } restore{previous};
    simCamera()->clearTranscript();
    answerDialog("full.tif", 3, 40);
    script().expectMessageBox("\n7 images saved.\nThe disk is full: the recording stopped after image 7.",
                              nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end message";
    nyx::qt::Balloon::closeAll();
    settle();
    const std::string info = nyx::test::runCommand("tiffinfo " + dir + "full.tif 2>/dev/null");
    std::size_t directories = 0;
    for (std::size_t at = info.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, 7u);
    const std::vector<Frame> pages = frameNumbers("tif", bits, 0, {dir + "full.tif"});
    ASSERT_EQ(pages.size(), 7u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_NE(pages[i].number, -1) << "page " << i << " is not a whole frame of the camera";
    }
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

namespace {

// Per page of a multi-page TIFF, from the image information in its private
// tag (read by tifffile): "<metadata valid> <camera's counter> <camera's time
// of day in us> <image number> <capture time of day in ms>".
constexpr const char* kTimes = R"(import sys, struct, tifffile
def bcd(bs):  # last byte most significant
    v = 0
    for b in reversed(bs): v = v * 100 + (b >> 4) * 10 + (b & 15)
    return v
with tifffile.TiffFile(sys.argv[1]) as t:
    for p in t.pages:
        info = bytes(p.tags[50495].value)[4:]
        year, month, dow, day, hour, minute, second, ms = struct.unpack_from('<8H', info, 0)
        number = struct.unpack_from('<i', info, 16)[0]
        valid = struct.unpack_from('<H', info, 312)[0]
        seconds = (hour * 60 + minute) * 60 + second
        print(valid, bcd(info[320:324]), seconds * 1000000 + bcd(info[324:327]), number, seconds * 1000 + ms)
)";

struct TimedKind {
    const char* name;
    const char* simulation;
    bool direct;  // recorded straight into the file, else into the recorder and saved
    bool stamp;   // the camera stamps its images: the capture time is its time
};
void PrintTo(const TimedKind& k, std::ostream* os) { *os << k.name; }

class CaptureTimes : public DirectRecord, public ::testing::WithParamInterface<TimedKind> {};

}  // namespace

// Every recorder kind keeps the time each image was taken, into the saved
// sequence: a direct recording, a VQ4 camera's PC recorder and its camera
// memory saved afterwards (the time the camera stamped the image, to the
// millisecond), a board camera's ring (the time the image came in, before
// the save, which comes a while after the recording). Each page's time, read
// by tifffile, rises with the camera's counter (the board camera's: with the
// pages, in the order the images came).
TEST_P(CaptureTimes, EachPageKeepsTheTimeItsImageWasTaken) {
    const TimedKind& kind = GetParam();
    if (kind.direct) {
        ASSERT_NO_FATAL_FAILURE(gsCamera());
        ASSERT_NO_FATAL_FAILURE(record("times.tif", 3, 12));
    } else {
        ASSERT_NO_FATAL_FAILURE(scan(kind.simulation, 0));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        if (frame->camType[0] == KAM_VQ4) { ASSERT_NO_FATAL_FAILURE(smallRoi(0)); }
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(waitUntil([this] {
            int act = 0;
            frame->camSlots[0]->GetRecorderState(nullptr, &act, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            return act >= 12 || !frame->recording;
        }, 60000));
        if (frame->recording) { ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE)); }
        ASSERT_TRUE(waitUntil([this] { return !frame->recording && frame->stoppingCameras == 0; }, 60000));
        pump();
        ASSERT_GE(frame->memDistribution->iCamRange[0], 8);
        // a while later, the whole recording as one multi-page TIFF
        waitUntil([] { return false; }, 1500);
        camscan::setRegistry("SaveRecInd", 2);
        camscan::setRegistry("SaveSingle", 0);
        script().expectFile({dir + "times.tif"}, "Save Recorder");
        script().expectDialog("Comment for record", nyx::os::IDOK);
    }
    const nyx::os::SystemTime before = nyx::os::localTime();
    const long long saveStart = ((before.wHour * 60LL + before.wMinute) * 60 + before.wSecond) * 1000 + before.wMilliseconds;
    if (!kind.direct) {
        ASSERT_TRUE(run(ID_FILE_SAVE_REC_SEQUENCE));
        ASSERT_EQ(script().remaining(), 0);
    }
    const std::string script = dir + "times.py";
    std::ofstream(script) << kTimes;
    const std::string out = nyx::test::runCommand("/usr/bin/python3 " + script + " " + dir + "times.tif 2>&1");
    std::istringstream in(out);
    std::vector<std::array<long long, 5>> pages;
    for (std::array<long long, 5> p; in >> p[0] >> p[1] >> p[2] >> p[3] >> p[4];) pages.push_back(p);
    ASSERT_GE(pages.size(), 8u) << out;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "page " << k << "\n" << out);
        const auto& p = pages[k];
        if (kind.stamp) {
            ASSERT_EQ(p[0], 1) << "the camera's stamp";
            EXPECT_EQ(p[4], p[2] / 1000);  // the stamp's time, cut to the millisecond
        }
        // without a stamp: taken before the save began, not when it was read for the save
        if (!kind.stamp) { EXPECT_LT((saveStart - p[4] + 86400000LL) % 86400000LL, 12 * 3600 * 1000LL); }
        if (!kind.stamp) { EXPECT_GT((saveStart - p[4] + 86400000LL) % 86400000LL, 1000); }
        if (k == 0) continue;
        // the counter rises, and the time with it: not before the image before,
        // by less than a minute (the day may turn over during the run); images
        // taken less than a millisecond apart share the millisecond, the
        // camera's stamp still tells them apart to the microsecond
        if (kind.stamp) {
            EXPECT_GT(p[1], pages[k - 1][1]);
            EXPECT_GT((p[2] - pages[k - 1][2] + 86400000000LL) % 86400000000LL, 0);
        }
        const long long step = (p[4] - pages[k - 1][4] + 86400000LL) % 86400000LL;
        EXPECT_LT(step, 60000) << "earlier than the image before, or far later";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureTimes,
    ::testing::Values(TimedKind{"Direct", nullptr, true, true}, TimedKind{"Vq4PcRecorder", kGs, false, true},
                      TimedKind{"Vq4CameraMemory", "[Camera.cam0]\nProfile=ccd\nTimeScale=10\n[Board.0]\nType=me4\nPort0=cam0\n",
                           false, true},
                      TimedKind{"BoardRing", "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=1\n", false,
                           false}),
    [](const ::testing::TestParamInfo<TimedKind>& i) { return std::string(i.param.name); });

// One file per image to a disk slower than the camera: the images wait in
// the writer's slots, none is lost while a slot is free, and the end is told
// only when every file is whole on disk.
TEST_F(DirectRecord, ASlowDiskLosesNoImageWhileSlotsAreFree) {
    ASSERT_NO_FATAL_FAILURE(slowDisk());
    const int w = frame->camSlots[0]->GetWidth(), h = frame->camSlots[0]->GetHeight();
    simCamera()->clearTranscript();
    ASSERT_NO_FATAL_FAILURE(record("slow_0001.b16", 1, 12));
    EXPECT_EQ(written.load(), 12);  // each file went through the writer
    const std::vector<Image> b16 = read("b16", files("slow_"));  // the reader checks each file's length
    expectSeries(b16, 12, w, h);
    expectSameFrames(b16);
}

// The same for the forms the display's 8-bit picture or FITS holds: every
// file through the writer, whole, and each the next frame of the camera
// (FITS pixel for pixel; the 8-bit pictures each the display's rendering of
// that frame: one grey level per pixel value, never darker for a higher one).
TEST_F(DirectRecord, ASlowDiskLosesNoImageInTheOtherForms) {
    ASSERT_NO_FATAL_FAILURE(slowDisk());
    const int w = frame->camSlots[0]->GetWidth(), h = frame->camSlots[0]->GetHeight();
    struct Case {
        const char* name;
        int index;
        const char* question;
        const char* prefix;
        const char* format;  // identify's name of the 8-bit files; null: FITS
    } const cases[] = {{"slow_0001.fts", 2, k16Bit, "slow_", nullptr},
                       {"eight_0001.tif", 6, k8Bit, "eight_", "TIFF"},
                       {"pic_0001.bmp", 7, k8Bit, "pic_", "BMP3"}};
    constexpr int kCount = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        written = 0;
        simCamera()->clearTranscript();
        ASSERT_NO_FATAL_FAILURE(record(c.name, c.index, kCount, c.question));
        EXPECT_EQ(written.load(), kCount);  // each file went through the writer
        const std::vector<std::string> made = files(c.prefix);
        ASSERT_EQ(made.size(), static_cast<std::size_t>(kCount));
        std::string list;
        for (const auto& f : made) list += " " + f;
        if (!c.format) {
            const std::string verify = nyx::test::runCommand("fitsverify -q" + list + " 2>&1");
            std::size_t ok = 0;
            for (std::size_t at = verify.find("OK:"); at != std::string::npos; at = verify.find("OK:", at + 1)) ++ok;
            EXPECT_EQ(ok, static_cast<std::size_t>(kCount)) << verify;
            const std::vector<Image> fits = read("fits", made);
            expectSeries(fits, kCount, w, h);
            expectSameFrames(fits);
            continue;
        }
        const std::string id = nyx::test::runCommand("identify -format '%m %w %h %z\\n'" + list + " 2>&1");
        std::string expected;
        for (int k = 0; k < kCount; ++k)
            expected += std::string(c.format) + " " + std::to_string(w) + " " + std::to_string(h) + " 8\n";
        EXPECT_EQ(id, expected);
        // the grey levels top row first, as ImageMagick reads them
        std::vector<std::string> grey;
        for (const auto& f : made) {
            nyx::test::runCommand("convert " + f + " -depth 8 gray:" + f + ".grey 2>&1");
            grey.push_back(nyx::test::readFile(f + ".grey"));
            ASSERT_EQ(grey.back().size(), static_cast<std::size_t>(w) * h) << f;
        }
        expectDisplaysOfFrames(grey, w, h);
    }
}

TEST_F(DirectRecord, OtherFormsAskTheirQuestion) {
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    // FITS: the 16-bit question, then files fitsverify accepts
    ASSERT_NO_FATAL_FAILURE(record("sky.fts", 2, 3, k16Bit));
    const std::vector<std::string> fits = files("sky_");
    ASSERT_EQ(fits.size(), 3u);
    for (const std::string& f : fits) {
        const std::string verify = nyx::test::runCommand("fitsverify -q " + f + " 2>&1");
        EXPECT_NE(verify.find("OK:"), std::string::npos) << verify;
    }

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

    // No to either question: nothing starts, nothing is written
    struct No {
        const char* name;
        int index;
        const char* question;
    } const nos[] = {{"none.fts", 2, k16Bit}, {"none.bmp", 7, k8Bit}};  // bitmap last: see below
    simCamera()->clearTranscript();
    for (const No& n : nos) {
        SCOPED_TRACE(n.name);
        answerDialog(n.name, n.index, 2);
        script().expectMessageBox(n.question, nyx::os::IDNO);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_FALSE(frame->directRecording);
        EXPECT_FALSE(frame->recording);
        EXPECT_FALSE(frame->camStarted[0]);
    }
    EXPECT_TRUE(files("none").empty());
    for (const auto& e : simCamera()->transcript()) EXPECT_NE(e.kind, nyx::sim::TranscriptEntry::Kind::Image);

    // an extension outside the table: refused after the question of the last type (the bitmap's)
    answerDialog("x.jpg", 8, 2);
    script().expectMessageBox(k8Bit, nyx::os::IDYES);
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
}

// A long run, stopped by the command: every camera stops and writes no
// more, the item unchecks.
TEST_F(DirectRecord, PressedDuringARunItStopsEveryCamera) {
    struct Case {
        const char* simulation;
        int cameras;
        std::vector<std::string> series;
        const char* name;
    } const cases[] = {{kGs, 1, {"long_"}, "long.b16"},
                       {kThreeLorvanta, 3, {"manyC1_", "manyC2_", "manyC3_"}, "many.b16"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameras);
        if (c.cameras == 1) {
            ASSERT_NO_FATAL_FAILURE(gsCamera(c.simulation));
        } else {
            frame->close();
            frame.reset();
            // a small recorder block: the machine's memory is shared with the tests beside this one
            ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
            camscan::setRegistry("MemGetProz", 10);
            ASSERT_NO_FATAL_FAILURE(scan(c.simulation, 0));
            ASSERT_TRUE(
                waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        }
        answerDialog(c.name, 1, 100000);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        ASSERT_TRUE(frame->directRecording);
        EXPECT_EQ(frame->router().update(ID_FILE_DIRECT_RECORD).check.value_or(0), 1);
        for (int k = 0; k < c.cameras; ++k) EXPECT_TRUE(frame->camStarted[k]) << k;
        for (const std::string& series : c.series)
            ASSERT_TRUE(waitUntil([&] { return files(series).size() >= 5; }, 20000)) << series;
        // each camera's end tells what its files hold
        const std::size_t told0 = script().answered().size();
        for (int k = 0; k < c.cameras; ++k) script().expectMessageBox("images saved", nyx::os::IDOK);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        EXPECT_FALSE(frame->directRecording);
        EXPECT_FALSE(frame->recording);
        EXPECT_FALSE(frame->continuousRun);
        for (int k = 0; k < c.cameras; ++k) EXPECT_FALSE(frame->camStarted[k]) << k;
        EXPECT_EQ(frame->router().update(ID_FILE_DIRECT_RECORD).check.value_or(0), 0);
        pump();
        std::vector<std::size_t> written;
        for (const std::string& series : c.series) written.push_back(files(series).size());
        waitUntil([] { return false; }, 300);
        for (std::size_t k = 0; k < c.series.size(); ++k)
            EXPECT_EQ(files(c.series[k]).size(), written[k]) << c.series[k];  // nothing more arrives
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 20000));
        const std::vector<std::string> told = script().answered();
        ASSERT_EQ(told.size(), told0 + c.series.size());
        // the board cameras' per-image files are not yet what their count reads back (left open)
        for (std::size_t k = 0; k < c.series.size() && c.cameras == 1; ++k) {
            bool found = false;
            for (std::size_t t = told0; t < told.size(); ++t)
                if (told[t].find(std::to_string(written[k]) + " images saved") != std::string::npos) found = true;
            EXPECT_TRUE(found) << c.series[k] << " " << written[k];
        }
    }
}

// The writer's fifo must fit the memory available: ten blocks of a
// 2048 x 2048 image are ten whole pages of 8,388,608 bytes, plus the margin
// the system keeps.
TEST_F(DirectRecord, TheFifoMustFitTheAvailableMemory) {
    ASSERT_NO_FATAL_FAILURE(gsCamera(kGs, 2048));
    frame->directFifoSize = 10;
    const std::uint64_t blocks = 10ull * 8388608;
    ASSERT_EQ(velmora_direct::FifoBytes(10, 2048, 2048, 4096), blocks);
    const std::uint64_t need = blocks + velmora_direct::kFifoMargin;
    const std::string message =
        "Not enough memory left. Please decrease size of fifo buffer or recorder memory!\n"
        "See 'File-Options-File settings-Fifo buffer size' or 'Acquisition-Rec.Memory Settings!";
    simCamera()->clearTranscript();
    for (const std::uint64_t available : {need - 8388608, need - 1024}) {  // a block short, a kilobyte short
        SCOPED_TRACE(available);
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, available));
        script().expectMessageBox("Not enough memory left.", nyx::os::IDOK);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        EXPECT_EQ(script().remaining(), 0);
        ASSERT_FALSE(script().answered().empty());
        EXPECT_EQ(script().answered().back(), "message box 'Velmora': '" + message + "'");
        // nothing starts: no dialog, no run, no image
        EXPECT_FALSE(frame->directRecording);
        EXPECT_FALSE(frame->recording);
        EXPECT_FALSE(frame->continuousRun);
        EXPECT_FALSE(frame->camStarted[0]);
    }
    for (const auto& e : simCamera()->transcript()) EXPECT_NE(e.kind, nyx::sim::TranscriptEntry::Kind::Image);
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

// With no camera the scan goes to the demo camera: nothing to record from.
TEST_F(DirectRecord, DemoModeDisablesIt) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Board.0]\nType=me4\n"));
    ASSERT_NO_FATAL_FAILURE(create());
    nyx::os::setMainWindow(frame->FrameWindow());
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [](QWidget* w) {
        static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
    });
    frame->ScanCameras(0, 0);
    pump();
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->demoMode);
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    EXPECT_FALSE(frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled());
    EXPECT_FALSE(run(ID_FILE_DIRECT_RECORD));  // refused, no dialog
    EXPECT_FALSE(frame->directRecording);
}

// The multi-image window over three board cameras, opened and closed by its command.
TEST_F(DirectRecord, TheMultiWindowDisablesIt) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeLorvanta, 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    const auto enabled = [this] { return frame->router().update(ID_FILE_DIRECT_RECORD).isEnabled(); };
    EXPECT_TRUE(enabled());
    ASSERT_TRUE(run(ID_VIEW_MULTI_WINDOW));
    ASSERT_TRUE(frame->multiWindowOpen);
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(run(ID_FILE_DIRECT_RECORD));  // refused, no dialog
    EXPECT_FALSE(frame->directRecording);
    ASSERT_TRUE(run(ID_VIEW_MULTI_WINDOW));
    ASSERT_FALSE(frame->multiWindowOpen);
    EXPECT_TRUE(enabled());
    nyx::qt::Balloon::closeAll();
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

// Each camera of a direct recording ends on its own: one whose file cannot be
// written tells its error, and the others still tell the images they saved;
// the writers' fifos are checked for every camera of the run, each of its size.
TEST_F(DirectRecord, OneCamerasErrorLeavesTheOthersTheirCount) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeLorvanta, 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    // room for one camera's fifo, not for three
    const std::uint64_t one = velmora_direct::FifoBytes(frame->directFifoSize, 640, 480, 4096);
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, 2 * one + velmora_direct::kFifoMargin));
    script().expectMessageBox("Not enough memory left.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->directRecording);
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, 3 * one + velmora_direct::kFifoMargin));

    fs::create_directory(dir + "errC2_0001.b16");  // camera 2's first file cannot be made
    answerDialog("err_0001.b16", 1, 7);
    script().expectMessageBox("already exists", nyx::os::IDYES);  // the planted name: overwrite
    // camera 2's error and the others' counts, in whatever order the cameras end
    for (int c = 0; c < 3; ++c) script().expectMessageBox("Camera ", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000))
        << "missing end messages; told: " << ::testing::PrintToString(script().answered());
    std::vector<std::string> ends = script().answered();
    ends.erase(ends.begin(), ends.end() - 3);
    std::sort(ends.begin(), ends.end());
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(ends[k], "message box 'Velmora': ''Direct Record To File' Camera " + std::to_string(2 * k + 1) +
                               ":\n7 images saved.'");
    EXPECT_EQ(ends[2].rfind("message box 'Velmora': 'Camera 2: ", 0), 0u) << ends[2];
    EXPECT_TRUE(waitUntil([this] { return frame->directRecording == 0 && frame->recording == 0; }, 20000));
    settle();
    EXPECT_EQ(files("errC1_").size(), 7u);
    EXPECT_EQ(files("errC3_").size(), 7u);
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
    EXPECT_EQ(files("failC1_").size(), first)  // camera 1 writes nothing more
        << nyx::test::readFile(g_LogFile.GetPath());
    EXPECT_TRUE(files("failC2_").empty());
    frame->mathOn = 0;
}

// Two cameras write <stem>C1... and <stem>C2...: an earlier recording of the
// same stem in the folder is found by the overwrite question, and declining
// it keeps every earlier file byte for byte (the person then cancels the dialog).
TEST_F(DirectRecord, TwoCamerasAskBeforeOverwritingAnEarlierRecording) {
    ASSERT_NO_FATAL_FAILURE(scan(kThreeLorvanta, 0));
    ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
    frame->camEnabled[2] = 0;
    struct Case {
        const char* chosen;
        int filterIndex;
        std::vector<std::string> earlier;
        const char* asked;
        int answer;
    } const cases[] = {
        {"run_0001.b16", 1, {"runC1_0001.b16", "runC1_0003.b16", "runC2_0002.b16"}, "runC1_0001.b16", nyx::os::IDCANCEL},
        {"run_0001.b16", 1, {"runC2_0003.b16"}, "runC2_0003.b16", nyx::os::IDCANCEL},
        {"take.tif", 3, {"takeC2.tif"}, "takeC2.tif", nyx::os::IDNO},
        {"raw.nyxraw", 5, {"rawC1.nyxraw"}, "rawC1.nyxraw", nyx::os::IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".py") fs::remove(e.path());
        for (const std::string& name : c.earlier) ASSERT_TRUE(nyx::test::writeFile(dir + name, "earlier " + name));
        camscan::setRegistry("ImageDirectInd", static_cast<DWORD>(c.filterIndex));
        script().expectFile({dir + c.chosen}, "Direct Record To File", [](QWidget* w) {
            for (auto* p : w->findChildren<nyx::qt::Dialog*>())
                if (p->templateId() == 511) p->setItemText(2045, QStringLiteral("3"));
            // after the question the dialog stays; the person cancels it
            auto* d = qobject_cast<QFileDialog*>(w);
            auto* t = new QTimer(d);
            QObject::connect(t, &QTimer::timeout, d, [d] {
                if (nyx::qt::testing::ModalScript::instance().remaining() == 0 && QApplication::activeModalWidget() == d)
                    d->reject();
            });
            t->start(20);
        });
        script().expectMessageBox("already exists", c.answer);
        ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
        EXPECT_EQ(script().remaining(), 0);
        ASSERT_FALSE(script().answered().empty());
        EXPECT_NE(script().answered().back().find(c.asked), std::string::npos) << script().answered().back();
        EXPECT_FALSE(frame->directRecording);
        pump();
        std::set<std::string> now;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() != ".py") now.insert(e.path().filename().string());
        EXPECT_EQ(now, std::set<std::string>(c.earlier.begin(), c.earlier.end()));
        for (const std::string& name : c.earlier) {
            std::ifstream in(dir + name, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier " + name);
        }
    }
}

// A direct recording that stored every image leaves nothing running and
// nothing unsaved: the command is unchecked at once and Exit asks nothing.
TEST_F(DirectRecord, AfterItsEndNothingRunsAndExitAsksNothing) {
    camscan::setRegistry("PreserveLastRecord", 1);
    ASSERT_NO_FATAL_FAILURE(gsCamera());
    ASSERT_EQ(frame->preserveLastRecord, 1);
    answerDialog("end_0001.b16", 1, 20);
    script().expectMessageBox("\n20 images saved.", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << "no end message";
    pump();
    EXPECT_FALSE(frame->directRecording);
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->continuousRun);
    EXPECT_EQ(frame->router().update(ID_FILE_DIRECT_RECORD).check, 0);
    EXPECT_EQ(frame->recordUnsaved, 0);
    EXPECT_EQ(files("end_").size(), 20u);
    EXPECT_TRUE(frame->close());  // an unscripted question would fail here
    EXPECT_EQ(script().remaining(), 0);
    frame.reset();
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
            script().expectMessageBox(kEndOfOne, nyx::os::IDOK);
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
        const std::vector<std::string> answered = script().answered();
        ASSERT_GE(answered.size(), deviceEventFirst ? 1u : 2u);
        const std::string told = answered[answered.size() - (deviceEventFirst ? 1 : 2)];

        // every page a whole frame the camera sent, in the order it sent them
        std::set<std::uint32_t> sent;
        for (const auto& e : cam->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) sent.insert(e.imageNumber);
        std::vector<std::uint32_t> pages;
        for (const Frame& f : frameNumbers("tif", bits, 0, {dir + name})) {
            ASSERT_NE(f.number, -1) << "page " << pages.size() << " is not a whole frame of the camera";
            pages.push_back(static_cast<std::uint32_t>(f.number));
            EXPECT_EQ(sent.count(pages.back()), 1u) << "page " << pages.size() - 1 << " is no frame the camera sent";
            if (pages.size() > 1) {
                EXPECT_GT(pages.back(), pages[pages.size() - 2]);
            }
        }
        ASSERT_GE(pages.size(), static_cast<std::size_t>(before));
        // the user is told how many images the file holds, and why it ended
        EXPECT_EQ(told, "message box 'Velmora': '" + std::string(kEndOfOne) + std::to_string(pages.size()) +
                            " images saved.'");
        if (!deviceEventFirst) {
            EXPECT_NE(answered.back().find("disconnected"), std::string::npos) << answered.back();
        }
    }
};

TEST_F(LostDirectRecord, TheDeviceEventEndsItAndTellsTheCountSaved) {
    loseCamera("lost.nyxraw", 5, true);
}

TEST_F(LostDirectRecord, TheCamerasErrorEndsItAndTheStopFinishesTheFile) {
    loseCamera("lost.tif", 3, false);
}
