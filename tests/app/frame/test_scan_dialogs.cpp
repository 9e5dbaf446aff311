// The scan's two dialogs offscreen: the demo camera's format (limits, presets
// that follow the typed size, the list's choices, the log button), the info
// text with its check box, and what both look like.
#include "frame/demodlg.h"
#include "gui_fixture.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/controls.h"
#include "qt/message.h"
#include "qt/notify.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <string>

using nyx::qt::testing::GuiTest;

namespace {

// Does nothing unless NYX_SCREENSHOT_DIR is set and not empty, so an ordinary run leaves no
// pictures behind. The folder has to exist already, as QImage::save creates none, and a failed
// save does not fail the test.
void saveGrab(const QImage& image, const char* name) {
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        image.save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
}

// A size typed into an edit, then the focus leaves it.
void typeSize(CDemoMode* d, int id, int value) {
    d->setItemText(id, QString::number(value));
    // The new text alone does not count as typed: this message carries EN_KILLFOCUS in the high
    // word and the control's id in the low word, as a field losing the focus reports it. An id of
    // 65536 or more would spill into the notification code.
    nyx::qt::dispatchMessage(d, {nyx::os::WM_COMMAND, static_cast<WPARAM>((nyx::qt::EN_KILLFOCUS << 16) | id), 0, {}});
}

// The user picks a row of a drop-down list.
void pickRow(CDemoMode* d, int id, int row) {
    auto* combo = d->itemAs<nyx::qt::ComboBox>(id);
    ASSERT_NE(combo, nullptr);
    // The list is first set to the neighbouring row and a key press makes the last step, so the
    // dialog sees a user's choice. Row 19 is reached by Down from row 18; row 0 has nothing above
    // it and is reached by Up from row 1, so the list needs at least two rows.
    if (row > 0) {
        combo->setCurSel(row - 1);
        QTest::keyClick(combo, Qt::Key_Down);
    } else {
        combo->setCurSel(1);
        QTest::keyClick(combo, Qt::Key_Up);
    }
    // Catches a row past the end of the list, where Down has nowhere to go. A failed ASSERT
    // returns from this helper only; the calling test runs on.
    ASSERT_EQ(combo->currentIndex(), row);
}

QString presetText(CDemoMode* d) { return d->itemAs<nyx::qt::ComboBox>(2087)->currentText(); }

// Uses the button's own click(), so a check box toggles and a push button's handler runs before
// the call returns; a disabled button ignores it. `dlg` must really be a nyx::qt::Dialog, since
// the static_cast checks nothing.
void click(QWidget* dlg, int id) {
    auto* b = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(dlg)->item(id));
    ASSERT_NE(b, nullptr);
    b->click();
}

}  // namespace

class ScanDialogs : public GuiTest {};

TEST_F(ScanDialogs, DemoFormatOpensWithinItsLimitsAndPresetsFollowTheSize) {
    CDemoMode dlg;
    dlg.xRes = 5000;
    dlg.yRes = 100;
    dlg.bits = 14;
    dlg.color = 1;
    dlg.align = 0;
    // Filled inside the callback but saved after the dialog has closed, so it is declared out here
    // and captured by reference.
    QImage shot;
    // Has to be registered before doModal(), which blocks until the dialog ends; the checks in the
    // callback run while it is open.
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [&](QWidget* w) {
        auto* d = static_cast<CDemoMode*>(w);
        // 5000 is above the upper limit and opens as 4072, 100 is below the lower one and opens as
        // 120. No preset has that size, hence "custom".
        EXPECT_EQ(d->itemText(2059), QStringLiteral("4072"));
        EXPECT_EQ(d->itemText(2060), QStringLiteral("120"));
        EXPECT_EQ(presetText(d), QStringLiteral("custom"));
        EXPECT_EQ(d->itemAs<nyx::qt::ComboBox>(2087)->count(), 25);
        EXPECT_EQ(d->itemAs<nyx::qt::ComboBox>(2088)->currentText(), QStringLiteral("14bit"));
        EXPECT_EQ(d->itemText(2098), QStringLiteral("Restart'n log."));
        shot = grab(d);

        // a typed size selects the first preset of that size
        struct Case {
            int w, h;
            const char* preset;
        } const cases[] = {
            {1392, 1040, "1392x1040 nyx.brevisto usb"},
            {2016, 2016, "2016x2016 nyx.zefta"},
            {2048, 2048, "2048x2048 nyx.vano 2.8"},
            {2048, 2047, "custom"},
        };
        for (const Case& c : cases) {
            // Each call reports its own loss of focus, so between the two the size is half old and
            // half new, such as 1392 x 2016 on the way to the second case. Only the pair after
            // both calls is checked.
            typeSize(d, 2060, c.h);
            typeSize(d, 2059, c.w);
            EXPECT_EQ(presetText(d), QString::fromUtf8(c.preset)) << c.w << " x " << c.h;
        }

        // "custom" keeps size, bits and alignment
        typeSize(d, 2059, 1000);
        typeSize(d, 2060, 700);
        pickRow(d, 2088, 1);  // 12 bit
        d->checkRadioButton(2063, 2072, 2072);
        // pickRow reaches row 0 by way of row 1, which must not leave a preset's size behind in
        // the fields.
        pickRow(d, 2087, 0);
        EXPECT_EQ(d->itemText(2059), QStringLiteral("1000"));
        EXPECT_EQ(d->itemText(2060), QStringLiteral("700"));
        EXPECT_EQ(d->itemAs<nyx::qt::ComboBox>(2088)->currentText(), QStringLiteral("12bit"));
        EXPECT_EQ(d->isButtonChecked(2072), 1);

        // a preset sets size, bits and alignment, and keeps colour and double shutter
        d->checkRadioButton(2062, 2061, 2062);  // b/w
        // Colour opened as 1 and is now b/w, and double shutter is ticked, so a preset that reset
        // either would show below.
        d->checkButton(2086, 1);
        pickRow(d, 2087, 19);  // 2048 x 2048 nyx.vano 2.8, 16 bit, upper
        EXPECT_EQ(d->itemText(2059), QStringLiteral("2048"));
        EXPECT_EQ(d->itemAs<nyx::qt::ComboBox>(2088)->currentText(), QStringLiteral("16bit"));
        EXPECT_EQ(d->isButtonChecked(2062), 1);
        EXPECT_EQ(d->isButtonChecked(2086), 1);
        // The last pick decides what the dialog hands back: 1004 x 1002, 12 bit and align 0
        // replace the values of row 19, while b/w and double shutter come through both picks.
        pickRow(d, 2087, 2);  // 1004 x 1002 lorvanta em, 12 bit, lower
        click(d, nyx::os::IDOK);
    });
    EXPECT_EQ(dlg.doModal(), nyx::os::IDOK);
    // Proves that the scripted dialog really opened; otherwise none of the checks in the callback
    // would have run.
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(dlg.xRes, 1004);
    EXPECT_EQ(dlg.yRes, 1002);
    EXPECT_EQ(dlg.bits, 12);
    EXPECT_EQ(dlg.align, 0);
    EXPECT_EQ(dlg.color, 0);
    EXPECT_EQ(dlg.doubleShutter, 1);
    EXPECT_EQ(dlg.restartLog, 0);
    saveGrab(shot, "demo_mode_setup.png");
}

TEST_F(ScanDialogs, WithTheLogActiveTheButtonAsksForSupportAndStillEndsWithOK) {
    CDemoMode dlg;
    dlg.xRes = 1600;
    dlg.yRes = 1200;
    dlg.bits = 14;
    dlg.logActive = 1;
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [&](QWidget* w) {
        auto* d = static_cast<CDemoMode*>(w);
        EXPECT_EQ(d->itemText(2098), QStringLiteral("SUPPORT"));
        EXPECT_EQ(d->itemText(2099), QStringLiteral("Press SUPPORT to open the 'about box' for contacting nyx."));
        // Nothing has been typed here: the preset is matched from the size the dialog opens with.
        EXPECT_EQ(presetText(d), QStringLiteral("1600x1200 nyx.3500"));
        saveGrab(grab(d), "demo_mode_support.png");
        // No click on OK follows, yet the size is handed back and restartLog becomes 1.
        click(d, 2098);
    });
    EXPECT_EQ(dlg.doModal(), nyx::os::IDOK);
    EXPECT_EQ(dlg.restartLog, 1);
    EXPECT_EQ(dlg.xRes, 1600);
}

TEST_F(ScanDialogs, AnOutOfRangeSizeKeepsTheDialogOpen) {
    CDemoMode dlg;
    dlg.bits = 12;
    script().expectDialog("Demo Mode Setup", nyx::os::IDCANCEL, [&](QWidget* w) {
        auto* d = static_cast<CDemoMode*>(w);
        d->setItemText(2059, QStringLiteral("5000"));
        // Queued just ahead of the click that raises it: the box is modal, so click() returns only
        // once it has been answered.
        script().expectMessageBox("Enter an integer between 120 and 4072.", nyx::os::IDOK);
        click(d, nyx::os::IDOK);
        EXPECT_TRUE(d->isVisible());
    });
    // The callback leaves the dialog open, so it ends with the IDCANCEL given to the script and
    // not with the refused OK.
    EXPECT_EQ(dlg.doModal(), nyx::os::IDCANCEL);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(ScanDialogs, InfoShowsItsTextAndTheCheckBoxFlipsTheFlag) {
    struct Case {
        int clicks;
        std::uint8_t dontShowAgain;
    } const cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const Case& c : cases) {
        // A fresh dialog for each case keeps ticks from carrying over: one click gives 1, none or
        // two give 0.
        CInfo dlg(nullptr, 0);
        dlg.text = "File Info.txt not found!\r\nPlease take a look at the help file";
        script().expectDialog("Info", nyx::os::IDOK, [&](QWidget* w) {
            auto* d = static_cast<CInfo*>(w);
            EXPECT_TRUE(d->itemText(2012).contains(QStringLiteral("Please take a look at the help file")));
            EXPECT_TRUE(d->item(2008)->isEnabled());
            for (int i = 0; i < c.clicks; ++i) click(d, 2008);
            if (c.clicks == 1) saveGrab(grab(d), "info.png");
            click(d, nyx::os::IDOK);
        });
        EXPECT_EQ(dlg.doModal(), nyx::os::IDOK);
        EXPECT_EQ(dlg.dontShowAgain, c.dontShowAgain) << c.clicks;
    }
    // The second constructor argument decides whether the check box can be used: 0 above leaves it
    // enabled, 1 disables it.
    CInfo locked(nullptr, 1);
    script().expectDialog("Info", nyx::os::IDCANCEL, [&](QWidget* w) {
        EXPECT_FALSE(static_cast<CInfo*>(w)->item(2008)->isEnabled());
    });
    EXPECT_EQ(locked.doModal(), nyx::os::IDCANCEL);
}
