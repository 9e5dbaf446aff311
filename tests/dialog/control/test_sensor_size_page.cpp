// The sensor size page over the real VQ4_Cam and simulated cameras: what the
// refresh derives from the copy, the fields with their up-downs and popup
// sliders, binning and the AD converter switch, the ROI picture driven with
// the mouse, and the ROI the camera is sent.
#include "camera_dialog_fixture.h"

#include "sensor_size_page.h"

#include "controls/vq4dlg_controls.h"
#include "medit1.h"
#include "qt/balloon.h"
#include "qt/controls.h"

#include <QTest>

#include <cstdlib>

namespace {

using namespace nyx::test;
using nyx::dlg::COptionsDlgSensorSize;
using nyx::dlg::PageSlot;
namespace roi = nyx::dlg::roi;

constexpr int kX0 = 1034, kY0 = 1024, kX1 = 1036, kY1 = 1030, kPicture = 1049, kSetMax = 1050;

class SensorSizePage : public CameraDialogTest {
protected:
    COptionsDlgSensorSize* page() const {
        return dynamic_cast<COptionsDlgSensorSize*>(dlg_->page(PageSlot::SensorSize));
    }
    // Selects the page's tab, as a click on it does.
    void showPage() {
        auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
        tab->setCurSel(page()->GetTabIndex());
        nyx::qt::Notification n;
        n.msg = nyx::qt::WM_NOTIFY, n.id = 1002, n.code = nyx::qt::TCN_SELCHANGE;
        dlg_->notify(n);
        pump();
    }
    // Opens the camera and the dialog on an edited copy, with the page shown.
    COptionsDlgSensorSize* open(const std::string& profile, Edit edit) {
        openCamera(profile);
        makeDialog(0, std::move(edit));
        showPage();
        sim()->clearTranscript();
        posted_.clear();
        return page();
    }
    int number(int id) const { return page()->itemText(id).toInt(); }
    // The ROI of every SET_ROI telegram sent since the transcript was cleared.
    std::vector<roi::Rect> sentRois() const {
        std::vector<roi::Rect> out;
        for (const auto& e : sim()->transcript()) {
            const auto& q = e.request;
            if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || q.size() < 12) continue;
            if ((q[0] | (q[1] << 8)) != SET_ROI) continue;
            auto w = [&q](int o) { return q[o] | (q[o + 1] << 8); };
            out.push_back({w(4), w(6), w(8), w(10)});
        }
        return out;
    }
    roi::Rect copyRoi() const {
        const NYX_Sensor& s = dlg_->copy().strSensor;
        return {s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1};
    }
    // The camera was sent the copy's ROI last (ROIs the camera can take).
    void expectLastSentIsCopy() const {
        const auto sent = sentRois();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), copyRoi());
    }
    size_t changes() const { return postedOf(kMsgChange).size(); }
    // A drag over the picture from and to points relative to its top left corner.
    void drag(QPoint from, QPoint to) {
        const QPoint o = page()->pictureArea().topLeft();
        QTest::mousePress(page(), Qt::LeftButton, {}, o + from);
        QTest::mouseMove(page(), o + (from + to) / 2);
        QTest::mouseMove(page(), o + to);
        QTest::mouseRelease(page(), Qt::LeftButton, {}, o + to);
        pump();
    }
    void click(int id) {
        QWidget* w = page()->item(id);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        pump();
    }
    void selectBinning(int id, int index) {
        page()->itemAs<nyx::qt::ComboBox>(id)->setCurSel(index);
        nyx::qt::Notification n;
        n.msg = nyx::os::WM_COMMAND, n.id = id, n.code = nyx::qt::CBN_SELCHANGE;
        page()->notify(n);
        pump();
    }
};

// A 2048 x 2048 format with the given step and minimum on both axes.
std::function<void(NYX_Camera&)> square(int step, int minSize, roi::Rect r = {1, 1, 2048, 2048}) {
    return [=](NYX_Camera& c) {
        auto& d = c.strSensor.strDescription;
        d.wMaxWidthStdDESC = d.wMaxHeightStdDESC = d.wMaxWidthExtDESC = d.wMaxHeightExtDESC = 2048;
        d.wRoiHorzStepDESC = d.wRoiVertStepDESC = static_cast<WORD>(step);
        d.wMinRoiWidthDESC = d.wMinRoiHeightDESC = static_cast<WORD>(minSize);
        c.strSensor.wBinHorz = c.strSensor.wBinVert = 1;
        c.strSensor.wRoiX0 = r.x0, c.strSensor.wRoiY0 = r.y0, c.strSensor.wRoiX1 = r.x1, c.strSensor.wRoiY1 = r.y1;
    };
}

TEST_F(SensorSizePage, WithoutRoiStepsEveryRoiControlIsOffAndTheRoiIsTheWholeSensor) {
    auto* p = open("scmos_gs", [](NYX_Camera& c) {
        c.strSensor.strDescription.wRoiHorzStepDESC = c.strSensor.strDescription.wRoiVertStepDESC = 0;
        c.strSensor.wRoiX0 = 100, c.strSensor.wRoiX1 = 300;
    });
    EXPECT_TRUE(p->noRoi());
    for (int id : {kX0, kY0, kX1, kY1, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044, kPicture, kSetMax})
        EXPECT_FALSE(p->item(id)->isEnabled()) << id;
    EXPECT_EQ(copyRoi(), (roi::Rect{1, 1, 2080, 2048}));
    // a click in the picture does nothing, and the picture is green all over
    drag({30, 30}, {30, 30});
    EXPECT_EQ(copyRoi(), (roi::Rect{1, 1, 2080, 2048}));
    EXPECT_EQ(changes(), 0u);
    const QImage g = p->grab(p->pictureArea()).toImage();
    for (int y = 0; y < g.height(); y += 7)
        for (int x = 0; x < g.width(); x += 7) ASSERT_EQ(g.pixelColor(x, y), QColor(0, 255, 0)) << x << "," << y;
}

TEST_F(SensorSizePage, TwoConvertersMirrorTheLeftEdge) {
    auto* p = open("ccd", [](NYX_Camera& c) {
        square(1, 1)(c);
        c.strSensor.strDescription.wNumADCsDESC = 2;
        c.strSensor.wADCOperation = 2;
    });
    EXPECT_TRUE(p->symmetricH());
    p->itemAs<nyx::dlg::CMEdit1>(kX0)->setWindowText("101");
    pump();
    EXPECT_EQ(number(kX1), 1948);
    EXPECT_EQ(copyRoi().x1, 1948);
}

TEST_F(SensorSizePage, SwitchingToTwoConvertersShowsTheBalloonAndSetsTheMaximum) {
    auto* p = open("ccd", [](NYX_Camera& c) {
        c.strSensor.wADCOperation = 1;
        c.strSensor.wRoiX0 = 9, c.strSensor.wRoiX1 = 800;
    });
    nyx::qt::Balloon::closeAll();
    auto* misc = dlg_->page(PageSlot::SensorMisc);
    ASSERT_NE(misc, nullptr);
    dlg_->copy().strSensor.wADCOperation = 2;
    misc->NotifyChange(3, 1);
    pump();
    auto live = nyx::qt::Balloon::live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->title(), "ROI info!");
    EXPECT_EQ(live[0]->text(), "The ROI will be forced to be\r\nsymmetrical in horz. direction.");
    EXPECT_EQ(live[0]->timeoutMs(), 3500u);
    EXPECT_TRUE(p->symmetricH());
    EXPECT_EQ(copyRoi(), p->limit());
    nyx::qt::Balloon::closeAll();
    pump();

    page()->itemAs<nyx::dlg::CMEdit1>(kX0)->setWindowText("17");
    dlg_->copy().strSensor.wADCOperation = 1;
    misc->NotifyChange(3, 1);
    pump();
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    EXPECT_FALSE(p->symmetricH());
    EXPECT_EQ(copyRoi(), p->limit());
}

TEST_F(SensorSizePage, HorizontalBinningHalvesTheRoiAndTheCameraTakesTheBinningFirst) {
    auto* p = open("scmos_gs", square(32, 1));
    selectBinning(1045, 1);
    EXPECT_EQ(copyRoi().x0, 1);
    EXPECT_EQ(copyRoi().x1, 1024);
    EXPECT_EQ(p->limit().x1, 1024);
    EXPECT_EQ(dlg_->copy().strSensor.wBinHorz, 2);
    const auto c = codes();
    const auto bin = std::find(c.begin(), c.end(), WORD(SET_BINNING));
    ASSERT_NE(bin, c.end());
    EXPECT_NE(std::find(bin, c.end(), WORD(SET_ROI)), c.end());
    EXPECT_EQ(std::find(c.begin(), bin, WORD(SET_ROI)), bin);  // no ROI before the binning
    for (const roi::Rect& r : sentRois()) EXPECT_EQ(r, copyRoi());
}

TEST_F(SensorSizePage, RefreshFitsANewCopyWithoutReporting) {
    auto* p = open("scmos_gs", {});
    NYX_Camera& c = dlg_->copy();
    c.strSensor.wBinHorz = 4;  // above the camera's 2
    c.strSensor.wRoiX0 = 1, c.strSensor.wRoiX1 = 2048;
    c.strSensor.wRoiY0 = 1500, c.strSensor.wRoiY1 = 100;  // reversed
    dlg_->refreshFromCopy();
    pump();
    EXPECT_EQ(c.strSensor.wBinHorz, 2);
    EXPECT_EQ(p->limit().x1, 1040);
    EXPECT_EQ(copyRoi(), (roi::Rect{1, 1, 1040, 2048}));
    EXPECT_EQ(changes(), 0u);
    EXPECT_TRUE(sentRois().empty());
}

TEST_F(SensorSizePage, ExtendedHeightBelowStandardIsTheAlternativeFormat) {
    auto* p = open("scmos_gs", [](NYX_Camera& c) { c.strSensor.strDescription.wMaxHeightExtDESC = 1024; });
    EXPECT_EQ(p->itemText(1048), "alternative");
    EXPECT_EQ(p->itemText(1051), "2080x1024");
}

TEST_F(SensorSizePage, UpDownMovesTheEdgeOneStep) {
    auto* p = open("scmos_gs", square(32, 1, {1, 1, 1024, 2048}));
    auto* up = p->itemAs<nyx::qt::UpDown>(1043);
    up->step(true);
    pump();
    EXPECT_EQ(number(kX1), 1056);
    EXPECT_EQ(copyRoi().x1, 1056);
    click(kSetMax);
    EXPECT_EQ(number(kX1), 2048);
    up->step(true);
    pump();
    EXPECT_EQ(number(kX1), 2048);
    for (const roi::Rect& r : sentRois()) EXPECT_LE(r.x1, 2048);
    expectLastSentIsCopy();
}

TEST_F(SensorSizePage, TypedValueWithStepOneAppliesAtOnceAndIsBoundedWhenLeft) {
    auto* p = open("ccd", {});  // vertical step 1
    auto* y1 = p->itemAs<nyx::dlg::CMEdit1>(kY1);
    y1->setFocus();
    y1->selectAll();
    QTest::keyClicks(y1, "1200");
    pump();
    EXPECT_EQ(copyRoi().y1, 1200);  // beyond the limit while typing
    auto* y0 = p->itemAs<nyx::dlg::CMEdit1>(kY0);
    y0->setFocus();  // y1 loses the focus
    pump();
    EXPECT_EQ(number(kY1), 1040);
    y0->selectAll();
    QTest::keyClicks(y0, "0");
    pump();
    EXPECT_EQ(copyRoi().y0, 0);
    y1->setFocus();
    pump();
    EXPECT_EQ(number(kY0), 1);
    EXPECT_EQ(copyRoi().y0, 1);
    expectLastSentIsCopy();
}

TEST_F(SensorSizePage, PopupSlidersWithSymmetryStopShortOfTheCentre) {
    auto* p = open("scmos_gs", [](NYX_Camera& c) {
        square(1, 1)(c);
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= 1u << 24;
    });
    ASSERT_TRUE(p->symmetricH());
    click(1044);
    ASSERT_NE(p->popup(), nullptr);
    p->popup()->SetPos(0, true);
    pump();
    EXPECT_EQ(number(kX1), 2048 / 2 + 3);
    EXPECT_EQ(number(kX0), 2048 - (2048 / 2 + 3) + 1);
    EXPECT_EQ(changes(), 0u);  // moving reports nothing
    EXPECT_TRUE(sentRois().empty());
    QTest::keyClick(p->popup(), Qt::Key_Escape);
    pump();
    EXPECT_EQ(p->popup(), nullptr);
    ASSERT_EQ(changes(), 1u);
    EXPECT_EQ(postedOf(kMsgChange)[0].lParam, LPARAM{2 * 256 + 4});

    click(1042);
    ASSERT_NE(p->popup(), nullptr);
    p->popup()->SetPos(10000, true);
    pump();
    EXPECT_EQ(number(kX0), 2048 / 2 - 3);
    EXPECT_EQ(number(kX1), 2048 - (2048 / 2 - 3) + 1);
    QTest::keyClick(p->popup(), Qt::Key_Escape);
    pump();
}

TEST_F(SensorSizePage, DisabledDialogTakesNoDrag) {
    auto* p = open("scmos_gs", square(1, 1));
    nyx::qt::dispatchMessage(dlg_, {nyx::dlg::WM_DLG_ENABLE, 0, 0, {}});
    pump();
    EXPECT_FALSE(p->isEnabled());
    drag({10, 10}, {60, 50});
    EXPECT_EQ(copyRoi(), (roi::Rect{1, 1, 2048, 2048}));
    EXPECT_TRUE(sentRois().empty());
}

TEST_F(SensorSizePage, PictureDrags) {
    auto* p = open("scmos_gs", square(32, 64));
    const QRect a = p->pictureArea();
    ASSERT_GT(a.width(), 100);
    // a click without moving
    drag({40, 40}, {40, 40});
    EXPECT_GE(copyRoi().x1 - copyRoi().x0 + 1, 64);
    EXPECT_GE(copyRoi().y1 - copyRoi().y0 + 1, 64);
    EXPECT_EQ((copyRoi().x0 - 1) % 32, 0);
    expectLastSentIsCopy();
    // reversed drags give the same ROI
    drag({20, 15}, {70, 60});
    const roi::Rect forward = copyRoi();
    drag({70, 60}, {20, 15});
    EXPECT_EQ(copyRoi(), forward);
    drag({20, 60}, {70, 15});
    EXPECT_EQ(copyRoi(), forward);
    // beyond the area: clipped, the ROI ends at the limit
    drag({a.width() / 2, a.height() / 2}, {a.width() + 40, a.height() + 40});
    EXPECT_EQ(copyRoi().x1, 2048);
    EXPECT_EQ(copyRoi().y1, 2048);
    for (const roi::Rect& r : sentRois()) EXPECT_LE(r.x1, 2048);
}

TEST_F(SensorSizePage, OnePixelDragAtTheFarRightStaysInsideTheSensor) {
    auto* p = open("scmos_gs", square(1, 64));
    const QRect a = p->pictureArea();
    drag({a.width() - 1, 20}, {a.width() - 1, 20});
    EXPECT_EQ(copyRoi().x1, 2048);
    EXPECT_EQ(copyRoi().x1 - copyRoi().x0, 63);
}

TEST_F(SensorSizePage, SymmetricDragSpansAQuarterToThreeQuarters) {
    auto* p = open("scmos_gs", [](NYX_Camera& c) {
        square(1, 1)(c);
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= 1u << 24;
    });
    const int w = p->pictureArea().width();
    drag({w / 4, 10}, {w / 3, 40});
    EXPECT_NEAR(copyRoi().x0, 2048 / 4, 2048 / w + 2);
    EXPECT_EQ(copyRoi().x1, 2048 - copyRoi().x0 + 1);
}

TEST_F(SensorSizePage, TinyRoiIsMarkedWithARedCircle) {
    auto* p = open("scmos_gs", square(1, 1, {1000, 1000, 1020, 1020}));
    const roi::PicRect r = p->drawnRoi();
    ASSERT_LT(r.right - r.left, 4);
    const QImage g = p->grab(p->pictureArea()).toImage();
    const int cy = (r.top + r.bottom) / 2;
    bool red = false;
    for (int x = r.left - 12; x <= r.left - 8; ++x)
        for (int y = cy - 2; y <= cy + 2; ++y) red = red || g.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_TRUE(red);
    EXPECT_EQ(g.pixelColor(r.left, r.top), QColor(0, 255, 0));
    EXPECT_EQ(g.pixelColor(r.left - 5, cy), QColor(0x92, 0xAD, 0xE2));  // the sensor between ROI and circle
}

// With the software ROI on, the limits and "Set to max" end at the binned
// sensor's last pixel, off the camera's ROI grid (348 x 260 of the CCD at
// 4 x 4, whose camera ROI steps by 8 columns), and the camera takes it.
TEST_F(SensorSizePage, SoftwareRoiReachesTheBinnedSensorEdge) {
    openCamera("ccd");
    ASSERT_EQ(NYX_SetADCOperation(cam_, 1), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(cam_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetBinning(cam_, 4, 4), 0u);
    ASSERT_EQ(NYX_SetROI(cam_, 20, 1, 100, 50), 0u);
    makeDialog(0, {});
    showPage();
    const NYX_Description& d = dlg_->copy().strSensor.strDescription;
    ASSERT_GT(d.wRoiHorzStepDESC, 1);
    const int w = d.wMaxWidthStdDESC / 4, h = d.wMaxHeightStdDESC / 4;
    ASSERT_NE(w % d.wRoiHorzStepDESC, 0);  // the edge lies off the camera's grid
    EXPECT_EQ(page()->limit(), (roi::Rect{1, 1, w, h}));
    click(kSetMax);
    EXPECT_EQ(number(kX1), w);
    EXPECT_EQ(number(kY1), h);
    const NYX_APIManagement& m = dlg_->copy().strAPIManager;
    EXPECT_EQ((roi::Rect{m.wSoftRoiX0, m.wSoftRoiY0, m.wSoftRoiX1, m.wSoftRoiY1}), (roi::Rect{1, 1, w, h}));
    // the dialog's settings reach the camera: the rectangle it reads back
    pump();
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(cam_, &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ((roi::Rect{x0, y0, x1, y1}), (roi::Rect{1, 1, w, h}));
}

TEST_F(SensorSizePage, DegenerateDescriptionsDivideByNothing) {
    open("scmos_gs", [](NYX_Camera& c) {
        auto& d = c.strSensor.strDescription;
        c.strAPIManager.wAPIFlags |= 1;  // software ROI
        d.wSoftRoiHorzStepDESC = 0;
        d.wRoiHorzStepDESC = 32;
        d.wSoftRoiVertStepDESC = 1;
        d.wMaxHeightStdDESC = 1;
        c.strSensor.wBinHorz = 0;
    });
    drag({5, 5}, {40, 30});
    selectBinning(1045, 1);
    selectBinning(1046, 1);
    click(kSetMax);
    click(1044);
    if (page()->popup()) {
        page()->popup()->SetPos(5000, true);
        QTest::keyClick(page()->popup(), Qt::Key_Escape);
    }
    pump();
    // the copy says software ROI while the camera cuts nothing itself, and
    // its binned sensor has no row left: whatever reached the camera is a
    // rectangle it can take, no edge before the first pixel
    for (const roi::Rect& r : sentRois()) {
        EXPECT_GE(r.x0, 1);
        EXPECT_GE(r.y0, 1);
        EXPECT_LE(r.x0, r.x1);
        EXPECT_LE(r.y0, r.y1);
    }
}

TEST_F(SensorSizePage, ScreenshotWithADraggedRoi) {
    auto* p = open("scmos_gs", square(16, 64));
    drag({30, 20}, {110, 70});
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    const QImage shot = dlg_->grab().toImage();
    if (dir && *dir) shot.save(QString::fromStdString(std::string(dir) + "/vq4_dlg_147_dragged.png"));
    // the picture shows the green ROI inside the sensor colour
    const QImage g = p->grab(p->pictureArea()).toImage();
    const roi::PicRect r = p->drawnRoi();
    EXPECT_EQ(g.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2), QColor(0, 255, 0));
    EXPECT_EQ(g.pixelColor(2, g.height() - 2), QColor(0x92, 0xAD, 0xE2));
}

}  // namespace
