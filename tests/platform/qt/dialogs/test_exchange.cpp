// Data exchange and validation: values to controls and back, the framework's
// messages through the prompt service with focus and selection set, the walk
// stopping at the first failure, locale-free numbers, radio groups cleared.
#include "gui_fixture.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/exchange.h"

#include <QLineEdit>
#include <QTest>

#include <clocale>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// The "group" flag on 32 opens the radio group and the one on 35 ends it, so ddxRadio counts 32,
// 33 and 34 as 0, 1 and 2. The combo box has no entries here; onInitDialog adds them.
const char* const kExchangeTemplate = R"(
dialog 9101 "Exchange" 200 120
  edit  30 "" 4 4 60 12
  edit  31 "" 4 20 60 12
  radio 32 "A" 4 36 30 10 group
  radio 33 "B" 40 36 30 10
  radio 34 "C" 80 36 30 10
  check 35 "Flag" 4 50 60 10 group
  combo 36 "" 4 64 80 60 droplist
  edit  37 "" 4 80 60 12
  button 1 "OK" 140 100 50 14 default group
end
)";

// The defaults pass every check of the walk (150 lies in 100..200, 2.5 in -20..20, "cam" has 3 of
// 5 characters), so a test that spoils one field sees the failure of that field alone.
struct Values {
    int count = 150;
    double gain = 2.5;
    int choice = 1;
    int flag = 1;
    int index = 2;
    std::string name = "cam";
};

class ExchangeDialog : public Dialog {
public:
    // Keeps a reference: the Values must outlive the dialog, so the tests declare them first.
    explicit ExchangeDialog(Values& v) : Dialog("x", 9101), v_(v) {}
    int exchanges = 0;

protected:
    bool onInitDialog() override {
        auto* cb = itemAs<ComboBox>(36);
        // The entries go in before the base class takes over, so that index 2, "14 bit", exists
        // when the values are loaded.
        for (const char* s : {"10 bit", "12 bit", "14 bit", "16 bit"}) cb->addString(s);
        return Dialog::onInitDialog();
    }
    // One walk serves both directions: updateData(false) fills the controls, updateData(true)
    // reads them. The order counts, since a failure leaves the later fields unread, and each check
    // directly follows the transfer of its own field.
    void doDataExchange(DataExchange& dx) override {
        ++exchanges;
        ddxText(dx, 30, v_.count);
        // The check gets only the value, so the field is already overwritten when it fails: after
        // "250" count holds 250 although updateData returns false.
        ddvMinMaxInt(dx, v_.count, 100, 200);
        ddxText(dx, 31, v_.gain, "%.1f");
        ddvMinMaxDouble(dx, v_.gain, -20, 20);
        ddxRadio(dx, 32, v_.choice);
        ddxCheck(dx, 35, v_.flag);
        ddxCBIndex(dx, 36, v_.index);
        ddxText(dx, 37, v_.name);
        ddvMaxChars(dx, v_.name, 5);
    }

private:
    Values& v_;
};

class Exchange : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(addTemplates("x", kExchangeTemplate, "inline"), "");
    }
};

}  // namespace

TEST_F(Exchange, ValuesGoToTheControlsAndBack) {
    Values v;
    ExchangeDialog dlg(v);
    dlg.createModeless();
    EXPECT_EQ(dlg.itemText(30), "150");
    EXPECT_EQ(dlg.itemText(31), "2.5");
    EXPECT_TRUE(dlg.isButtonChecked(33));
    EXPECT_EQ(dlg.isButtonChecked(35), 1);
    EXPECT_EQ(dlg.itemAs<ComboBox>(36)->curSel(), 2);
    EXPECT_EQ(dlg.itemText(37), "cam");
    dlg.setItemText(30, " 120 ");
    dlg.setItemText(31, "-7.25");
    QTest::mouseClick(dlg.item(34), Qt::LeftButton);
    QTest::mouseClick(dlg.item(35), Qt::LeftButton, {}, QPoint(6, dlg.item(35)->height() / 2));
    QTest::keyClick(dlg.item(36), Qt::Key_Up);
    ASSERT_TRUE(dlg.updateData(true));
    EXPECT_EQ(v.count, 120);
    EXPECT_EQ(v.gain, -7.25);
    EXPECT_EQ(v.choice, 2);
    EXPECT_EQ(v.flag, 0);
    EXPECT_EQ(v.index, 1);
}

TEST_F(Exchange, RadioGroupIsClearedByMinusOneAndReadsBackMinusOne) {
    Values v;
    ExchangeDialog dlg(v);
    dlg.createModeless();
    ASSERT_TRUE(dlg.isButtonChecked(33));
    v.choice = -1;
    ASSERT_TRUE(dlg.updateData(false));
    for (int id : {32, 33, 34}) EXPECT_FALSE(dlg.isButtonChecked(id)) << id;
    // No button stands for 7, so the -1 afterwards can only come from the read.
    v.choice = 7;
    ASSERT_TRUE(dlg.updateData(true));
    EXPECT_EQ(v.choice, -1);
}

TEST_F(Exchange, AFailureShowsTheMessageSelectsTheTextAndStopsTheWalk) {
    const struct {
        int id;
        const char* text;
        const char* message;
    } cases[] = {
        {30, "abc", "Enter an integer."},
        {30, "12.5", "Enter an integer."},
        {30, "250", "Enter an integer between 100 and 200."},
        {31, "1,5", "Enter a number."},  // a decimal comma is no number, whatever the locale
        {31, "-25", "Enter a number between -20 and 20."},
        {37, "camera", "Enter no more than 5 characters."},
    };
    // A failed walk may leave some fields stored, so each case starts with fresh values and a
    // fresh dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Values v;
        ExchangeDialog dlg(v);
        dlg.createModeless();
        QTest::mouseClick(dlg.item(32), Qt::LeftButton);  // a later field the failed walk must not store
        dlg.setItemText(c.id, c.text);
        // The answer is scripted first because the message box opens inside updateData.
        script().expectMessageBox(c.message, os::IDOK);
        EXPECT_FALSE(dlg.updateData(true));
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(dlg.focusWidget(), dlg.item(c.id));
        EXPECT_EQ(dlg.itemAs<QLineEdit>(c.id)->selectedText(), c.text);
        // The name comes last in the walk, so for 37 the click on 32 has already been stored as
        // choice 0; the other failures come before the radio group and leave it at 1.
        if (c.id != 37) {
            EXPECT_EQ(v.choice, 1);
        }
        // OK with the same text keeps the dialog open
        script().expectMessageBox(c.message, os::IDOK);
        QTest::mouseClick(dlg.item(1), Qt::LeftButton);
        EXPECT_TRUE(dlg.isVisible());
    }
}

TEST_F(Exchange, LoadingLimitsTypingToTheMaximumLength) {
    Values v;
    ExchangeDialog dlg(v);
    dlg.createModeless();
    // The limit is there without an updateData call in the test: ddvMaxChars sets it when the walk
    // loads the controls at creation.
    EXPECT_EQ(dlg.itemAs<Edit>(37)->limitText(), 5);
    dlg.setItemText(37, "");
    QTest::keyClicks(dlg.item(37), "abcdefgh");
    EXPECT_EQ(dlg.itemText(37), "abcde");
}

TEST_F(Exchange, NumbersIgnoreTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Values v;
    v.gain = 1.5;
    ExchangeDialog dlg(v);
    dlg.createModeless();
    EXPECT_EQ(dlg.itemText(31), "1.5");
    // The locale belongs to the whole process, so it must not stay German for the tests that
    // follow.
    std::setlocale(LC_NUMERIC, "C");
    (void)previous;
}

TEST(ExchangeParsing, IntegersUnsignedAndReals) {
    int i = 0;
    unsigned u = 0;
    double d = 0;
    EXPECT_TRUE(parseIntText(" -42\t", i) && i == -42);
    EXPECT_TRUE(parseIntText("+7", i) && i == 7);
    for (const char* bad : {"", " ", "4 2", "0x10", "+-1", "99999999999", "1e3"}) EXPECT_FALSE(parseIntText(bad, i)) << bad;
    EXPECT_TRUE(parseUIntText("4294967295", u) && u == 4294967295u);
    // 4294967295 is the largest 32-bit value; one more has to fail instead of wrapping to 0.
    for (const char* bad : {"-1", "+-1", "4294967296", "1.0"}) EXPECT_FALSE(parseUIntText(bad, u)) << bad;
    EXPECT_TRUE(parseRealText("1e-3", d) && d == 1e-3);
    EXPECT_TRUE(parseRealText(" +2.5 ", d) && d == 2.5);
    // The C library's strtod would take "nan", "inf" and the leading part of "1.5x"; here the
    // whole text must be a finite number.
    for (const char* bad : {"1,5", "nan", "inf", "1.5x", "", "+-2"}) EXPECT_FALSE(parseRealText(bad, d)) << bad;
}
