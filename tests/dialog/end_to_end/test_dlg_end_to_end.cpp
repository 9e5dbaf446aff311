// The dialog library as an outside program uses it: loaded by name through
// the platform loader, a ccd camera opened through VQ4_Cam on the USB 3.0
// stand-in, the dialog opened with a parent window, and one edit made on each
// of its pages by control id. Written through, the camera receives every
// setting in order and reads it back; notified only, the parent hears of each
// change and the camera receives nothing.
#include "dlg_test_util.h"
#include "gui_fixture.h"

#include "nyx_telegram.h"
#include "os/library.h"
#include "qt/balloon.h"
#include "qt/controls.h"
#include "qt/dialog.h"
#include "qt/message.h"

#include <QAbstractButton>
#include <QDir>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace nyx::test;
namespace qt = nyx::qt;

constexpr DWORD kMsgAccept = 0x8201, kMsgChange = 0x8202;

// What the program takes from the library.
struct DialogLibrary {
    void* handle = nullptr;
    decltype(&NYX_OpenDialogCam) open = nullptr;
    decltype(&NYX_CloseDialogCam) close = nullptr;
    decltype(&NYX_GetDialogCam) get = nullptr;
    decltype(&NYX_SetDialogCam) set = nullptr;

    bool load() {
        const nyx::os::LoadResult r = nyx::os::loadLibrary("VQ4_Dlg");
        handle = r.handle;
        if (!handle) return false;
        open = reinterpret_cast<decltype(open)>(nyx::os::librarySymbol(handle, "NYX_OpenDialogCam"));
        close = reinterpret_cast<decltype(close)>(nyx::os::librarySymbol(handle, "NYX_CloseDialogCam"));
        get = reinterpret_cast<decltype(get)>(nyx::os::librarySymbol(handle, "NYX_GetDialogCam"));
        set = reinterpret_cast<decltype(set)>(nyx::os::librarySymbol(handle, "NYX_SetDialogCam"));
        return open && close && get && set;
    }
};

// The telegrams of the edits below, in the order the camera must receive them.
const std::vector<WORD> kEditTelegrams = {
    SET_DELAY_EXPOSURE_TIME, SET_MODULATION_MODE, SET_BINNING, SET_ROI, SET_PIXELRATE,
    SET_COOLING_SETPOINT_TEMPERATURE, SET_CAMERA_RAM_SEGMENT_SIZE, SET_RECORDER_SUBMODE, SET_HW_IO_SIGNAL, ARM_CAMERA};

class DialogEndToEnd : public qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(lib_.load());
        cam_ = openSimCamera();
        ASSERT_NE(cam_, nullptr);
        parent_ = std::make_unique<QWidget>();
        for (std::uint32_t m : {kMsgAccept, kMsgChange})
            qt::onMessage(parent_.get(), m, [this](const nyx::os::WndMessage& msg) {
                posted_.push_back(msg);
                return LRESULT{0};
            });
    }
    void TearDown() override {
        if (dlg_) lib_.close(dlg_);
        qt::Balloon::closeAll();
        if (cam_) NYX_CloseCamera(cam_);
        pump();
        parent_.reset();
        GuiTest::TearDown();
    }

    void openDialog(DWORD flags, DWORD msgAccept) {
        ASSERT_EQ(lib_.open(&dlg_, cam_, qt::handleOf(parent_.get()), flags, msgAccept, kMsgChange, 20, 20, "ccd"), 0u);
        pump();
        dialog_ = cameraDialogHere();
        ASSERT_NE(dialog_, nullptr);
        simCamera()->clearTranscript();
        posted_.clear();
    }
    NYX_Camera dialogCopy() const {
        NYX_Camera c{};
        c.wSize = sizeof(NYX_Camera);
        EXPECT_EQ(lib_.get(dlg_, &c), 0u);
        return c;
    }

    // ---- the dialog's controls by template and control id ----
    qt::Dialog* page(int templateId) const {
        for (auto* d : dialog_->findChildren<qt::Dialog*>())
            if (d->templateId() == templateId) return d;
        return nullptr;
    }
    QWidget* control(int templateId, int id) const {
        qt::Dialog* p = templateId == 145 ? qobject_cast<qt::Dialog*>(dialog_) : page(templateId);
        QWidget* w = p ? p->item(id) : nullptr;
        EXPECT_NE(w, nullptr) << templateId << "/" << id;
        return w;
    }
    void click(int templateId, int id) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(templateId, id))) b->click();
        pump();
    }
    void send(int templateId, int id, int code) {
        qt::Notification n;
        n.msg = nyx::os::WM_COMMAND, n.id = id, n.code = code, n.control = control(templateId, id);
        page(templateId)->notify(n);
        pump();
    }
    void type(int templateId, int id, const QString& text, bool leave) {
        if (auto* e = qobject_cast<qt::Edit*>(control(templateId, id))) e->setWindowText(text);
        pump();
        if (leave) send(templateId, id, qt::EN_KILLFOCUS);
    }
    void choose(int templateId, int id, int index) {
        auto* c = qobject_cast<qt::ComboBox*>(control(templateId, id));
        ASSERT_NE(c, nullptr);
        ASSERT_LT(index, c->count());
        c->setCurSel(index);
        send(templateId, id, qt::CBN_SELCHANGE);
    }
    int recordingTemplate() const { return page(156) ? 156 : 150; }

    // One edit on every page, then Accept.
    void editEveryPage() {
        // exposure 30 ms (microseconds: min:s:ms:us), typed and left
        type(152, 1012, QStringLiteral("00:00:030:000"), true);
        click(152, 1126);                                   // Modulate
        choose(147, 1045, 1);                               // horizontal binning 2
        click(147, 1050);                                   // Set to max
        choose(148, 1060, 1);                               // 40 MHz
        type(148, 1062, QStringLiteral("-10"), false);      // cooling set point
        type(149, 1075, QStringLiteral("30"), true);        // segment 1 takes 30 %
        click(recordingTemplate(), 1099);                   // Ring Buffer
        auto* polarity = qobject_cast<qt::ComboBox*>(control(153, 1139));
        ASSERT_NE(polarity, nullptr);
        choose(153, 1139, polarity->currentIndex() == 0 ? 1 : 0);  // line 2's polarity
        qt::Balloon::closeAll();
        click(145, 1006);                                   // Accept
    }
    void screenshots(const char* prefix) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        auto* tabs = dialog_->findChild<QTabWidget*>();
        auto* bar = dialog_->findChild<QTabBar*>();
        if (!dir || !bar) return;
        (void)tabs;
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            pump();
            grab(dialog_).save(QDir(dir).filePath(QStringLiteral("%1_tab%2.png").arg(QLatin1String(prefix)).arg(i)));
        }
    }

    std::vector<WORD> codes() const {
        std::vector<WORD> out;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
                out.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
        return out;
    }
    std::vector<LPARAM> changes() const {
        std::vector<LPARAM> out;
        for (const auto& m : posted_)
            if (m.msg == kMsgChange) out.push_back(m.lParam);
        return out;
    }

    DialogLibrary lib_;
    HANDLE cam_ = nullptr;
    HANDLE dlg_ = nullptr;
    QWidget* dialog_ = nullptr;
    std::unique_ptr<QWidget> parent_;
    std::vector<nyx::os::WndMessage> posted_;
};

TEST_F(DialogEndToEnd, WrittenThroughTheCameraReceivesEveryPageInOrder) {
    openDialog(0, 0);
    const NYX_Camera before = dialogCopy();
    editEveryPage();

    // the edits' telegrams arrive in the order of the pages
    const std::vector<WORD> sent = codes();
    auto at = sent.begin();
    for (WORD code : kEditTelegrams) {
        at = std::find(at, sent.end(), code);
        ASSERT_NE(at, sent.end()) << std::hex << "0x" << code << " missing or out of order";
    }
    EXPECT_TRUE(std::none_of(posted_.begin(), posted_.end(), [](const auto& m) { return m.msg == kMsgAccept; }));

    // what the dialog holds is what the camera reads back
    const NYX_Camera c = dialogCopy();
    const NYX_Timing& t = c.strTiming;
    const NYX_Sensor& s = c.strSensor;
    EXPECT_EQ(t.wTimeBaseExposure, 1);
    EXPECT_EQ(t.dwExposureTable[0], 30000u);
    EXPECT_EQ(t.wModulationMode, 1);
    EXPECT_EQ(s.wBinHorz, 2);
    EXPECT_EQ(s.dwPixelRate, 40000000u);
    EXPECT_EQ(s.sCoolSet, -10);
    EXPECT_NE(c.strStorage.dwRamSegSize[0], before.strStorage.dwRamSegSize[0]);
    EXPECT_EQ(c.strRecording.wRecSubmode, 1);
    EXPECT_NE(t.strSignal[2].wPolarity, before.strTiming.strSignal[2].wPolarity);

    DWORD delay = 0, exposure = 0;
    WORD delayBase = 0, exposureBase = 0;
    ASSERT_EQ(NYX_GetDelayExposureTime(cam_, &delay, &exposure, &delayBase, &exposureBase), 0u);
    EXPECT_EQ(std::make_pair(exposure, exposureBase), std::make_pair(t.dwExposureTable[0], t.wTimeBaseExposure));
    WORD mode = 0, periodBase = 0;
    DWORD period = 0, exposures = 0;
    DWORD offset = 0;
    ASSERT_EQ(NYX_GetModulationMode(cam_, &mode, &period, &periodBase, &exposures, &offset), 0u);
    EXPECT_EQ(mode, t.wModulationMode);
    EXPECT_EQ(period, t.dwPeriodicalTime);
    EXPECT_EQ(exposures, t.dwNumberOfExposures);
    WORD bh = 0, bv = 0;
    ASSERT_EQ(NYX_GetBinning(cam_, &bh, &bv), 0u);
    EXPECT_EQ(bh, s.wBinHorz);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(cam_, &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(std::vector<WORD>({x0, y0, x1, y1}), std::vector<WORD>({s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1}));
    DWORD rate = 0;
    ASSERT_EQ(NYX_GetPixelRate(cam_, &rate), 0u);
    EXPECT_EQ(rate, s.dwPixelRate);
    SHORT setPoint = 0;
    ASSERT_EQ(NYX_GetCoolingSetpointTemperature(cam_, &setPoint), 0u);
    EXPECT_EQ(setPoint, s.sCoolSet);
    DWORD segments[4] = {};
    ASSERT_EQ(NYX_GetCameraRamSegmentSize(cam_, segments), 0u);
    EXPECT_TRUE(std::equal(segments, segments + 4, c.strStorage.dwRamSegSize));
    WORD submode = 0;
    ASSERT_EQ(NYX_GetRecorderSubmode(cam_, &submode), 0u);
    EXPECT_EQ(submode, c.strRecording.wRecSubmode);
    NYX_Signal line{};
    line.wSize = sizeof line;
    ASSERT_EQ(NYX_GetHWIOSignal(cam_, 2, &line), 0u);
    EXPECT_EQ(line.wPolarity, t.strSignal[2].wPolarity);

    screenshots("vq4_dlg_end_to_end");
}

TEST_F(DialogEndToEnd, NotifiedOnlyTheParentHearsOfEveryChange) {
    openDialog(NYX_DLGFLAG_NOTIFY_ONLY | NYX_DLGFLAG_RECORDER, kMsgAccept);
    editEveryPage();
    pump();

    const std::vector<WORD> sent = codes();
    for (WORD code : kEditTelegrams) EXPECT_EQ(std::count(sent.begin(), sent.end(), code), 0) << std::hex << code;
    const std::vector<LPARAM> heard = changes();
    for (LPARAM item : {0x0102, 0x0105, 0x0201, 0x0204, 0x0305, 0x0307, 0x0401, 0x0502, 0x0703})
        EXPECT_NE(std::find(heard.begin(), heard.end(), item), heard.end()) << std::hex << item;
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back().msg, kMsgAccept);

    const NYX_Camera c = dialogCopy();
    EXPECT_EQ(c.strTiming.dwExposureTable[0], 30000u);
    EXPECT_EQ(c.strTiming.wModulationMode, 1);
    EXPECT_EQ(c.strSensor.wBinHorz, 2);
    EXPECT_EQ(c.strSensor.dwPixelRate, 40000000u);
    EXPECT_EQ(c.strRecording.wRecSubmode, 1);

    // the user closes the window: the parent hears of it, and the program lets the library go
    posted_.clear();
    dialog_->close();
    pump();
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back().msg, kMsgChange);
    EXPECT_EQ(posted_.back().lParam, LPARAM(0xFFFFFFFF));
    dlg_ = nullptr;
    EXPECT_TRUE(nyx::os::freeLibrary(lib_.handle));
    lib_ = {};
}

// The modulation limits reach the open dialog from the program.
TEST_F(DialogEndToEnd, ModulationLimitsArriveThroughSetDialogCam) {
    openDialog(0, 0);
    NYX_Camera c = dialogCopy();
    DWORD* d2 = c.strSensor.strDescription2.dwValuesDESC2;
    d2[0] = 10000, d2[1] = 1, d2[2] = 1000, d2[6] = 1000;
    c.strTiming.wTimeBaseExposure = c.strTiming.wTimeBaseDelay = 1;
    c.strTiming.dwExposureTable[0] = 20;
    c.strTiming.dwDelayTable[0] = 3;
    c.strTiming.dwPeriodicalTime = 15;
    c.strTiming.wTimebasePeriodical = 1;
    ASSERT_EQ(lib_.set(dlg_, &c), 0u);
    pump();
    click(152, 1126);
    EXPECT_EQ(dialogCopy().strTiming.dwPeriodicalTime, 24u);
    const std::vector<LPARAM> heard = changes();
    EXPECT_NE(std::find(heard.begin(), heard.end(), LPARAM(0x0106)), heard.end());
    DWORD period = 0, exposures = 0;
    WORD mode = 0, base = 0;
    DWORD offset = 0;
    ASSERT_EQ(NYX_GetModulationMode(cam_, &mode, &period, &base, &exposures, &offset), 0u);
    EXPECT_EQ(std::make_pair(mode, period), std::make_pair(WORD(1), DWORD(24)));
}

}  // namespace
