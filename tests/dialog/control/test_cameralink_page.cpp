// The Camera Link page over the real chain: a camera opened on the Camera
// Link serial interface library, whose transfer record the page corrects and
// edits; what reached the library is read back from it.
#include "camera_dialog_fixture.h"

#include "cameralink_page.h"
#include "translate_dialog.h"

#include "qt/controls.h"

#include <QAbstractButton>
#include <QTabBar>
#include <QToolButton>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

using namespace nyx::test;
using nyx::dlg::PageSlot;
using Record = std::array<DWORD, 5>;  // Baudrate, ClockFrequency, CCline, DataFormat, Transmit

// Runs the Camera Link page on a camera whose five-DWORD transfer record exists twice: in the
// serial library and in the dialog's own copy of the camera object. A test hands the library a
// record through open(), which then builds the dialog; building it already corrects the copy and
// may write it back. The test then clicks or chooses on the page and compares library(), copy()
// and the change messages the parent window received. Tests that open several cameras in a loop
// close the dialog and the camera themselves before the next round.
constexpr int kBaud = 1109, kClock = 1111, kCC1 = 1113, kCC4 = 1119, kSingle = 1121, kDual = 1122, kContinuous = 1123;
// Bits of the record's last DWORD, Transmit. The page offers 19200 baud with bit 9 set and 38400
// with bit 10 set. Bit 5 belongs to no control, so the tests use it to tell the library's record
// from the copy.
constexpr DWORD kFlags19200 = 1u << 9, kFlags38400 = 1u << 10, kUnshown = 1u << 5;

class CameralinkPage : public CameraDialogTest {
protected:
    // Opens the ccd camera on the Camera Link serial library, hands the
    // library `rec`, then builds the dialog (copy edited by `edit`).
    void TearDown() override {
        // The base closes the dialog and the camera first, so the plugin directory stays set while
        // they are in use and is removed for later tests only afterwards.
        CameraDialogTest::TearDown();
        ::unsetenv("NYX_PLUGIN_DIR");
    }
    void open(Record rec, Edit edit = {}) {
        ::setenv("NYX_PLUGIN_DIR", CLSER_PLUGIN_DIR, 1);
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=ccd\nSerialNumber=4711\nInterfaceCode=2\n[Interface.CLSER]\nPort0=cam0\n"));
        ASSERT_EQ(nyx::test::openCamera(&cam_, 10), 0u);
        // This has to come before makeDialog(), which copies the camera object as it stands at
        // that moment. 20 bytes are the record's five DWORDs.
        ASSERT_EQ(NYX_SetTransferParameter(cam_, rec.data(), 20), 0u);
        makeDialog(0, std::move(edit));
        ASSERT_NE(page(), nullptr);
    }
    nyx::dlg::COptionsDlgCameralink* page() const {
        // Null when the slot holds no page or a page of another type. open() asserts this once,
        // and the helpers below use the result unchecked.
        return dynamic_cast<nyx::dlg::COptionsDlgCameralink*>(dlg_->page(PageSlot::CameraLink));
    }
    nyx::qt::ComboBox* combo(int id) const { return page()->itemAs<nyx::qt::ComboBox>(id); }
    // With nothing selected curSel() is negative, and the empty string then fails against the
    // expected text.
    QString selected(int id) const { return combo(id)->curSel() < 0 ? QString() : combo(id)->itemText(combo(id)->curSel()); }
    Record library() const {
        Record r{};
        // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
        EXPECT_EQ(NYX_GetTransferParameter(cam_, r.data(), 20), 0u);
        return r;
    }
    Record copy() const {
        Record r{};
        std::memcpy(r.data(), dlg_->copy().strAPIManager.dwTransferParams, 20);
        return r;
    }
    std::vector<int> reportedItems() const {
        std::vector<int> out;
        // Bits 8 to 15 of lParam equal to 6 pick out this page's reports, and the low byte is the
        // item: 0x0603 gives 3. Order and repeats are kept, so a test can check the sequence of
        // its clicks.
        for (const auto& m : postedOf(kMsgChange))
            if (((m.lParam >> 8) & 0xFF) == 6) out.push_back(static_cast<int>(m.lParam & 0xFF));
        return out;
    }
    void click(int id) {
        // click() has no effect on a disabled button, so a test must first bring the page into a
        // state that enables it.
        static_cast<QAbstractButton*>(page()->item(id))->click();
        pump();
    }
    void choose(int id, const QString& text) {
        const int i = combo(id)->findStringExact(-1, text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo(id)->setCurrentIndex(i);
        // Qt emits activated only for a user's choice, not for setCurrentIndex(), so the signal is
        // raised by hand to make the page see a selection.
        emit combo(id)->activated(i);
        pump();
    }
};

// Used on the dialog's copy, so the page sees another type while the opened camera keeps its own.
void setType(NYX_Camera& c, WORD type) { c.strGeneral.strCamType.wCameraType = type; }

TEST_F(CameralinkPage, RefreshSelectsByNumberAndWritesOnlyGenuineCorrections) {
    struct Case {
        const char* what;
        WORD type;  // 0: the camera's own
        Record in;
        QString baud, clock;
        Record out;
        bool written;
    };
    // Each row gives the record handed in, the two selected texts, the record expected in the copy
    // and whether it must reach the library. A value is matched as a number: 3 is the start of
    // "38400" as text but equals no entry, so it falls back to 9600. Type 0x0260 turns 40000000
    // into 32000000, while the camera's own type turns 32000000 back into 40000000.
    const Case cases[] = {
        {"9600 is found", 0, {9600, 40000000, 0, 1, kFlags19200}, " 9600", "40000000",
         {9600, 40000000, 0, 1, kFlags19200}, false},
        {"38400 offered", 0, {38400, 66666000, 0, 2, kFlags38400}, "38400", "66666000",
         {38400, 66666000, 0, 2, kFlags38400}, false},
        {"19200 not offered", 0, {19200, 40000000, 0, 1, 0}, " 9600", "40000000", {9600, 40000000, 0, 1, 0}, true},
        {"3 is no prefix", 0, {3, 40000000, 0, 1, kFlags19200 | kFlags38400}, " 9600", "40000000",
         {9600, 40000000, 0, 1, kFlags19200 | kFlags38400}, true},
        {"0x0260 low clock", 0x0260, {9600, 40000000, 0, 1, 0}, " 9600", "32000000",
         {9600, 32000000, 0, 1, 0}, true},
        {"other type, 32 MHz", 0, {9600, 32000000, 0, 1, 0}, " 9600", "40000000", {9600, 40000000, 0, 1, 0}, true},
        {"format 0 stored as 1", 0, {9600, 40000000, 0, 0, 0}, " 9600", "40000000", {9600, 40000000, 0, 1, 0}, true},
        {"format 3 kept", 0, {9600, 40000000, 0, 3, 0}, " 9600", "40000000", {9600, 40000000, 0, 3, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy carries a bit the library does not have: a write shows.
        open(c.in, [&](NYX_Camera& cam) {
            if (c.type) setType(cam, c.type);
            cam.strAPIManager.dwTransferParams[4] |= kUnshown;
        });
        Record out = c.out;
        out[4] |= kUnshown;
        EXPECT_EQ(selected(kBaud), c.baud);
        EXPECT_EQ(selected(kClock), c.clock);
        EXPECT_EQ(copy(), out);
        // A write sends the copy's whole record, bit 5 included. Without a correction the library
        // must still hold exactly what it was given, without that bit.
        EXPECT_EQ(library(), c.written ? out : c.in);
        // Format 3 is neither single nor dual, so both buttons must stay unchecked while the value
        // is kept.
        const bool single = c.out[3] == 1, dual = c.out[3] == 2;
        EXPECT_EQ(page()->isButtonChecked(kSingle), single ? 1 : 0);
        EXPECT_EQ(page()->isButtonChecked(kDual), dual ? 1 : 0);
        // Corrections made while the page fills itself are not reported to the caller as changes.
        EXPECT_TRUE(reportedItems().empty());
        // A later refresh selects again and writes nothing new.
        Record marker = out;
        // Bit 5 is now cleared on the library's side only: in the first row the copy has 0x220 in
        // Transmit and the marker 0x200. A needless write during the refresh would bring 0x220
        // back.
        marker[4] ^= kUnshown;
        ASSERT_EQ(NYX_SetTransferParameter(cam_, marker.data(), 20), 0u);
        dlg_->refreshFromCopy();
        EXPECT_EQ(library(), marker);
        // The dialog goes before the camera it works on. Setting cam_ to null keeps TearDown from
        // closing the same camera again.
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(CameralinkPage, EachControlChangesOnlyItsBitsAndReachesTheLibrary) {
    // CC3 and the high bits are shown by no control; bit 5 of Transmit neither.
    const Record start{9600, 40000000, 0xF04, 1, kFlags19200 | 0x20};
    // Bit 4 of these capabilities is what enables the dual button. Without it the later click on
    // kDual would do nothing.
    open(start, [](NYX_Camera& c) { c.strSensor.strDescription.dwGeneralCapsDESC1 |= 0x10; });
    EXPECT_TRUE(page()->item(kDual)->isEnabled());
    click(kCC1);
    click(kCC4);
    click(kContinuous);
    choose(kBaud, "19200");
    choose(kClock, "80000000");
    click(kDual);
    // The two CC clicks add bits 0 and 3, so 0xF04 becomes 0xF0D, and continuous mode adds bit 0
    // to Transmit, so 0x220 becomes 0x221. The bits without a control come through unchanged.
    const Record expected{19200, 80000000, 0xF04 | 0x1 | 0x8, 2, kFlags19200 | 0x20 | 0x1};
    EXPECT_EQ(copy(), expected);
    EXPECT_EQ(library(), expected);
    // One report per action, in the order of the actions: both CC lines share item 3, then
    // continuous 5, baud rate 1, clock 2 and format 4.
    EXPECT_EQ(reportedItems(), (std::vector<int>{3, 3, 5, 1, 2, 4}));
    EXPECT_TRUE(postedOf(kMsgAccept).empty());
    click(kCC1);  // off again: only bit 0 leaves
    EXPECT_EQ(library()[2], 0xF04u | 0x8);
}

TEST_F(CameralinkPage, DisablingTouchesOnlyBaudAndFormatControls) {
    open({9600, 40000000, 0, 1, 0});
    EXPECT_FALSE(page()->item(kDual)->isEnabled());  // no dual tap in the camera's caps
    page()->EnablePage(false);
    for (int id : {kBaud, kSingle, kDual, 1124}) EXPECT_FALSE(page()->item(id)->isEnabled()) << id;
    for (int id : {kClock, kCC1, 1115, kCC4, kContinuous}) EXPECT_TRUE(page()->item(id)->isEnabled()) << id;
    // Stays disabled although its neighbours 1115 and 1119 remain usable.
    EXPECT_FALSE(page()->item(1117)->isEnabled());
    page()->EnablePage(true);
    EXPECT_TRUE(page()->item(kBaud)->isEnabled());
    // Enabling the page again does not override the camera's capabilities, so dual is still off
    // while the baud rate returns.
    EXPECT_FALSE(page()->item(kDual)->isEnabled());
}

TEST_F(CameralinkPage, ClicksBeforeInitialisationChangeTheCopyButReportNothing) {
    // make_unique zeroes the structure, so the bits expected below come from the value set here
    // and from the two clicks.
    auto copy = std::make_unique<NYX_Camera>();
    copy->strAPIManager.dwTransferParams[2] = 0x4;  // CC3
    // The page stands alone, without a dialog to initialise it. Being declared after the copy it
    // points to, it is destroyed before it, and also before its parent widget, which lives until
    // TearDown.
    nyx::dlg::COptionsDlgCameralink page(parent_.get());
    page.SetContext(copy.get(), nyx::qt::handleOf(parent_.get()), nullptr, kMsgAccept, kMsgChange);
    static_cast<QAbstractButton*>(page.item(kCC4))->click();
    static_cast<QAbstractButton*>(page.item(kContinuous))->click();
    pump();
    EXPECT_EQ(copy->strAPIManager.dwTransferParams[2], 0x4u | 0x8);
    EXPECT_EQ(copy->strAPIManager.dwTransferParams[4], 0x1u);
    // The page has a parent window and message numbers, so the silence comes from its not being
    // ready.
    EXPECT_TRUE(posted_.empty());
    EXPECT_FALSE(page.ready());
}

TEST_F(CameralinkPage, PageInEveryLanguage) {
    for (const char16_t* language : {u"english", u"german"}) {
        // Set before the dialog is built, so that its pages are created with this language's
        // texts.
        nyx::dlg::languageTable().setLanguage(language);
        open({9600, 40000000, 0x3, 1, kFlags19200 | kFlags38400});
        screenshotOfPage(PageSlot::CameraLink, std::string("vq4_dlg_151_") + (language[0] == u'g' ? "german" : "english"));
        // seven tabs side by side on the tab control, each with its whole text and no scroll arrows
        auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
        QTabBar* bar = tab->tabBar();
        ASSERT_EQ(bar->count(), 7);
        const QRect area(tab->pos(), tab->size());
        for (int i = 0; i < bar->count(); ++i) {
            // The tab's rectangle is mapped from the bar into the dialog's coordinates, to be
            // comparable with the control's area.
            const QRect r(bar->mapTo(dlg_, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_TRUE(area.contains(r)) << bar->tabText(i).toStdString();
            // the text within what the tabs' style sheet leaves of the tab: its padding and border on both sides
            EXPECT_GE(r.width() - 2 * (nyx::dlg::kTabPaddingX + nyx::dlg::kTabBorder),
                      bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
                << bar->tabText(i).toStdString();
        }
        // QTabBar keeps its scroll arrows as tool button children and shows them when the tabs do
        // not fit.
        for (const QToolButton* arrow : bar->findChildren<QToolButton*>()) EXPECT_FALSE(arrow->isVisible());
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
            dlg_->grab().save(QString::fromStdString(std::string(dir) + "/vq4_dlg_145_cameralink_" +
                                                     (language[0] == u'g' ? "german" : "english") + ".png"));
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
    // The language table is shared by the tests in this process, so English is put back for the
    // next one.
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
