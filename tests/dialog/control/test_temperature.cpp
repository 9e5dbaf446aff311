// The temperature watch on the fixture's virtual clock: polls every fifth
// second on a worker, a balloon on the fourteenth poll over the limit, and a
// close while a read is still running.
#include "camera_dialog_fixture.h"

#include "qt/balloon.h"

#include <QThreadPool>
#include <QtTest/QTest>

namespace {

using namespace nyx::test;
using nyx::qt::Balloon;

// Balloon::live() is asked without a dialog, so a balloon can outlast the test that raised it.
// TearDown therefore empties that list and pumps before the base fixture goes, or the next test
// would count a stranger's balloon.
class TemperatureWatch : public CameraDialogTest {
protected:
    void TearDown() override {
        Balloon::closeAll();
        pump();
        CameraDialogTest::TearDown();
    }
    // n polls: the first comes five seconds after the dialog opened, then every five
    void polls(int n) { runSeconds(5 * n); }
};

TEST_F(TemperatureWatch, FourteenthPollOverTheLimitShowsTheBalloon) {
    openCamera("ccd", "CameraTemp=65");
    auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly);
    // 13 polls are 65 virtual seconds, one poll short of the balloon. The single poll further down
    // is the fourteenth, at 70 seconds.
    polls(13);
    EXPECT_TRUE(Balloon::live().empty());
    // every poll read the camera
    int reads = 0;
    // Each comparison adds 0 or 1, so this counts the temperature requests among the recorded
    // codes. One skipped or doubled read breaks the equality with 13.
    for (WORD c : codes()) reads += c == GET_TEMPERATURE;
    EXPECT_EQ(reads, 13);
    polls(1);
    ASSERT_EQ(Balloon::live().size(), 1u);
    const Balloon* b = Balloon::live().front();
    EXPECT_EQ(b->title().toStdString(), "Temperature warning!");
    EXPECT_EQ(b->text().toStdString(), "Camera electronics temperature out of range!!");
    EXPECT_EQ(b->icon(), nyx::qt::BalloonIcon::Warning);
    EXPECT_EQ(b->timeoutMs(), 15000u);
    EXPECT_EQ(b->options(), 0x40u | 0x80u | 0x8000u);
    QWidget* box = d->item(1003);
    EXPECT_EQ(b->anchor(), box->mapToGlobal(box->rect().center()));
    EXPECT_TRUE(d->statusLine(1).startsWith("El. Temp.: 65 \u00B0C")) << d->statusLine(1).toStdString();
    // the counter starts again: the next thirteen polls show nothing new
    Balloon::closeAll();
    pump();
    // These are polls 15 to 27. If the counter kept running after the balloon, poll 15 would
    // already raise another one.
    polls(13);
    EXPECT_TRUE(Balloon::live().empty());
}

// The ccd profile warns at 65 in the test above, reports an error at 70 and stays silent at 60.
// The same 65 on the scmos_rs camera shows nothing, so its limit lies higher.
TEST_F(TemperatureWatch, LimitsDependOnTheCameraKind) {
    struct Case {
        const char* profile;
        const char* ini;
        const char* title;  // null: no balloon
    };
    for (const Case c : {Case{"ccd", "CameraTemp=70", "Temperature error!"},
                         Case{"scmos_rs", "CameraType=0x1000\nCameraTemp=65", nullptr},
                         Case{"ccd", "CameraTemp=60", nullptr}}) {
        SCOPED_TRACE(c.ini);
        openCamera(c.profile, c.ini);
        makeDialog(nyx::dlg::kFlagNotifyOnly);
        // Fourteen polls are enough for a balloon in the first test, so an empty list here means
        // the value is within the limits, not that it is too early.
        polls(14);
        if (c.title) {
            ASSERT_EQ(Balloon::live().size(), 1u);
            EXPECT_EQ(Balloon::live().front()->title().toStdString(), c.title);
            EXPECT_EQ(Balloon::live().front()->icon(), nyx::qt::BalloonIcon::Error);
        } else {
            EXPECT_TRUE(Balloon::live().empty());
        }
        // The dialog must be gone before the camera it works on is closed. Clearing cam_ keeps the
        // fixture from holding a closed handle when the next case opens its own.
        Balloon::closeAll();
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(TemperatureWatch, IndicatorsFollowPendingChanges) {
    openCamera("ccd");
    auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly);
    // Samples the middle pixel of the item as drawn, which lies inside the light and not on its
    // surround.
    auto colourAt = [&](int id) {
        QImage img = grab(d->item(id));
        return QColor(img.pixel(img.width() / 2, img.height() / 2));
    };
    runSeconds(1);
    const QColor idle = colourAt(1005);
    // Reports a change straight from the page, without touching a control. The light is read again
    // only after another virtual second, so that it has time to follow.
    d->page(nyx::dlg::PageSlot::Recording)->NotifyChange(5, 3);
    runSeconds(1);
    const QColor pending = colourAt(1005);
    EXPECT_GT(idle.green(), pending.green());  // bright green, then dark green
    EXPECT_GT(idle.green(), 150);
    EXPECT_GT(colourAt(1004).red(), 60);  // not recording: dark red
    EXPECT_LT(colourAt(1004).red(), 200);
    // the light grey around the lights became the button face
    const QImage light = grab(d->item(1004));
    // Pixel (0, 0) is a corner, so it shows the surround and not the light.
    EXPECT_EQ(QColor(light.pixel(0, 0)), d->palette().color(QPalette::Button));
}

TEST_F(TemperatureWatch, DoubleClickOnTheChangesLightShowsTheCameraVersions) {
    openCamera("ccd");
    auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly);
    QTest::mouseDClick(d->item(1004), Qt::LeftButton);  // the recording light shows nothing
    EXPECT_TRUE(Balloon::live().empty());
    QWidget* light = d->item(1005);
    QTest::mouseDClick(light, Qt::LeftButton);
    ASSERT_EQ(Balloon::live().size(), 1u);
    const Balloon* b = Balloon::live().front();
    EXPECT_EQ(b->title().toStdString(), "Camera Version Info!");
    EXPECT_EQ(b->icon(), nyx::qt::BalloonIcon::Information);
    EXPECT_EQ(b->anchor(), light->mapToGlobal(light->rect().center()));
    // Every line ends with a line break, so a plain split would leave an empty last part. Skipping
    // it makes back() the bit alignment line.
    const QStringList lines = b->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    // The serial number appears twice, in decimal and as eight hex digits: 4711 is 0x1267.
    EXPECT_TRUE(lines.front().startsWith("VQ4 Ser. Nr. 4711 (0x00001267) HW: ")) << lines.front().toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Bit res.: %1").arg(d->copy().strSensor.strDescription.wDynResDESC)));
    EXPECT_EQ(lines.back(), d->copy().strImage.wBitAlignment == 0 ? "Bit alignment: upper" : "Bit alignment: lower");
    EXPECT_TRUE(b->text().endsWith("\r\n"));
}

TEST_F(TemperatureWatch, ClosingDuringAReadIsClean) {
    openCamera("ccd", "CameraTemp=65");
    auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly);
    // Advances only the clock, with no pump() in the loop, so the fifth second can start a read
    // whose result has not been handled yet.
    for (int i = 0; i < 5; ++i) clock_.advance(1000);
    // The worker's speed is not under the test's control: the read may still be pending or its
    // request may already be recorded. Both are accepted.
    EXPECT_TRUE(d->readPending() || !codes().empty());
    closeDialog();
    // The worker runs on real time, not on the virtual clock. Waiting first and pumping afterwards
    // lets a late result arrive while the dialog is already closed.
    QThreadPool::globalInstance()->waitForDone(5000);
    pump();
    EXPECT_TRUE(Balloon::live().empty());
}

}  // namespace
