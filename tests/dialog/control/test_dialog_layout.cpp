// What the camera control dialog shows: its pages per camera, the status
// lines, its place on the screen, the model-name table, and the keys and
// Accept as the caller sees them.
#include "camera_dialog_fixture.h"

#include "dlg_registry.h"
#include "language_table.h"
#include "translate_dialog.h"

#include "qt/controls.h"
#include "qt/keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QtTest/QTest>

#include <cstdlib>

namespace {

using namespace nyx::test;
using nyx::dlg::PageSlot;

// Checks the dialog from the caller's side: a test opens a simulated camera, builds the dialog on
// a copy of it, and reads the widgets, the registry, the messages posted to the parent window and
// the telegrams the camera received. Settings the dialog reads while it is built, such as the
// stored position, forced names and the language, must be in place before makeDialog(). That call
// also clears the transcript and the recorded messages, so later checks see only what the test
// itself caused. Several tests build more than one dialog and close each before the next.
constexpr int kTab = 1002, kStatusBox = 1003, kAccept = 1006;

// Does nothing when the variable is missing or empty, so a normal run leaves no pictures behind.
void keepGrab(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Reads the texts from the tab bar itself, in display order, so the comparison covers what the
// user sees and not just the dialog's choice of pages.
std::vector<std::string> tabTexts(nyx::dlg::CVQ4OptionsDlg* d) {
    std::vector<std::string> out;
    auto* tab = d->itemAs<nyx::qt::TabControl>(kTab);
    for (int i = 0; i < tab->itemCount(); ++i) out.push_back(tab->tabBar()->tabText(i).toStdString());
    return out;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CameraDialogLayout : public CameraDialogTest {};

TEST_F(CameraDialogLayout, PagesFollowTypeAndCapabilitiesWithConsecutiveTabs) {
    struct Case {
        const char* name;
        const char* profile;
        // These lines change the simulated camera before it is opened, while edit changes only the
        // dialog's copy afterwards.
        const char* ini;
        Edit edit;
        std::vector<std::string> tabs;
        std::vector<int> templates;
    };
    const std::vector<std::string> full = {"Timing", "Sensor (Size)", "Sensor (Misc.)", "RecBank", "Recording", "I/O Signals"};
    const std::vector<std::string> noMemory = {"Timing", "Sensor (Size)", "Sensor (Misc.)", "Recording", "I/O Signals"};
    // The timing page has several templates: 152 for the ccd profile, 146 for the plain scmos
    // ones, 155 for type 0x1000 and 154 with capability bit 15. RecBank, template 149, appears
    // only for the unchanged ccd camera, and the recording page is 156 for ccd and 150 for scmos.
    // Type 0x0900 with capability bit 8 loses the recording page as well.
    const std::vector<Case> cases = {
        {"ccd", "ccd", "", {}, full, {152, 147, 148, 149, 156, 153}},
        {"scmos_rs", "scmos_rs", "", {}, noMemory, {146, 147, 148, 150, 153}},
        {"scmos_gs", "scmos_gs", "", {}, noMemory, {146, 147, 148, 150, 153}},
        {"type 0x1000", "scmos_rs", "CameraType=0x1000", {}, noMemory, {155, 147, 148, 150, 153}},
        {"caps bit 15", "scmos_gs", "",
         [](NYX_Camera& c) { c.strSensor.strDescription.dwGeneralCapsDESC1 |= 0x8000; }, noMemory,
         {154, 147, 148, 150, 153}},
        {"0x0900 with caps bit 8", "scmos_rs", "CameraType=0x0900",
         [](NYX_Camera& c) { c.strSensor.strDescription.dwGeneralCapsDESC1 |= 0x100; },
         {"Timing", "Sensor (Size)", "Sensor (Misc.)", "I/O Signals"}, {146, 147, 148, 153}},
        {"0x0840", "ccd", "CameraType=0x0840", {},
         {"Timing", "Sensor (Size)", "Sensor (Misc.)", "Recording", "I/O Signals"}, {152, 147, 148, 156, 153}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openCamera(c.profile, c.ini);
        auto* d = makeDialog(0, c.edit);
        EXPECT_EQ(tabTexts(d), c.tabs);
        std::vector<int> templates;
        int index = 0;
        for (const auto& choice : d->pageChoice()) {
            templates.push_back(choice.templateId);
            // Tab indices must run without gaps even where a page is left out: I/O Signals has
            // index 5 with all six pages but 3 in the 0x0900 case. Gaps would make a tab show the
            // wrong page.
            EXPECT_EQ(d->page(choice.slot)->GetTabIndex(), index++);
        }
        EXPECT_EQ(templates, c.templates);
        // the timing page shows; choosing a tab shows its page alone
        EXPECT_TRUE(d->page(PageSlot::Timing)->isVisible());
        EXPECT_FALSE(d->page(PageSlot::SensorSize)->isVisible());
        // The dialog is closed while its camera is still open, and the null handle keeps TearDown
        // from closing the camera twice.
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(CameraDialogLayout, StatusLinesStepOnClicks) {
    openCamera("ccd");
    auto* d = makeDialog();
    auto* box = d->itemAs<QLineEdit>(kStatusBox);
    EXPECT_EQ(box->text().toStdString(), "nyx.camera CCD 1400 (1392x1040), b/w, doubleshutter");
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(d->statusLine(1).startsWith("El. Temp.: ")) << d->statusLine(1).toStdString();
    EXPECT_TRUE(d->statusLine(2).startsWith("Imagesize: 1392x1040, max. fps: ")) << d->statusLine(2).toStdString();
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(box, Qt::LeftButton);
        pump();
        shown.push_back(d->shownLine());
        EXPECT_EQ(box->text(), d->statusLine(d->shownLine()));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0}));
}

TEST_F(CameraDialogLayout, ForcedNameUsesTheModelTableOrTheGenericName) {
    const DWORD one = 1;
    // With ForceName set, the first status line takes its name from the table instead of the
    // camera's own name.
    nyx::dlg::WriteRegValue("VQ4 NYXCamInfo", "ForceName", nyx::os::REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    openCamera("scmos_rs");  // type 0x1300: beyond the table
    auto* d = makeDialog();
    EXPECT_EQ(d->statusLine(0).toStdString(), "nyx.camera (2560x2160), b/w, no doubleshutter");
    closeDialog();
    NYX_CloseCamera(cam_);

    // type 0x0100 reads row 1, column 0; a stored name of 40 characters is cut to 29
    const std::string longName(40, 'k');
    std::string stored;
    // Names are stored with the halves of each byte exchanged: 'k' is 0x6B and is written as 0xB6.
    for (char ch : longName) stored.push_back(static_cast<char>(((ch & 0x0F) << 4) | ((ch >> 4) & 0x0F)));
    // The value name is row and column, so "1_0" serves type 0x0100. It is written before the
    // second dialog is built, since that is when the name is read.
    nyx::dlg::WriteRegValue("VQ4 NYXCamInfo", "1_0", nyx::os::REG_BINARY, reinterpret_cast<const BYTE*>(stored.data()),
                            static_cast<DWORD>(stored.size()));
    openCamera("ccd");
    d = makeDialog();
    EXPECT_EQ(d->statusLine(0).toStdString(), "nyx." + std::string(29, 'k') + " (1392x1040), b/w, doubleshutter");
}

TEST_F(CameraDialogLayout, DefaultNamesAreWrittenOnlyWhileNotValid) {
    auto stored = [](const char* name) {
        // Returns the stored bytes as they are, halves still exchanged. size goes in as the
        // buffer's capacity and comes back as the length read, so no terminator is needed.
        BYTE buf[100];
        DWORD size = sizeof buf;
        return nyx::dlg::ReadRegValue("VQ4 NYXCamInfo", name, buf, &size) == 0 ? std::string(reinterpret_cast<char*>(buf), size)
                                                                                 : std::string("<missing>");
    };
    // SetUp has deleted the whole Software\NYX tree, so this first load finds neither names nor a
    // Valid mark and writes the defaults.
    nyx::dlg::CamInfoTable names{};
    nyx::dlg::loadCamInfoNames(&names);
    // "camera" with the two halves of each byte exchanged
    EXPECT_EQ(stored("0_0"), std::string("\x36\x16\xD6\x56\x27\x16", 6));
    EXPECT_EQ(std::string(names[2][0].data()), nyx::dlg::defaultCamInfoName(2, 0));
    nyx::os::HKEY key = nullptr;
    ASSERT_EQ(nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4 NYXCamInfo", nyx::os::KEY_ALL_ACCESS, &key), 0);
    // One default is removed and Valid is set by hand, so a second load that still wrote defaults
    // would bring the value back and be noticed.
    nyx::os::regDeleteValue(key, "0_0");
    nyx::os::regCloseKey(key);
    const DWORD one = 1;
    nyx::dlg::WriteRegValue("VQ4 NYXCamInfo", "Valid", nyx::os::REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    nyx::dlg::loadCamInfoNames(&names);
    EXPECT_EQ(stored("0_0"), "<missing>");
    // The missing value does not empty the entry: the table still holds "camera" for it.
    EXPECT_STREQ(names[0][0].data(), "camera");
}

TEST_F(CameraDialogLayout, PositionComesFromTheRegistryAndIsPulledIntoTheDesktop) {
    openCamera("ccd");
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    // nothing stored: (0, 0), pulled into the desktop rectangle
    auto* d = makeDialog(0, {}, true, kMsgAccept, -1, -1);
    // On a desktop that begins left of or above zero, (0, 0) already lies inside and is kept;
    // otherwise the desktop's own edge applies.
    EXPECT_EQ(d->x(), std::max(0, desk.left()));
    EXPECT_EQ(d->y(), std::max(0, desk.top()));
    closeDialog();
    // stored beyond the right edge: 200 pixels inside it
    nyx::dlg::writeDialogPosition(4711, desk.right() + 1 + 500, 40);
    d = makeDialog(0, {}, true, kMsgAccept, -1, -1);
    EXPECT_EQ(d->x(), desk.right() + 1 - 200);
    EXPECT_EQ(d->y(), 40);
    EXPECT_EQ(d->pos().x(), desk.right() + 1 - 200);
    closeDialog();
    // the place it had is what the registry keeps
    int x = 0, y = 0;
    nyx::dlg::readDialogPosition(4711, &x, &y);
    // Closing saved the corrected position, not the one beyond the edge that was written before.
    EXPECT_EQ(x, desk.right() + 1 - 200);
    EXPECT_EQ(y, 40);
}

TEST_F(CameraDialogLayout, NegativePositionOnALeftMonitorSurvivesTheRegistry) {
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    // With a desktop that does not reach to -1000 the dialog would be pulled inside, and the test
    // could not tell that from a lost sign.
    if (desk.left() > -1000) GTEST_SKIP() << "needs the \"two\" screen preset";
    openCamera("ccd");
    nyx::dlg::writeDialogPosition(4711, -1000, 100);
    auto* d = makeDialog(0, {}, true, kMsgAccept, -1, -1);
    EXPECT_EQ(d->x(), -1000);
    EXPECT_EQ(d->pos().x(), -1000);
    closeDialog();
    int x = 0, y = 0;
    nyx::dlg::readDialogPosition(4711, &x, &y);
    // The sign must survive both ways, on reading when the dialog opens and on saving when it
    // closes.
    EXPECT_EQ(x, -1000);
    EXPECT_EQ(y, 100);
}

void pressKey(QWidget* w, int key) {
    // Only a press is sent, without a release, so the WM_KEYUP the caller receives is produced by
    // the dialog. sendEvent() delivers at once, which is why the event may live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST_F(CameraDialogLayout, EnterAndEscapeGoToTheCallerAndNeverClose) {
    openCamera("ccd");
    auto* d = makeDialog();
    // from the dialog and from inside a page
    for (QWidget* target : {static_cast<QWidget*>(d), static_cast<QWidget*>(d->page(PageSlot::Timing))}) {
        posted_.clear();
        pressKey(target, Qt::Key_Return);
        pressKey(target, Qt::Key_Escape);
        pump();
        // Two keys with a down and an up message each. posted_ also records accept and change
        // messages, so the exact count shows that neither came along, and it guards the indexing
        // below.
        ASSERT_EQ(posted_.size(), 4u);
        const std::uint32_t msgs[4] = {nyx::os::WM_KEYDOWN, nyx::os::WM_KEYUP, nyx::os::WM_KEYDOWN, nyx::os::WM_KEYUP};
        const WPARAM keys[4] = {nyx::qt::VK_RETURN, nyx::qt::VK_RETURN, nyx::qt::VK_ESCAPE, nyx::qt::VK_ESCAPE};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(posted_[i].msg, msgs[i]);
            EXPECT_EQ(posted_[i].wParam, keys[i]);
        }
        // Escape and Enter close neither the dialog nor the page, whichever of them had the key.
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->page(PageSlot::Timing)->isVisible());
    }
    // with a change pending, Enter accepts it instead
    d->page(PageSlot::Recording)->NotifyChange(5, 1);
    posted_.clear();
    pressKey(d, Qt::Key_Return);
    pump();
    ASSERT_EQ(postedOf(kMsgAccept).size(), 1u);
    EXPECT_TRUE(postedOf(nyx::os::WM_KEYDOWN).empty());
    EXPECT_FALSE(d->acceptShown());
    // Accepting clears the pending state together with the button, so the next Enter would go to
    // the caller again.
    EXPECT_EQ(d->status() & nyx::dlg::kStatusPending, 0u);
}

TEST_F(CameraDialogLayout, AcceptArmsTheCameraOnlyForACallerWithoutAcceptMessage) {
    // Looks for the arm telegram among those received since the transcript was last cleared.
    auto armed = [this] {
        for (WORD c : codes())
            if (c == ARM_CAMERA) return true;
        return false;
    };
    openCamera("ccd");
    struct Case {
        bool parent;
        DWORD msgAccept;
        bool arm;
        size_t accepts;
    };
    // With a parent but no accept message the dialog arms the camera itself. Without a parent it
    // neither arms nor posts, and with an accept message it posts once and leaves arming to the
    // caller.
    for (const Case c : {Case{true, 0, true, 0}, Case{false, 0, false, 0}, Case{true, kMsgAccept, false, 1}}) {
        SCOPED_TRACE(testing::Message() << "parent " << c.parent << " msgAccept " << c.msgAccept);
        auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly, {}, c.parent, c.msgAccept);
        d->page(PageSlot::SensorSize)->NotifyChange(2, 3);
        ASSERT_TRUE(d->acceptShown());
        auto* accept = d->itemAs<QPushButton>(kAccept);
        // Measured while the button shows, when the status box is shortened to make room for it.
        const int boxRight = d->item(kStatusBox)->geometry().right();
        EXPECT_LT(boxRight, accept->geometry().left());
        // Cleared after the change was reported, so the telegrams and messages checked below
        // belong to the click.
        sim()->clearTranscript();
        posted_.clear();
        QTest::mouseClick(accept, Qt::LeftButton);
        pump();
        EXPECT_EQ(armed(), c.arm);
        EXPECT_EQ(postedOf(kMsgAccept).size(), c.accepts);
        EXPECT_FALSE(d->acceptShown());
        // With the button hidden again the box takes back its 56 pixels.
        EXPECT_EQ(d->item(kStatusBox)->geometry().right(), boxRight + 56);
        closeDialog();
    }
}

TEST_F(CameraDialogLayout, AcceptReadsTheFrameRateBackForAFrameRateCamera) {
    openCamera("scmos_rs", "CameraType=0x1000");
    // The planted 1, 1 and 0xFFFF stand only in the dialog's copy, so they disappear only if
    // Accept reads the values back from the camera. The parent is given without an accept message,
    // the case in which the dialog arms the camera itself.
    auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly, [](NYX_Camera& c) {
        c.strTiming.wTimingControlMode = 1;
        c.strTiming.dwFrameRate = 1;
        c.strTiming.dwFrameRateExposure = 1;
        c.strTiming.wFrameRateStatus = 0xFFFF;
    }, true, 0);
    d->page(PageSlot::Timing)->NotifyChange(1, 2);
    QTest::mouseClick(d->itemAs<QPushButton>(kAccept), Qt::LeftButton);
    pump();
    WORD status = 0;
    DWORD rate = 0, exposure = 0;
    // Asks the camera directly, as a reference that does not pass through the dialog.
    ASSERT_EQ(NYX_GetFrameRate(cam_, &status, &rate, &exposure), 0u);
    EXPECT_EQ(d->copy().strTiming.dwFrameRate, rate);
    EXPECT_EQ(d->copy().strTiming.dwFrameRateExposure, exposure);
    EXPECT_EQ(d->copy().strTiming.wFrameRateStatus, status);
    // Guards the test itself: if the camera's rate were 1, the planted value would match without
    // any read-back.
    EXPECT_NE(rate, 1u);
}

TEST_F(CameraDialogLayout, ScreenshotsAndTabTextsFitInEveryLanguage) {
    struct Case {
        const char* name;
        const char* profile;
        Edit edit;
        int pages;
    };
    // a camera behind a Camera Link grabber has every page: seven tabs
    const Edit cameraLink = [](NYX_Camera& c) {
        c.strAPIManager.wInterfaceType = 10;
        c.strGeneral.strCamType.wCameraInterface = 2;
    };
    const std::vector<Case> cases = {{"ccd", "ccd", {}, 6},
                                     {"scmos_rs", "scmos_rs", {}, 5},
                                     {"scmos_gs", "scmos_gs", {}, 5},
                                     {"hdsdi", "hdsdi", {}, 5},
                                     {"cameralink", "ccd", cameraLink, 7}};
    for (const Case& c : cases) {
        openCamera(c.profile);
        for (const char16_t* language : {u"english", u"german"}) {
            SCOPED_TRACE(testing::Message() << c.name << (language[0] == u'g' ? " german" : " english"));
            // English has no file of its own: its texts are the originals
            const bool loaded = nyx::dlg::languageTable().setLanguage(language);
            // A German table that failed to load would leave the English texts in place, and the
            // widths would be checked for the wrong language.
            if (language[0] == u'g') {
                ASSERT_TRUE(loaded);
            }
            auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly, c.edit);
            d->page(PageSlot::SensorMisc)->NotifyChange(3, 8);  // the Accept button shows
            auto* tab = d->itemAs<nyx::qt::TabControl>(kTab);
            ASSERT_EQ(tab->itemCount(), c.pages);
            // The bar's preferred width must fit the control, otherwise Qt would need to scroll or
            // shorten the tabs.
            EXPECT_LE(tab->tabBar()->sizeHint().width(), tab->width());
            // what the tab's style sheet leaves for its text: the rectangle less
            // its padding and border on both sides
            const int frame = 2 * (nyx::dlg::kTabPaddingX + nyx::dlg::kTabBorder);
            const QFontMetrics fm = tab->tabBar()->fontMetrics();
            for (int i = 0; i < tab->itemCount(); ++i) {
                const QString text = tab->tabBar()->tabText(i);
                EXPECT_GE(tab->tabBar()->tabRect(i).width() - frame, fm.horizontalAdvance(text)) << text.toStdString();
                // every tab lies within the control
                EXPECT_LE(tab->tabBar()->tabRect(i).right(), tab->tabBar()->width()) << text.toStdString();
            }
            // pages lie inside the tab control's face, below the tabs
            const QRect face = tab->geometry();
            const QRect page = d->page(PageSlot::Timing)->geometry();
            // The page's offset grows with the control, 3 parts of 407 across and 23 of 221 down,
            // cut to whole pixels. A face of 814 by 442 puts the page 6 to the right and 46 down.
            EXPECT_EQ(page.left(), face.left() + int(3 * face.width() / 407.0));
            EXPECT_EQ(page.top(), face.top() + int(23 * face.height() / 221.0));
            // One pixel of overlap between page and tab bar is allowed, to absorb the rounding.
            EXPECT_GE(page.top() + 1, face.top() + tab->tabBar()->height());
            keepGrab(grab(d), std::string("vq4_dlg_145_") + c.name + "_" +
                                  (language[0] == u'g' ? "german" : "english"));
            // Only the dialog is rebuilt for the next language; the camera stays open until both
            // are done.
            closeDialog();
        }
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
    nyx::dlg::languageTable().setLanguage(u"english");
}

TEST_F(CameraDialogLayout, StatusBoxReadsLongLinesFromTheirStartWhileAcceptShows) {
    openCamera("ccd");
    for (const char16_t* language : {u"english", u"german"}) {
        const bool german = language[0] == u'g';
        SCOPED_TRACE(german ? "german" : "english");
        nyx::dlg::languageTable().setLanguage(language);
        auto* d = makeDialog(nyx::dlg::kFlagNotifyOnly);
        // A pending change brings up Accept, which narrows the box and makes long lines overflow
        // it.
        d->page(PageSlot::SensorMisc)->NotifyChange(3, 8);
        ASSERT_TRUE(d->acceptShown());
        auto* box = d->itemAs<QLineEdit>(kStatusBox);
        // each line in turn, as the user steps through them with clicks
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(box->text().toStdString());
            // QLineEdit puts the cursor at the end of a newly set text and scrolls a long one to
            // it, so the dialog has to move the cursor back to the start each time.
            EXPECT_EQ(box->cursorPosition(), 0);
            // the first character stands at the box's left edge, not scrolled out of it
            const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // The caret sits in front of the first character; one average character plus 4 pixels
            // leaves room for the box's frame and margins.
            EXPECT_LE(caret.left(), box->fontMetrics().averageCharWidth() + 4);
            if (i == 2) keepGrab(grab(d), std::string("vq4_dlg_145_status_accept_") + (german ? "german" : "english"));
            QTest::mouseClick(box, Qt::LeftButton);
            pump();
        }
        closeDialog();
    }
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
