// The histogram and line-profile window on a real camera slot: slot ->
// CKamVQ4 -> VQ4_Cam -> vq4_cl_me4 -> stand-ins -> the simulated CCD camera.
// Bars and samples are checked against the simulator's reference frame.
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"

#include "fake_frame.h"
#include "gui_fixture.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "slot_chain.h"
#include "windows/histwindow.h"

#include <QPointer>

#include <memory>
#include <vector>

using nyx::qt::testing::GuiTest;
using namespace hist;
namespace os = nyx::os;

namespace {

// Each test starts with a slot that is opened, initialised and holding one image whose simulator
// frame number is known, so reference() can predict its pixels.
class HistSlot : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        os::nyxDataDir();
        g_LogFile.Recreate();
        os::clearHeadlessHistory();
        g_szLibFolder[0] = '\0';
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        frame = std::make_unique<FakeFrame>();
        slot = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot->OpenVQ4(0, 0, 0), 0);
        int model = 0, variant = 0;
        // TearDown needs the serial number to delete this camera's registry key.
        slot->GetCameraName(nullptr, 0, &model, &variant, &serial);
        ASSERT_EQ(slot->Init(0), 0);
        ASSERT_EQ(pollOneImage(), 2);
        w = slot->GetWidth();
        h = slot->GetHeight();
        bits = slot->GetBitDepth();
        findFrame();
    }
    // The windows were given raw pointers to the slot and the frame, so they go first, and pump()
    // handles pending events while both still exist. A window already destroyed has left a null
    // QPointer and is skipped.
    void TearDown() override {
        for (auto& win : windows)
            if (win) delete win.data();
        pump();
        slot.reset();
        frame.reset();
        nyx::test::slotchain::DeleteCameraKey(serial, NYXREG);
        GuiTest::TearDown();
    }
    int pollOneImage() { return nyx::test::slotchain::PollOneImage(*slot); }
    // A failed ASSERT leaves only this helper, but GoogleTest records it as fatal and skips the
    // test body. With time stamps on, the first 8 rows do not follow the pattern, so firstRow
    // marks where reference() begins to apply.
    void findFrame() {
        const auto f = nyx::test::slotchain::FindPatternFrame(*slot);
        frameNo = f.frame;
        shift = f.shift;
        ASSERT_GE(frameNo, 0);
        firstRow = slot->GetTimestampFlag() ? 8 : 0;
    }
    int reference(int x, int y) { return nyx::sim::patternValue(x, y, frameNo, bits); }
    // A start point with x of 0 or more selects the profile layout, the default -1 the histogram.
    // The caller must not keep the window beyond the test, since TearDown deletes it through
    // windows.
    CHistWindow* open(int camera, int channel, CamWinPoint a = {-1, -1}, CamWinPoint b = {-1, -1}) {
        auto* win = new CHistWindow(frame.get(), slot.get(), camera, channel, 0, 1, a, b,
                                    a.x >= 0 ? IDD_PROFILE : IDD_HISTOGRAM);
        EXPECT_TRUE(win->Create("Histogram"));
        windows.push_back(win);
        return win;
    }

    std::unique_ptr<FakeFrame> frame;
    std::unique_ptr<CKamSlot> slot;
    std::vector<QPointer<CHistWindow>> windows;
    int serial = 0, w = 0, h = 0, bits = 0, frameNo = -1, shift = 0, firstRow = 0;
};

TEST_F(HistSlot, BarsMatchTheReferenceFramesHistogram) {
    // the reference's histogram, counted here (time-stamp rows as the camera sent them)
    std::vector<long long> counts(65537, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ++counts[y < firstRow ? slot->GetPixelValue(x, y, 0) >> shift : reference(x, y)];
    const int zoom = 16 - bits;  // the camera's range fills the plot
    // One column covers m counters. With 12 bits, zoom is 4 and m is 128 / 16 = 8, so 512 columns
    // of 8 span the 4,096 values exactly.
    const int m = 128 / (1 << zoom);
    long long top = 0;
    for (int c = 0; c < 512; ++c)
        for (int k = 0; k < m; ++k) top = std::max(top, counts[c * m + k]);
    // A top count of 1,000 gives 128,000, which is 125 after a shift by 10 and 62 after 11, so
    // vertExp would end at 11.
    int vertExp = 3;
    while (((top << 7) >> vertExp) > 100 && vertExp < 21) ++vertExp;  // the tallest bar at most 100 pixels

    CHistWindow* win = open(2, 1);
    EXPECT_EQ(win->control()->identity, 0x102);
    win->UpdateHistogram(nullptr, 1, vertExp, zoom, 0);
    win->show();
    const QImage img = grab(win->control()).convertToFormat(QImage::Format_RGB32);
    keepGrab(grab(win), "histogram_slot");
    const auto& model = win->control()->model();
    int checked = 0;
    for (int c = 0; c < 512; ++c) {
        // the marker lines and their flags cross these
        if ((c >= model.minColumn() - 9 && c <= model.minColumn()) || (c >= model.maxColumn() - 1 && c <= model.maxColumn() + 7))
            continue;
        // A column shows the largest of its m counters, not their sum. An empty column still draws
        // one pixel, and a tall bar stops at 128.
        long long most = 0;
        for (int k = 0; k < m; ++k) most = std::max(most, counts[c * m + k]);
        const int expected = static_cast<int>(std::clamp<long long>((most << 7) >> vertExp, 1, 128));
        int drawn = 0;
        while (drawn < 128) {
            const QRgb p = img.pixel(kPlotLeft + c, kBaseline - drawn) & 0xFFFFFF;
            if (p != 0x0000FF && p != 0xFF0000) break;
            ++drawn;
        }
        ASSERT_EQ(drawn, expected) << "column " << c;
        ++checked;
    }
    // The markers hide at most 10 + 9 = 19 columns, which leaves at least 493 of the 512 to
    // compare.
    EXPECT_GE(checked, 490);

    win->placeAt(QPoint(60, 70));
    const QPoint at = win->geometry().topLeft();
    win->close();
    pump();
    EXPECT_EQ(GetRegistryDword("HistX21"), at.x());
    EXPECT_EQ(GetRegistryDword("HistY21"), at.y());
}

TEST_F(HistSlot, ProfilesEqualTheReferenceAlongTheLine) {
    CHistWindow* win = open(0, 0, {10, 10}, {40, 50});
    win->UpdateHistogram(nullptr, 0, 10, 1, 0);
    win->show();
    ASSERT_EQ(win->profile().size(), 50u);
    // The zoom follows the length of the line, not the 1 passed in: 50 << 10 is 51,200 and fits
    // the plot's 512 x 128 = 65,536, while one step more would not.
    EXPECT_EQ(win->control()->model().zoomExp(), 10);
    EXPECT_EQ(win->control()->model().vertExp(), bits);
    double x = 10, y = 10;
    // The line is 30 across and 40 down, so 50 long, with steps of 0.6 and 0.8. The steps are
    // summed one by one because samples such as i = 5 fall on whole pixels, where rounding decides
    // which one the truncation picks.
    for (int i = 0; i < 50; ++i, x += 0.6, y += 0.8)
        ASSERT_EQ(win->profile()[i], reference(static_cast<int>(x), static_cast<int>(y)) << shift) << i;
    keepGrab(grab(win), "profile_slot");

    // a line ending far beyond the image reads its last column, nothing outside
    CHistWindow* past = open(1, 0, {w - 100, h - 1}, {w + 600, h - 1});
    past->UpdateHistogram(nullptr, 0, 10, 1, 0);
    EXPECT_EQ(past->control()->model().zoomExp(), 6);
    ASSERT_EQ(past->profile().size(), 700u);
    // Sample i lies at column w - 100 + i, so sample 50 is column w - 50, and sample 699 would be
    // w + 599 and is held at w - 1.
    EXPECT_EQ(past->profile()[699], reference(w - 1, h - 1) << shift);
    EXPECT_EQ(past->profile()[50], reference(w - 50, h - 1) << shift);
}

TEST_F(HistSlot, ChannelBOfADoubleImageCountsTheSecondHalfOnly) {
    NYX_Camera record;
    CKamVQ4::ClearCameraStruct(record);
    ASSERT_EQ(slot->GetCameraStruct(&record), 0);
    record.strSensor.wDoubleImage = 1;
    ASSERT_EQ(slot->SetCameraStruct(&record), 0);
    ASSERT_EQ(slot->CloseCam(), 0);
    ASSERT_EQ(slot->Reopen(), 0);
    std::uint8_t doubleImage = 0;
    slot->GetDoubleImage(&doubleImage);
    ASSERT_EQ(doubleImage, 1);
    ASSERT_EQ(pollOneImage(), 2);
    // The size is read again for the reopened camera. frameNo still belongs to the image from
    // SetUp, so the expected counts below come from the pixel buffer and not from reference().
    w = slot->GetWidth();
    h = slot->GetHeight();
    const std::size_t half = static_cast<std::size_t>(w) * h / 2;
    const std::uint16_t* px = slot->GetImageRecord()->pixels;
    ASSERT_NE(px, nullptr);
    // Pixels aligned to the upper bits are moved down before counting, by 4 for a 12-bit camera,
    // so that they index the same counters as the model.
    const int s = slot->GetAlignUpper() == 1 ? 16 - bits : 0;
    std::vector<long long> a(65537, 0), b(65537, 0);
    for (std::size_t i = 0; i < half; ++i) {
        ++a[px[i] >> s];
        ++b[px[half + i] >> s];
    }
    ASSERT_NE(a, b) << "the halves must differ for the test to tell them apart";

    CHistWindow* win = open(0, 1);
    win->UpdateHistogram(nullptr, 1, 10, 16 - bits, 0);
    const HistModel& m = win->control()->model();
    EXPECT_EQ(win->optionBits(), 1);
    EXPECT_EQ(m.count(), static_cast<int>(half));
    EXPECT_EQ(m.height(), h / 2);
    int wrong = 0;
    for (int v = 0; v < (1 << bits); ++v) wrong += m.Counters(0)[v] != b[v];
    EXPECT_EQ(wrong, 0);
    // channel A of the same window kind counts the first half
    CHistWindow* winA = open(0, 0);
    winA->UpdateHistogram(nullptr, 0, 10, 16 - bits, 0);
    wrong = 0;
    for (int v = 0; v < (1 << bits); ++v) wrong += winA->control()->model().Counters(0)[v] != a[v];
    EXPECT_EQ(wrong, 0);
}

}  // namespace
