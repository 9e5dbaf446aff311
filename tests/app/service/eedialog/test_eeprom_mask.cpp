// The input mask on an image of its own: validation that keeps the mask
// open on the refusing page, what each field stores where, the DAC pairs,
// and the two table pages with their cell editor, rates and derived times.
#include "gui_fixture.h"
#include "eedialog_fixture.h"
#include "qt/controls.h"
#include "service/eeprommask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

using namespace nyx::service;
using nyx::os::IDOK;
using nyx::qt::testing::GuiTest;

namespace {

EepromImage sample() {
    EepromImage img;
    const auto bytes = eetest::eepromPattern(3);
    std::copy(bytes.begin(), bytes.end(), img.bytes.begin());
    img[0x1F] = 0x6C;  // Cooling Start -20: a value the mask accepts
    return img;
}

class MaskTest : public GuiTest {
protected:
    void open(const EepromImage& img) {
        mask = std::make_unique<CEEPromDlg>(img, "EEProm Input Mask");
        mask->show();
        pump();
    }
    void TearDown() override {
        mask.reset();
        GuiTest::TearDown();
    }
    CEEPromPage& page(int index) { return *mask->page(index); }
    nyx::qt::Edit* edit(int pageIndex, int id) { return page(pageIndex).itemAs<nyx::qt::Edit>(id); }
    // Text typed into a field (its change handler runs as for a keystroke).
    void type(int pageIndex, int id, const char* text) {
        ASSERT_NE(edit(pageIndex, id), nullptr) << id;
        edit(pageIndex, id)->setWindowText(QString::fromLatin1(text));
    }
    QString shown(int pageIndex, int id) { return page(pageIndex).itemText(id); }
    void ok() { mask->itemAs<QPushButton>(1)->click(); }
    void clickCell(int pageIndex, int table, int row, int column) {
        auto* list = page(pageIndex).itemAs<nyx::qt::ListCtrl>(table);
        ASSERT_NE(list, nullptr);
        const QRect cell = list->subItemRect(row, column);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center() - list->viewport()->pos());
    }
    void typeInCell(int pageIndex, const char* text) {
        auto* t = dynamic_cast<CEEPromTablePage*>(&page(pageIndex));
        ASSERT_TRUE(t && t->cellEditor() && t->cellEditor()->isVisible());
        QTest::keyClicks(t->cellEditor(), QString::fromLatin1(text));
    }
    void chooseRate(int rate) { page(1).itemAs<QRadioButton>(1086 + rate)->click(); }
    void choose(int id, int index) {
        auto* combo = page(2).itemAs<QComboBox>(id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    EepromImage result() {
        EepromImage out;
        mask->GetImage(out);
        return out;
    }

    std::unique_ptr<CEEPromDlg> mask;
};

}  // namespace

TEST_F(MaskTest, ARefusedValueKeepsTheMaskOpenOnItsPageAndStoresNothingAfterIt) {
    struct Case {
        int page, id;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {0, 1088, "5", "Enter an integer between -40 and 0."},
        {0, 1092, "1G", "No valid Hex data!\r\nValid hex is 0-9, A-F"},
        {0, 1081, "70000", "Enter an integer between 0 and 65535."},  // not cut to 16 bits
        {1, 1090, "x", "Enter a positive integer."},
        {2, 1059, "65536", "Enter an integer between 0 and 65535."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EepromImage img = sample();
        img[0x5E] = 0;
        open(img);
        mask->selectPage(3);
        page(3).itemAs<QCheckBox>(1138)->setChecked(true);  // "5E", a later page
        type(c.page, c.id, c.text);
        script().expectMessageBox(c.message, IDOK);
        ok();
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_TRUE(mask->isVisible());
        EXPECT_EQ(mask->currentPage(), &page(c.page));
        EXPECT_TRUE(page(c.page).isVisible());
        EXPECT_EQ(edit(c.page, c.id)->selectedText(), QString::fromLatin1(c.text));  // the whole text
        EXPECT_EQ(result()[0x5E], 0);
        mask.reset();
    }
}

TEST_F(MaskTest, FieldsStoreWhereTheLayoutPutsThem) {
    struct Case {
        int page, id;
        const char* text;
        int offset;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {0, 1087, "ABCD", 0x5C, {0xAB, 0xCD}},
        {0, 1087, "ABCDEF", 0x5C, {0xAB, 0xCD}},
        {0, 1081, "1234", 0x0D, {0x04, 0xD2}},
        {0, 1086, "258", 0xC0, {0x02, 0x01}},
        {0, 1088, "-40", 0x1F, {0x58}},
        {0, 1088, "0", 0x1F, {0x80}},
        {3, 1103, "1F", 0x32, {0x00, 0x1F}},     // VSUB, hexadecimal
        {3, 1116, "258", 0x42, {0x01, 0x02}},    // the third "VpG low", decimal
        {3, 1122, "1A5", 0x20, {0xA5}},          // debug bytes: the low byte of the number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open(sample());
        type(c.page, c.id, c.text);
        ok();
        EXPECT_EQ(mask->result(), IDOK);
        const EepromImage out = result();
        for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[static_cast<std::size_t>(c.offset) + i], c.bytes[i]) << i;
        mask.reset();
    }
}

TEST_F(MaskTest, DacPairsShowOneWordTwiceAndFlagsAreOneOrZero) {
    EepromImage img = sample();
    img[0x5E] = 2;  // not exactly 1: unticked
    img[0x57] = 0xFF;
    open(img);
    type(3, 1103, "1F");
    EXPECT_EQ(shown(3, 1110), "31");
    type(3, 1110, "255");
    EXPECT_EQ(shown(3, 1103), "00FF");
    EXPECT_FALSE(page(3).itemAs<QCheckBox>(1138)->isChecked());
    EXPECT_FALSE(page(3).itemAs<QCheckBox>(1118)->isChecked());
    page(3).itemAs<QCheckBox>(1139)->setChecked(true);
    page(3).itemAs<QCheckBox>(1118)->setChecked(true);  // ticked and unticked again: as it was
    page(3).itemAs<QCheckBox>(1118)->setChecked(false);
    ok();
    const EepromImage out = result();
    EXPECT_EQ(out[0x32], 0x00);
    EXPECT_EQ(out[0x33], 0xFF);
    EXPECT_EQ(out[0x5E], 2);     // not touched: the byte stays
    EXPECT_EQ(out[0x57], 0xFF);
    EXPECT_EQ(out[0x5F], 1);
}

TEST_F(MaskTest, OkWithoutEditsHandsBackEveryByteAsItWas) {
    // images whose bytes the fields cannot all show: a pattern with flag bytes
    // other than 0 and 1, a blank image (cooling start out of range), all ones
    EepromImage pattern = sample();
    pattern[0x54] = 0x02;
    pattern[0x57] = 0xFF;
    EepromImage zeros, ones;
    zeros.bytes.fill(0x00);
    ones.bytes.fill(0xFF);
    for (const EepromImage& img : {pattern, zeros, ones}) {
        open(img);
        for (int p = 0; p < 5; ++p) mask->selectPage(p);  // every page looked at
        ok();
        EXPECT_EQ(mask->result(), IDOK);
        EXPECT_EQ(result().bytes, img.bytes);
        mask.reset();
    }
    // an edited field is checked and stored; the rest of a blank image stays blank
    open(zeros);
    type(0, 1084, "5");  // "Hour Meter:"
    ok();
    EXPECT_EQ(mask->result(), IDOK);
    EepromImage want = zeros;
    want[0xC2] = 5;
    EXPECT_EQ(result().bytes, want.bytes);
}

TEST_F(MaskTest, EnterInAPageKeepsThePageAndTheMaskOpen) {
    open(sample());
    edit(0, 1081)->setFocus();
    QTest::keyClick(edit(0, 1081), Qt::Key_Return);
    pump();
    EXPECT_TRUE(mask->isVisible());
    EXPECT_TRUE(page(0).isVisible());
    EXPECT_EQ(mask->result(), 0);
}

TEST_F(MaskTest, SpeedBiasWritesEachValueToTheRateItWasShownFor) {
    open(sample());
    mask->selectPage(1);
    chooseRate(1);  // 20 MHz
    type(1, 1098, "7F");
    chooseRate(3);  // 5 MHz: the field was stored for 20 MHz
    EXPECT_EQ(mask->image()[0x89], 0x7F);
    EXPECT_EQ(shown(1, 1098), QString::asprintf("%02X", mask->image()[0x8B]));
    chooseRate(1);
    EXPECT_EQ(shown(1, 1098), "7F");

    // cells: "Left"/G2 at 40 MHz, committed by the next click
    chooseRate(2);
    clickCell(1, 1096, 0, 3);
    typeInCell(1, "a5");
    auto* editor = dynamic_cast<CEEPromTablePage&>(page(1)).cellEditor();
    const QRect first = editor->geometry();
    clickCell(1, 1096, 1, 1);
    EXPECT_EQ(mask->image()[0x6A], 0xA5);
    EXPECT_EQ(page(1).itemAs<nyx::qt::ListCtrl>(1096)->itemText(0, 3), "a5");
    EXPECT_NE(editor->geometry(), first);  // the editor moved to the new cell

    // the "ADCs" row holds fixed texts: no editor, nothing pending
    clickCell(1, 1094, 0, 2);
    EXPECT_FALSE(dynamic_cast<CEEPromTablePage&>(page(1)).cellEdit().pending());

    // "Contr.os r" column 4 (G1, second channel) at 10 MHz
    chooseRate(0);
    clickCell(1, 1094, 2, 4);
    typeInCell(1, "1234");
    clickCell(1, 1094, 0, 1);
    EXPECT_EQ(mask->image()[0x11A], 0x34);
    EXPECT_EQ(mask->image()[0x11B], 0x12);
    EXPECT_EQ(editor->text(), "4660   ");
}

TEST_F(MaskTest, ShiftSpeedShowsShiftAndLineTimeFromTheImage) {
    EepromImage img = sample();
    img[0x150] = 100;  // "10MHz-1" / "VC0/3"
    img[0x151] = 0;
    open(img);
    mask->selectPage(2);
    type(2, 1075, "19");
    EXPECT_EQ(mask->image()[0x2A], 0x19);
    EXPECT_EQ(shown(2, 1076), "2700");
    choose(1079, 2);  // v bin 4
    EXPECT_EQ(shown(2, 1080), "0.022.800");

    // "20MHz-1" does not move the line time; "10MHz-1" does, at once
    clickCell(2, 1055, 1, 1);
    typeInCell(2, "500");
    clickCell(2, 1055, 0, 1);
    EXPECT_EQ(shown(2, 1080), "0.022.800");
    typeInCell(2, "200");
    clickCell(2, 1055, 3, 2);
    EXPECT_EQ(shown(2, 1080), "0.032.800");
    typeInCell(2, "xyz");  // no number: 0
    clickCell(2, 1055, 3, 3);
    EXPECT_EQ(mask->image()[0x150 + 30 + 2], 0);
    EXPECT_EQ(mask->image()[0x150 + 30 + 3], 0);

    // a typed timing word is replaced when a selector changes
    type(2, 1059, "77");
    choose(1079, 0);
    EXPECT_EQ(shown(2, 1059), QString::number(mask->image()[0x1A0] | (mask->image()[0x1A1] << 8)));

    // the eleventh debug field of "Misc" shares 0x2A: left as it was, it keeps
    // the typed shift speed; edited too, it is stored last and decides
    ok();
    EXPECT_EQ(result()[0x2A], 0x19);
    mask.reset();
    open(img);
    type(2, 1075, "19");
    type(3, 1132, "3C");
    ok();
    EXPECT_EQ(result()[0x2A], 0x3C);
}
