// The demo camera through the slot: OpenDemo, OpenLorva and Init without a
// board, its test pattern and stamp, its picture file, its status, a replay
// of its images and an acquisition thread that sleeps while idle.
#include "drivers/board/kamlorva.h"
#include "drivers/board/kamslot.h"

#include "formats/b16file.h"
#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "lorvalibs.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/thread.h"
#include "qt/bitmap_paint.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <QImage>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the demo camera through CKamSlot, and in one test directly through a CKamLorva, with no
// board present. The Demo fixture points the library folder at links to the chosen libraries and
// deletes the picture file, so a test starts with the drawn pattern unless it writes a picture
// itself. open() performs the calls in their required order, OpenDemo, OpenLorva, then Init, and
// pixels() reads the current image from the slot. The log helper returns just the text added since
// its last mark, and the thread test reads CPU time from the kernel's per-thread counters.
bool hasKamdemo(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Nanoseconds a thread of this process hasKamdemo run so far.
long long threadRunNs(long tid) {
    // The first number in schedstat is the time the thread has spent on a CPU, in nanoseconds;
    // time asleep does not count.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    // If the file cannot be opened, the read leaves this -1 in place.
    long long ns = -1;
    in >> ns;
    return ns;
}

// Makes the camera's thread pointer public so that a test can look up the thread's id; it adds no
// behaviour.
class DemoProbe : public CKamLorva {
public:
    using CKamBase::pThread;
};

class Demo : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        boardtest::useLibraries({"lorv_nol"});
        // A picture left by an earlier run would replace the pattern that the tests expect.
        std::remove(logo().c_str());
        mark_ = nyx::test::readFile(g_LogFile.GetPath()).size();
    }
    void TearDown() override {
        // The camera goes first, while its library folder and the GUI fixture still exist.
        slot_.reset();
        std::remove(logo().c_str());
        g_szLibFolder[0] = '\0';
        GuiTest::TearDown();
    }
    static std::string logo() { return nyx::os::nyxDataDir() + "/logo.b16"; }
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        // If the log has become shorter than the mark, the answer is empty rather than an
        // out-of-range substr, and the mark moves back to the new end.
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    // With init false the helper stops after the first stage, which lets a test look at the image
    // before Init. The asserts in here leave only this helper, so the calling test carries on
    // after a failure.
    void open(int w, int h, int bits, int align, bool init = true) {
        slot_ = std::make_unique<CKamSlot>();
        slot_->OpenDemo(1, w, h, 0, 0, bits, align);
        ASSERT_EQ(slot_->OpenLorva(0, 0, 0), 0);
        if (init) {
            ASSERT_EQ(slot_->Init(0), 0);
        }
    }
    const std::uint16_t* pixels() {
        const ImageRecord* r = slot_->GetImageRecord();
        return r ? r->pixels : nullptr;
    }
    std::unique_ptr<CKamSlot> slot_;
    std::size_t mark_ = 0;
};

// The expected levels depend on bit depth and alignment: 10 bits give a quarter of the 14-bit
// values, 1200 / 4 = 300, and 12 bits with align 1 are moved up four bits, 1200 * 16 = 19200. The
// 256 x 256 case expects no stamp.
TEST_F(Demo, PatternBandsAndStamp) {
    struct Case {
        int w, h, bits, align;
        int levels[3];  // row band 0: column bands 0, 1, 2
        bool stamp;
    } cases[] = {
        {1024, 1024, 14, 0, {1200, 2400, 3600}, true},
        {1024, 1024, 10, 0, {300, 600, 900}, true},
        {1024, 1024, 12, 1, {19200, 38400, 57600}, true},
        {256, 256, 14, 0, {1200, 2400, 3600}, false},
        {1024, 512, 16, 0, {1200, 2400, 3600}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " bits " + std::to_string(c.bits));
        open(c.w, c.h, c.bits, c.align);
        ASSERT_EQ(slot_->GetWidth(), c.w);
        ASSERT_EQ(slot_->GetHeight(), c.h);
        const std::uint16_t* p = pixels();
        ASSERT_NE(p, nullptr);
        int stamped = 0, wrong = 0, outside = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // For a height of 1024 the limits are 341 and 682, so rows 0 to 341 are band 0,
                // 342 to 682 band 1 and the rest band 2.
                const int rb = y > 2 * c.h / 3 ? 2 : (y > c.h / 3 ? 1 : 0);
                const int cb = x > 2 * c.w / 3 ? 2 : (x > c.w / 3 ? 1 : 0);
                const int v = p[std::size_t(y) * c.w + x];
                // The value 255 marks stamp pixels and is none of the levels in the table, so it
                // cannot be confused with the pattern.
                if (v == 255) {
                    ++stamped;
                    // The stamp must lie in a box of 100 x 100 near the bottom right corner: for
                    // 1024 x 1024, rows 923 to 1022 and columns 919 to 1018.
                    if (y < c.h - 101 || y >= c.h - 1 || x < c.w - 105 || x >= c.w - 5) ++outside;
                } else if (v != c.levels[(cb + rb) % 3]) {
                    ++wrong;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(stamped, c.stamp ? 1972 : 0);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(p[0], c.levels[0]);  // the top left band
        // The levels rotate by one with each row band, index (0 + 1) % 3, so the left column shows
        // 2400 here where the top row showed 1200.
        EXPECT_EQ(p[std::size_t(c.h / 2) * c.w], c.levels[1]);  // row band 1, column band 0
        // the display shows the three levels in order
        const nyx::Bitmap* bw = slot_->GetBitmapBW(0, 1);
        ASSERT_NE(bw, nullptr);
        // The flip is vertical and puts image row 0 at the top. Rising order holds just in row
        // band 0; in the bottom band the levels run 3600, 1200, 2400 and the comparison below
        // would fail.
        const QImage shown = nyx::qt::wrapBitmap(*bw).mirrored(false, true);
        const int a = shown.pixelIndex(10, 10), b = shown.pixelIndex(c.w / 2, 10), d = shown.pixelIndex(c.w - 10, 10);
        EXPECT_TRUE(a < b && b < d) << a << " " << b << " " << d;
        const char* shots = std::getenv("NYX_SCREENSHOT_DIR");
        if (shots && *shots && c.w == 1024 && c.h == 1024 && c.bits == 14) {
            shown.save(QString(shots) + "/demo_camera_bw.png");
        }
        if (c.w == 1024 && c.h == 512) {
            int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, hb = 0, vb = 0;
            char table[400] = {};
            EXPECT_EQ(slot_->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &hb, &vb, table, nullptr, nullptr,
                                         nullptr),
                      0);
            EXPECT_EQ(x1, 1);
            // The region counts in units of 32 pixels from 1: 1024 / 32 = 32 across and 512 / 32 =
            // 16 down.
            EXPECT_EQ(x2, 32);
            EXPECT_EQ(y1, 1);
            EXPECT_EQ(y2, 16);
            EXPECT_STREQ(table, "0,100,-1,-1");
        }
        slot_.reset();
    }
    // the first stage of every demo says so; the status is fixed
    EXPECT_TRUE(hasKamdemo(newLog(), "***** Running in demo mode! (See errors above in this log.) *****\r\n"));
    open(256, 256, 14, 0);
    int state = -1, electronics = 0, sensor = 0, fourth = -1;
    EXPECT_EQ(slot_->GetStatus(&state, &electronics, &sensor, &fourth), 0);
    EXPECT_EQ(electronics, 23);
    EXPECT_EQ(sensor, -12);
}

TEST_F(Demo, PictureFileFromTheDataFolderNeverTheCurrentFolder) {
    constexpr int kW = 256, kH = 256;
    std::vector<std::uint16_t> picture(kW * kH);
    // The values cycle from 100 to 799, so no pixel of the picture equals the 1200 that begins the
    // drawn pattern.
    for (int i = 0; i < kW * kH; ++i) picture[std::size_t(i)] = static_cast<std::uint16_t>(100 + i % 700);
    auto write = [&](const std::string& path) {
        ImageRecord r{};
        r.pixels = picture.data();
        r.info.iWidth = kW;
        r.info.iHeight = kH;
        r.info.iBitDepth = 14;
        ASSERT_EQ(WriteB16(path.c_str(), &r), 0);
    };

    // only in the current folder: not taken, the pattern is drawn
    const std::string here = nyx::test::makeTempDir("cwd");
    write(here + "/logo.b16");
    char previous[1024] = {};
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The picture lies in the working directory during the open, so a lookup by bare file name
    // would find it and fail the check for 1200.
    ASSERT_EQ(::chdir(here.c_str()), 0);
    open(kW, kH, 14, 0);
    EXPECT_EQ(pixels()[0], 1200);
    slot_.reset();
    // Restored before the second half, and before anything else relies on relative paths.
    ASSERT_EQ(::chdir(previous), 0);

    // in the data folder: the picture, both halves shown from 100 to 865
    write(logo());
    // Init is left out: the picture must already be the current image after the first stage.
    open(kW, kH, 14, 0, false);
    ASSERT_NE(pixels(), nullptr);
    // The size is in bytes, two for each 16-bit pixel.
    EXPECT_EQ(std::memcmp(pixels(), picture.data(), picture.size() * 2), 0);
    for (int half = 0; half < 2; ++half) {
        int minimum = 0, maximum = 0;
        EXPECT_EQ(slot_->GetConvertSettings(half, &minimum, &maximum, nullptr, nullptr), 0);
        // The minimum equals the darkest pixel, while the maximum lies above the brightest one,
        // 799.
        EXPECT_EQ(minimum, 100) << half;
        EXPECT_EQ(maximum, 865) << half;
    }
}

TEST_F(Demo, ReplayOfTheDemoImagesAndAnIdleThread) {
    constexpr int kW = 320, kH = 320;
    auto main = std::make_unique<QWidget>();
    nyx::os::setMainWindow(nyx::qt::handleOf(main.get()));
    std::vector<int> numbers;
    bool stopped = false;
    // Images are counted in states 1 and 2, and each counted one is acknowledged with SignalEvents
    // as a painting frame would do. The handler captures locals by reference, so the window must
    // go before they do.
    nyx::qt::onMessage(main.get(), WM_KAM_IMAGE, [&](const nyx::os::WndMessage& m) {
        KamStatus s{};
        if (m.payloadAs(&s) && (s.iState == 1 || s.iState == 2)) {
            numbers.push_back(s.iImageNumber);
            slot_->SignalEvents();  // the frame painted it
        }
        return LRESULT{0};
    });
    nyx::qt::onMessage(main.get(), WM_KAM_STOPPED, [&](const nyx::os::WndMessage&) {
        stopped = true;
        return LRESULT{0};
    });
    open(kW, kH, 14, 0);
    std::vector<std::uint16_t> ring(std::size_t(kW) * kH * 3);
    ASSERT_EQ(slot_->SetupRecorder(ring.data(), 3, 0, 2, 0), 0);
    // Entry k of the ring is filled with k + 7, so the three images hold 7, 8 and 9 and a pixel
    // tells which entry it came from.
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<std::uint16_t>(i / (std::size_t(kW) * kH) + 7);
    ASSERT_EQ(slot_->PreStartCam(0x8009, 0, 0, 2), 0);
    ASSERT_EQ(slot_->StartCam(), 0);
    ASSERT_TRUE(waitUntil([&] { return stopped; }, 60000));
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pixels()[kW * kH - 1], 9);  // the last entry is the current image
    EXPECT_EQ(slot_->StopCam(nullptr), 0);
    // Unregistered before the widget is deleted, so that the main window handle does not outlive
    // its window.
    nyx::os::setMainWindow(nullptr);
    main.reset();
    pump();

    // a demo camera's thread sleeps: suspended before its first start, and
    // parked after a run
    for (int pass = 0; pass < 2; ++pass) {
        DemoProbe cam;
        cam.SetImageFormat(1, kW, kH, 0, 0, 14, 0);
        cam.PreInit(0, 0);
        ASSERT_EQ(cam.Init(0), 0);
        ASSERT_NE(cam.pThread, nullptr);
        const long tid = static_cast<long>(cam.pThread->id());
        if (pass == 1) {
            // a preview on the demo: no image ever comes, and no spinning
            ASSERT_EQ(cam.PreStartCam(0x8020, 0, 0, 0), 0);
            ASSERT_EQ(cam.StartCam(), 0);
        }
        // Gives start-up work time to settle, so that it is not charged to the measured interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long long before = threadRunNs(tid);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long long used = threadRunNs(tid) - before;
        // The limit is 20 ms of CPU time in a 300 ms interval, which leaves room for a few
        // wake-ups but not for polling without a pause.
        EXPECT_LT(used, 20000000) << "pass " << pass;  // a spinning thread runs the whole 300 ms
        if (pass == 1) {
            EXPECT_EQ(cam.StopCam(nullptr), 0);
        }
        EXPECT_EQ(cam.CloseCam(), 0);
    }
}

}  // namespace
