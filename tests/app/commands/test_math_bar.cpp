// The Math. Tool bar over the real chain (frame -> slot -> VQ4 class -> SDK ->
// USB 3.0 stand-in -> simulated sCMOS cameras): the reference arithmetic of
// the preview computed from the simulator's pattern, Acquire Reference,
// the low-memory path, the offset edit, hiding the bar, demo mode and a
// reference of another size; the live measurement's messages.
#include "../frame/frame_scan_fixture.h"

#include "frame/camwinaccess.h"
#include "frame/dispatchrules.h"
#include "qt/mdi.h"
#include "commands/mathrules.h"
#include "frame/framestate.h"
#include "frame/servicewords.h"
#include "qt/bitmap_paint.h"
#include "qt/resource_tables.h"
#include "qt/resources.h"
#include "nyx_telegram.h"
#include "sim/camera.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "windows/measure.h"
#include "windows/measure2.h"

#include <QAbstractButton>

#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

namespace {

// camera 1: 12-bit data in the upper bits, 2080 x 2048; camera 2: 16-bit, 2560 x 2160
constexpr const char* kTwoScmos =
    "[Camera.cam0]\nProfile=scmos_gs\n[Camera.cam1]\nProfile=scmos_rs\n[Interface.USB3]\nPort0=cam0\nPort1=cam1\n";
constexpr std::size_t kRsPixels = 2560u * 2160u;

int shiftOf(CKamSlot& slot) { return slot.GetAlignUpper() == 1 ? 16 - slot.GetBitDepth() : 0; }

std::int32_t raw(CKamSlot& slot, int x, int y, int n) {
    const auto bits = static_cast<std::uint16_t>(slot.GetBitDepth());
    return std::int32_t{nyx::sim::patternValue(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                               static_cast<std::uint32_t>(n), bits)}
           << shiftOf(slot);
}

using Expect = std::function<std::int32_t(int x, int y, int n)>;

// The image number n (within the pattern's period) for which every pixel of
// the camera's current image equals expect(x, y, n); -1 when there is none.
int matchingFrame(const std::uint16_t* p, int w, int h, int bits, const Expect& expect) {
    if (!p) return -1;
    const std::array<std::pair<int, int>, 4> probes{{{5, 20}, {40, 30}, {w - 3, h / 2}, {w / 3, h - 1}}};
    const int period = 1 << bits;
    for (int n = 0; n < period; ++n) {
        bool candidate = true;
        for (auto [x, y] : probes)
            if (p[static_cast<std::size_t>(y) * w + x] != expect(x, y, n)) candidate = false;
        if (!candidate) continue;
        bool all = true;
        for (int y = 0; y < h && all; ++y)
            for (int x = 0; x < w; ++x)
                if (p[static_cast<std::size_t>(y) * w + x] != expect(x, y, n)) {
                    all = false;
                    break;
                }
        if (all) return n;
    }
    return -1;
}

int matchingFrame(CKamSlot& slot, const Expect& expect) {
    const ImageRecord* r = slot.GetImageRecord();
    return matchingFrame(r ? r->pixels : nullptr, slot.GetWidth(), slot.GetHeight(), slot.GetBitDepth(), expect);
}

// The camera's arithmetic: function 1 actual + offset - reference, 0 the other way round; clamped to 16 bits.
Expect arithmetic(CKamSlot& slot, int function, int offset, int referenceFrame) {
    CKamSlot* s = &slot;
    return [s, function, offset, referenceFrame](int x, int y, int n) {
        const std::int32_t a = raw(*s, x, y, n), r = raw(*s, x, y, referenceFrame);
        const std::int32_t o = offset << shiftOf(*s);
        return std::clamp(function == 1 ? a + o - r : r + o - a, 0, 65535);
    };
}

Expect rawPattern(CKamSlot& slot) {
    CKamSlot* s = &slot;
    return [s](int x, int y, int n) { return raw(*s, x, y, n); };
}

// The two images hold the same pixels.
bool sameImage(const QImage& a, const QImage& b) { return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) == b.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

std::atomic<std::size_t> g_refusedCount{0};
bool refuseCount(std::size_t count) { return count == g_refusedCount.load(); }

}  // namespace

class MathBar : public FrameWindows {
protected:
    void TearDown() override {
        CKamBase::SetPixelAllocFault(nullptr);
        FrameWindows::TearDown();
    }
    void scanTwo() {
        ASSERT_NO_FATAL_FAILURE(scan(kTwoScmos, 0));
        ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
        ASSERT_EQ(shiftOf(*frame->camSlots[0]), 4);  // the offset is scaled for camera 1 only
        ASSERT_EQ(shiftOf(*frame->camSlots[1]), 0);
        // a B/W window per camera, as a user looks at them
        for (int c = 0; c < 2; ++c) {
            frame->pendingCommand = ID_VIEW_BW_WINDOW;
            frame->DoCameraCommand(c, 1);
            pump();
            ASSERT_TRUE(frame->bwWindowOpen[c][0]);
        }
    }
    // One single acquisition of every enabled camera, to its end.
    void single() {
        nyx::qt::setClock(nullptr);
        frame->AcquirePicture();
        ASSERT_TRUE(waitUntil([this] { return !frame->singleRunning; }, 20000));
        nyx::qt::setClock(&clock_);
        pump();
    }
    // The live preview with each camera's window active in turn (the preview
    // shows the active camera), the cameras' time slowed down so that a whole
    // frame time lies between two images. The second and third images are
    // copied as they reach the frame: processed, and safe from the next one,
    // which the camera reads into its other buffer a frame later;
    // check(c, pixels) sees each copy in turn.
    void preview(const std::function<void(int c, const std::vector<std::uint16_t>& pixels)>& check) {
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            frame->mdiArea()->setActiveSubWindow(camwinaccess::Sub(frame->bwWindows[c][0]));
            pump();
            int images = 0;
            CKamSlot* slot = frame->camSlots[c];
            std::vector<std::vector<std::uint16_t>> copies;
            auto previous = nyx::os::setMessageSpy([&images, c, slot, &copies](const nyx::os::SpyRecord& r) {
                if (r.kind != nyx::os::SpyRecord::Deliver || r.msg != WM_KAM_IMAGE || r.lParam != c) return;
                const int number = ++images;
                if (number != 2 && number != 3) return;
                const ImageRecord* record = slot->GetImageRecord();
                if (record && record->pixels)
                    copies.emplace_back(record->pixels, record->pixels + static_cast<std::size_t>(slot->GetWidth()) *
                                                                            slot->GetHeight());
            });
            nyx::qt::setClock(nullptr);
            frame->OnLivePreview();
            const bool running = frame->previewRunning;
            nyx::sim::Simulation::instance().setTimeScale(0.04);
            const bool delivered = waitUntil([&images] { return images >= 3; }, 30000);
            nyx::sim::Simulation::instance().setTimeScale(1.0);
            nyx::os::setMessageSpy(previous);
            frame->OnLivePreview();
            nyx::qt::setClock(&clock_);
            pump();
            ASSERT_TRUE(running);
            ASSERT_TRUE(delivered) << images;
            ASSERT_FALSE(frame->previewRunning);
            ASSERT_EQ(copies.size(), 2u);
            for (const auto& copy : copies) check(c, copy);
        }
    }
    // What a user types into the offset edit (all of its text replaced).
    void typeOffset(const QString& text) {
        auto* edit = frame->mathBar->mathOffsetEdit;
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
        else QTest::keyClicks(edit, text);
        pump();
    }
    // The user picks function `index` in the combo with the keyboard.
    void chooseFunction(int index) {
        auto* combo = frame->mathBar->mathFunctionCombo;
        combo->setFocus();
        while (combo->currentIndex() != index) QTest::keyClick(combo, index > combo->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        pump();
    }
    // The math-on (786) or math-off (785) look of the bar: the on/off button (third image of the strip).
    bool barLooks(int bitmapId) {
        QAction* onOff = frame->mathBar->button(ID_MATH_ON_OFF);
        if (!onOff) return false;
        const QSize size = frame->mathBar->iconSize();
        const QImage shown = onOff->icon().pixmap(size).toImage();
        auto cellOf = [&](int id) {
            return nyx::qt::ToolBar::withTransparency(nyx::qt::resourceBitmap("velmora", id))
                .copy(2 * size.width(), 0, size.width(), size.height());
        };
        return sameImage(shown, cellOf(bitmapId)) && !sameImage(shown, cellOf(bitmapId == 786 ? 785 : 786));
    }
};

TEST_F(MathBar, ReferenceArithmeticReachesEveryPixelOfThePreview) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    ASSERT_NO_FATAL_FAILURE(single());
    int reference[2];
    for (int c = 0; c < 2; ++c) {
        reference[c] = matchingFrame(*frame->camSlots[c], rawPattern(*frame->camSlots[c]));
        ASSERT_GE(reference[c], 0) << "camera " << c + 1;
    }

    // "Act.-Ref.+Offs", offset 100, the current images become the references
    chooseFunction(1);
    EXPECT_EQ(frame->mathSel, 1);
    typeOffset(QStringLiteral("100"));
    EXPECT_EQ(frame->mathOffset, 100);
    EXPECT_FALSE(frame->router().update(ID_MATH_ON_OFF).isEnabled());
    ASSERT_TRUE(frame->router().execute(ID_COPY_TO_REFERENCE));
    pump();
    EXPECT_TRUE(frame->mathOn);
    EXPECT_TRUE(frame->referenceValid);
    EXPECT_TRUE(barLooks(786));
    EXPECT_EQ(frame->router().update(ID_MATH_ON_OFF).check.value_or(0), 1);
    EXPECT_EQ(PreviewStartFlags(*frame) & 0x4u, 0x4u);
    EXPECT_EQ(SingleStartFlags(*frame) & 0x4u, 0x4u);
    // Each image of the preview is the arithmetic of its own frame against the kept reference.
    // The camera counts its images from each start, so one of them may carry the reference's
    // number (and come out flat at the offset), never two in a row.
    std::vector<int> frames[2];
    const auto newImages = [&frames, &reference](int function) {
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(frames[c].size(), 2u);
            EXPECT_NE(frames[c][0], frames[c][1]) << "camera " << c + 1 << ", function " << function;
            EXPECT_FALSE(frames[c][0] == reference[c] && frames[c][1] == reference[c]) << "camera " << c + 1;
            frames[c].clear();
        }
    };
    ASSERT_NO_FATAL_FAILURE(preview([&](int c, const std::vector<std::uint16_t>& pixels) {
        CKamSlot& slot = *frame->camSlots[c];
        const int n = matchingFrame(pixels.data(), slot.GetWidth(), slot.GetHeight(), slot.GetBitDepth(),
                                    arithmetic(slot, 1, 100, reference[c]));
        EXPECT_GE(n, 0) << "camera " << c + 1;
        frames[c].push_back(n);
    }));
    newImages(1);

    // "Ref.-Act.+Offs": the cameras take the function for their next images
    chooseFunction(0);
    EXPECT_EQ(frame->mathSel, 0);
    ASSERT_NO_FATAL_FAILURE(preview([&](int c, const std::vector<std::uint16_t>& pixels) {
        CKamSlot& slot = *frame->camSlots[c];
        const int n = matchingFrame(pixels.data(), slot.GetWidth(), slot.GetHeight(), slot.GetBitDepth(),
                                    arithmetic(slot, 0, 100, reference[c]));
        EXPECT_GE(n, 0) << "camera " << c + 1;
        frames[c].push_back(n);
    }));
    newImages(0);

    // 5000 is too much: 4095 in the edit, in the frame and in both cameras
    script().expectMessageBox("Offset must be < 4095!", nyx::os::IDOK);
    typeOffset(QStringLiteral("5000"));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->mathBar->mathOffsetEdit->text(), QStringLiteral("4095"));
    EXPECT_EQ(frame->mathOffset, 4095);
    ASSERT_NO_FATAL_FAILURE(single());
    for (int c = 0; c < 2; ++c) {
        CKamSlot& slot = *frame->camSlots[c];
        EXPECT_GE(matchingFrame(slot, arithmetic(slot, 0, 4095, reference[c])), 0) << "camera " << c + 1;
    }

    // math off: the next images are the cameras' own again
    ASSERT_TRUE(frame->router().execute(ID_MATH_ON_OFF));
    EXPECT_FALSE(frame->mathOn);
    EXPECT_TRUE(barLooks(785));
    ASSERT_NO_FATAL_FAILURE(single());
    for (int c = 0; c < 2; ++c)
        EXPECT_GE(matchingFrame(*frame->camSlots[c], rawPattern(*frame->camSlots[c])), 0) << "camera " << c + 1;
}

TEST_F(MathBar, AcquireReferenceTakesTheNextImagesAsReferencesAndSwitchesMathOnAtItsEnd) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    typeOffset(QStringLiteral("100"));
    chooseFunction(1);

    nyx::qt::setClock(nullptr);
    ASSERT_TRUE(frame->router().execute(ID_ACQUIRE_REFERENCE));
    // the single acquisition runs with start flag 0x2; the bar shows math on at once, math itself comes at the end
    EXPECT_TRUE(frame->singleRunning);
    EXPECT_TRUE(frame->referenceRunning);
    EXPECT_EQ(SingleStartFlags(*frame) & 0x2u, 0x2u);
    EXPECT_TRUE(frame->referenceValid);
    EXPECT_FALSE(frame->mathOn);
    EXPECT_TRUE(barLooks(786));
    EXPECT_EQ(frame->router().update(ID_ACQUIRE_REFERENCE).check.value_or(0), 1);
    ASSERT_TRUE(waitUntil([this] { return !frame->singleRunning; }, 20000));
    nyx::qt::setClock(&clock_);
    pump();
    EXPECT_TRUE(frame->mathOn);  // set by the timer at the acquisition's end
    EXPECT_TRUE(frame->referenceRunning);
    EXPECT_EQ(frame->router().update(ID_ACQUIRE_REFERENCE).check.value_or(1), 0);  // the rule clears it
    EXPECT_FALSE(frame->referenceRunning);

    // the reference run's images were copied, not computed on: they are the references of the next ones
    int reference[2];
    for (int c = 0; c < 2; ++c) {
        reference[c] = matchingFrame(*frame->camSlots[c], rawPattern(*frame->camSlots[c]));
        ASSERT_GE(reference[c], 0) << "camera " << c + 1;
    }
    ASSERT_NO_FATAL_FAILURE(single());
    for (int c = 0; c < 2; ++c) {
        CKamSlot& slot = *frame->camSlots[c];
        EXPECT_GE(matchingFrame(slot, arithmetic(slot, 1, 100, reference[c])), 0) << "camera " << c + 1;
    }

    // no camera can start (each refuses its preparation): the references are valid, nothing runs,
    // math stays as it was; the cameras stay idle and take the next run
    ASSERT_TRUE(frame->router().execute(ID_MATH_ON_OFF));
    ASSERT_FALSE(frame->mathOn);
    ASSERT_TRUE(barLooks(785));
    std::shared_ptr<nyx::sim::Camera> cams[2];
    for (int c = 0; c < 2; ++c) {
        cams[c] = nyx::sim::Simulation::instance().interfaceCamera("USB3", static_cast<unsigned>(c));
        ASSERT_NE(cams[c], nullptr);
        cams[c]->injectFault({nyx::sim::FaultKind::ErrorReply, GET_TRIGGER_MODE, cams[c]->firmwareError(22), -1});
        script().expectMessageBox("Error starting camera!", nyx::os::IDOK);
    }
    frame->referenceValid = 0;
    ASSERT_TRUE(frame->router().execute(ID_ACQUIRE_REFERENCE));
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->singleRunning);
    EXPECT_FALSE(frame->referenceRunning);
    EXPECT_TRUE(frame->referenceValid);
    EXPECT_FALSE(frame->mathOn);
    EXPECT_TRUE(barLooks(786));
    for (auto& cam : cams) {
        EXPECT_FALSE(cam->recording());
        cam->clearFaults();
    }
    ASSERT_NO_FATAL_FAILURE(single());
    for (int c = 0; c < 2; ++c)
        EXPECT_GE(matchingFrame(*frame->camSlots[c], rawPattern(*frame->camSlots[c])), 0) << "camera " << c + 1;
}

TEST_F(MathBar, AReferenceThatCannotBeHadOnCameraTwoFreesCameraOnesToo) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    ASSERT_NO_FATAL_FAILURE(single());
    typeOffset(QStringLiteral("100"));
    chooseFunction(1);
    ASSERT_EQ(static_cast<std::size_t>(frame->camSlots[1]->GetWidth()) * frame->camSlots[1]->GetHeight(), kRsPixels);

    for (int id : {ID_ACQUIRE_REFERENCE, ID_COPY_TO_REFERENCE}) {
        SCOPED_TRACE(id);
        g_refusedCount = kRsPixels;  // only camera 2's image size
        CKamBase::SetPixelAllocFault(refuseCount);
        script().expectMessageBox("Math not available due to low memory!", nyx::os::IDOK);
        ASSERT_TRUE(frame->router().execute(id));
        pump();
        CKamBase::SetPixelAllocFault(nullptr);
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_FALSE(frame->singleRunning);
        EXPECT_FALSE(frame->referenceRunning);
        EXPECT_FALSE(frame->referenceValid);
        EXPECT_FALSE(frame->mathOn);
        EXPECT_TRUE(barLooks(785));

        // neither camera holds a reference (camera 1's was freed, camera 2 had none): with math
        // forced on both start and deliver their own images, not image + offset - reference
        frame->mathOn = 1;
        ASSERT_NO_FATAL_FAILURE(single());
        for (int c = 0; c < 2; ++c)
            EXPECT_GE(matchingFrame(*frame->camSlots[c], rawPattern(*frame->camSlots[c])), 0) << "camera " << c + 1;
        EXPECT_FALSE(g_LogFile.Contains("Error 80104007"));
        frame->mathOn = 0;
    }
}

TEST_F(MathBar, OffsetEditBarVisibilityDemoModeAndAReferenceOfAnotherSize) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    ASSERT_NO_FATAL_FAILURE(single());
    auto* edit = frame->mathBar->mathOffsetEdit;

    // a letter: the message, and the edit shows the last accepted value again
    script().expectMessageBox("Only 0-9 allowed!", nyx::os::IDOK);
    typeOffset(QStringLiteral("12a"));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    EXPECT_EQ(frame->mathOffset, 12);
    // an empty edit passes and changes nothing
    typeOffset(QString());
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(frame->mathOffset, 12);
    typeOffset(QStringLiteral("77"));
    EXPECT_EQ(frame->mathOffset, 77);

    // the pure pass, for what typing cannot reach (the edit takes four characters)
    struct Row {
        const char* text;
        int last, value;
        bool invalid, clamped;
    } const rows[] = {
        {"0", 5, 0, false, false},        {"4095", 5, 4095, false, false}, {"4096", 5, 4095, false, true},
        {"", 5, 5, false, false},         {"-1", 5, 5, true, false},       {" 12", 5, 5, true, false},
        {"12345", 5, 4095, false, true},  {"1234x", 5, 1234, false, false},
    };
    for (const Row& r : rows) {
        const mathrules::OffsetPass p = mathrules::CheckOffsetText(r.text, r.last);
        EXPECT_EQ(p.value, r.value) << r.text;
        EXPECT_EQ(p.invalid, r.invalid) << r.text;
        EXPECT_EQ(p.clamped, r.clamped) << r.text;
    }

    // hiding the bar switches math off and disables the on/off button until a new reference
    ASSERT_TRUE(frame->router().execute(ID_COPY_TO_REFERENCE));
    ASSERT_TRUE(frame->mathOn);
    EXPECT_EQ(frame->router().update(ID_VIEW_MATH_BAR).check.value_or(0), 1);
    ASSERT_TRUE(frame->router().execute(ID_VIEW_MATH_BAR));
    pump();
    EXPECT_FALSE(frame->mathBar->isVisible());
    EXPECT_EQ(frame->toolbarFlags & kBarMath, 0u);
    EXPECT_FALSE(frame->mathOn);
    EXPECT_FALSE(frame->referenceValid);
    EXPECT_FALSE(frame->router().update(ID_MATH_ON_OFF).isEnabled());
    EXPECT_EQ(frame->router().update(ID_VIEW_MATH_BAR).check.value_or(1), 0);
    ASSERT_TRUE(frame->router().execute(ID_VIEW_MATH_BAR));
    pump();
    EXPECT_TRUE(frame->mathBar->isVisible());
    EXPECT_EQ(frame->toolbarFlags & kBarMath, static_cast<unsigned>(kBarMath));
    EXPECT_FALSE(frame->router().update(ID_MATH_ON_OFF).isEnabled());

    // demo mode, with a reference and math switched off: the reference commands, the on/off button
    // and the combo are reached and do nothing
    ASSERT_TRUE(frame->router().execute(ID_COPY_TO_REFERENCE));
    ASSERT_TRUE(frame->router().execute(ID_MATH_ON_OFF));
    ASSERT_TRUE(frame->referenceValid);
    ASSERT_FALSE(frame->mathOn);
    frame->demoMode = 1;
    const int sel = frame->mathSel;
    for (int id : {ID_ACQUIRE_REFERENCE, ID_COPY_TO_REFERENCE, ID_MATH_ON_OFF})
        EXPECT_TRUE(frame->router().execute(id)) << id;
    chooseFunction(sel == 0 ? 1 : 0);
    EXPECT_EQ(frame->mathSel, sel);
    EXPECT_FALSE(frame->singleRunning);
    EXPECT_FALSE(frame->referenceRunning);
    EXPECT_FALSE(frame->mathOn);
    EXPECT_TRUE(barLooks(785));
    frame->demoMode = 0;
    chooseFunction(sel);

    // a reference of the full image, then camera 1 to a smaller region: its start refuses
    const int reference = matchingFrame(*frame->camSlots[0], rawPattern(*frame->camSlots[0]));
    ASSERT_GE(reference, 0);
    ASSERT_TRUE(frame->router().execute(ID_COPY_TO_REFERENCE));
    ASSERT_TRUE(frame->mathOn);
    CKamSlot* slot = frame->camSlots[0];
    int mode = -1, trigger = -1, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, a = 0, b = 0, c = 0;
    char timing[512] = {};
    ASSERT_EQ(slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &a, &b, &c), 0);
    ASSERT_EQ(slot->setcoc(mode, trigger, 1, 1024, 1, 1024, bh, bv, timing, a, b, c), 0);
    frame->camEnabled[1] = 0;
    script().expectMessageBox("Started Math with different resolution than reference.", nyx::os::IDOK);
    frame->AcquirePicture();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->singleRunning);
    EXPECT_TRUE(g_LogFile.Contains("Error 80104007 Starting VQ4"));

    // back to the full image: the reference is the one taken before, not a blank
    ASSERT_EQ(slot->setcoc(mode, trigger, x1, x2, y1, y2, bh, bv, timing, a, b, c), 0);
    ASSERT_NO_FATAL_FAILURE(single());
    EXPECT_GE(matchingFrame(*slot, arithmetic(*slot, frame->mathSel, frame->mathOffset, reference)), 0);
    frame->camEnabled[1] = 1;
}

TEST_F(MathBar, MeasurementCodesSwitchTheOptionsAndTheFlagWord) {
    // the word each code leaves, in order: 101 adds 0x80 once, 50 resends the word unchanged
    struct Step {
        int code;
        std::uint32_t word;
    } const steps[] = {
        {3, 0x1},  {1, 0x3},    {5, 0x7},  {7, 0xF},  {9, 0x1F},  {11, 0x3F}, {13, 0x7F}, {101, 0xFF}, {50, 0x7F},
        {12, 0x5F}, {4, 0x5E}, {2, 0x5C}, {6, 0x58}, {8, 0x50}, {10, 0x40}, {14, 0x0},  {101, 0x80}, {50, 0x0},
    };
    MainFrameState s;
    for (const Step& step : steps) {
        EXPECT_TRUE(mathrules::ApplyMeasureCode(s, step.code)) << step.code;
        EXPECT_EQ(mathrules::MeasureFlagWord(s, step.code), step.word) << step.code;
    }
    s.measureWindowOn = s.histogramMeasureOn = s.measureTest = s.measureNoiseAnalysis = 1;
    EXPECT_FALSE(mathrules::ApplyMeasureCode(s, 0));
    EXPECT_EQ(mathrules::MeasureFlagWord(s, 0), 0u);
    EXPECT_FALSE(s.measureWindowOn || s.histogramMeasureOn);
}

TEST_F(MathBar, MeasurementCodesReachCameraOneAndTheWindowsCloseClearsThem) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    const HWND self = frame->FrameWindow();
    auto send = [self](int code) {
        nyx::os::WndMessage m;
        m.msg = WM_MEASURE_CMD;
        m.lParam = code;
        LRESULT result = -1;
        nyx::os::sendMessage(self, m, {}, &result);
        EXPECT_EQ(result, 0) << code;
    };
    frame->camEnabled[1] = 0;  // every result shown comes from camera 1
    frame->RunServiceWord(servicewords::kLiveMeasurement);
    auto* live = static_cast<CMeasure*>(frame->measureWindow);
    ASSERT_NE(live, nullptr);
    char folder[1024] = {};
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    const std::string median = std::string(folder) + "median.txt";
    std::remove(median.c_str());
    auto exists = [&median] { return std::ifstream(median).good(); };

    // The live preview of camera 1 until done(results of this run handed to the window) holds.
    // A run's first result still carries the last run's statistics: the checks wait for more.
    auto preview = [this](const std::function<bool(int results)>& done) {
        frame->mdiArea()->setActiveSubWindow(camwinaccess::Sub(frame->bwWindows[0][0]));
        pump();
        nyx::qt::testing::MessageSpy spy;
        nyx::qt::setClock(nullptr);
        frame->OnLivePreview();
        const bool running = frame->previewRunning;
        const bool reached = waitUntil([&] { return done(spy.count(nyx::os::SpyRecord::Deliver, WM_KAM_TEST)); }, 30000);
        frame->OnLivePreview();
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_TRUE(running);
        ASSERT_TRUE(reached);
        ASSERT_FALSE(frame->previewRunning);
    };
    auto images = [live] { return live->values().noiseImages; };

    // noise analysis (13, word 0x40): camera 1's per-pixel statistics count the images of the run
    send(13);
    ASSERT_NO_FATAL_FAILURE(preview([&](int results) { return results >= 4 && images() >= 3; }));
    EXPECT_FALSE(exists());

    // 101 and at once 50: the second word has no 0x80, so no median file
    send(101);
    send(50);
    ASSERT_NO_FATAL_FAILURE(preview([&](int results) { return results >= 4; }));
    EXPECT_GE(images(), 3);
    EXPECT_FALSE(exists());
    // 101 alone: written once in the run (taken away as it appears, it does not come back)
    send(101);
    int written = -1;
    ASSERT_NO_FATAL_FAILURE(preview([&](int results) {
        if (written < 0 && exists()) {
            written = results;
            std::remove(median.c_str());
        }
        return written >= 0 && results >= written + 3;
    }));
    EXPECT_FALSE(exists());

    // 14: the statistics stop; the results still come
    send(14);
    ASSERT_NO_FATAL_FAILURE(preview([&](int results) { return results >= 3; }));
    EXPECT_EQ(images(), 0);

    // every option on, then the window closes (code 0): all of them go with it
    for (int code : {1, 3, 5, 7, 9, 11, 13}) send(code);
    const MainFrameState::byte MainFrameState::*options[] = {
        &MainFrameState::measureTest,         &MainFrameState::measureFft,
        &MainFrameState::measureRmsOffsetSub, &MainFrameState::measureHanning,
        &MainFrameState::measureVerticalFft,  &MainFrameState::measureAvgBeforeFft,
        &MainFrameState::measureNoiseAnalysis};
    for (auto o : options) EXPECT_TRUE(frame.get()->*o);
    live->close();
    pump();
    EXPECT_EQ(frame->measureWindow, nullptr);
    for (auto o : options) EXPECT_FALSE(frame.get()->*o);
    EXPECT_FALSE(frame->measureWindowOn || frame->histogramMeasureOn);
    frame->camEnabled[1] = 1;
}

TEST_F(MathBar, LiveMeasurementMessagesReachTheCameraAndTheWindows) {
    ASSERT_NO_FATAL_FAILURE(scanTwo());
    const HWND self = frame->FrameWindow();
    auto send = [self](std::uint32_t msg, WPARAM w, LPARAM l) {
        nyx::os::WndMessage m;
        m.msg = msg;
        m.wParam = w;
        m.lParam = l;
        LRESULT result = -1;
        nyx::os::sendMessage(self, m, {}, &result);
        return result;
    };

    // test measurement on: the camera's analysis of the next image comes back through the frame into the window
    frame->RunServiceWord(servicewords::kLiveMeasurement);
    auto* live = static_cast<CMeasure*>(frame->measureWindow);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(send(WM_MEASURE_CMD, 0, 1), 0);
    EXPECT_TRUE(frame->measureTest);
    EXPECT_EQ(SingleStartFlags(*frame) & 0x1800u, 0x1800u);
    ASSERT_NO_FATAL_FAILURE(single());
    pump();
    EXPECT_GT(live->values().meanCentre, 0.0);

    // ten results queued at once: the newest one is shown, the others are dropped unread
    {
        nyx::qt::testing::MessageSpy spy;
        auto r = std::make_unique<TestResult>();
        for (int i = 1; i <= 10; ++i) {
            *r = TestResult{};
            r->dSampleMean[0] = 1000.0 + i;
            nyx::os::postMessage(self, WM_KAM_TEST, 0, 0, nyx::os::WndMessage::makePayload(*r));
        }
        pump();
        EXPECT_EQ(spy.count(nyx::os::SpyRecord::Deliver, WM_KAM_TEST), 1);
        EXPECT_EQ(spy.count(nyx::os::SpyRecord::Drop, WM_KAM_TEST), 9);
        EXPECT_EQ(live->values().meanCentre, 1010.0);
    }

    // the window closes (code 0, posted): the options go, the object goes, later messages find nothing
    live->close();
    pump();
    EXPECT_EQ(frame->measureWindow, nullptr);
    EXPECT_FALSE(frame->measureWindowOn || frame->measureTest);
    EXPECT_EQ(send(WM_MEASURE_CMD, 0, 3), 0);
    auto r = std::make_unique<TestResult>();
    nyx::os::postMessage(self, WM_KAM_TEST, 0, 0, nyx::os::WndMessage::makePayload(*r));
    pump();
    send(WM_MEASURE_CMD, 0, 4);

    // the area measurement gets the active camera's image: camera 1, 12 bits in the upper bits
    frame->RunServiceWord(servicewords::kAreaMeasurement);
    auto* area = static_cast<CMeasure2*>(frame->measure2Window);
    ASSERT_NE(area, nullptr);
    frame->mdiArea()->setActiveSubWindow(camwinaccess::Sub(frame->bwWindows[0][0]));
    pump();
    auto* highPass = area->itemAs<QAbstractButton>(CMeasure2::kHighPass);
    ASSERT_NE(highPass, nullptr);
    if (highPass->isChecked()) highPass->click();  // the plain RMS about the mean
    auto* calc = area->itemAs<QAbstractButton>(CMeasure2::kCalcDsnu);
    ASSERT_NE(calc, nullptr);
    calc->click();
    pump();
    EXPECT_EQ(frame->activeCamera, 0);
    ASSERT_TRUE(area->state().mean.has_value());
    ASSERT_TRUE(area->state().rms.has_value());
    const std::string tif = nyx::test::makeTempDir("measure2") + "/image.tif";
    ASSERT_EQ(frame->camSlots[0]->SaveImage(3, 0, 0, tif, 0), 0);
    int status = -1;
    const std::string out = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import tifffile, numpy\n"
        "a = tifffile.imread('" + tif + "').astype(numpy.int64) >> " + std::to_string(shiftOf(*frame->camSlots[0])) + "\n"
        "m = int(a.sum() // a.size)\n"
        "d = a[2:-2, 2:-2] - m\n"
        "print(repr(float(a.mean())), repr(float(numpy.sqrt((d * d).mean()))))\" 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    double mean = 0, rms = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%lf %lf", &mean, &rms), 2) << out;
    EXPECT_NEAR(*area->state().mean, mean, 1e-9 * mean);
    EXPECT_NEAR(*area->state().rms, rms, 1e-9 * rms);
    EXPECT_GT(rms, 100.0);  // a pattern, not a flat image
    // the fields show a number's leading digits where the whole does not fit
    for (int id : {CMeasure2::kDsnuInput, CMeasure2::kDsnuResult, CMeasure2::kMean, CMeasure2::kRms}) {
        auto* edit = area->itemAs<QLineEdit>(id);
        ASSERT_NE(edit, nullptr) << id;
        EXPECT_EQ(edit->cursorPosition(), 0) << id << " " << edit->text().toStdString();
    }

    // no camera enabled at all: the request is ignored
    const double before = *area->state().mean;
    for (int c = 0; c < 2; ++c) {
        frame->DisableCamera(c);  // its windows go
        frame->camEnabled[c] = 0;
    }
    pump();
    nyx::os::postMessage(self, WM_MEASURE2_CMD, 0, 0);
    pump();
    EXPECT_EQ(frame->activeCamera, -1);
    EXPECT_EQ(*area->state().mean, before);

    // pictures to look at (VELMORA_SHOTS=folder)
    if (const char* shots = std::getenv("VELMORA_SHOTS")) {
        grab(frame->mathBar).save(QString::fromLocal8Bit(shots) + "/mathbar.png");
        grab(area).save(QString::fromLocal8Bit(shots) + "/area_measurement.png");
        frame->RunServiceWord(servicewords::kLiveMeasurement);
        if (auto* w = static_cast<CMeasure*>(frame->measureWindow)) grab(w).save(QString::fromLocal8Bit(shots) + "/live_measurement.png");
        grab(frame.get()).save(QString::fromLocal8Bit(shots) + "/frame.png");
    }

    // its close (wParam 1): the frame deletes it
    area->close();
    pump();
    EXPECT_EQ(frame->measure2Window, nullptr);
}
