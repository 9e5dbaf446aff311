// The sensor settings page inside the camera control dialog, over the real
// VQ4_Cam and simulated cameras: lists, set point, enabled states, the
// temperature hand-over and the chart's marker.
#include "camera_dialog_fixture.h"
#include "scope_geometry.h"
#include "sensor_misc_page.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/controls.h"
#include "qt/message.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QTabBar>
#include <QtTest/QTest>

#include <cstdlib>

namespace {

using namespace nyx::test;
using nyx::dlg::COptionsDlgSensorMisc;
using nyx::dlg::PageSlot;

// The CDI bit is or-ed into dwGeneralCapsDESC1 by a test's edit, so the page sees a sensor that
// has the mode although the profile need not report it.
constexpr DWORD kCapsCdi = 0x10000, kCapsSetPointList = 0x2000000;

// Each test opens a simulated camera, drives the page's controls by their numeric ids and then
// compares up to three results: the dialog's own camera structure (sensor()), the requests in the
// simulator's transcript, and the change messages posted to the dialog. A setting can reach one of
// these without the others, which is why many tests check more than one.
class SensorMiscPage : public CameraDialogTest {
protected:
    // The camera comes first because the dialog is built over it; the edit goes to makeDialog, so
    // a test can alter the structure the page starts from. EXPECT_NE records a failure but still
    // returns the null pointer, so callers wrap the call in ASSERT_TRUE to stop before they use
    // the page.
    COptionsDlgSensorMisc* open(const std::string& profile, Edit edit = {}, const std::string& ini = {}) {
        openCamera(profile, ini);
        auto* d = makeDialog(0, std::move(edit));
        auto* p = dynamic_cast<COptionsDlgSensorMisc*>(d->page(PageSlot::SensorMisc));
        EXPECT_NE(p, nullptr);
        return p;
    }
    nyx::qt::ComboBox* combo(int id) { return page()->itemAs<nyx::qt::ComboBox>(id); }
    // The page is looked up again at each call because several tests close the dialog and make
    // another; a kept pointer would dangle. The unchecked cast relies on open() having tested the
    // type with dynamic_cast.
    COptionsDlgSensorMisc* page() { return static_cast<COptionsDlgSensorMisc*>(dlg_->page(PageSlot::SensorMisc)); }
    std::vector<std::string> entries(int id) {
        std::vector<std::string> out;
        for (int i = 0; i < combo(id)->count(); ++i) out.push_back(combo(id)->itemText(i).toStdString());
        return out;
    }
    // A choice as the user makes it.
    void choose(int id, int index) {
        // In Qt setCurrentIndex does not emit activated, which is reserved for a choice by the
        // user. Without the explicit emit the list would show the new entry, but a handler of
        // activated would not run.
        combo(id)->setCurrentIndex(index);
        emit combo(id)->activated(index);
        pump();
    }
    bool enabled(int id) { return page()->item(id)->isEnabled(); }
    std::string text(int id) { return page()->itemText(id).toStdString(); }
    // Each comparison yields 0 or 1, so the sum is the number of requests with this code.
    int count(WORD code) {
        int n = 0;
        for (WORD c : codes()) n += c == code;
        return n;
    }
    // A request starts with its code, low byte first; the size is tested before those two bytes
    // are read. The value may then stand anywhere after them, so the caller needs no field offset.
    // It is compared as it lies in memory: on a little-endian host 40000000 (0x02625A00) is looked
    // for as 00 5A 62 02.
    bool sentWithValue(WORD code, const void* value, std::size_t size) {
        const auto* v = static_cast<const std::uint8_t*>(value);
        for (const auto& e : sim()->transcript())
            if (e.request.size() >= 2 && (e.request[0] | (e.request[1] << 8)) == code &&
                std::search(e.request.begin() + 2, e.request.end(), v, v + size) != e.request.end())
                return true;
        return false;
    }
    // The lParams keep the order of posting, so comparing the whole vector also proves that no
    // further change was reported.
    std::vector<LPARAM> changes() {
        std::vector<LPARAM> out;
        for (const auto& m : postedOf(kMsgChange)) out.push_back(m.lParam);
        return out;
    }
    // The message is dispatched straight to the dialog instead of waiting in a queue; pump() then
    // runs what the handler left pending.
    void send(std::uint32_t msg, WPARAM w = 0) {
        nyx::os::WndMessage m;
        m.msg = msg, m.wParam = w;
        nyx::qt::dispatchMessage(dlg_, m);
        pump();
    }
    // This is a reference into the open dialog's structure. A test that writes through it changes
    // the state behind the page's back, and the controls follow only after a refresh or a notice.
    // It must not be kept across closeDialog().
    NYX_Sensor& sensor() { return dlg_->copy().strSensor; }
};

TEST_F(SensorMiscPage, CcdListsAndAChosenRateWrittenThrough) {
    auto* p = open("ccd");
    ASSERT_TRUE(p);
    EXPECT_EQ(entries(1060), (std::vector<std::string>{"10", "40"}));
    EXPECT_EQ(entries(1070), (std::vector<std::string>{"1.00", "1.50"}));
    EXPECT_TRUE(enabled(1054));
    EXPECT_TRUE(enabled(1058));
    EXPECT_FALSE(p->item(1072)->isVisible());
    EXPECT_FALSE(enabled(1072));
    choose(1060, 1);
    // The list shows MHz while the structure and the request carry Hz: the entry "40" becomes
    // 40000000.
    EXPECT_EQ(sensor().dwPixelRate, 40000000u);
    const DWORD rate = 40000000;
    EXPECT_TRUE(sentWithValue(SET_PIXELRATE, &rate, 4));
    EXPECT_EQ(changes(), std::vector<LPARAM>{0x305});
}

TEST_F(SensorMiscPage, CcdSetPointIsClampedDefaultedAndStepped) {
    ASSERT_TRUE(open("ccd"));
    // -100 lies below this camera's lowest set point, so the field, the structure and the request
    // all end at -15.
    page()->setItemText(1062, "-100");
    pump();
    EXPECT_EQ(text(1062), "-15");
    EXPECT_EQ(sensor().sCoolSet, -15);
    const SHORT minus15 = -15;
    EXPECT_TRUE(sentWithValue(SET_COOLING_SETPOINT_TEMPERATURE, &minus15, 2));
    // a half-typed number is left alone
    page()->setItemText(1062, "-");
    EXPECT_EQ(text(1062), "-");
    EXPECT_EQ(sensor().sCoolSet, -15);
    // The button puts in the default set point, -12 here, whatever stood in the field; that also
    // replaces the unfinished "-". One step up then gives -11, and the chart's marker has to
    // follow.
    page()->itemAs<QAbstractButton>(1071)->click();
    EXPECT_EQ(text(1062), "-12");
    EXPECT_EQ(sensor().sCoolSet, -12);
    page()->itemAs<nyx::qt::UpDown>(1064)->step(true);
    EXPECT_EQ(sensor().sCoolSet, -11);
    EXPECT_EQ(text(1062), "-11");
    EXPECT_EQ(page()->chart()->markerValue(), -11);
}

TEST_F(SensorMiscPage, OneConverterAndNoCooling) {
    // The edit asks for two converters on a sensor that has one. The page disables the choice and
    // also corrects the structure to 1, so the impossible value does not stay in the dialog's
    // copy.
    ASSERT_TRUE(open("scmos_gs", [](NYX_Camera& c) { c.strSensor.wADCOperation = 2; }));
    EXPECT_FALSE(enabled(1054));
    EXPECT_FALSE(enabled(1055));
    EXPECT_EQ(sensor().wADCOperation, 1);
    EXPECT_TRUE(page()->noCooling());
    for (int id : {1062, 1063, 1064, 1071}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_EQ(text(1155), "Electronics Temperature");
    EXPECT_EQ(text(1157), "Sens.");
    EXPECT_EQ(page()->chart()->lowerLimit(), -5);
    EXPECT_EQ(page()->chart()->upperLimit(), 35);
    EXPECT_FALSE(page()->chart()->markerShown);
    closeDialog();
    // With both cooling limits at zero the description gives no range, and the chart falls back to
    // 10..60.
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.sMinCoolSetDESC = 0;
        c.strSensor.strDescription.sMaxCoolSetDESC = 0;
    });
    EXPECT_EQ(page()->chart()->lowerLimit(), 10);
    EXPECT_EQ(page()->chart()->upperLimit(), 60);
}

TEST_F(SensorMiscPage, SetPointListBoundsTheChart) {
    ASSERT_TRUE(open("scmos_rs"));
    EXPECT_EQ(entries(1075), (std::vector<std::string>{"-30", "-25", "-20", "-15", "-10", "0", "5"}));
    // isVisibleTo(page()) asks whether the control itself is hidden within the page. isVisible()
    // would also be false merely because another tab is in front.
    EXPECT_TRUE(page()->item(1075)->isVisibleTo(page()));
    EXPECT_FALSE(page()->item(1062)->isVisibleTo(page()));
    // The chart reaches five degrees past both ends of the list: -30 gives -35 and 5 gives 10. The
    // shorter list below, -15 to 0, gives -20 and 5 in the same way.
    EXPECT_EQ(page()->chart()->lowerLimit(), -35);
    EXPECT_EQ(page()->chart()->upperLimit(), 10);
    // Only the listed temperatures can be set, so the marker has no handle to drag it to values in
    // between.
    EXPECT_FALSE(page()->chart()->markerHandle);
    choose(1075, 1);
    EXPECT_EQ(sensor().sCoolSet, -25);
    EXPECT_EQ(changes(), std::vector<LPARAM>{0x307});
    closeDialog();

    makeDialog(0, [](NYX_Camera& c) {
        auto& d = c.strSensor.strDescription;
        d.wNumCoolingSetpointsDESC = 3;
        d.sCoolingSetpointsDESC[0] = -15, d.sCoolingSetpointsDESC[1] = -10, d.sCoolingSetpointsDESC[2] = 0;
    });
    EXPECT_EQ(page()->chart()->lowerLimit(), -20);
    EXPECT_EQ(page()->chart()->upperLimit(), 5);
    closeDialog();

    // twelve reported: ten listed, and a set point only beyond them is not found
    makeDialog(0, [](NYX_Camera& c) {
        auto& d = c.strSensor.strDescription;
        d.wNumCoolingSetpointsDESC = 12;
        // The ten entries run from -20 to -2 in steps of two, so the set point -2 is the last one,
        // index 9. The later value 30 is not in the list, and the selection falls back to index 0.
        for (int i = 0; i < 10; ++i) d.sCoolingSetpointsDESC[i] = static_cast<SHORT>(-20 + 2 * i);
        c.strSensor.sCoolSet = -2;
    });
    EXPECT_EQ(combo(1075)->count(), 10);
    EXPECT_EQ(combo(1075)->curSel(), 9);
    sensor().sCoolSet = 30;
    send(nyx::dlg::WM_DLG_REFRESH);
    EXPECT_EQ(combo(1075)->curSel(), 0);
}

TEST_F(SensorMiscPage, CdiSwitchedOffAtARefreshWhileDoubleImageIsOn) {
    ASSERT_TRUE(open("ccd", [](NYX_Camera& c) { c.strSensor.strDescription.dwGeneralCapsDESC1 |= kCapsCdi; }));
    EXPECT_EQ(text(1161), "CDI mode");
    // Both modes are set directly in the structure, a state that exclude each other on the page.
    // The refresh resolves it in favour of the double image: CDI is cleared and sent to the camera
    // once.
    sensor().wDoubleImage = 1;
    sensor().wCDIMode = 1;
    send(nyx::dlg::WM_DLG_REFRESH);
    EXPECT_EQ(sensor().wCDIMode, 0);
    EXPECT_EQ(count(SET_CDI_MODE), 1);
    EXPECT_FALSE(enabled(1058));
    EXPECT_TRUE(changes().empty());  // a refresh posts no msgChange
}

TEST_F(SensorMiscPage, OddSensorNeedsBinningForTheNoiseFilter) {
    ASSERT_TRUE(open("ccd", [](NYX_Camera& c) {
        // Bit 0 of the sensor type makes the noise filter depend on binning. At 1x1 the page not
        // only disables the list but resets the filter mode it was given, 1, to 0.
        c.strSensor.strDescription.wSensorTypeDESC |= 1;
        c.strSensor.wBinHorz = c.strSensor.wBinVert = 1;
        c.strSensor.wNoiseFilterMode = 1;
    }));
    EXPECT_EQ(combo(1069)->curSel(), 0);
    EXPECT_EQ(combo(1069)->currentText().toStdString(), "off");
    EXPECT_FALSE(enabled(1069));
    EXPECT_EQ(sensor().wNoiseFilterMode, 0);
    // Item 1 stands for the horizontal and item 2 for the vertical binning; either one at 2 is
    // enough to release the filter. The page is told through OnOtherPageChanged because the values
    // are changed outside it. The filter stays at 0 when the list is enabled again: the earlier
    // mode is not restored.
    for (int item : {1, 2}) {
        sensor().wBinHorz = item == 1 ? 2 : 1;
        sensor().wBinVert = item == 2 ? 2 : 1;
        page()->OnOtherPageChanged(2, item);
        EXPECT_TRUE(enabled(1069)) << item;
        EXPECT_EQ(sensor().wNoiseFilterMode, 0);
        sensor().wBinHorz = sensor().wBinVert = 1;
        page()->OnOtherPageChanged(2, item);
        EXPECT_FALSE(enabled(1069)) << item;
    }
}

TEST_F(SensorMiscPage, FactorAndRateComeFromTheDescription) {
    ASSERT_TRUE(open("ccd", [](NYX_Camera& c) {
        // Conversion factors are kept in hundredths, so 29 is listed as "0.29" and choosing it
        // stores 29 again.
        c.strSensor.strDescription.wConvFactDESC[0] = 29;
        c.strSensor.dwPixelRate = 25000000;  // not described
    }));
    EXPECT_EQ(entries(1070)[0], "0.29");
    // A rate missing from the description selects nothing and is left as it is. Neither choosing
    // another setting nor a refresh may replace it with a listed rate or send one.
    EXPECT_EQ(combo(1060)->curSel(), -1);
    EXPECT_EQ(sensor().dwPixelRate, 25000000u);
    choose(1070, 0);
    EXPECT_EQ(sensor().wConvFact, 29);
    send(nyx::dlg::WM_DLG_REFRESH);
    EXPECT_EQ(combo(1060)->curSel(), -1);
    EXPECT_EQ(sensor().dwPixelRate, 25000000u);
    EXPECT_EQ(count(SET_PIXELRATE), 0);
}

TEST_F(SensorMiscPage, EnablingWithDoubleImageOnBlocksIr) {
    ASSERT_TRUE(open("ccd", [](NYX_Camera& c) { c.strSensor.wDoubleImage = 1; }));
    // The general enable must not override the rule that the double image blocks both IR controls.
    send(nyx::dlg::WM_DLG_ENABLE, 1);
    EXPECT_FALSE(enabled(1058));
    EXPECT_FALSE(enabled(1059));
    page()->itemAs<QAbstractButton>(1056)->click();
    EXPECT_EQ(sensor().wDoubleImage, 0);
    // Switching the double image off does not release the IR control by itself; the next enable
    // message does.
    EXPECT_FALSE(enabled(1058));
    send(nyx::dlg::WM_DLG_ENABLE, 1);
    EXPECT_TRUE(enabled(1058));
    EXPECT_TRUE(enabled(1059));
}

TEST_F(SensorMiscPage, TemperaturesReachFieldAndChart) {
    // scmos_gs is uncooled: the simulated sensor stays where it is set
    ASSERT_TRUE(open("scmos_gs", {}, "SensorTemp=-32000\nCameraTemp=31"));
    EXPECT_EQ(text(1063), "5");
    runSeconds(5);
    EXPECT_EQ(text(1063), "-");
    EXPECT_EQ(text(1062), "31");  // without cooling the field shows the electronics
    EXPECT_EQ(page()->chart()->newestValue(), 31);
    closeDialog();
    // The dialog is closed before the camera it works on, and cam_ is cleared so that the closed
    // handle is not used again before open() makes a new one.
    NYX_CloseCamera(cam_);
    cam_ = nullptr;
    ASSERT_TRUE(open("scmos_gs", {}, "SensorTemp=215\nCameraTemp=31"));
    runSeconds(5);
    EXPECT_EQ(text(1063), "21.5");
    EXPECT_EQ(page()->chart()->newestValue(), 21.5);
    closeDialog();
    NYX_CloseCamera(cam_);
    cam_ = nullptr;
    // beyond the chart: clamped
    ASSERT_TRUE(open("scmos_gs", {}, "SensorTemp=900\nCameraTemp=31"));
    runSeconds(5);
    // Only the chart is limited to its upper bound of 35; the text field still shows the measured
    // 90.0.
    EXPECT_EQ(text(1063), "90.0");
    EXPECT_EQ(page()->chart()->newestValue(), 35);
}

TEST_F(SensorMiscPage, StopTempHoldsThePoll) {
    ASSERT_TRUE(open("ccd", {}, "CameraTemp=65"));
    // The box is checked in code because the page keeps it disabled for this camera. Over 80
    // seconds no temperature request goes out, the field keeps its first text, and the electronics
    // at 65 degrees raise no balloon.
    page()->checkButton(1072, 1);
    runSeconds(80);
    EXPECT_EQ(count(GET_TEMPERATURE), 0);
    EXPECT_EQ(text(1063), "5");
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
}

TEST_F(SensorMiscPage, MarkerDragUpdatesTheSetPointAndReportsTheRelease) {
    ASSERT_TRUE(open("ccd"));
    auto* chart = page()->chart();
    // Composing the picture places the handle; before that handleX() and handleY() are not usable.
    // The offsets 3 and 4 lead to the middle of the handle.
    chart->composed();
    const QPoint h{chart->handleX() + 3, chart->handleY() + 4};
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, at, chart->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &e);
    };
    const auto& plot = chart->plot();
    mouse(QEvent::MouseButtonPress, h);
    mouse(QEvent::MouseMove, {h.x(), plot.top});
    EXPECT_EQ(sensor().sCoolSet, 5);
    EXPECT_EQ(text(1062), "5");
    // Pumping first makes sure that a message posted during the move would be seen. While
    // dragging, the page updates field and structure only; the change is posted once, at the
    // release.
    pump();
    EXPECT_TRUE(changes().empty());
    mouse(QEvent::MouseMove, {h.x(), plot.bottom});
    mouse(QEvent::MouseButtonRelease, {h.x(), plot.bottom});
    pump();
    EXPECT_EQ(sensor().sCoolSet, -15);
    EXPECT_EQ(changes(), std::vector<LPARAM>{0x307});
    const SHORT minus15 = -15;
    EXPECT_TRUE(sentWithValue(SET_COOLING_SETPOINT_TEMPERATURE, &minus15, 2));
}

TEST_F(SensorMiscPage, ScreenshotAfterThirtySamples) {
    ASSERT_TRUE(open("ccd", {}, "CameraTemp=38"));
    auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
    // The page is brought to the front by a click on its tab, as a user would do it, so that the
    // screenshot shows it.
    QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(page()->GetTabIndex()).center());
    pump();
    ASSERT_TRUE(page()->isVisible());
    // the sensor cools down from 4.0 degrees with a ripple, one sample every five seconds
    for (int i = 0; i < 30; ++i) {
        // The values are tenths: 4.0, 5.0, 6.0, then 2.5 and so on down to -7.5 at the last
        // sample. The ripple makes the trace rise and fall.
        sim()->setSensorTemperature(static_cast<std::int16_t>(40 - 5 * i + (i % 3) * 15));
        runSeconds(5);
    }
    const QImage shot = dlg_->grab().toImage();
    // Pictures are written only if the variable names a directory; the checks run either way.
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        shot.save(QString::fromStdString(std::string(dir) + "/sensor_misc_ccd.png"));
    // the chart is not an empty area: its trace holds white pixels
    const QImage& trace = page()->chart()->traceImage();
    int white = 0;
    for (int y = 0; y < trace.height(); ++y)
        for (int x = 0; x < trace.width(); ++x) white += trace.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 30) << text(1063);
}

TEST_F(SensorMiscPage, AWarmSensorIsDrawnOnTheChartsTopRow) {
    // cooling between -35 and 10 degrees, the sensor still at 22: every value is the upper bound
    ASSERT_TRUE(open("ccd", [](NYX_Camera& c) {
        c.strSensor.strDescription.sMinCoolSetDESC = -35;
        c.strSensor.strDescription.sMaxCoolSetDESC = 10;
    }, "CameraTemp=31"));
    auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
    QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(page()->GetTabIndex()).center());
    pump();
    for (int i = 0; i < 12; ++i) {
        sim()->setSensorTemperature(220);
        runSeconds(5);
    }
    EXPECT_EQ(text(1063), "22.0");
    const QImage shot = dlg_->grab().toImage();
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        shot.save(QString::fromStdString(std::string(dir) + "/sensor_misc_warm.png"));
    // the trace runs along the plot's first row, inside the frame
    const auto& plot = page()->chart()->plot();
    const QImage& trace = page()->chart()->traceImage();
    // All samples are limited to the same value, so the trace has no vertical parts and every
    // white pixel must lie on the first row below the frame's top line.
    int onTop = 0, elsewhere = 0;
    for (int y = 0; y < trace.height(); ++y)
        for (int x = 0; x < trace.width(); ++x)
            if (trace.pixel(x, y) == qRgb(255, 255, 255)) ++(y == plot.top + 1 ? onTop : elsewhere);
    EXPECT_GT(onTop, 12);  // a segment for each of the twelve samples
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(SensorMiscPage, GermanScreenshotsWithoutCoolingAndWithASetPointList) {
    // The language is set before the dialogs are made, so that their texts are built in German.
    ASSERT_TRUE(nyx::dlg::languageTable().setLanguage(u"german"));
    for (const char* profile : {"scmos_gs", "scmos_rs"}) {
        ASSERT_TRUE(open(profile, {}, "CameraTemp=31"));
        auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
        QTest::mouseClick(tab->tabBar(), Qt::LeftButton, {}, tab->tabBar()->tabRect(page()->GetTabIndex()).center());
        // With a sample every five seconds this gives the chart about five values to draw.
        runSeconds(25);
        EXPECT_EQ(text(1155), profile == std::string("scmos_gs") ? "Elektroniktemperatur" : "Kühlsollwert");
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
            dlg_->grab().toImage().save(QString::fromStdString(std::string(dir) + "/sensor_misc_" + profile + "_german.png"));
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
    // The table is shared by the whole process, and other tests compare English labels.
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
