// Pictures of the program's dialogs that stand on their own templates: the
// settings dialogs of app/controls, the camera-side dialogs of
// app/camera/gui, the about box, the demo set-up and the start picture. Each
// is built as the program builds it, shown, saved as a picture and checked.
#include "gui_fixture.h"
#include "screens.h"

#include "camera/gui/avimpegdlg.h"
#include "camera/gui/progressdialog.h"
#include "camera/gui/recordermemsetup.h"
#include "camera/gui/timeelapse.h"
#include "controls/dialogs/optionsdlg.h"
#include "controls/dialogs/recplayspeed.h"
#include "controls/dialogs/recset.h"
#include "controls/dialogs/segmentswitching.h"
#include "controls/dialogs/set2all.h"
#include "controls/dialogs/setupvano.h"
#include "controls/dialogs/setupzefta.h"
#include "controls/dialogs/textinfo.h"
#include "controls/dialogs/treectrl.h"
#include "commands/commentdlg.h"
#include "frame/demodlg.h"
#include "frame/splash.h"
#include "services/gui/aboutdlg.h"

#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>

using nyx::qt::testing::GuiTest;

// Each dialog is built without a parent, shown modeless, drawn once pending events have run, and
// saved as a picture under its name. The saved picture is backed by two searches of the widget,
// for clipped texts and for overlaps. Dialogs that need nothing between showing and drawing go
// through shootDialog, which also hides them. The countdown and the options dialog must change
// state while visible, so their tests do the showing and hiding themselves and call shoot
// directly.
class ScreenDialogs : public GuiTest {
protected:
    // Expects a widget that is already visible. Its checks are non-fatal, so one run reports all
    // the clipped texts and overlaps of a dialog together.
    void shoot(QWidget* w, const std::string& name) {
        pump();
        EXPECT_TRUE(screens::save(grab(w), name)) << name;
        for (const auto& p : screens::clippedTexts(w)) ADD_FAILURE() << name << ": " << p;
        for (const auto& p : screens::overlaps(w)) ADD_FAILURE() << name << ": " << p;
    }
    // Shown as the program shows it (initialised, then on screen), shot, closed.
    void shootDialog(nyx::qt::Dialog* d, const std::string& name) {
        // A failed ASSERT leaves only this function, so callers need ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        ASSERT_NE(d, nullptr) << name;
        d->createModeless();
        ASSERT_TRUE(waitUntil([d] { return d->isVisible(); })) << name;
        shoot(d, name);
        d->hide();
        pump();
    }
};

TEST_F(ScreenDialogs, SettingsDialogs) {
    struct Case {
        const char* name;
        // A factory rather than a ready object, so a dialog is constructed only when its turn
        // comes; the loop takes ownership of the raw pointer.
        std::function<nyx::qt::Dialog*()> make;
    };
    const Case cases[] = {
        {"recorder-settings", [] { return new CRecSet(nullptr); }},
        {"segment-switching", [] { return new CSegmentSwitching(nullptr); }},
        {"set-to-all", [] { return new CSet2All(nullptr); }},
        {"camera-setup-scmos", [] { return new CSetupVano(nullptr); }},
        {"camera-setup-hdsdi", [] { return new CSetupZefta(nullptr); }},
        {"embedded-image-info", [] { return new CTextInfo(nullptr, 2); }},
        {"replay-speed-bar", [] { return new CRecPlaySpeed(nullptr); }},
        {"codec-setup-avi", [] { return new CAviMpegDlg(nullptr, 129); }},
        {"codec-setup-mpeg",
         [] {
             auto* d = new CAviMpegDlg(nullptr, 186);
             // Set before createModeless, so the mode is already there when the dialog is
             // initialised.
             d->m_iMode = 1;  // MPEG: the frame rate from the list
             return d;
         }},
        {"recorder-memory-setup", [] { return new CRecorderMemSetup(nullptr); }},
        {"progress", [] { return new CProgressDialog(nullptr); }},
        {"comment", [] { return new CDiag(nullptr); }},
        {"about", [] { return new CAboutDlg(nullptr); }},
        {"demo-mode-setup", [] { return new CDemoMode(nullptr); }},
        {"scan-info",
         [] {
             auto* d = new CInfo(nullptr, 0);
             d->text = "Camera 1: nyx.camera CCD 1400 on board 0, port 0\r\nCamera 2: not found";
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<nyx::qt::Dialog> d(c.make());
        ASSERT_NO_FATAL_FAILURE(shootDialog(d.get(), c.name));
    }
    // the countdown a third of the way
    CTimeElapse elapse(nullptr, 120);
    // Kept out of the table because SetElapsed has to come between showing and drawing.
    elapse.createModeless();
    ASSERT_TRUE(waitUntil([&elapse] { return elapse.isVisible(); }));
    elapse.SetElapsed(40);
    shoot(&elapse, "time-elapse");
    // Integer division: 40000 / 120 gives 333, a third on a scale of 1000.
    EXPECT_EQ(elapse.bar()->GetPos(), 40 * 1000 / 120);
    elapse.hide();
    pump();
}

TEST_F(ScreenDialogs, OptionsWithEveryPage) {
    COptionsDlg d(nullptr);
    d.createModeless();
    ASSERT_TRUE(waitUntil([&d] { return d.isVisible(); }));
    auto* tree = dynamic_cast<CTreeCtrl*>(d.item(2068));
    ASSERT_NE(tree, nullptr);
    // With an empty tree the loop below would pass without taking a picture.
    ASSERT_GT(tree->topLevelItemCount(), 0);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        // visualItemRect is in viewport coordinates, so the click must go to the viewport and not
        // to the tree itself.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        pump();
        ASSERT_NE(d.page(i), nullptr) << i;
        EXPECT_TRUE(d.page(i)->isVisible()) << i;
        shoot(&d, "options-page-" + std::to_string(i + 1));
    }
    d.hide();
    pump();
}

TEST_F(ScreenDialogs, StartPicture) {
    ShowStartSplash();
    pump();
    CSplash* s = StartSplash();
    ASSERT_NE(s, nullptr);
    const QImage shot = grab(s);
    EXPECT_TRUE(screens::save(shot, "splash"));
    EXPECT_GT(screens::colours(shot, shot.rect()), 4);
    CloseStartSplash();
    // The splash may outlive the close call, so the test clock is moved on by up to 100 steps of
    // 40, with events handled after each, until the pointer is null.
    for (int i = 0; i < 100 && StartSplash(); ++i) {
        clock_.advance(40);
        pump();
    }
    EXPECT_EQ(StartSplash(), nullptr);
}
