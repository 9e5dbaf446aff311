// Lorvanta runs through the real layers: CKamLorva (alone, or in a camera
// slot with its acquisition thread) -> the Lorvanta driver and dialog
// library stand-ins -> the simulated boards, on the virtual clock. Images are
// compared pixel by pixel with the board's pattern of the frame that the
// driver reports for the buffer.
#include "drivers/board/kamlorva.h"
#include "drivers/board/kamslot.h"

#include "camera/cambuffer.h"
#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "lorvalibs.h"
#include "os/folders.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/image_source.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// These must agree with Width and Height in kBoards. kEntry counts pixels, 640 * 480 = 307200, so
// byte lengths need a factor of two (614400 bytes per image).
constexpr int kW = 640;
constexpr int kH = 480;
constexpr int kEntry = kW * kH;
constexpr int kTimeout = static_cast<int>(0x80104001u);

// Makes inherited members public so that the tests can read or preset them. It adds no state and
// overrides nothing, so the code that runs is still that of CKamLorva.
class RunProbe : public CKamLorva {
public:
    using CKamBase::bFlowRecord;
    using CKamBase::hBufEvent;
    using CKamBase::iActIndex;
    using CKamBase::iNextBuffer;
    using CKamBase::mxMutex;
    using CKamBase::pCamBuf;
    using CKamBase::stActImage;
    using CKamBase::stRefImage;
    using CKamBase::dLastMaxBW;
    using CKamBase::dLastMaxColor;
    using CKamBase::hConvBW;
    using CKamBase::hConvLib;
    using CKamBase::hConvColor;
    using CKamBase::stConvBW;
    using CKamBase::stConvColor;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    // Goes on one character after each hit, so overlapping matches count too: "aa" occurs twice in
    // "aaa".
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// Frame n of a board of the whole sensor (12 bits, lower aligned).
std::vector<std::uint16_t> frame(std::uint32_t n) {
    nyx::sim::PatternGeometry g;
    g.width = kW;
    g.height = kH;
    g.bits = 12;
    g.alignment = 1;
    std::vector<std::uint16_t> out(kEntry);
    // The size is passed in bytes, hence twice the number of 16-bit pixels.
    nyx::sim::renderPattern(g, n, out.data(), out.size() * 2);
    return out;
}
// A null pointer compares as different instead of being read. The length comes from f, so pixels
// must point to at least as many values as f has.
bool same(const std::uint16_t* pixels, const std::vector<std::uint16_t>& f) {
    return pixels && std::memcmp(pixels, f.data(), f.size() * 2) == 0;
}

const char* kBoards =
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=0.5\n"
    "[Lorvanta.1]\nModel=5\nSensor=20\nWidth=640\nHeight=480\nTimeScale=0.5\n";

// Polled tests drive cam_ themselves through next() and check(); the threaded test uses slot_ and
// watches images_ and stops_, which the main window's message handlers fill. Both kinds record
// into ring_.
class LorvantaRun : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kBoards));
        boardtest::useLibraries({"lor_van", "lorv_ti", "lorv_mir"});
        main_ = std::make_unique<QWidget>();
        nyx::os::setMainWindow(nyx::qt::handleOf(main_.get()));
        nyx::qt::onMessage(main_.get(), WM_KAM_IMAGE, [this](const nyx::os::WndMessage& m) {
            KamStatus s{};
            // Only status records with iState 1 count as images; other image messages are ignored.
            if (m.payloadAs(&s) && s.iState == 1) ++images_;
            return LRESULT{0};
        });
        nyx::qt::onMessage(main_.get(), WM_KAM_STOPPED, [this](const nyx::os::WndMessage& m) {
            KamStatus s{};
            // Each stop record is kept, whatever its state, so a test has to pick the one it means
            // by iState.
            if (m.payloadAs(&s)) stops_.push_back(s);
            return LRESULT{0};
        });
        // Room for eight images, the largest ring a test sets up. The cameras get a raw pointer
        // into this memory, so it must not be resized while one is open.
        ring_.assign(std::size_t(kEntry) * 8, 0);
        // Moves the mark past what the setup logged, so a test's first newLog() starts with its
        // own lines.
        newLog();
    }
    void TearDown() override {
        // The slot and the camera go first, while the ring they write to and the window they
        // report to still exist.
        slot_.reset();
        cam_.reset();
        // A test that ended early may have left the board stalled or reporting errors. The pointer
        // is null if the setup failed before the boards were loaded.
        if (auto b = board(0)) {
            b->setStall(false);
            b->setErrorStatus(0);
        }
        // The main window is unset before the widget is destroyed, so later messages are not
        // addressed to a dead window; pump() then handles those still queued.
        nyx::os::setMainWindow(nullptr);
        main_.reset();
        pump();
        g_szLibFolder[0] = '\0';
        checkLeftovers();
        GuiTest::TearDown();
    }
    std::shared_ptr<nyx::sim::LorvantaBoard> board(unsigned n) {
        return nyx::sim::Simulation::instance().lorvantaBoard(n);
    }
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        // Returns what was added since the last call: with the mark at 100 and a log of 140 bytes,
        // the last 40. Each call uses up its text, so a test with several checks on one stretch
        // must keep the string.
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    // An opened camera without the slot, its ring of `entries` images.
    void openCamera(int entries = 4, int boardNumber = 0) {
        // The assignment builds the new camera before it deletes an old one, so a test that opens
        // several in turn resets cam_ first.
        cam_ = std::make_unique<RunProbe>();
        ASSERT_EQ(cam_->PreInit(boardNumber, 0), 0) << newLog();
        ASSERT_EQ(cam_->Init(0), 0) << newLog();
        ASSERT_EQ(cam_->GetWidth(), kW);
        // The last index is entries - 1, and entries may be at most eight, the size of ring_.
        ASSERT_EQ(cam_->SetupRecorder(ring_.data(), entries, 0, entries - 1, 0), 0);
        newLog();
    }
    // Waits (real time) for a buffer event and hands it to CamReady as the
    // thread would; *frameNumber is the board's frame in that buffer. -100
    // when no buffer came.
    int next(int* number, std::uint32_t* frameNumber = nullptr) {
        // FALSE means that either of the two events ends the wait. The result minus WAIT_OBJECT_0
        // is then the index of the buffer, 0 or 1.
        const DWORD w = nyx_WaitForMultipleObjects(2, cam_->hBufEvent, FALSE, 5000);
        if (w != WAIT_OBJECT_0 && w != WAIT_OBJECT_0 + 1) return -100;
        std::uint8_t repeat = 0;
        const int r = cam_->RunImageReady(number, static_cast<int>(w - WAIT_OBJECT_0), 0, &repeat);
        // the buffer CamReady took (it may be the other one): its frame
        // number stays until the board fills it again, two frames later
        for (CCamBuffer* b : cam_->pCamBuf) {
            // The buffer is recognised by its pixel address. If neither holds the current image,
            // *frameNumber keeps the value the caller gave it.
            if (b->pPixels != cam_->stActImage.pixels) continue;
            std::uint32_t status[3] = {};
            b->GetStatus(status, nullptr, sizeof status);
            if (frameNumber) *frameNumber = status[1];
        }
        return r;
    }
    // CamReady after a (virtual) wait of ms without an image.
    int check(std::uint64_t ms) {
        // The virtual clock moves before the call, so CamReady sees ms as already waited and the
        // test spends no real time on it.
        clock_.advance(ms);
        int n = 0;
        std::uint8_t repeat = 0;
        return cam_->CamReady(&n, cam_->iNextBuffer, 1, &repeat);
    }
    // The offset is in pixels: entry 3 starts at 3 * 307200 = 921600.
    const std::uint16_t* entry(int i) const { return ring_.data() + std::size_t(i) * kEntry; }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<RunProbe> cam_;
    std::unique_ptr<CKamSlot> slot_;
    std::vector<std::uint16_t> ring_;
    // Length of the log at the last newLog() call.
    std::size_t mark_ = 0;
    std::atomic<int> images_{0};
    std::vector<KamStatus> stops_;
};

TEST_F(LorvantaRun, SingleImagesRecordingsAndPreview) {
    // a single image averaged over four frames: 3, 3, 3, then 2 with the mean
    openCamera();
    // SetAveraging answers nonzero on success, unlike the calls around it. The value 2 gives a
    // mean of four frames here, and 0 further down switches it off.
    ASSERT_NE(cam_->SetAveraging(2), 0);
    ASSERT_EQ(cam_->PreStartCam(0x40, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    std::vector<int> answers;
    std::vector<std::uint32_t> frames;
    int n = 0, r = 0;
    while (r != 2) {
        std::uint32_t f = 0;
        ASSERT_NE(r = next(&n, &f), -100);
        // An answer of 0 means that the buffer gave no image. Skipping it keeps answers and frames
        // in step, so frames[i] belongs to answers[i].
        if (r == 0) continue;
        answers.push_back(r);
        frames.push_back(f);
    }
    EXPECT_EQ(answers, (std::vector<int>{3, 3, 3, 2}));
    {
        // the recorder entry keeps the mean (the buffer goes back to the board)
        const auto a = frame(frames[0]), b = frame(frames[1]), c = frame(frames[2]), d = frame(frames[3]);
        int bad = 0;
        for (int i = 0; i < kEntry; ++i)
            if (entry(0)[i] != (a[i] + b[i] + c[i] + d[i]) / 4) ++bad;
        EXPECT_EQ(bad, 0);
    }
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    ASSERT_NE(cam_->SetAveraging(0), 0);
    cam_.reset();

    // In the endless ring of four the number after image k is k modulo 4, so the fourth image
    // gives 0. The run that stops at the end stays at 3 and answers 2, and the preview just counts
    // on.
    struct Case {
        int flags;
        int images;
        std::vector<int> answers, numbers;
    } cases[] = {
        {0x11, 4, {1, 1, 1, 2}, {1, 2, 3, 3}},           // stop at the end of the ring
        {0x10, 6, {1, 1, 1, 1, 1, 1}, {1, 2, 3, 0, 1, 2}},  // the ring goes round
        {0x20, 5, {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}},      // preview
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        openCamera(4);
        ASSERT_EQ(cam_->PrepareRun(c.flags, 0, 0, 3), 0);
        ASSERT_EQ(cam_->StartRun(), 0);
        std::vector<int> got, numbers;
        std::vector<std::uint32_t> taken;
        while (static_cast<int>(got.size()) < c.images) {
            std::uint32_t f = 0;
            ASSERT_NE(r = next(&n, &f), -100);
            if (r == 0) continue;
            got.push_back(r);
            numbers.push_back(n);
            taken.push_back(f);
        }
        EXPECT_EQ(got, c.answers);
        EXPECT_EQ(numbers, c.numbers);
        if (c.flags & 0x10) {
            // entry i holds the i-th image taken (the sixth went to entry 1)
            const std::size_t last = taken.size() - 1;
            for (int i = 0; i < 4; ++i) {
                // Six images make last 5, so entries 0 and 1 hold images 4 and 5, while entries 2
                // and 3 keep images 2 and 3. With four images last - 4 is -1 and each entry holds
                // the image of its own index.
                const std::size_t k = (i <= static_cast<int>(last) - 4) ? std::size_t(i) + 4 : std::size_t(i);
                EXPECT_TRUE(same(entry(i), frame(taken[k]))) << "entry " << i;
            }
        }
        if (c.flags == 0x11) {
            int lastValid = -1, length = -1;
            cam_->GetRecorderState(nullptr, nullptr, &lastValid, &length, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(lastValid, 3);
            EXPECT_EQ(length, 4);
        }
        EXPECT_EQ(cam_->StopRun(nullptr), 0);
        if (c.flags & 0x20) {
            // the board is stopped: the current image is the last frame in its buffer
            bool found = false;
            for (CCamBuffer* b : cam_->pCamBuf) {
                if (b->pPixels != cam_->stActImage.pixels) continue;
                std::uint32_t status[3] = {};
                b->GetStatus(status, nullptr, sizeof status);
                EXPECT_TRUE(same(cam_->stActImage.pixels, frame(status[1])));
                found = true;
            }
            // Without this check, a current image that lies in neither buffer would skip the
            // comparison and the test would pass.
            EXPECT_TRUE(found);
        }
        EXPECT_TRUE(has(newLog(), " Images/sec. in Lorvanta at board 0.\r\n"));
        // one stop line per run: a second stop has no run to end
        EXPECT_EQ(cam_->StopRun(nullptr), 0);
        // newLog() above used up the first stop's text, so this sees only what the second stop
        // wrote.
        EXPECT_FALSE(has(newLog(), "Images/sec."));
        cam_.reset();
    }
}

TEST_F(LorvantaRun, DirectRecordingGivesTheFileAndItsCountAtTheStop) {
    const std::string dir = nyx::test::makeTempDir("direct");
    const std::string file = dir + "/lorvanta.tif";
    openCamera();
    // The file is named before PreStartCam, which prepares the run with it. The ring has only four
    // entries, so the number 4 expected below can come only from the file's own count.
    cam_->InitDirectRecord(file, 100, 3, 10, 0);
    ASSERT_EQ(cam_->PreStartCam(0x90, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    std::vector<int> numbers;
    std::uint32_t first = 0;
    int n = 0;
    while (numbers.size() < 5) {
        std::uint32_t f = 0;
        const int r = next(&n, &f);
        ASSERT_NE(r, -100);
        ASSERT_GE(r, 0);
        if (r != 1) continue;
        // The board's number of the first image taken is remembered, because buffers that gave no
        // image may have come before it.
        if (numbers.empty()) first = f;
        numbers.push_back(n);
    }
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4}));  // the file's count before each image
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    int current = -1, entries = 0;
    EXPECT_EQ(cam_->GetActNumPicAndCamState(&current, &entries, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(entries, 5);
    // an independent reader: five pages, the first is the first frame
    const std::string out = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import sys,tifffile; t=tifffile.TiffFile(sys.argv[1]); "
        "print(len(t.pages), int(t.pages[0].asarray()[7,5]))\" " + file);
    // Row 7, column 5 is pixel 7 * 640 + 5 = 4485 of the rendered frame. The leading 5 is the
    // number of pages.
    EXPECT_EQ(out, "5 " + std::to_string(frame(first)[7 * kW + 5]) + "\n");
    std::filesystem::remove_all(dir);
}

TEST_F(LorvantaRun, AStalledBoardIsResetFiveTimesAtMost) {
    openCamera();
    board(0)->setStall(true);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    const int budget = cam_->GetImageTimeout();
    // The steps below subtract 2000 from the budget and pass the result as an unsigned time, so a
    // smaller budget than that would wrap to a huge wait.
    ASSERT_GE(budget, 5000);
    newLog();
    EXPECT_EQ(check(0), 0);  // the first wait
    EXPECT_EQ(check(2000), 0);
    // With a budget of 5000 the waits add up to 2000 + 3010 = 5010, which is still allowed; the
    // next millisecond makes 5011 and triggers the reset. The reset itself also answers 0, so only
    // the log shows it.
    EXPECT_EQ(check(budget + 10 - 2000), 0);  // budget + 10 after it: not yet
    EXPECT_FALSE(has(newLog(), "EmergencyReset"));
    EXPECT_EQ(check(1), 0);  // one more ms: stop, prepare, start
    std::string log = newLog();
    EXPECT_TRUE(has(log, "CKamLorva::CamReady: ch 0 EmergencyReset\r\n")) << log;
    EXPECT_TRUE(has(log, "Errorcnt: 0\r\n")) << log;
    EXPECT_TRUE(has(log, "Timeout error. Expected ch: ")) << log;

    // two more, then an image: the count starts again
    for (int resets = 1; resets < 3;) {
        // Two steps of half the budget stay within it, so a reset takes more than two. Reading the
        // log at each step counts each reset once, and the loop ends with three in all, still
        // below the limit.
        ASSERT_EQ(check(budget / 2), 0);
        if (has(newLog(), "EmergencyReset")) ++resets;
    }
    board(0)->setStall(false);
    int n = 0, r = 0;
    while (r != 1) ASSERT_NE(r = next(&n), -100);
    board(0)->setStall(true);
    // (a frame the board finished before the stall is taken first)
    for (int i = 0; i < 3 && check(0) != 0; ++i) {
    }
    EXPECT_EQ(check(0), 0);  // a wait after the last image
    r = 0;
    int checks = 0;
    // The bound of 40 ends the test if the error never comes. Five full resets are expected here,
    // not the two left from before, because the image in between cleared the count.
    while (r == 0 && checks < 40) {
        r = check(budget / 2);
        ++checks;
    }
    EXPECT_EQ(r, kTimeout);
    log = newLog();
    EXPECT_EQ(countOf(log, "EmergencyReset"), 5) << log;
    // The counter is logged before it goes up, so the fifth reset reports 4.
    EXPECT_TRUE(has(log, "Errorcnt: 4\r\n")) << log;
    EXPECT_EQ(cam_->StopCam(nullptr), 0);

    // waiting for an external trigger: never reset
    cam_->setcoc(0, 1, 1, 20, 1, 15, 1, 1, "0,10,-1,-1", 0, 0, 0);
    // The endless wait below depends on the external trigger, so the test first makes sure that
    // the board took it.
    ASSERT_EQ(board(0)->current().trigger, 1);
    ASSERT_EQ(cam_->PreStartCam(0x10, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    newLog();
    // Sixty virtual seconds pass in steps of two, without one image.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(check(2000), 0);
    EXPECT_FALSE(has(newLog(), "EmergencyReset"));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(LorvantaRun, ErrorBitsQueueTheBufferAgainAndTheRunGoesOn) {
    openCamera();
    board(0)->setErrorStatus(0x1000);
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0;
    // There are only two buffers, so a third event can come only if a buffer with an error was
    // queued again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(next(&n), 0);
    EXPECT_EQ(countOf(newLog(), "Error Lorvanta 0x1002 errorcnt: 0\r\n"), 3);
    board(0)->setErrorStatus(0);
    int r = 0;
    // A buffer filled before the bits were cleared may still answer 0, so a few are allowed before
    // the good image.
    for (int i = 0; i < 6 && r != 1; ++i) ASSERT_NE(r = next(&n), -100);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

// After the open each half's black-and-white and colour records hold what
// their converters were set up with, and the maxima are theirs.
TEST_F(LorvantaRun, OpenTakesTheConvertersRangesIntoTheRecords) {
    openCamera();
    for (int h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        for (const bool colour : {false, true}) {
            void* converter = colour ? cam_->hConvColor[h] : cam_->hConvBW[h];
            ASSERT_NE(converter, nullptr);
            // This record is read straight from the converter, so the comparison does not lean on
            // what the camera stored about it.
            ConvertSettings fresh;
            ASSERT_EQ(fresh.BindFunctions(cam_->hConvLib, nullptr), 0);
            fresh.ReadFromConverter(converter);
            const ConvertSettings& kept = colour ? cam_->stConvColor[h] : cam_->stConvBW[h];
            // Rules out a converter that was never set up, where zeros on both sides would agree.
            EXPECT_GT(fresh.stRead.stDisplay.iMax, 0);
            EXPECT_EQ(kept.stApplied.stDisplay.iMin, fresh.stRead.stDisplay.iMin) << colour;
            EXPECT_EQ(kept.stApplied.stDisplay.iMax, fresh.stRead.stDisplay.iMax) << colour;
            EXPECT_EQ(kept.stApplied.stDisplay.iGamma, fresh.stRead.stDisplay.iGamma) << colour;
            EXPECT_EQ(colour ? cam_->dLastMaxColor[h] : cam_->dLastMaxBW[h], fresh.stRead.stDisplay.iMax) << colour;
        }
    }
}

// A start whose preparation failed runs nothing; the next good one does.
TEST_F(LorvantaRun, AReferenceOfAnotherSizeEndsTheStart) {
    openCamera();
    ASSERT_NE(cam_->AllocReference(), 0);
    // Only the recorded width changes, not the memory, so setting it back to kW makes the
    // reference valid again.
    cam_->stRefImage.info.iWidth = kW / 2;
    EXPECT_EQ(cam_->PreStartCam(0x14, 0, 0, 3), static_cast<int>(0x80104007u));
    // StartCam hands back the error of the failed preparation instead of starting.
    EXPECT_EQ(cam_->StartCam(), static_cast<int>(0x80104007u));
    const std::string refused = newLog();
    EXPECT_TRUE(has(refused, "Error 80104007 Starting Lorvanta at board 0.\r\n")) << refused;
    // The refusal says "Starting Lorvanta", which does not contain "Start Lorvanta", so the two
    // lines cannot be mistaken for each other.
    EXPECT_FALSE(has(refused, "Start Lorvanta at board")) << refused;
    cam_->stRefImage.info.iWidth = kW;
    EXPECT_EQ(cam_->PreStartCam(0x14, 0, 0, 3), 0);
    EXPECT_EQ(cam_->StartCam(), 0);
    EXPECT_TRUE(has(newLog(), "Start Lorvanta at board 0.\r\n"));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(LorvantaRun, RestartAndWaitTakesTheNextImageOfBufferZero) {
    openCamera();
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cam_->RestartAndWait(), 1);
    // Stopped first, so that the board cannot refill buffer 0 between reading its frame number and
    // comparing its pixels.
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    std::uint32_t status[3] = {};
    cam_->pCamBuf[0]->GetStatus(status, nullptr, sizeof status);
    EXPECT_EQ(cam_->stActImage.pixels, cam_->pCamBuf[0]->pPixels);
    EXPECT_TRUE(same(cam_->stActImage.pixels, frame(status[1])));
}

TEST_F(LorvantaRun, ReplayPacesAndEndsAsAsked) {
    openCamera(4);
    ASSERT_EQ(cam_->PreStartCam(0x11, 0, 0, 3), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int n = 0, r = 0;
    while (r != 2) ASSERT_NE(r = next(&n), -100);
    ASSERT_EQ(cam_->StopCam(nullptr), 0);
    // Taken after the recording, which does program the board, so that the check at the end covers
    // the replays alone.
    const int runs = board(0)->programCount();

    // Without bit 0x1 the replay starts over after image 3. With it, the last image answers 2, and
    // further calls repeat that image and answer.
    const struct {
        int flags;
        std::vector<int> numbers, answers;
    } cases[] = {
        {0x8, {0, 1, 2, 3, 0, 1}, {1, 1, 1, 1, 1, 1}},
        {0x9, {0, 1, 2, 3, 3, 3}, {1, 1, 1, 2, 2, 2}},
        {0x2009, {3, 2, 1, 0, 0, 0}, {1, 1, 1, 2, 2, 2}},  // backwards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // Backwards replay has to begin at the last entry, so both the current index and the start
        // argument are 3 there.
        cam_->iActIndex = (c.flags & 0x2000) ? 3 : 0;
        cam_->SetDisplayRate(1, -100);
        ASSERT_EQ(cam_->PreStartCam(c.flags, 0, (c.flags & 0x2000) ? 3 : 0, 3), 0);
        EXPECT_EQ(cam_->StartCam(), 0);
        std::vector<int> numbers, answers;
        std::vector<std::uint64_t> times;
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            std::uint8_t repeat = 0;
            answers.push_back(cam_->CamReady(&n, 0, 0, &repeat));
            times.push_back(clock_.nowMs());
            numbers.push_back(n);
            EXPECT_TRUE(std::memcmp(cam_->stActImage.pixels, entry(n), kEntry * 2) == 0) << "image " << n;
        }
        // The test does not move the clock in this loop, so the 100 ms between images must pass
        // inside CamReady.
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 100u);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
    }
    EXPECT_EQ(board(0)->programCount(), runs);  // a replay never programs the board
}

TEST_F(LorvantaRun, StopCamWithTheCameraHeldElsewhere) {
    openCamera();
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        // A mutex of the Windows kind can be taken again by the thread that owns it, so a second
        // thread has to hold it for StopCam to wait at all.
        cam_->mxMutex->wait(INFINITE);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cam_->mxMutex->release();
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) results.push_back(cam_->StopCam(nullptr));
    // Must come before join(), because the other thread loops until it sees this flag.
    release = true;
    other.join();
    // The first four stops give up and still answer 0; the fifth reports the timeout. Each of the
    // five logs its wait.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, kTimeout}));
    const std::string log = newLog();
    EXPECT_EQ(countOf(log, "waiting for the camera in StopCam at board 0."), 5) << log;
    EXPECT_EQ(countOf(log, "CKamLorva::StopCam ch 0 at "), 5) << log;
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(LorvantaRun, FlowFileEntriesProgramTheTable) {
    const std::string path = nyx::test::makeTempDir("flow") + "/lorvanta_flow.txt";
    nyx::test::writeFile(path, "NYX - Flow File\r\n0,20\r\n0,30\r\n0,40\r\n");
    // An entry replaces only the delay and exposure pair of the table. On board 1 the four numbers
    // before that pair stay as they were set.
    struct Case {
        int board;
        const char* table;  // the camera's table before the run
        std::vector<std::string> tables;
    } cases[] = {
        {0, "0,10,-1,-1", {"0,20,-1,-1", "0,30,-1,-1", "0,40,-1,-1"}},
        {1, "1,2,3,4,0,10,-1,-1", {"1,2,3,4,0,20,-1,-1", "1,2,3,4,0,30,-1,-1", "1,2,3,4,0,40,-1,-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        // Eight entries are more than the three images taken, so the answer 2 comes from the end
        // of the flow file and not of the ring.
        openCamera(8, c.board);
        auto b = board(static_cast<unsigned>(c.board));
        const auto s = b->current();
        ASSERT_EQ(cam_->setcoc(s.mode, s.trigger, s.x1, s.x2, s.y1, s.y2, s.binHorz, s.binVert, c.table, 0, 0, 0), 0);
        ASSERT_EQ(cam_->LoadFlowFile(path), 0);
        ASSERT_EQ(cam_->PreStartCam(0x110, 0, 0, 7), 0);
        // PreStartCam has already programmed the first entry, "0,20". Images one and two then
        // bring "0,30" and "0,40", and the third finds no further entry.
        std::vector<std::string> tables{b->current().table};
        ASSERT_EQ(cam_->StartCam(), 0);
        std::vector<int> answers;
        int n = 0, r = 0;
        while (answers.size() < 3) {
            ASSERT_NE(r = next(&n), -100);
            if (r == 0) continue;
            answers.push_back(r);
            // The table is noted only when it changed, so the third image adds nothing.
            if (tables.back() != b->current().table) tables.push_back(b->current().table);
        }
        EXPECT_EQ(answers, (std::vector<int>{1, 1, 2}));  // past the last entry the run ends
        EXPECT_EQ(tables, c.tables);
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
        cam_.reset();
    }

    // an entry the board refuses ends the run and the flow file
    openCamera(8);
    ASSERT_EQ(cam_->LoadFlowFile(path), 0);
    ASSERT_EQ(cam_->PreStartCam(0x110, 0, 0, 7), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    // Set after the start, when the first entry is already in the board, so the refusal meets the
    // second one.
    board(0)->refuseSetCoc(-8, 1);
    script().expectMessageBox("Error -8 in SETCOC!\n\rTry to restart program.", nyx::os::IDOK);
    int n = 0, r = 0;
    while (r == 0) ASSERT_NE(r = next(&n), -100);
    EXPECT_EQ(r, static_cast<int>(0x80104009u));
    EXPECT_EQ(cam_->bFlowRecord, 0);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);

    std::remove(path.c_str());
}

// The acquisition thread through the slot: a refused flow entry reaches the
// user as a notice, never as a box on that thread; a new set during a live
// preview stops, programs and restarts the board.
TEST_F(LorvantaRun, ThreadedRunsThroughTheSlot) {
    slot_ = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot_->OpenLorva(0, 0, 0), 0);
    ASSERT_EQ(slot_->Init(0), 0);
    ASSERT_EQ(slot_->SetupRecorder(ring_.data(), 8, 0, 7, 0), 0);
    auto b = board(0);

    // 0x8020 is the preview flag 0x20 with 0x8000, which runs it on the acquisition thread.
    ASSERT_EQ(slot_->PreStartCam(0x8020, 0, 0, 0), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    ASSERT_TRUE(waitUntil([&] { return images_ >= 3; }, 60000));
    const int programs = b->programCount();
    const auto s = b->current();
    EXPECT_EQ(slot_->setdialogcam(s.mode, s.x1, s.x2, s.y1, s.y2, s.binHorz, s.binVert, "0,5,-1,-1", 0, 0), 0);
    // Clears the log between storing the new set and sending it, so the stop and start lines
    // checked below come from SetValues2Cam.
    newLog();
    EXPECT_EQ(slot_->SetValues2Cam(0, 0), 0);
    EXPECT_EQ(b->current().table, "0,5,-1,-1");
    EXPECT_GT(b->programCount(), programs);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "CKamLorva::StopCam ch 0 at ")) << log;
    EXPECT_TRUE(has(log, " Start Lorvanta at board 0.\r\n")) << log;
    pump();  // images of before the new set
    // Counted after pump(), so that images already queued before the new set cannot pass for new
    // ones.
    const int before = images_;
    EXPECT_TRUE(waitUntil([&] { return images_ >= before + 3; }, 60000));  // it streams again
    EXPECT_EQ(slot_->StopCam(nullptr), 0);

    // flow file on the thread: the second entry is refused
    const std::string path = nyx::test::makeTempDir("flow") + "/flow.txt";
    nyx::test::writeFile(path, "NYX - Flow File\r\n0,20\r\n0,30\r\n0,40\r\n");
    ASSERT_EQ(slot_->LoadFlowFile(path), 0);
    pump();
    // Drops the stop records of the preview, since the loop below judges whatever is in the list.
    stops_.clear();
    ASSERT_EQ(slot_->PreStartCam(0x8110, 0, 0, 7), 0);
    // Armed between PreStartCam and StartCam: the first entry is already programmed, and the
    // thread meets the refusal at the second.
    b->refuseSetCoc(-8, 1);
    ASSERT_EQ(slot_->StartCam(), 0);
    // (the preview's thread may still report its own end first)
    auto ended = [&] {
        // Only a record with iState 4 ends the wait; a late one from the preview carries another
        // state and is passed over.
        for (const KamStatus& s : stops_)
            if (s.iState == 4) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(ended, 60000));
    for (const KamStatus& s : stops_) {
        if (s.iState == 4) {
            EXPECT_EQ(s.iError, static_cast<int>(0x80104009u));
        }
    }
    pump();
    bool noticed = false;
    // The notices are searched for the text, as others may stand beside it.
    for (const std::string& t : script().notices()) noticed = noticed || has(t, "Error -8 in SETCOC!");
    EXPECT_TRUE(noticed);
    EXPECT_EQ(slot_->StopCam(nullptr), 0);
    EXPECT_EQ(slot_->CloseCam(), 0);
    std::remove(path.c_str());
}

}  // namespace
