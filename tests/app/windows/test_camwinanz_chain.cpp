// The analysis window on a real camera slot: slot -> CKamVQ4 -> VQ4_Cam ->
// vq4_cl_me4 -> grabber stand-ins -> the simulated CCD camera. Read-out and
// display range against the simulated camera's reference frame, the display's
// orientation read back through the slot, auto exposure on the camera, the
// region of interest chosen in the window and read back from the camera.
#include "drivers/board/kamslot.h"
#include "fake_frame.h"
#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "os/library.h"
#include "os/prompt.h"
#include "qt/balloon.h"
#include "qt/mdi.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "camera/timestamp.h"
#include "nyx_telegram.h"
#include "sim/camera.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "vq4_cam.h"
#include "windows/anzinfo.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"

#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

using nyx::qt::testing::GuiTest;

namespace {

class ChainFrame : public FakeFrame {
public:
    void ShowPixelInfo(const std::string& text, CCamWinBase*) override { pixelInfo.push_back(text); }
    void SyncOrientation(CCamWinBase*, bool f, bool m, bool l, bool r) override { orientations.push_back({f, m, l, r}); }
    void ShowHistogramWindow(int, int, int selector, CamWinPoint start, CamWinPoint end) override {
        histograms.push_back({selector, start.x, start.y, end.x, end.y});
    }
    std::vector<std::string> pixelInfo;
    std::vector<std::array<bool, 4>> orientations;
    std::vector<std::array<int, 5>> histograms;
};

}  // namespace

class AnalysisChain : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_szLibFolder[0] = '\0';
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + Profile() + "\n" + CameraKeys() +
                                                              Ports()));
        // VQ4_Cam keeps process-wide state: the first camera's library stays loaded.
        static void* pinned = nyx::os::loadLibrary(SDK_LIBRARY).handle;
        ASSERT_NE(pinned, nullptr);
        // So do the libraries it loads that keep thread-local data: unloaded
        // while the program runs, they would leave stale thread-local slots
        // that the leak check at the program's end trips over.
        static const bool interfaces = [] {
            const std::string folder = std::string(SDK_LIBRARY).substr(0, std::string(SDK_LIBRARY).rfind('/') + 1);
            return nyx::os::loadLibrary(folder + "libvq4_cl_me4.so").handle && nyx::os::loadLibrary(folder + "libfglib5.so").handle;
        }();
        ASSERT_TRUE(interfaces);
        auto reset = reinterpret_cast<decltype(&NYX_ResetLib)>(nyx::os::librarySymbol(pinned, "NYX_ResetLib"));
        ASSERT_NE(reset, nullptr);
        reset();
        slot = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot->OpenVQ4(0, 0, 0), 0);
        int model = 0, variant = 0;
        slot->GetCameraName(nullptr, 0, &model, &variant, &serial);
        ASSERT_EQ(slot->Init(0), 0);
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_EQ(OneImage(), 2);
        FindReferenceFrame();
        area = std::make_unique<nyx::qt::MdiArea>();
        area->resize(900, 700);
        area->show();
        camera = std::make_unique<AnzSlotCamera<CKamSlot>>(*slot);
    }
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        area.reset();
        pump();
        camera.reset();
        slot.reset();
        if (serial) {
            char key[64];
            std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", serial);
            nyx::test::runCommand(std::string(NYXREG) + " delete HKCU '" + key + "' 2>/dev/null");
        }
        // Qt converts large images on its pool's threads: let them go before the program ends
        QThreadPool::globalInstance()->waitForDone();
        GuiTest::TearDown();
    }
    // Further keys of the simulated camera's section.
    virtual std::string CameraKeys() const { return {}; }
    virtual std::string Profile() const { return "ccd"; }
    virtual std::string Ports() const { return "[Board.0]\nType=me4\nPort0=cam0\n"; }
    // A polled single image.
    int OneImage() {
        if (slot->PreStartCam(0x40, 0, 0, 0) != 0) return -100;
        if (slot->StartCam() != 0) return -101;
        int result = 0, number = 0;
        for (int i = 0; i < 200 && result == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            result = slot->CamReady(&number);
        }
        // A stop that found the acquisition thread busy leaves the camera
        // running (and the current image changing): it is tried again.
        int deferred = 0, stopped = -1;
        for (int i = 0; i < 5 && stopped != 0; ++i) stopped = slot->StopCam(&deferred);
        return stopped == 0 ? result : -102;
    }
    // The simulated camera's frame number of the current image and where its bits sit.
    void FindReferenceFrame() {
        bits = slot->GetBitDepth();
        for (int n = 0; n < 4000 && frame < 0; ++n)
            for (int s : {0, 16 - bits})
                if (slot->GetPixelValue(5, 20, 0) == Reference(5, 20, n, s) &&
                    slot->GetPixelValue(40, 30, 0) == Reference(40, 30, n, s))
                    frame = n, shift = s;
        ASSERT_GE(frame, 0);
    }
    int Reference(int x, int y, int n, int s) const {
        return static_cast<int>(nyx::sim::patternValue(x, y, n, static_cast<std::uint16_t>(bits))) << s;
    }
    int Reference(int x, int y) const { return Reference(x, y, frame, shift); }

    CCamWinAnz* Open(int icon = IDI_CAMWIN_BW) {
        auto* w = new CCamWinAnz(camera.get(), &frame_, 0, 0, icon, 1);
        w->Create("Camera", true, QRect(0, 0, 500, 400), area.get());
        w->UpdateBitmap(icon == IDI_CAMWIN_COLOR ? slot->GetBitmapColor(0, 1) : slot->GetBitmapBW(0, 1));
        area->setActiveSubWindow(w->subWindow());
        pump();
        return w;
    }
    void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
        QTest::mousePress(w, Qt::LeftButton, mods, from);
        QMouseEvent e(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(w, &e);
        QTest::mouseRelease(w, Qt::LeftButton, mods, to);
        pump();
    }
    static void move(QWidget* w, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

    std::unique_ptr<CKamSlot> slot;
    std::unique_ptr<AnzSlotCamera<CKamSlot>> camera;
    std::unique_ptr<nyx::qt::MdiArea> area;
    ChainFrame frame_;
    int serial = 0;
    int bits = 0, frame = -1, shift = 0;
};

TEST_F(AnalysisChain, ReadoutIsTheReferenceFrameAtZoomOneTwoAndScrolled) {
    CCamWinAnz* w = Open();
    ASSERT_TRUE(w->bActive);
    move(w, {37, 41});
    ASSERT_FALSE(frame_.pixelInfo.empty());
    EXPECT_EQ(frame_.pixelInfo.back(), anz::ReadoutTextBW({37, 41}, Reference(37, 41)));

    w->router().execute(41029);  // zoom 2
    pump();
    move(w, {81, 67});
    const int x2 = (81 + w->view().scrollX()) / 2, y2 = (67 + w->view().scrollY()) / 2;
    EXPECT_EQ(frame_.pixelInfo.back(), anz::ReadoutTextBW({x2, y2}, Reference(x2, y2)));

    w->router().execute(41028);
    w->SetScrollPosition(4000, true);
    w->SetScrollPosition(3000, false);
    pump();
    const int sx = w->view().scrollX(), sy = w->view().scrollY();
    ASSERT_GT(sx + sy, 0);
    move(w, {13, 29});
    EXPECT_EQ(frame_.pixelInfo.back(), anz::ReadoutTextBW({sx + 13, sy + 29}, Reference(sx + 13, sy + 29)));
}

TEST_F(AnalysisChain, ShiftRectangleSetsTheReferenceRangeOfItsPixels) {
    CCamWinAnz* w = Open();
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, {90, 70});
    QMouseEvent drag(QEvent::MouseMove, QPointF(30, 40), w->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                     Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &drag);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, {30, 40});
    pump();
    // the rectangle the tool hands the camera: 1-based columns 31..91, rows 41..71
    const anz::RangeRect r = anz::RangeToolRect({1.0, 0, 0, w->view().imageWidth(), w->view().imageHeight()},
                                                {90, 70, 30, 40});
    ASSERT_EQ(r, (anz::RangeRect{31, 91, 41, 71}));
    int lo = 65535, hi = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const int v = Reference(x, y, frame, 0);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    ASSERT_LT(lo, hi);
    EXPECT_EQ(slot->GetConvertMin(0), lo);
    EXPECT_EQ(slot->GetConvertMax(0), hi);
}

TEST_F(AnalysisChain, OrientationReachesTheSlot) {
    CCamWinAnz* w = Open();
    w->router().execute(ID_MIRROR);
    w->router().execute(ID_ROTATE_LEFT);
    std::uint8_t f = 9, m = 9, l = 9, r = 9;
    slot->GetFlipMirrorRotate(&f, &m, &l, &r);
    EXPECT_EQ((std::array<int, 4>{f, m, l, r}), (std::array<int, 4>{0, 1, 1, 0}));
    w->router().execute(ID_ROTATE_RIGHT);
    slot->GetFlipMirrorRotate(&f, &m, &l, &r);
    EXPECT_EQ((std::array<int, 4>{f, m, l, r}), (std::array<int, 4>{0, 1, 0, 1}));
    ASSERT_EQ(frame_.orientations.size(), 3u);
    EXPECT_EQ(frame_.orientations.back(), (std::array<bool, 4>{false, true, false, true}));
    // a new window of the camera starts with the camera's orientation
    auto* again = new CCamWinAnz(camera.get(), &frame_, 0, 0, IDI_CAMWIN_BW, 1);
    EXPECT_TRUE(again->bMirror && again->bRotRight && !again->bRotLeft && !again->bFlip);
    delete again;
}

TEST_F(AnalysisChain, AutoExposureRunsOnTheCamera) {
    CCamWinAnz* w = Open();
    ASSERT_TRUE(w->router().update(ID_AUTO_EXPOSURE).isEnabled());
    const int code = slot->AutoExposure();  // what the camera answers from here
    if (const auto notice = anz::AutoExposureNotice(code)) script().expectMessageBox(notice->text.substr(0, 12), nyx::os::IDOK);
    EXPECT_TRUE(w->router().execute(ID_AUTO_EXPOSURE));
    pump();
    EXPECT_EQ(script().remaining(), 0) << code;
}

// The camera's region as the SDK reads it back: columns, rows, binning.
struct CameraRegion {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, binH = 0, binV = 0;
    bool operator==(const CameraRegion&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CameraRegion& r) {
    return o << r.x0 << ".." << r.x1 << " x " << r.y0 << ".." << r.y1 << " bin " << r.binH << "x" << r.binV;
}

// The CCD camera binned 2 x 2 on one ADC (no mirrored region): 696 x 520 pixels.
class AnalysisChainRegion : public AnalysisChain {
protected:
    void SetUp() override {
        AnalysisChain::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(slot->getsettings(&mode, &trigger, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, timing,
                                    &gain, &rate, &value12),
                  0);
        mode &= ~0x10;
        // A single image records into a segment without room: the camera's
        // first frame ends that recording. A long exposure keeps the frame of
        // a small region from ending it before the image has been requested.
        std::snprintf(timing, sizeof timing, "0.0,100.0,-1,-1");
        // the settings copy follows the first call; the second bins on it
        ASSERT_EQ(slot->setcoc(mode, trigger, 1, 1392, 1, 1040, 1, 1, timing, gain, rate, value12), 0);
        ASSERT_EQ(slot->setcoc(mode, trigger, 1, 696, 1, 520, 2, 2, timing, gain, rate, value12), 0);
        ASSERT_EQ(Region(), (CameraRegion{1, 696, 1, 520, 2, 2}));
        ASSERT_EQ(OneImage(), 2);
        ASSERT_EQ(slot->GetWidth(), 696);
    }
    CameraRegion Region() {
        CameraRegion r;
        int m = 0, t = 0;
        EXPECT_EQ(slot->getsettings(&m, &t, &r.x0, &r.x1, &r.y0, &r.y1, &r.binH, &r.binV, nullptr, nullptr, nullptr,
                                    nullptr),
                  0);
        return r;
    }
    // The camera's next image in the window.
    void NextImage(CCamWinAnz* w) {
        ASSERT_EQ(OneImage(), 2);
        w->UpdateBitmap(slot->GetBitmapBW(0, 1));
        pump();
    }
    // The size of the image the window shows, in image pixels.
    static camwin::Size Shown(CCamWinAnz* w) {
        const double zoom = w->view().zoom();
        return {static_cast<int>(w->view().imageWidth() / zoom), static_cast<int>(w->view().imageHeight() / zoom)};
    }
    int mode = 0, trigger = 0, gain = 0, rate = 0, value12 = 0;
    char timing[128] = {};
};

TEST_F(AnalysisChainRegion, CtrlRectangleSetsTheCameraRegionAndTheImagesFollow) {
    CCamWinAnz* w = Open();
    w->router().execute(41029);  // zoom 2
    pump();
    ASSERT_EQ(w->view().scrollX() + w->view().scrollY(), 0);
    ASSERT_EQ(Shown(w), (camwin::Size{696, 520}));

    // Client 20..100 x 10..50 at zoom 2 on 2 x 2 binning is sensor 21..101 x 11..51
    // (the camera's origin reads 1, 1); on the ROI step of 8 columns 17..96;
    // binned 8..48 x 5..25, and the first column on the step again: 1.
    script().expectMessageBox("new ROI", nyx::os::IDYES);
    drag(w, {100, 50}, {20, 10}, Qt::ControlModifier);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(Region(), (CameraRegion{1, 48, 5, 25, 2, 2}));

    // Before the next image the window keeps the origin it read: client
    // 40..120 x 30..70 is sensor 41..121 x 31..71, binned 17..56 x 15..35.
    // (The camera's region would now put the rows 4 lower.)
    script().expectMessageBox("new ROI", nyx::os::IDYES);
    drag(w, {40, 30}, {120, 70}, Qt::ControlModifier);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(Region(), (CameraRegion{17, 56, 15, 35, 2, 2}));

    // The next image has the region's size: the crosshair goes back to the
    // centre and the line of the profile window is cleared.
    w->ptCross = {3, 4};
    frame_.histograms.clear();
    NextImage(w);
    EXPECT_EQ(slot->GetWidth(), 40);
    EXPECT_EQ(slot->GetHeight(), 21);
    EXPECT_EQ(Shown(w), (camwin::Size{40, 21}));
    EXPECT_EQ(w->ptCross, (anz::Point{-1, -1}));
    ASSERT_EQ(frame_.histograms.size(), 1u);
    EXPECT_EQ(frame_.histograms[0], (std::array<int, 5>{-1, -2, -2, -2, -2}));
    int pixels = 0, width = 0, height = 0;
    ASSERT_EQ(slot->getccdsize(&pixels, &width, &height), 0);
    EXPECT_EQ((std::array<int, 3>{pixels, width, height}), (std::array<int, 3>{40 * 21, 40, 21}));

    // Ctrl + right click: the whole sensor again, and images of its size
    script().expectMessageBox("Maximum for Channel 1?", nyx::os::IDYES);
    QTest::mousePress(w, Qt::RightButton, Qt::ControlModifier, {5, 5});
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(Region(), (CameraRegion{1, 696, 1, 520, 2, 2}));
    NextImage(w);
    EXPECT_EQ(Shown(w), (camwin::Size{696, 520}));
}

TEST_F(AnalysisChainRegion, RegionTheCameraRefusesIsReportedAndChangesNothing) {
    CCamWinAnz* w = Open();
    const std::shared_ptr<nyx::sim::Camera> camera = nyx::sim::Simulation::instance().camera("cam0");
    ASSERT_NE(camera, nullptr);
    camera->injectFault({nyx::sim::FaultKind::ErrorReply, SET_ROI, 0x80031016u, 1});
    script().expectMessageBox("new ROI", nyx::os::IDYES);
    script().expectMessageBox("ROI not supported!", nyx::os::IDOK);
    drag(w, {20, 10}, {100, 50}, Qt::ControlModifier);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(Region(), (CameraRegion{1, 696, 1, 520, 2, 2}));
    NextImage(w);
    EXPECT_EQ(Shown(w), (camwin::Size{696, 520}));
}

// A colour-filter camera: the colour window reads red, green and blue.
class AnalysisChainColour : public AnalysisChain {
protected:
    std::string CameraKeys() const override { return "SensorType=0x0001\n"; }
};

TEST_F(AnalysisChainColour, ColourWindowReadsRgbAndWatchesAPixel) {
    CCamWinAnz* w = Open(IDI_CAMWIN_COLOR);
    EXPECT_TRUE(w->bColorCamera);
    EXPECT_TRUE(w->router().update(ID_CONVERT_CONTROL_COLOR).isEnabled());
    move(w, {45, 52});
    int r = -1, g = -1, b = -1;
    slot->GetPixelRGB(45, 52, 0, &r, &g, &b);
    ASSERT_GE(r + g + b, 0);
    EXPECT_EQ(frame_.pixelInfo.back(), anz::ReadoutTextColor({45, 52}, r, g, b));

    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, {45, 52});
    EXPECT_EQ(w->ptCheck, (anz::Point{45, 52}));
    EXPECT_EQ((std::array<int, 3>{w->iRefColor[0], w->iRefColor[1], w->iRefColor[2]}), (std::array<int, 3>{r, g, b}));
    // the same image read again is no colour error
    move(w, {60, 60});
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(w->ptCheck, (anz::Point{45, 52}));
}

// A rolling-shutter camera that records with its metadata: the information
// block of a recorded image behind the window's image-properties text.
class AnalysisChainRecorded : public AnalysisChain {
protected:
    std::string Profile() const override { return "scmos_rs"; }
    std::string Ports() const override { return "[Interface.USB3]\nPort0=cam0\n"; }
};

TEST_F(AnalysisChainRecorded, ImagePropertiesOfARecordedImage) {
    auto cam = nyx::sim::Simulation::instance().camera("cam0");
    ASSERT_NE(cam, nullptr);
    cam->setSensorTemperature(static_cast<std::int16_t>(cam->settings().coolSet * 10));  // held at its set point
    SetRegistryDword("NumImages", 4);
    ASSERT_EQ(slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, 0), 0);  // record once, threaded
    ASSERT_EQ(slot->StartCam(), 0);
    ASSERT_TRUE(waitUntil([&] { return !frame_.of(WM_KAM_STOPPED).empty(); }, 20000));
    EXPECT_EQ(slot->StopCam(nullptr), 0);
    // the second recorded image as the current one, as a replay shows it
    const int w = slot->GetWidth();
    ASSERT_GE(GetRegistryDword("NumImages"), 2);
    ASSERT_EQ(slot->SetActImage(1, 0), 1);
    const ImageRecord* record = slot->GetImageRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->info.stMeta.wMetaValid, 1);
    CCamWinAnz* win = Open();
    win->router().execute(ID_IMAGE_PROPERTIES);
    const std::vector<nyx::qt::Balloon*> live = nyx::qt::Balloon::live();
    ASSERT_EQ(live.size(), 1u);
    const std::string text = live[0]->text().toStdString();
    auto line = [&](const std::string& start) {
        const std::size_t at = text.find(start);
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\r\n", at) - at);
    };
    char expect[64];
    std::snprintf(expect, sizeof expect, "Resolution: %d * %d", w, slot->GetHeight());
    EXPECT_EQ(line("Resolution:"), expect);
    EXPECT_EQ(line("Image cnt:"), "Image cnt: " + std::to_string(BcdToInt(record->info.stMeta.bImageCounterBcd, 4)));
    EXPECT_EQ(text.find("Sensor temp:") == std::string::npos, record->info.stMeta.sSensorTemp == -32768);
    EXPECT_EQ(text, ImageInfoText(record->info, true));
    // what the record says of the camera is what the camera ran with
    const nyx::sim::Settings ran = cam->settings();
    const char* const units[] = {"[ns]", "[us]", "[ms]"};
    ASSERT_LT(ran.exposureTimebase, 3);
    EXPECT_EQ(line("Binning:"), "Binning: " + std::to_string(ran.binH) + " horz. " + std::to_string(ran.binV) + " vert.");
    EXPECT_EQ(line("Exposure time:"),
              "Exposure time: " + std::to_string(ran.exposure) + " " + units[ran.exposureTimebase]);
    ASSERT_GT(cam->framePeriodNs(), 0u);
    EXPECT_EQ(line("Frame rate:"), "Frame rate: " + std::to_string(1000000000000ull / cam->framePeriodNs()) + " mHz");
    EXPECT_EQ(line("Sensor temp:"), "Sensor temp: " + std::to_string(ran.coolSet));
}
