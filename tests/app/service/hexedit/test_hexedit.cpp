// The hex editor control driven offscreen by keys and the mouse: what it
// shows, how the current byte and mode move, selections, the clipboard, the
// context menu and the fixed-length mode of the EEPROM image.
#include "hexedit_fixture.h"

#include "qt/control_classes.h"
#include "qt/dialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

using namespace nyx::service;
using hextest::HexEditTest;
using hextest::pattern;
using Mode = HexEditModel::Mode;

namespace {

std::vector<std::uint8_t> clipboardBinary() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m || !m->hasFormat(QLatin1String(kBinaryDataMime))) return {};
    const QByteArray b = m->data(QLatin1String(kBinaryDataMime));
    return {b.begin(), b.end()};
}

// Records the pop-up menus shown and the enabled state of their items.
class MenuWatch : public QObject {
public:
    MenuWatch() { qApp->installEventFilter(this); }
    ~MenuWatch() override { qApp->removeEventFilter(this); }
    std::vector<std::string> enabled;  // item texts of the last menu that were enabled
    int shown = 0;
    QPoint pos;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* m = qobject_cast<QMenu*>(o)) {
                ++shown;
                pos = m->pos();
                enabled.clear();
                for (QAction* a : m->actions())
                    if (!a->isSeparator() && a->isEnabled()) enabled.push_back(a->text().toStdString());
            }
        return false;
    }
};

}  // namespace

TEST_F(HexEditTest, SetDataShowsAllLinesWithAddressesAndByteZeroCurrent) {
    const auto bytes = pattern(512);
    show(bytes, 40);
    EXPECT_EQ(hex->model().linesPerPage(), 32);
    EXPECT_FALSE(hex->model().shortData());
    EXPECT_EQ(hex->model().current(), 0);
    EXPECT_EQ(hex->model().mode(), Mode::HighNibble);
    EXPECT_FALSE(hex->verticalScrollBar()->isEnabled());  // shown, nothing to scroll
    const QImage g = grab(hex->viewport());
    EXPECT_TRUE(shows(g, 0, 0, "00000000"));
    EXPECT_TRUE(shows(g, 31, 0, "000001F0"));
    // byte 0x1F0 = 496 * 3 + 1 = 0xD1, its character '.', 0x1F3 = 0xDA
    EXPECT_TRUE(shows(g, 31, 9, "D1 D4 D7 DA"));
    EXPECT_TRUE(shows(g, 1, 57, "147:=@CF"));  // bytes 16.. are 0x31, 0x34, 0x37, ...
    EXPECT_TRUE(shows(g, 32, 0, "        "));   // nothing below the data
    EXPECT_EQ(data(), bytes);

    std::uint8_t few[4] = {};
    EXPECT_EQ(hex->GetData(few, 4), 512);  // copies the first four, tells the whole length
    EXPECT_EQ(few[3], 10);
}

TEST_F(HexEditTest, TypingReplacesNibblesAndAsciiBytes) {
    show(std::vector<std::uint8_t>(64, 0), 8);
    type("a5");
    EXPECT_EQ(data()[0], 0xA5);
    EXPECT_EQ(hex->model().current(), 1);
    EXPECT_EQ(hex->model().mode(), Mode::HighNibble);
    type("A");  // upper-case hex letters are not digits here
    type("G");
    EXPECT_EQ(data()[1], 0);
    EXPECT_EQ(hex->model().current(), 1);
    EXPECT_TRUE(shows(grab(hex->viewport()), 0, 9, "A5"));

    key(Qt::Key_Tab, Qt::ShiftModifier);  // column switch: ASCII
    EXPECT_EQ(hex->model().mode(), Mode::Ascii);
    type("Hi");
    key(Qt::Key_Return);
    key(Qt::Key_Escape);
    key(Qt::Key_Backspace);            // ignored
    key(Qt::Key_Q, Qt::ControlModifier);  // a control code nobody handles: stored
    const auto d = data();
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 1, d.begin() + 7), (std::vector<std::uint8_t>{'H', 'i', 13, 27, 17, 0}));
    EXPECT_EQ(hex->model().current(), 6);

    // a click in the address column: address mode, typing changes nothing
    click(3, 1);
    EXPECT_EQ(hex->model().mode(), Mode::Address);
    EXPECT_EQ(hex->model().current(), 16);
    type("77");
    EXPECT_EQ(data()[16], 0);
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().mode(), Mode::HighNibble);
}

TEST_F(HexEditTest, ClicksHitTheByteUnderTheCharacter) {
    show(pattern(512), 18);
    struct Case {
        int cell, line;
        int current;
        Mode mode;
    };
    const Case cases[] = {
        {61, 2, 36, Mode::Ascii},       // fifth character of line 2's ASCII column
        {57, 0, 0, Mode::Ascii},        {56, 1, 16, Mode::Ascii},  {72, 3, 63, Mode::Ascii},
        {8, 0, 0, Mode::HighNibble},    {9, 0, 0, Mode::HighNibble}, {10, 0, 0, Mode::LowNibble},
        {11, 0, 1, Mode::HighNibble},   // the blank after a byte: the next byte's high nibble
        {55, 4, 79, Mode::LowNibble},   {0, 5, 80, Mode::Address},  {7, 6, 96, Mode::Address},
    };
    for (const Case& c : cases) {
        click(c.cell, c.line);
        EXPECT_EQ(hex->model().current(), c.current) << c.cell << "," << c.line;
        EXPECT_EQ(hex->model().mode(), c.mode) << c.cell << "," << c.line;
    }
    click(80, 0);  // past the ASCII column: no hit, nothing moves
    EXPECT_EQ(hex->model().current(), 96);

    // the caret stands on the clicked character: a block that inverts it
    hex->setFocus();
    click(61, 2);
    const QImage g = grab(hex->viewport()).convertToFormat(QImage::Format_RGB32);
    const QRect cell(61 * hex->charWidth(), 2 * hex->lineHeight(), hex->charWidth(), hex->lineHeight());
    int dark = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) dark += qGray(g.pixel(x, y)) < 128;
    EXPECT_GT(dark, cell.width() * cell.height() / 2);
}

TEST_F(HexEditTest, ArrowKeysFollowTheMoveRule) {
    show(pattern(512), 18);
    key(Qt::Key_Left);  // from byte 0's high nibble: its low nibble
    EXPECT_EQ(hex->model().current(), 0);
    EXPECT_EQ(hex->model().mode(), Mode::LowNibble);
    key(Qt::Key_Right);
    EXPECT_EQ(hex->model().current(), 1);
    EXPECT_EQ(hex->model().mode(), Mode::HighNibble);
    key(Qt::Key_Up);
    EXPECT_EQ(hex->model().current(), 0);

    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Right);  // the last byte's low nibble
    EXPECT_EQ(hex->model().current(), 511);
    EXPECT_EQ(hex->model().mode(), Mode::LowNibble);
    key(Qt::Key_Right);  // stays on the last byte, back to its high nibble
    EXPECT_EQ(hex->model().current(), 511);
    EXPECT_EQ(hex->model().mode(), Mode::HighNibble);
    key(Qt::Key_Down);
    EXPECT_EQ(hex->model().current(), 511);

    key(Qt::Key_Home);
    EXPECT_EQ(hex->model().current(), 496);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(hex->model().current(), 0);
    EXPECT_EQ(hex->model().firstShown(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(hex->model().current(), 15);
}

TEST_F(HexEditTest, CtrlEndShowsTheLastPageAndPagingKeepsTheCurrentByteInView) {
    show(pattern(512), 18);
    EXPECT_EQ(hex->model().linesPerPage(), 18);
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(hex->model().current(), 511);
    EXPECT_EQ(hex->model().firstShown(), 224);
    EXPECT_EQ(hex->verticalScrollBar()->value(), 14);
    const QImage g = grab(hex->viewport());
    EXPECT_TRUE(shows(g, 0, 0, "000000E0"));
    EXPECT_TRUE(shows(g, 17, 0, "000001F0"));

    // Page Up moves the view a page, the current byte stays and pulls the view back one line
    key(Qt::Key_PageUp);
    EXPECT_EQ(hex->model().current(), 511);
    EXPECT_EQ(hex->model().firstShown(), 16);
    key(Qt::Key_PageDown);
    EXPECT_EQ(hex->model().firstShown(), 224);

    // the scroll bar moves the view and the current byte with it
    key(Qt::Key_Home, Qt::ControlModifier);
    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(hex->model().firstShown(), 16);
    EXPECT_EQ(hex->model().current(), 16);
    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(hex->model().firstShown(), 224);  // not beyond the last page
    EXPECT_EQ(hex->verticalScrollBar()->value(), 14);
    hex->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);  // ignored
    EXPECT_EQ(hex->model().firstShown(), 224);
    EXPECT_EQ(hex->verticalScrollBar()->value(), 14);
}

TEST_F(HexEditTest, ShiftKeysSelect) {
    show(pattern(512), 18);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{0, 1}));
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{0, 2}));
    key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{0, 18}));
    key(Qt::Key_Right);  // a key without Shift clears it
    EXPECT_FALSE(hex->model().hasSelection());

    key(Qt::Key_Tab, Qt::ShiftModifier);  // ASCII: the end is the byte itself
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{17, 19}));
}

TEST_F(HexEditTest, DragsSelectAndCtrlCCopiesExactlyTheSelectedBytes) {
    const auto bytes = pattern(512);
    show(bytes, 18);
    struct Case {
        int from, to;
        int lo, hi;
    };
    for (const Case c : {Case{5, 20, 5, 21}, Case{20, 5, 6, 20}}) {
        dragBytes(c.from, c.to);
        ASSERT_EQ(hex->model().selection(), (std::pair<int, int>{c.lo, c.hi})) << c.from << "->" << c.to;
        key(Qt::Key_C, Qt::ControlModifier);
        const std::vector<std::uint8_t> want(bytes.begin() + c.lo, bytes.begin() + c.hi);
        EXPECT_EQ(clipboardBinary(), want);
        QString text;
        for (std::uint8_t b : want) text += QString::asprintf("%02X ", b);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    }
    // a click without a drag clears the selection
    click(30, 1);
    EXPECT_FALSE(hex->model().hasSelection());
    EXPECT_EQ(hex->model().current(), 23);

    // Shift+click extends from the current byte; in ASCII the copy is the
    // characters, unprintable ones as "."
    click(57 + 8, 2);
    click(57 + 12, 2, Qt::ShiftModifier);
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{40, 44}));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("y|.."));  // 0x79 0x7C 0x7F 0x82
}

TEST_F(HexEditTest, SelectAllCopiesThreeCharactersPerByte) {
    show(pattern(512), 18);
    EXPECT_TRUE(hex->runCommand(ID_EDIT_SELECT_ALL));
    key(Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    EXPECT_EQ(text.size(), 3 * 512);
    EXPECT_TRUE(text.startsWith(QLatin1String("01 04 07 ")));
    EXPECT_EQ(clipboardBinary(), pattern(512));

    // pasted back as text it brings its terminating zero: 1537 bytes after
    // the current byte (its low nibble is current)
    QGuiApplication::clipboard()->setText(text);
    key(Qt::Key_Right);  // clears the selection
    ASSERT_EQ(hex->model().mode(), Mode::LowNibble);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(hex->model().length(), 512 + 3 * 512 + 1);
    const auto d = data();
    EXPECT_EQ(d[1], '0');
    EXPECT_EQ(d[3 * 512], ' ');
    EXPECT_EQ(d[1 + 3 * 512], 0);
    EXPECT_EQ(d[2 + 3 * 512], pattern(512)[1]);
    EXPECT_EQ(hex->model().current(), 0);
}

TEST_F(HexEditTest, PasteInsertsExactlyTheClipboardBytes) {
    const auto bytes = pattern(512);
    show(bytes, 18);
    QGuiApplication::clipboard()->setText(QStringLiteral("AB"));
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // byte 1, high nibble
    key(Qt::Key_V, Qt::ControlModifier);
    auto d = data();
    ASSERT_EQ(d.size(), 515u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 5),
              (std::vector<std::uint8_t>{bytes[0], 0x41, 0x42, 0x00, bytes[1]}));
    EXPECT_EQ(hex->model().current(), 1);

    // in the low nibble the block goes after the byte; BinaryData wins over text
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("text"));
    mime->setData(QLatin1String(kBinaryDataMime), QByteArray("\x01\x02", 2));
    QGuiApplication::clipboard()->setMimeData(mime);
    key(Qt::Key_Right);
    EXPECT_TRUE(hex->runCommand(ID_EDIT_PASTE));
    d = data();
    ASSERT_EQ(d.size(), 517u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 1, d.begin() + 4), (std::vector<std::uint8_t>{0x41, 0x01, 0x02}));

    // over a selection: the selection goes, the block takes its place
    dragBytes(10, 13);  // 10..13
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(data().size(), 517u - 4 + 2);
    EXPECT_FALSE(hex->model().hasSelection());

    QGuiApplication::clipboard()->clear();
    key(Qt::Key_V, Qt::ControlModifier);  // nothing to paste
    EXPECT_EQ(data().size(), 515u);
}

TEST_F(HexEditTest, DeleteAndCutRemoveTheSelection) {
    const auto bytes = pattern(512);
    show(bytes, 18);
    click(9 + 3 * 2, 0);                          // byte 2
    click(9 + 3 * 4, 0, Qt::ShiftModifier);       // to byte 4's high nibble: 2..5, 5 excluded
    ASSERT_EQ(hex->model().selection(), (std::pair<int, int>{2, 5}));
    key(Qt::Key_Delete);
    auto d = data();
    ASSERT_EQ(d.size(), 509u);
    EXPECT_EQ(d[2], bytes[5]);
    EXPECT_EQ(hex->model().current(), 2);
    EXPECT_FALSE(hex->model().hasSelection());
    key(Qt::Key_Delete);  // nothing selected: nothing happens
    EXPECT_EQ(data().size(), 509u);

    // Cut copies, then deletes; a current byte past the new end becomes the last byte
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);  // the last byte
    ASSERT_EQ(hex->model().selection(), (std::pair<int, int>{508, 509}));
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(data().size(), 508u);
    EXPECT_EQ(clipboardBinary(), (std::vector<std::uint8_t>{bytes[511]}));
    EXPECT_EQ(hex->model().current(), 507);
    EXPECT_FALSE(hex->model().hasSelection());
}

TEST_F(HexEditTest, ContextMenuOffersWhatApplies) {
    show(pattern(64), 8);
    MenuWatch watch;
    auto open = [this](QContextMenuEvent::Reason reason) {
        QContextMenuEvent e(reason, QPoint(20, 20), hex->viewport()->mapToGlobal(QPoint(20, 20)));
        QCoreApplication::sendEvent(hex->viewport(), &e);
    };
    QGuiApplication::clipboard()->clear();
    script().expectMenu("Select &All");
    open(QContextMenuEvent::Mouse);
    EXPECT_EQ(watch.enabled, (std::vector<std::string>{"Select &All"}));
    EXPECT_EQ(hex->model().selection(), (std::pair<int, int>{0, 64}));  // the item ran

    key(Qt::Key_Right);
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    script().expectMenu("&Paste");
    open(QContextMenuEvent::Keyboard);
    EXPECT_EQ(watch.enabled, (std::vector<std::string>{"&Paste", "Select &All"}));
    EXPECT_EQ(watch.pos, hex->viewport()->mapToGlobal(QPoint(5, 5)));  // from the keyboard: at the client origin
    EXPECT_EQ(hex->model().length(), 66);

    dragBytes(3, 6);
    script().expectMenu("&Copy");
    open(QContextMenuEvent::Mouse);
    EXPECT_EQ(watch.enabled, (std::vector<std::string>{"Cu&t", "&Copy", "&Paste", "&Delete", "Select &All"}));
    EXPECT_EQ(clipboardBinary().size(), 4u);
    EXPECT_EQ(watch.shown, 3);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(HexEditTest, FixedLengthPasteOverwritesAndNothingMoves) {
    const auto bytes = pattern(512);
    hex->setFixedLength(true);
    show(bytes, 18);
    MenuWatch watch;
    QGuiApplication::clipboard()->setText(QStringLiteral("AB"));
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Left);
    key(Qt::Key_Left);  // byte 510, high nibble
    ASSERT_EQ(hex->model().current(), 510);
    key(Qt::Key_V, Qt::ControlModifier);
    auto want = bytes;
    want[510] = 0x41;
    want[511] = 0x42;  // the terminating zero would be past the end
    EXPECT_EQ(data(), want);

    key(Qt::Key_Home, Qt::ControlModifier);
    dragBytes(2, 5);
    ASSERT_EQ(hex->model().selection(), (std::pair<int, int>{2, 6}));
    key(Qt::Key_Delete);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_FALSE(hex->runCommand(ID_EDIT_CLEAR));
    EXPECT_EQ(data(), want);
    EXPECT_TRUE(hex->model().hasSelection());
    script().expectMenu("&Copy");
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), hex->viewport()->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(hex->viewport(), &e);
    EXPECT_EQ(watch.enabled, (std::vector<std::string>{"&Copy", "&Paste", "Select &All"}));

    // a paste over a selection overwrites from its start
    QGuiApplication::clipboard()->setText(QStringLiteral("Z"));
    key(Qt::Key_V, Qt::ControlModifier);
    want[2] = 'Z';
    want[3] = 0;
    EXPECT_EQ(data(), want);
    std::vector<std::uint8_t> out(600, 0xEE);
    EXPECT_EQ(hex->GetData(out.data(), 600), 512);
    EXPECT_EQ(out[512], 0xEE);
}

TEST_F(HexEditTest, InADialogItTakesEnterEscAndTabButLetsTabMoveOn) {
    nyx::service::RegisterHexEditClass();
    auto p = nyx::qt::parseTemplates(
        "dialog 9300 \"Hex view\" 380 200\n"
        "  custom 1048 \"\" 7 7 356 167 class=CHexEdit\n"
        "  edit   33 \"\" 7 180 40 12\n"
        "  button 1 \"Close\" 320 180 50 14 default\n"
        "end\n",
        "hextest", "inline");
    ASSERT_TRUE(p.ok()) << p.error;
    nyx::qt::Dialog dlg(p.dialogs[0]);
    auto* view = dlg.itemAs<CHexEdit>(1048);
    ASSERT_NE(view, nullptr);
    const auto bytes = pattern(512);
    view->SetData(bytes.data(), 512);
    dlg.show();
    dlg.activateWindow();
    view->setFocus();
    pump();
    QTest::keyClick(view, Qt::Key_Tab, Qt::ShiftModifier);  // ASCII
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    std::uint8_t got[2];
    view->GetData(got, 2);
    EXPECT_EQ(got[0], 13);
    EXPECT_EQ(got[1], 27);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(dlg.focusWidget(), dlg.item(33));
    hextest::keepGrab(dlg.grab().toImage(), "hexedit_dialog");
    dlg.close();
}
