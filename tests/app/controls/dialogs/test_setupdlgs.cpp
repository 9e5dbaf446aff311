// The camera set-up dialogs and the embedded image information, driven as
// the main frame and a user do.
#include "controls/dialogs/set2all.h"
#include "controls/dialogs/setupvano.h"
#include "controls/dialogs/setupzefta.h"
#include "controls/dialogs/textinfo.h"
#include "dialog_input.h"
#include "gui_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>

#include <cstdlib>
#include <functional>

using namespace dialogs_test;
using nyx::qt::testing::GuiTest;

namespace {
using nyx::os::IDCANCEL;
using nyx::os::IDOK;
// The index is the bit number: entry n is the box for bit n of SetBits and Bits. The ids are not
// consecutive, so the order here must follow the bits.
constexpr int kSet2AllChecks[] = {2026, 2014, 2016, 2018, 2019, 2020};
// Indexed by the m_Shutter value, so clicking 2124 must give m_Shutter 1.
constexpr int kShutters[] = {2123, 2124, 2125};
// Indexed by the m_Readout value; the Vano test looks up the checked button through it.
constexpr int kReadouts[] = {2126, 2127, 2128, 2129, 2130};
}  // namespace

// Each test fills a dialog's members, calls run with the steps a user would take, and checks the
// members again once the dialog has closed.
class SetupDialogs : public GuiTest {
protected:
    // The interaction is registered before DoModal, because DoModal does not return until the
    // dialog has closed. Capturing interact by reference works for the same reason: the modal loop
    // ends before run returns.
    template <class D>
    int run(D& dlg, const char* title, int result, const std::function<void(D&)>& interact) {
        // The cast is unchecked, so D has to be the class of the dialog that opens under this
        // title.
        script().expectDialog(title, result, [&](QWidget* w) { interact(*static_cast<D*>(w)); });
        return dlg.DoModal();
    }
};

TEST_F(SetupDialogs, Set2AllBitsAndCheckBoxesMatchBothWays) {
    // No bits, all six, the two alternating patterns (0x15 is 010101, 0x2A is 101010), and the
    // lowest and highest bit alone. A swapped pair of neighbouring boxes shows up in the
    // alternating ones.
    for (std::uint32_t bits : {0x00u, 0x3Fu, 0x15u, 0x2Au, 0x01u, 0x20u}) {
        CSet2All dlg(nullptr);
        dlg.SetBits(bits);
        run<CSet2All>(dlg, "Common settings to all", IDOK, [&](CSet2All& d) {
            for (int n = 0; n < 6; ++n) {
                EXPECT_EQ(d.isButtonChecked(kSet2AllChecks[n]), static_cast<int>((bits >> n) & 1)) << bits << " " << n;
                // The click follows the check of the same box, so each box is read in the state
                // SetBits gave it.
                click(d, kSet2AllChecks[n]);  // every box turned over
            }
            if (bits == 0x15) keepGrab(&d, "dialog504");
            click(d, IDOK);
        });
        // All six boxes were turned over, so 0x15 must come back as 0x2A. The mask drops the upper
        // bits that ~ sets as well.
        EXPECT_EQ(dlg.Bits(), ~bits & 0x3Fu);
    }
}

TEST_F(SetupDialogs, ZeftaListsItsModesAsADropDownListAndReturnsTheSelection) {
    CSetupZefta dlg(nullptr);
    // Set before DoModal, so the dialog has to carry the member into the combo box when it opens.
    dlg.m_Mode = 17;
    run<CSetupZefta>(dlg, "Camera Setup Dialog", IDOK, [&](CSetupZefta& d) {
        auto* combo = d.itemAs<QComboBox>(2113);
        ASSERT_NE(combo, nullptr);
        // One "off" entry and modes 1 to 40, which makes the list index equal to the mode number.
        ASSERT_EQ(combo->count(), 41);
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(combo->currentIndex(), 17);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("HDSDI streaming is off (Select mode below to enable)"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("1  SMPTE274M (1920x1080, 25fps    - Single YCC10)"));
        EXPECT_EQ(combo->itemText(40), QStringLiteral("40 SMPTE296M (1280x 720, 59.94fps*2raw - Single RAW10)"));
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_TRUE(combo->itemText(i).startsWith(i ? QString::number(i) + ' ' : QStringLiteral("HDSDI"))) << i;
        // the modes whose text holds a tab read as their neighbours do, without a gap
        EXPECT_EQ(combo->itemText(13), QStringLiteral("13 SMPTE274M (1920x1080, 24fps    - Single YCC10)"));
        EXPECT_EQ(combo->itemText(15), QStringLiteral("15 SMPTE274M (1920x1080, 30fps    - Single RAW10)"));
        EXPECT_EQ(combo->itemText(17), QStringLiteral("17 SMPTE274M (1920x1080, 24fps    - Single RAW10)"));
        // Entry 30 carries its rate without the "fps" unit, unlike its neighbours, and the next
        // check pins that.
        EXPECT_TRUE(combo->itemText(30).contains(QStringLiteral("23.98    - Single RAW10)")));
        EXPECT_FALSE(combo->itemText(30).contains(QStringLiteral("fps")));
        // opened by a click, the list shows every entry in full
        QTest::mouseClick(combo, Qt::LeftButton);
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        // Measured with the list's own font, since the width that matters is that of the open list
        // and not of the closed box.
        const QFontMetrics fm(list->font());
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            EXPECT_FALSE(text.contains(u'\t')) << i;
            EXPECT_LE(fm.horizontalAdvance(text), list->viewport()->width()) << i;
        }
        // The picture of the open list is taken only when a directory is given; row 17 is scrolled
        // into view first.
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) {
            list->scrollTo(combo->model()->index(17, 0));
            list->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/dialog793_list.png"));
        }
        // The list is closed before the keys are sent, so that they go to the combo box itself.
        combo->hidePopup();
        keepGrab(&d, "dialog793");
        // typing only picks entries, it never leaves the list
        combo->setFocus();
        // No entry starts with these letters; the index must still be a valid one afterwards.
        QTest::keyClicks(combo, "xyz");
        EXPECT_GE(combo->currentIndex(), 0);
        // Home goes to index 0 whatever the typing selected, so 31 steps down end exactly on mode
        // 31.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < 31; ++i) QTest::keyClick(combo, Qt::Key_Down);
        click(d, IDOK);
    });
    EXPECT_EQ(dlg.m_Mode, 31);

    // a mode outside the list shows no selection and comes back as it was, never as -1
    CSetupZefta odd(nullptr);
    // The last entry is 40, so 57 has no row to select.
    odd.m_Mode = 57;
    run<CSetupZefta>(odd, "Camera Setup Dialog", IDOK, [&](CSetupZefta& d) {
        EXPECT_EQ(d.itemAs<QComboBox>(2113)->currentIndex(), -1);
        click(d, IDOK);
    });
    EXPECT_EQ(odd.m_Mode, 57);
}

TEST_F(SetupDialogs, VanoEnablesShutterAndReadoutByTypeAndCapabilities) {
    // The numbers from type to readout are put into the dialog's members before it opens. The
    // enabled states are expected after the clicks, and the last two values after OK.
    struct Case {
        const char* what;
        std::int32_t type, sensor, caps, shutter, readout;
        std::vector<int> clicks;                 // shutter buttons clicked, in order
        std::array<bool, 3> shutterEnabled;
        bool readoutEnabled;
        int shutterAfter, readoutAfter;          // the members after OK
    };
    // In these rows the readout is enabled only when the shutter ends at 0, the type is not 0x1310
    // and the sensor flag is 0. Where it is disabled, OK returns readout 0. A readout is not
    // restored either: the row starting with shutter 1 and readout 3 ends with 0 after the click
    // on 2123. Capability 0x80000 turns the second shutter button off and 0x100000 turns the third
    // on; with 0x80000 alone all three are disabled.
    const std::vector<Case> cases = {
        {"0x1310 never offers a readout", 0x1310, 0, 0, 0, 0, {2124, 2123}, {true, true, false}, false, 0, 0},
        {"no global shutter", 0x1300, 0, 0x80000, 0, 1, {}, {false, false, false}, true, 0, 1},
        {"global reset instead", 0x1300, 0, 0x80000 | 0x100000, 0, 2, {}, {true, false, true}, true, 0, 2},
        {"global reset available", 0x1300, 0, 0x100000, 2, 3, {}, {true, true, true}, false, 2, 0},
        {"back to the rolling shutter", 0x1300, 0, 0, 1, 3, {2123}, {true, true, false}, true, 0, 0},
        {"to the global shutter", 0x1320, 0, 0, 0, 4, {2124}, {true, true, false}, false, 1, 0},
        {"sensor flag", 0x1300, 1, 0, 0, 2, {2123}, {true, true, false}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSetupVano dlg(nullptr);
        dlg.m_TypeCode = c.type;
        dlg.m_SensorFlag = c.sensor;
        dlg.m_Caps = c.caps;
        dlg.m_Shutter = c.shutter;
        dlg.m_Readout = c.readout;
        run<CSetupVano>(dlg, "Camera Setup Dialog", IDOK, [&](CSetupVano& d) {
            // All clicks come before the checks, so the enabled states are those left by the last
            // click.
            for (int id : c.clicks) click(d, id);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(d.item(kShutters[i])->isEnabled(), c.shutterEnabled[i]) << i;
            for (int id : kReadouts) EXPECT_EQ(d.item(id)->isEnabled(), c.readoutEnabled) << id;
            // the readout shown is the one OK takes
            EXPECT_EQ(d.isButtonChecked(kReadouts[c.readoutAfter]), 1);
            // Compared for equality, so the row that also has 0x80000 does not save a second
            // picture under the same name.
            if (c.caps == 0x100000) keepGrab(&d, "dialog799");
            click(d, IDOK);
        });
        EXPECT_EQ(dlg.m_Shutter, c.shutterAfter);
        EXPECT_EQ(dlg.m_Readout, c.readoutAfter);
    }
}

TEST_F(SetupDialogs, ImageInfoWithOneCameraHasNoCameraNumber) {
    for (int cameras : {1, 2}) {
        CTextInfo dlg(nullptr, cameras);
        // All six flag bits are on, so every box below starts checked, even the camera number box
        // that is disabled with one camera.
        dlg.SetFlags(0x3F);
        dlg.m_Text = "run 7";
        run<CTextInfo>(dlg, "Embedded Image Info ", IDOK, [&](CTextInfo& d) {
            EXPECT_EQ(d.itemText(2017), QStringLiteral("Show Camera Number"));
            EXPECT_EQ(d.item(2017)->isEnabled(), cameras > 1);
            EXPECT_EQ(d.itemText(2015), QStringLiteral("run 7"));
            for (int id : {2007, 2009, 2011, 2013, 2017}) EXPECT_EQ(d.isButtonChecked(id), 1) << id;
            if (cameras == 2) keepGrab(&d, "dialog502");
            // Turns off the box behind flag 0x04, so 0x3F becomes 0x3B. With one camera 0x20 is
            // dropped too, which leaves 0x1B.
            click(d, 2009);
            click(d, IDOK);
        });
        EXPECT_EQ(dlg.m_Inverted, 0);
        // on, big font, date, time; the camera number only with more than one camera
        EXPECT_EQ(dlg.Flags(), cameras > 1 ? 0x3Bu : 0x1Bu);
    }
}

TEST_F(SetupDialogs, ImageInfoTextStopsTypingAt30AndRefusesLongerAtOk) {
    // One character over the limit, the shortest text that OK must refuse.
    const std::string thirtyOne(31, 'x');
    CTextInfo dlg(nullptr, 2);
    dlg.m_Text = thirtyOne;
    const int r = run<CTextInfo>(dlg, "Embedded Image Info ", IDCANCEL, [&](CTextInfo& d) {
        // the caller's text is shown whole; the limit is on typing
        EXPECT_EQ(d.itemText(2015), QString::fromStdString(thirtyOne));
        // The message box has to be announced before the click that raises it, because that click
        // does not return until the box is answered.
        script().expectMessageBox("Enter no more than 30 characters.", IDOK);
        click(d, IDOK);
        EXPECT_TRUE(d.isVisible());
        // The typed text replaces the old one, and the last five of the 35 characters are not
        // taken.
        typeInto(d.item(2015), QString(35, 'y'));
        EXPECT_EQ(d.itemText(2015), QString(30, 'y'));
    });
    EXPECT_EQ(r, IDCANCEL);
    // Neither the refused OK nor the typed text may reach the member when the dialog ends with
    // IDCANCEL.
    EXPECT_EQ(dlg.m_Text, thirtyOne);
}
