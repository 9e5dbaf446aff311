// The Brevisto settings tool window offscreen on the virtual clock: what a
// fresh registry opens with, mode changes and their exposures, typed limits,
// a camera without double image, the lock through timer ticks, the apply
// messages to the main window, and the values it stores when it goes.
#include "drivers/board/qorumdialog.h"

#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "os/registry.h"
#include "qt/message.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <clocale>
#include <cstdlib>
#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

// Each test drives a real settings window through open(), click(), type() and select(), while
// main_ stands in for the main window and counts in applies_ the messages the window sends it.
// Control ids are plain numbers, so the registry dump and the info lines are what tie an id to its
// meaning.
class QorumDialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        // every case starts from a fresh registry
        nyx::test::runCommand(nyx::test::binDir() + "/nyxreg delete HKCU 'Software\\NYX' 2>/dev/null");
        // The receiver has to be registered before open(), because the dialog is given main_ as
        // its main window.
        main_ = std::make_unique<QWidget>();
        nyx::qt::onMessage(main_.get(), CQorumDialog::WM_CAMERA_DIALOG, [this](const nyx::os::WndMessage& m) {
            EXPECT_EQ(m.wParam, 0u);
            EXPECT_EQ(m.lParam, 0);
            ++applies_;
            return LRESULT{0};
        });
    }
    void TearDown() override {
        // The dialog goes first, while the main window it was given still exists. Events left by
        // both are pumped before the leftovers are checked.
        win_.reset();
        main_.reset();
        pump();
        checkLeftovers();
        GuiTest::TearDown();
    }
    // The defaults describe a type 17 camera with double image. The index picks the registry key,
    // so 2 uses "Brevisto 2", and values to be read on opening must be stored before this call.
    void open(int type = 17, bool doubleImage = true, bool autoExposure = true, int index = 1) {
        QorumDialogCamera cam;
        cam.index = index;
        cam.cameraType = type;
        cam.doubleImage = doubleImage;
        cam.autoExposure = autoExposure;
        cam.temperature = [] { return 37; };
        // The type is captured by value because the dialog may call this after open() has
        // returned.
        cam.sensorSize = [type](int& w, int& h) {
            w = qorum::cameraTypeRow(type).width;
            h = qorum::cameraTypeRow(type).height;
        };
        win_ = std::make_unique<CQorumDialog>(main_.get(), cam);
        ASSERT_TRUE(win_->Create());
        win_->show();
        pump();
        // Messages sent while opening are dropped, so a test counts only what its own actions
        // cause.
        applies_ = 0;
    }
    nyx::qt::Dialog& d() { return win_->body(); }
    std::string text(int id) { return d().itemText(id).toStdString(); }
    bool checked(int id) { return d().isButtonChecked(id) == 1; }
    void click(int id) {
        auto* b = d().itemAs<QAbstractButton>(id);
        ASSERT_TRUE(b) << id;
        b->click();
        pump();
    }
    // Sets the whole text at once. The cases that depend on single keys or on the focus use
    // QTest::keyClicks instead.
    void type(const char* t) {
        d().setItemText(1015, QString::fromLatin1(t));
        pump();
    }
    void select(int id, int index) {
        QComboBox* c = d().itemAs<QComboBox>(id);
        c->setCurrentIndex(index);
        // a user's choice notifies; a programmatic one does not
        nyx::qt::Notification n;
        n.msg = nyx::os::WM_COMMAND;
        n.id = id;
        n.code = nyx::qt::CBN_SELCHANGE;
        n.control = c;
        d().notify(n);
        pump();
    }
    // The window is always drawn and checked for an image, but a file is written only when
    // NYX_SCREENSHOT_DIR is set.
    void screenshot(const char* name) {
        const QImage img = grab(win_.get());
        EXPECT_FALSE(img.isNull());
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR")) img.save(QString("%1/%2.png").arg(dir, name));
    }
    DWORD stored(const char* name, int index = 1) {
        // Starts from a value no test expects, so a read that fills in nothing cannot pass for a
        // stored 0.
        DWORD v = 0xDEAD;
        unsigned size = sizeof v;
        const std::string key = "Brevisto " + std::to_string(index);
        ReadRegistryValue(key.c_str(), name, &v, &size, nyx::os::HKEY_CURRENT_USER);
        return v;
    }
    void store(const char* name, DWORD v, int index = 1) {
        const std::string key = "Brevisto " + std::to_string(index);
        WriteRegistryValue(key.c_str(), name, nyx::os::REG_DWORD, &v, sizeof v, nyx::os::HKEY_CURRENT_USER);
    }

    // Declared before win_, so that members destroyed in reverse order also take the dialog down
    // first.
    std::unique_ptr<QWidget> main_;
    std::unique_ptr<CQorumDialog> win_;
    int applies_ = 0;
};

}  // namespace

// Video and Async. Shutter hold separate exposures in different units, seconds and milliseconds.
// Switching back and forth must bring back each mode's own text.
TEST_F(QorumDialogTest, FreshRegistryOpensInVideoAndModesKeepTheirOwnExposure) {
    open();
    EXPECT_TRUE(checked(1010));
    EXPECT_TRUE(checked(1007));
    EXPECT_EQ(text(1015), "0.020");
    EXPECT_EQ(text(1016), "Exposure [s]");
    EXPECT_EQ(text(1014), CQorumDialog::kInitialInfo);
    EXPECT_EQ(win_->diagram()->geometry().topLeft(), QPoint(29, 15));
    EXPECT_EQ(win_->stepButton(false)->geometry(), QRect(8, 34, 20, 20));
    EXPECT_EQ(win_->stepButton(true)->geometry(), QRect(365, 34, 20, 20));
    EXPECT_FALSE(win_->applyButton()->isVisible());
    screenshot("qorum_fresh");

    type("0.050");
    EXPECT_TRUE(win_->applyButton()->isVisible());
    EXPECT_EQ(win_->applyButton()->geometry(), QRect(145, 100, 18, 18));
    click(CQorumDialog::kApplyButton);
    EXPECT_EQ(applies_, 1);
    EXPECT_FALSE(win_->applyButton()->isVisible());
    // The video text is in seconds: 0.050 s is 50 ms.
    EXPECT_EQ(win_->longExposureMs(), 50);

    click(1008);  // Async. Shutter: the short exposure, 100 us
    EXPECT_EQ(text(1015), "0.100");
    EXPECT_EQ(text(1016), "Exposure [ms]");
    EXPECT_FALSE(win_->longMode());
    type("2.500");
    click(CQorumDialog::kApplyButton);
    click(1010);
    EXPECT_EQ(text(1015), "0.050");
    click(1008);
    EXPECT_EQ(text(1015), "2.500");
    // Mode changes apply at once, without the button: two apply clicks and three mode clicks make
    // 5. Typing alone adds nothing.
    EXPECT_EQ(applies_, 5);

    int mode = 0, trig = 0, hbin = -1, vbin = -1, gain = -1, v11 = -1, flags = -1;
    char t[320];
    select(1012, 1);
    win_->GetValues(&mode, &trig, &hbin, &vbin, t, &gain, &v11, &flags);
    EXPECT_EQ(mode, 0);
    // Trigger 1 belongs to button 1007, checked since opening. The choice in 1012 is what sets the
    // vertical binning to 1.
    EXPECT_EQ(trig, 1);
    EXPECT_EQ(vbin, 1);
    EXPECT_STREQ(t, "2.500");
    EXPECT_EQ(v11, 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(applies_, 6);
    screenshot("qorum_async");
}

TEST_F(QorumDialogTest, TypedExposureIsLimitedAndStepsStayInRange) {
    open();
    click(1008);
    type("70");
    EXPECT_EQ(text(1015), "65.500");
    type("0.0012");
    EXPECT_EQ(text(1015), "0.005");
    // The diagram follows the corrected text, not the typed one: 0.005 ms is 5 us.
    EXPECT_EQ(win_->diagram()->GetTime(0), 5);
    // Taken before the typing, so the later count of 3 covers the three steps and shows that the
    // typed text sent nothing.
    const int before = applies_;
    type("1.000");
    // the up-down steps by a thousandth and applies
    nyx::qt::Notification n;
    n.msg = nyx::qt::WM_NOTIFY;
    n.id = 1020;
    n.code = nyx::qt::UDN_DELTAPOS;
    // The sign is reversed: delta -1 raises the value, 1.000 to 1.001, and delta 1 lowers it, so
    // two of them end at 0.999.
    n.delta = -1;
    d().notify(n);
    pump();
    EXPECT_EQ(text(1015), "1.001");
    n.delta = 1;
    d().notify(n);
    d().notify(n);
    pump();
    EXPECT_EQ(text(1015), "0.999");
    EXPECT_EQ(applies_, before + 3);
    // the level edit shows its apply button at its own place
    d().setItemText(1002, "12");
    pump();
    // There is one apply button, which moves next to the edit that was changed last.
    EXPECT_EQ(win_->applyButton()->geometry(), QRect(127, 147, 18, 18));
}

// Keys typed into the exposure: the start of a small number is held while
// typing goes on, and completed to the minimum when the edit loses the focus.
TEST_F(QorumDialogTest, TypingASmallExposureKeepsItsLeadingZero) {
    open();  // video: seconds, minimum 0.001
    auto* edit = d().itemAs<QLineEdit>(1015);
    ASSERT_TRUE(edit);
    edit->setFocus();
    // With everything selected, the first key replaces the old text instead of adding to it.
    edit->selectAll();
    // On the way to 0.05 the edit holds 0, 0. and 0.0, all below the minimum. Correcting any of
    // them at once would spoil the keys that follow.
    QTest::keyClicks(edit, "0.05");
    pump();
    EXPECT_EQ(text(1015), "0.05");
    screenshot("qorum_typed");
    click(CQorumDialog::kApplyButton);
    EXPECT_EQ(win_->longExposureMs(), 50);

    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "0");
    pump();
    EXPECT_EQ(text(1015), "0");
    d().item(1002)->setFocus();  // the focus moves on
    pump();
    EXPECT_EQ(text(1015), "0.001");
    click(CQorumDialog::kApplyButton);
    EXPECT_EQ(win_->longExposureMs(), 1);
}

TEST_F(QorumDialogTest, WithoutDoubleImageModeOneIsNeverShownOrStored) {
    // Both values are out of range for this camera and must be in the registry before open() reads
    // them.
    store("CamMode", 3);
    store("BinVert", 2);
    open(33, false, false);
    EXPECT_TRUE(checked(1010));  // a stored 3 reads as 2
    EXPECT_FALSE(d().item(1009)->isEnabled());
    EXPECT_FALSE(d().item(1021)->isEnabled());
    EXPECT_FALSE(d().item(1002)->isEnabled());
    EXPECT_EQ(d().itemAs<QComboBox>(1012)->count(), 2);  // no "4" for this type
    // The stored index 2 would be a third entry. With two in the list, the last one is chosen.
    EXPECT_EQ(d().itemAs<QComboBox>(1012)->currentIndex(), 1);
    // SetValues only leaves the values pending, and the controls take them over when events are
    // pumped. Until then GetValues hands back what was given, afterwards what the controls show.
    win_->SetValues(1 << 16, 1, 0, 0, "0.300", 0);
    int mode = -1;
    // Outputs that are not wanted may be null.
    win_->GetValues(&mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mode, 1 << 16);  // pending: the values as given
    pump();
    EXPECT_TRUE(checked(1008));
    win_->GetValues(&mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(text(1015), "0.300");
    // The values are written when the dialog is destroyed, so the registry can be checked only
    // after this.
    win_.reset();
    EXPECT_EQ(stored("CamMode"), 0u);
    // The short exposure is stored in microseconds: 0.300 ms becomes 300.
    EXPECT_EQ(stored("Exposure"), 300u);
}

TEST_F(QorumDialogTest, LockedTextStaysThroughTimerTicks) {
    open();
    clock_.advance(1000);  // the first tick shows line 0
    pump();
    EXPECT_EQ(text(1014), "Brevisto: SVGA (1280x1024) color, DoubleShutter");
    click(1013);
    EXPECT_EQ(text(1014), "Electronic temperature: 37 \xC2\xB0" "C");
    win_->Lock(true);
    // The lock keeps the exposure edit and Async. Shutter usable, but takes away double shutter,
    // trigger, binning and gain.
    EXPECT_FALSE(d().item(1009)->isEnabled());
    EXPECT_TRUE(d().item(1008)->isEnabled());
    for (int id : {1011, 1012, 1006, 1007, 1018}) EXPECT_FALSE(d().item(id)->isEnabled()) << id;
    EXPECT_TRUE(d().item(1015)->isEnabled());
    // Each pass is one timer tick on the virtual clock. Before the lock such a tick replaced the
    // text, so many of them must now leave it alone.
    for (int i = 0; i < 25; ++i) {
        clock_.advance(1000);
        pump();
        EXPECT_EQ(text(1014), CQorumDialog::kLockedInfo);
    }
    screenshot("qorum_locked");
    win_->Unlock();
    EXPECT_EQ(text(1014), "Electronic temperature: 37 \xC2\xB0" "C");
    EXPECT_TRUE(d().item(1011)->isEnabled());
    click(1013);  // the longest line
    // Readout is 1024 lines x 77 us = 78.8 ms. That is longer than the 20 ms exposure, so it sets
    // the rate: 1000 / 78.8 = 12.7.
    EXPECT_EQ(text(1014), "Exposure Time: 0.020 s  Readout: 78.8 ms max fps:  12.7");
    screenshot("qorum_info");
}

TEST_F(QorumDialogTest, ClosingStoresItsValuesAndPosition) {
    open(17, true, true, 2);
    win_->move(120, 90);
    click(1006);
    select(1018, 1);
    select(1011, 1);
    win_.reset();
    int st = -1;
    const std::string dump = nyx::test::runCommand(
        nyx::test::binDir() + "/nyxreg dump HKCU 'Software\\NYX\\Brevisto 2'", &st);
    EXPECT_EQ(st, 0);
    // The whole key is compared, so an extra or missing value fails too. Exposure is in
    // microseconds (0.100 ms is 100) and ExposureVideo in milliseconds (0.020 s is 20).
    EXPECT_EQ(dump,
              "[HKEY_CURRENT_USER\\Software\\NYX\\Brevisto 2]\n\"BinVert\"=dword:0\n\"BinHorz\"=dword:1\n"
              "\"CamMode\"=dword:2\n\"TriggerMode\"=dword:0\n\"ExposureLevel\"=dword:0\n\"Exposure\"=dword:100\n"
              "\"ExposureVideo\"=dword:20\n\"AnalogGain\"=dword:1\n\n");
    // The position is kept outside the camera's own key, which is why the dump above does not list
    // it.
    EXPECT_EQ(GetRegistryDword("CamXPos"), 120);
    EXPECT_EQ(GetRegistryDword("CamYPos"), 90);
    // opened again, it comes back where it was
    open(17, true, true, 2);
    EXPECT_EQ(win_->pos(), QPoint(120, 90));
    EXPECT_TRUE(checked(1006));
}

TEST_F(QorumDialogTest, TextsKeepTheirDecimalPointInACommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!nyx::test::setCommaLocale()) GTEST_SKIP() << "no comma-decimal locale can be made here";
    open();
    type("2.25");
    click(CQorumDialog::kApplyButton);
    // Reading 2.25 by the locale's rules would stop at the point and give 2000.
    EXPECT_EQ(win_->longExposureMs(), 2250);
    nyx::qt::Notification n;
    n.msg = nyx::qt::WM_NOTIFY;
    n.id = 1020;
    n.code = nyx::qt::UDN_DELTAPOS;
    n.delta = -1;
    d().notify(n);
    pump();
    EXPECT_EQ(text(1015), "2.251");
    EXPECT_NE(win_->infoLineText(2).find("2.251 s"), std::string::npos);
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}
