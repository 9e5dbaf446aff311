// The time entry of both builds: keys, caret and the messages to the parent.
#include "controls/velmora_controls.h"
#include "controls/vq4dlg_controls.h"
#include "gui_fixture.h"
#include "qt/message.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <vector>

using namespace nyx;
using nyx::qt::testing::GuiTest;

namespace {

// Ties an entry class to the message number under which it reports its current field, and to the
// flag for the library's differences. The fixture subscribes to changed, so a wrong number here
// would show up as missing reports, not as a compile error.
template <class Edit, std::uint32_t ChangedMsg, bool Library>
struct Build {
    using TimeEdit = Edit;
    static constexpr std::uint32_t changed = ChangedMsg;
    static constexpr bool library = Library;
};
using VelmoraBuild = Build<velmora_controls::CTimeEdit, 0x8006, false>;
using Vq4DlgBuild = Build<vq4dlg_controls::CTimeEdit, 0x800E, true>;

// Not built into the entry: a test has to store it in deltaMessage, and set a deltaId other than
// 0, before any record arrives.
constexpr std::uint32_t kDeltaMsg = 0x8004;

template <class B>
class TimeEditTest : public GuiTest {
protected:
    using Edit = typename B::TimeEdit;

    void SetUp() override {
        GuiTest::SetUp();
        parent = new QWidget;
        parent->resize(300, 60);
        edit = new Edit(parent);
        edit->setGeometry(10, 10, 200, 24);
        // The branch is dropped for the program's build without being compiled, so only the
        // library's class needs a separator member.
        if constexpr (B::library) edit->separator = u'.';
        sep = B::library ? u'.' : u':';
        // Fields count from the right, so field 0 is the last group of the text. The second number
        // is the field's weight in the total: 199 * 1000000 + 999 * 1000 + 999 gives the maximum
        // set below.
        edit->SetField(2, {3, 1000000, 0, 200, false, "kHz"});
        edit->SetField(1, {3, 1000, 0, 1000, true, "Hz"});
        edit->SetField(0, {3, 1, 0, 1000, true, "mHz"});
        edit->SetMaxValue(199999999);
        edit->SetValue(1000);
        // SetValue fills the fields and GetText formats them; setText then puts the result,
        // 000.001.000, into the widget. Its digits stand at positions 0 to 10, with separators at
        // 3 and 7, which the caret tests rely on.
        edit->setText(edit->GetText());
        edit->SetLength(12);
        // Both lists grow together, so lines[i] and ids[i] belong to the same message.
        qt::onMessage(parent, B::changed, [this](const os::WndMessage& m) -> LRESULT {
            lines.push_back(Edit::labelLineOf(m));
            ids.push_back(static_cast<int>(m.wParam));
            return 0;
        });
        qt::onMessage(parent, kDeltaMsg, [this](const os::WndMessage& m) -> LRESULT {
            controls::UpDownRecord r{};
            EXPECT_TRUE(m.payloadAs(&r));
            records.push_back(r);
            return 0;
        });
        parent->show();
    }
    void TearDown() override {
        delete parent;
        GuiTest::TearDown();
    }
    // Sends the press alone, straight to the entry and without needing the focus. A hold is a row
    // of these with repeat set and no release between them.
    void press(int key, const QString& text = {}, bool repeat = false) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(edit, &e);
    }
    // Kept apart from press() because the caret tests send only the release of an arrow, Home or
    // End key, and that alone moves the caret.
    void release(int key, const QString& text = {}) {
        QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &e);
    }
    QString withSep(const char* s) const { return QString::fromLatin1(s).replace(u'.', sep); }

    QWidget* parent = nullptr;
    Edit* edit = nullptr;
    QChar sep;
    std::vector<QString> lines;
    std::vector<int> ids;
    std::vector<controls::UpDownRecord> records;
};

using Builds = ::testing::Types<VelmoraBuild, Vq4DlgBuild>;
TYPED_TEST_SUITE(TimeEditTest, Builds);

TYPED_TEST(TimeEditTest, HeldArrowKeysSendGrowingDeltas) {
    auto* edit = this->edit;
    edit->deltaMessage = kDeltaMsg;
    this->press(Qt::Key_Up);  // deltaId 0: nothing at all
    EXPECT_TRUE(this->records.empty());
    this->release(Qt::Key_Up);

    // a hold as a window system that marks its repeats delivers it
    edit->deltaId = 1016;
    // Only the first press is unmarked; the other 159 carry the repeat flag.
    for (int i = 0; i < 160; ++i) this->press(Qt::Key_Down, {}, i > 0);
    ASSERT_EQ(this->records.size(), 160u);
    std::vector<std::pair<int, int>> runs;  // (delta, count)
    for (const auto& r : this->records) {
        EXPECT_EQ(r.code, -722);
        EXPECT_EQ(r.iPos, 0);
        EXPECT_EQ(r.idFrom, 1016u);
        EXPECT_EQ(r.hwndFrom, qt::handleOf(edit));
        // Packs equal neighbouring deltas into one run, so both the order and the length of the
        // stages are checked.
        if (runs.empty() || runs.back().first != r.iDelta) runs.push_back({r.iDelta, 0});
        ++runs.back().second;
    }
    // The counts add up to the 160 presses: the delta gains a digit after 51, 100 and 150 of them.
    // Down gives positive deltas, Up negative ones.
    const std::vector<std::pair<int, int>> want{{1, 51}, {11, 49}, {111, 50}, {1111, 10}};
    EXPECT_EQ(runs, want);
    EXPECT_EQ(edit->text(), this->withSep("000.001.000"));  // the owner steps, not the entry

    this->release(Qt::Key_Down);
    this->records.clear();
    this->press(Qt::Key_Up);
    ASSERT_EQ(this->records.size(), 1u);
    EXPECT_EQ(this->records[0].iDelta, -1);  // a key-up starts a new hold
}

TYPED_TEST(TimeEditTest, ReportsTheFieldUnderTheCaret) {
    auto* edit = this->edit;
    edit->SetCaretPos(10);  // notifyId 0: no message
    EXPECT_TRUE(this->lines.empty());

    edit->notifyId = 1029;
    // The caret has been at 10 since before notifyId was set, so this call is what brings out a
    // report for the field it already stands in.
    edit->UpdateCurrentField(false, true);
    ASSERT_EQ(this->lines.size(), 1u);
    EXPECT_EQ(this->ids[0], 1029);
    const QString s = this->sep;
    EXPECT_EQ(this->lines[0], "kHz" + s + "Hz" + s + "<u><font color=\"#0000FF\"><b>mHz</b></font></u>");
    edit->SetCaretPos(9);  // same field: nothing new
    EXPECT_EQ(this->lines.size(), 1u);
    // Position 1 lies in the leftmost group, field 2, so the mark moves from mHz to kHz and one
    // more line is sent.
    edit->SetCaretPos(1);
    ASSERT_EQ(this->lines.size(), 2u);
    EXPECT_TRUE(this->lines[1].startsWith("<u><font color=\"#0000FF\"><b>kHz</b>"));
}

TYPED_TEST(TimeEditTest, CaretSkipsSeparatorsAndDigitsOvertype) {
    auto* edit = this->edit;
    edit->SetCaretPos(4);
    this->release(Qt::Key_Left);  // onto the separator at 3: back to 2
    EXPECT_EQ(edit->caretPos(), 2);
    EXPECT_EQ(edit->selectionStart(), 2);
    EXPECT_EQ(edit->selectedText().size(), 1);
    this->release(Qt::Key_Right);  // onto 3: forward to 4
    EXPECT_EQ(edit->caretPos(), 4);
    // The last position is 10 and not 11, because the caret keeps the digit to its right selected
    // and behind the text there is none.
    this->release(Qt::Key_End);
    EXPECT_EQ(edit->caretPos(), 10);
    this->release(Qt::Key_Right);  // stays inside the text
    EXPECT_EQ(edit->caretPos(), 10);
    this->release(Qt::Key_Home);
    EXPECT_EQ(edit->caretPos(), 0);

    // a click on a separator moves forward
    const int y = edit->height() / 2;
    // Searching for the x that maps to the separator at 7 keeps the test free of font widths. The
    // assertion after the loop stops the test if no such x exists.
    int x = 0;
    while (x < edit->width() && edit->cursorPositionAt(QPoint(x, y)) != 7) ++x;
    ASSERT_LT(x, edit->width());
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(x, y), edit->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(x, y), edit->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &down);
    QApplication::sendEvent(edit, &up);
    EXPECT_EQ(edit->caretPos(), 8);
    EXPECT_EQ(edit->selectionStart(), 8);

    // a digit replaces the selected one and the caret moves on
    this->press(Qt::Key_5, "5");
    this->release(Qt::Key_5, "5");
    EXPECT_EQ(edit->text(), this->withSep("000.001.500"));
    EXPECT_EQ(edit->caretPos(), 9);
    EXPECT_EQ(edit->selectionStart(), 9);

    // Backspace and Delete remove nothing
    this->press(Qt::Key_Backspace);
    this->press(Qt::Key_Delete);
    this->release(Qt::Key_Delete);
    EXPECT_EQ(edit->text(), this->withSep("000.001.500"));
    EXPECT_EQ(edit->ParseText(edit->text()), 1500u);
}

// Ctrl+A keeps the whole text marked through its key releases, and the time
// typed then writes over it from the start; a paste (Ctrl+V) is typed the
// same way with its stray characters dropped, and Ctrl+X removes nothing.
TYPED_TEST(TimeEditTest, AWholeSelectionIsTypedOverAndPastedTextIsTyped) {
    auto* edit = this->edit;
    // Sends press and release as a pair, since typing acts on the press while the release also
    // runs the caret handling, which could undo a whole selection.
    const auto keys = [edit](int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(edit, &up);
    };
    // Separators are typed as well. For these characters the Qt key code equals the character
    // code, so it can be passed on directly.
    const auto type = [&keys](const QString& text) {
        for (const QChar c : text) keys(c.isDigit() ? Qt::Key_0 + (c.unicode() - u'0') : c.unicode(), {}, QString(c));
    };
    // Moves the caret away from the start first, so that the 0 expected after Ctrl+A is a real
    // change.
    edit->SetCaretPos(8);
    this->release(Qt::Key_Right);
    keys(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_EQ(edit->selectedText(), edit->text());
    keys(Qt::Key_Control, {});
    EXPECT_EQ(edit->selectedText(), edit->text());
    EXPECT_EQ(edit->caretPos(), 0);
    type(this->withSep("012.345.678"));
    EXPECT_EQ(edit->text(), this->withSep("012.345.678"));
    EXPECT_EQ(edit->ParseText(edit->text()), 12345678u);

    // Home, then Shift+End marks to the end; the typing starts at the start
    this->release(Qt::Key_Home);
    keys(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(edit->selectedText(), edit->text());
    type(this->withSep("001.002.003"));
    EXPECT_EQ(edit->text(), this->withSep("001.002.003"));

    // Of this text the digits 1, 9, 9, 9 and 8 remain. They overwrite 001.00 at the front of
    // 001.002.003, and the untouched 2.003 completes 199.982.003.
    QApplication::clipboard()->setText(QStringLiteral(" 1x99") + this->sep + QStringLiteral("9-8 Hz\n"));
    keys(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    keys(Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    EXPECT_EQ(edit->text(), this->withSep("199.982.003"));
    keys(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    keys(Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"));
    EXPECT_EQ(edit->text(), this->withSep("199.982.003"));
    // Ctrl+X still copies: the clipboard now holds the entry's text in place of the pasted one.
    EXPECT_EQ(QApplication::clipboard()->text(), this->withSep("199.982.003"));
}

TYPED_TEST(TimeEditTest, CurrentFieldForTheOwner) {
    auto* edit = this->edit;
    // Position 5 is in the middle group, field 1. The outputs start at -1, a value none of them
    // should return, so one left unwritten is noticed.
    edit->setSelection(5, 1);
    int index = -1;
    double minimum = -1, range = -1;
    edit->GetCurrentField(&index, &minimum, &range);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(range, 1000.0);
    // One step down in the Hz field takes its weight of 1000 off the total of 1000.
    EXPECT_EQ(edit->StepField(index, -1), 0);
    EXPECT_EQ(edit->GetText(), this->withSep("000.000.000"));
    edit->GetCurrentField(nullptr, nullptr, nullptr);  // every output may be absent
}

}  // namespace
