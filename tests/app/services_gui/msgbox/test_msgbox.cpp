// The extended message box on Qt: button sets, answers with the check box,
// Enter/Escape/close rules, markup rendering and outside text shown literally.
#include "gui_fixture.h"
#include "services/gui/extmsgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <functional>
#include <thread>
#include <memory>
#include <optional>

using nyx::qt::testing::GuiTest;

namespace {

// A box as ExtMessageBox builds it, shown without a modal loop so the test
// can press its keys and buttons itself.
std::unique_ptr<CExtMsgBox> makeBox(unsigned flags, const char* text = "Question?") {
    auto box = std::make_unique<CExtMsgBox>();
    box->SetMessageText(MarkupToHtml(text));
    box->SetRichText(true);
    box->SetTitle(QStringLiteral("Velmora"));
    // The low four bits of flags pick the button set, 0xF0 the icon and 0x1000 the check box, so
    // 0x1024 builds No and Yes, icon kind 0x20 and a check box. A low digit without a case here
    // adds no button.
    switch (flags & 0xF) {
    case 0: box->AddButton(1, true, true, QStringLiteral("OK")); break;
    case 1:
        // OK carries both flags while Cancel carries neither, which is why the tests expect 1 as
        // the default id and also as the answer to Escape and close.
        box->AddButton(1, true, true, QStringLiteral("OK"));
        box->AddButton(2, false, false, QStringLiteral("Cancel"));
        break;
    case 3:
        // No button in this set has a flag, so defaultId() and escapeId() are expected to be -1
        // and the box to have no close button. The order of the calls is the order from left to
        // right.
        box->AddButton(7, false, false, QStringLiteral("No"));
        box->AddButton(6, false, false, QStringLiteral("Yes"));
        box->AddButton(2, false, false, QStringLiteral("Cancel"));
        break;
    case 4:
        box->AddButton(7, false, false, QStringLiteral("No"));
        box->AddButton(6, false, false, QStringLiteral("Yes"));
        break;
    }
    box->SetIconKind(flags & 0xF0);
    // The id of the check box is the same value as the flag that asks for it. A ticked answer is
    // the button id plus this id: 6 + 0x1000 = 4102.
    if (flags & 0x1000) box->AddCheckBox(0x1000, false, false, QStringLiteral("Don't show again?"));
    return box;
}

class MsgBox : public GuiTest {
protected:
    // Shows the box, lets `act` work on it, returns the value it ended with.
    std::optional<int> run(CExtMsgBox& box, const std::function<void(CExtMsgBox&)>& act) {
        // Stays empty until QDialog::finished fires, so a returned nullopt means the act did not
        // end the box, which differs from ending it with 0.
        std::optional<int> ended;
        QObject::connect(&box, &QDialog::finished, [&](int r) { ended = r; });
        box.show();
        pump();
        act(box);
        pump();
        return ended;
    }
    static void key(QWidget* w, int k) {
        // sendEvent delivers at once and leaves ownership with the caller, so the event can live
        // on the stack. A key press that the widget ignores goes on to its parent, which is how a
        // key sent to a button can reach the box itself.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
};

}  // namespace

TEST_F(MsgBox, ButtonSetsInOrderWithTheirDefaultAndEscape) {
    struct Case {
        unsigned flags;
        std::vector<int> ids;
        std::vector<QString> captions;
        int def, esc;
        // Expected exactly when the set has an escape button: without one, closing the window
        // would have no answer to give.
        bool closeBox;
    } cases[] = {
        {0x00, {1}, {"OK"}, 1, 1, true},
        {0x01, {1, 2}, {"OK", "Cancel"}, 1, 1, true},
        {0x33, {7, 6, 2}, {"No", "Yes", "Cancel"}, -1, -1, false},
        {0x24, {7, 6}, {"No", "Yes"}, -1, -1, false},
    };
    for (const Case& c : cases) {
        auto box = makeBox(c.flags);
        // The box is not shown here, so Layout() has to place the buttons before their x and y can
        // be compared.
        box->Layout();
        std::vector<QAbstractButton*> row;
        for (int id : c.ids) row.push_back(box->button(id));
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Stops the test before a missing button is dereferenced. The first pass checks
            // row[0], on which the y comparison of the later passes relies.
            ASSERT_NE(row[i], nullptr);
            EXPECT_EQ(row[i]->text(), c.captions[i]);
            if (i) {
                EXPECT_GT(row[i]->x(), row[i - 1]->x()) << "left to right";
            }
            EXPECT_EQ(row[i]->y(), row[0]->y());
        }
        EXPECT_EQ(box->defaultId(), c.def);
        EXPECT_EQ(box->escapeId(), c.esc);
        EXPECT_EQ(box->windowFlags().testFlag(Qt::WindowCloseButtonHint), c.closeBox) << c.flags;
        // An icon control exists only if one of the icon bits is set: 0x33 and 0x24 have one, 0x00
        // and 0x01 have none.
        EXPECT_EQ(box->iconControl() != nullptr, (c.flags & 0xF0) != 0);
    }
    // an unsupported set shows nothing (an unscripted modal would fail the test)
    EXPECT_EQ(ExtMessageBox("never", 2), 0);
    // 0x15 is button set 5 with icon bits 0x10: icon bits do not make an unsupported set
    // acceptable. The answer 0 is no id of any button used in these tests.
    EXPECT_EQ(ExtMessageBox("never", 0x15), 0);
}

TEST_F(MsgBox, AnswersByClickEnterEscapeAndClose) {
    struct Case {
        const char* what;
        unsigned flags;
        std::function<void(CExtMsgBox&)> act;
        // nullopt expects the box to stay unanswered. That holds for Escape, the Cancel key and
        // close in the sets without an escape button, even where a Cancel button is present
        // (0x33).
        std::optional<int> result;
    } cases[] = {
        {"tick, then Yes", 0x1024,
         [](CExtMsgBox& b) {
             // The check box is found through button() like the others, but clicking it only
             // changes its state. The click on Yes then ends the box with 6 + 0x1000.
             b.button(0x1000)->click();
             b.button(6)->click();
         },
         4102},
        {"tick twice, then Yes", 0x1024,
         [](CExtMsgBox& b) {
             // The second click takes the tick away again, so the result is the bare 6.
             b.button(0x1000)->click();
             b.button(0x1000)->click();
             b.button(6)->click();
         },
         6},
        {"Enter on focused Yes, ticked", 0x1024,
         [](CExtMsgBox& b) {
             // The tick is set as in the first row, yet Enter on Yes is expected to give the bare
             // 6: only a click adds the check box id.
             b.button(0x1000)->click();
             b.button(6)->setFocus();
             key(b.button(6), Qt::Key_Return);
         },
         6},
        {"Enter on the first button", 0x24, [](CExtMsgBox& b) { key(b.focusWidget() ? b.focusWidget() : &b, Qt::Key_Return); }, 7},
        {"Escape in No+Yes", 0x24, [](CExtMsgBox& b) { key(b.button(7), Qt::Key_Escape); }, std::nullopt},
        {"Cancel key in No+Yes+Cancel", 0x33, [](CExtMsgBox& b) { key(b.button(7), Qt::Key_Cancel); }, std::nullopt},
        {"close in No+Yes", 0x24, [](CExtMsgBox& b) { b.close(); }, std::nullopt},
        {"Escape in OK+Cancel", 0x01, [](CExtMsgBox& b) { key(b.button(2), Qt::Key_Escape); }, 1},
        {"close in OK+Cancel", 0x01, [](CExtMsgBox& b) { b.close(); }, 1},
        {"Enter on Cancel", 0x01,
         [](CExtMsgBox& b) {
             // The focused button wins over the default one: OK is the default here, but Enter on
             // Cancel answers 2.
             b.button(2)->setFocus();
             key(b.button(2), Qt::Key_Enter);
         },
         2},
        {"Enter on the check box", 0x1004,
         [](CExtMsgBox& b) {
             // Enter treats the check box like a button and ends the box with its own id, without
             // the id of any answer.
             b.button(0x1000)->setFocus();
             key(b.button(0x1000), Qt::Key_Return);
         },
         0x1000},
    };
    for (const Case& c : cases) {
        auto box = makeBox(c.flags);
        EXPECT_EQ(run(*box, c.act), c.result) << c.what;
        // Needed for the rows that expect nullopt, where the act ends without an answer.
        box->hide();
    }
}

TEST_F(MsgBox, FocusStartsOnTheDefaultOrTheFirstButton) {
    auto okCancel = makeBox(0x01);
    // The empty act means that the box is only shown and pumped, so the focus seen afterwards is
    // the one it starts with.
    run(*okCancel, [](CExtMsgBox&) {});
    EXPECT_EQ(okCancel->focusWidget(), okCancel->button(1));
    okCancel->hide();
    auto noYes = makeBox(0x04);
    run(*noYes, [](CExtMsgBox&) {});
    // Set 4 has no default button, so focus goes to No, the first one added.
    EXPECT_EQ(noYes->focusWidget(), noYes->button(7));
    noYes->hide();
}

TEST_F(MsgBox, CustomButtonsAndTheDefaultBit) {
    auto make = [] {
        auto box = std::make_unique<CExtMsgBox>();
        box->SetMessageText(QStringLiteral("Start?"));
        box->AddButton(7, false, false, QStringLiteral("NO"));
        // The bit is part of the id under which the button is stored, so button() needs it as
        // well: looking up plain 12 would not name this entry.
        box->AddButton(12 | kExtMsgDefaultBit, true, false, QStringLiteral("SUPPORT"));
        box->AddButton(6, false, false, QStringLiteral("YES"));
        return box;
    };
    auto a = make();
    // A click gives the id with the bit removed, 12.
    EXPECT_EQ(run(*a, [](CExtMsgBox& b) { b.button(12 | kExtMsgDefaultBit)->click(); }), 12);
    a->hide();
    auto b = make();
    // Enter goes to the focused default button and keeps the bit in the result, so a caller of the
    // class has to expect both forms of the same answer.
    EXPECT_EQ(run(*b, [](CExtMsgBox& x) { key(x.focusWidget(), Qt::Key_Return); }),
              12 | kExtMsgDefaultBit);
    b->hide();
}

TEST_F(MsgBox, ModalBoxIsScriptedThroughTheFixture) {
    script().expectDialog("Velmora", 6);
    EXPECT_EQ(ExtMessageBox("Overwrite \\pfile\\o?", 0x24), 6);
    script().expectDialog("Velmora", 12);
    // Ids and captions are paired by position, so the scripted 12 is the SUPPORT button.
    const int ids[] = {7, 12, 6};
    EXPECT_EQ(ExtMessageBoxCustom("Start?", {"NO", "SUPPORT", "YES"}, ids, 3), 12);
}

TEST_F(MsgBox, ScriptedByItsTextWithTheCheckBoxTicked) {
    // every box is titled "Velmora": a script names the one it means by its text
    script().expectMessageBoxChecked("Generate support file", 6, true);
    // The script names the text as it is displayed: \p and \o are gone by the time it is compared.
    // The scripted tick comes back as the check box id added to 6.
    EXPECT_EQ(ExtMessageBox("Generate \\psupport file\\o?", EMB_NOYESCANCEL | EMB_CHECKBOX), 6 + kExtMsgCheckId);
    script().expectMessageBox("Overwrite", 7);
    EXPECT_EQ(ExtMessageBox("Overwrite \\pfile\\o?", EMB_NOYES), 7);
}

TEST_F(MsgBox, WorkerQuestionsGetTheSafeAnswer) {
    // nothing proceeds as if Yes were answered: No, Cancel, Cancel; custom sets Cancel, else No
    const int ids[] = {7, 12, 6};
    const struct {
        const char* text;
        std::function<int()> ask;
        // OK+Cancel gives 2 to a worker, although Escape in the same set gives 1. The custom ids
        // 7, 12 and 6 contain no 2, so 7 is expected there.
        int safe;
    } cases[] = {
        {"Overwrite the file?", [] { return ExtMessageBox("Overwrite the file?", EMB_NOYES | EMB_CHECKBOX); }, 7},
        {"Save the recorder?", [] { return ExtMessageBox("Save the recorder?", EMB_NOYESCANCEL); }, 2},
        {"Start the recording?", [] { return ExtMessageBox("Start the recording?", EMB_OKCANCEL); }, 2},
        {"Continue logging?", [&] { return ExtMessageBoxCustom("Continue logging?", {"NO", "SUPPORT", "YES"}, ids, 3); }, 7},
    };
    for (const auto& c : cases) {
        // Has to be in place before the thread starts, because the question is asked as soon as it
        // runs.
        script().expectWorkerQuestion(c.text, c.safe);
        int answer = -1;
        // join() blocks the GUI thread while the worker asks, so the answer has to come without
        // the event loop: a worker waiting for a click would hang here. After join() the answer
        // can be read without further locking.
        std::thread([&] { answer = c.ask(); }).join();
        EXPECT_EQ(answer, c.safe) << c.text;
        pump();
    }
    // One notice for each question, so a worker's question is reported as well as answered.
    EXPECT_EQ(script().notices().size(), std::size(cases));
}

TEST_F(MsgBox, MarkupParagraphsAlignmentAndOutsideTextLiterally) {
    auto docOf = [](const std::string& markup) {
        auto box = makeBox(0, markup.c_str());
        box->Layout();
        // The box and its document end with this lambda. The clone has no parent and belongs to
        // the returned pointer.
        auto* doc = box->messageControl()->document()->clone();
        return std::unique_ptr<QTextDocument>(doc);
    };
    auto d1 = docOf("one\r\ntwo");
    EXPECT_EQ(d1->blockCount(), 2);
    EXPECT_EQ(d1->toPlainText(), QStringLiteral("one\ntwo"));
    // A lone LF is dropped, not turned into a space or a paragraph; only CR LF separates
    // paragraphs.
    EXPECT_EQ(docOf("one\ntwo")->toPlainText(), QStringLiteral("onetwo"));
    // The markup is a\\b \tab. The double backslash vanishes as a pair, and before t, which is no
    // code, only the backslash goes.
    EXPECT_EQ(docOf("a\\\\b \\tab")->toPlainText(), QStringLiteral("ab tab"));
    auto d2 = docOf("\\cCentred\\n\\lLeft");
    EXPECT_TRUE(d2->firstBlock().blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(d2->lastBlock().blockFormat().alignment() & Qt::AlignHCenter);
    // Braces and angle brackets are text, never HTML or RTF; outside text keeps its backslashes.
    EXPECT_EQ(docOf("{\\b <b>x</b> &amp;}")->toPlainText(), QStringLiteral("{b <b>x</b> &amp;}"));
    // Holds what could be taken for markup: \d and \n from the path, braces, a tag, a double
    // backslash and an entity. The \p after the literal must still work as a code, so the quoting
    // has to end with the outside text.
    const std::string outside = "C:\\data\\new{1}<i>2</i>\\\\&nbsp;";
    EXPECT_EQ(docOf("File " + MarkupLiteral(outside) + " \\pmissing")->toPlainText(),
              QString::fromStdString("File " + outside + " missing"));
    // The bytes C3 A4 are one letter in UTF-8. The r after them is no hex digit, so it ends the
    // escape and is read as text.
    EXPECT_EQ(docOf("\xc3\xa4rger")->toPlainText(), QString::fromUtf8("\xc3\xa4rger"));
}

namespace {

// The margin over red keeps white and grey out, while the half-blended edge of a blue letter on
// white, about (127, 170, 202), still counts.
bool isBlue(QRgb p) { return qBlue(p) > qRed(p) + 40 && qBlue(p) > 100; }
// Dark means nearly grey as well as low: red and blue differ by less than 20. Colour (0, 85, 149)
// fails on its blue value, so no pixel is both blue and dark.
bool isDark(QRgb p) { return qRed(p) < 110 && qGreen(p) < 110 && qBlue(p) < 110 && std::abs(qRed(p) - qBlue(p)) < 20; }

struct Runs {
    // The start values lie outside any image, so the first hit replaces both ends. A maximum still
    // at -1 means that no such pixel was found.
    int blueMin = 1 << 30, blueMax = -1, darkMin = 1 << 30, darkMax = -1;
    bool exactColour = false;
    int longestBlueRow = 0;
};

Runs scan(const QImage& img) {
    Runs r;
    for (int y = 0; y < img.height(); ++y) {
        // Counts blue pixels side by side and starts again in each row, so a run cannot continue
        // from the right edge into the next row.
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (isBlue(p)) {
                r.blueMin = std::min(r.blueMin, x), r.blueMax = std::max(r.blueMax, x);
                // One pixel within 12 of each channel is enough, since smoothing mixes the edges
                // of letters with the background.
                if (std::abs(qRed(p) - 0) <= 12 && std::abs(qGreen(p) - 85) <= 12 && std::abs(qBlue(p) - 149) <= 12)
                    r.exactColour = true;
                r.longestBlueRow = std::max(r.longestBlueRow, ++run);
            } else {
                run = 0;
                if (isDark(p)) r.darkMin = std::min(r.darkMin, x), r.darkMax = std::max(r.darkMax, x);
            }
        }
    }
    return r;
}

}  // namespace

TEST_F(MsgBox, RenderedColourRunsOfColouredAndUnderlinedText) {
    auto box = makeBox(0, "\\pROI\\o not supported!");
    run(*box, [](CExtMsgBox&) {});
    // Cut down to the message control, so that button captions and the frame of the box do not
    // count as text.
    const Runs p = scan(grab(box.get()).copy(box->messageControl()->geometry()));
    ASSERT_GE(p.blueMax, 0) << "no text in colour 1";
    EXPECT_TRUE(p.exactColour) << "colour 1 is RGB 0, 85, 149";
    // With no dark pixel darkMin would still be 1 << 30 and this would pass; the next check then
    // fails, because darkMax - darkMin is negative.
    EXPECT_LT(p.blueMax, p.darkMin) << "ROI first in colour 1, then the rest in black";
    EXPECT_GT(p.darkMax - p.darkMin, 2 * (p.blueMax - p.blueMin));
    // An underline would give one unbroken row across the word: blue from x 5 to 34 is an extent
    // of 29, but a run of 30.
    EXPECT_LT(p.longestBlueRow, p.blueMax - p.blueMin) << "\\p is not underlined";
    box->hide();

    auto under = makeBox(0, "plain \\uLinked\\o tail");
    run(*under, [](CExtMsgBox&) {});
    const Runs u = scan(grab(under.get()).copy(under->messageControl()->geometry()));
    ASSERT_GE(u.blueMax, 0);
    EXPECT_LT(u.darkMin, u.blueMin);
    EXPECT_GT(u.darkMax, u.blueMax);
    // A tenth is left for smoothed ends: an extent of 40 needs a run of at least 36.
    EXPECT_GE(u.longestBlueRow, (u.blueMax - u.blueMin) * 9 / 10) << "an underline runs under the whole word";
    under->hide();
}

TEST_F(MsgBox, SizesItselfToTheText) {
    auto shortBox = makeBox(0x40, "Short.");
    shortBox->Layout();
    auto longBox = makeBox(0x40, "A much longer line of text that still fits on one line of the screen.");
    longBox->Layout();
    EXPECT_GT(longBox->width(), shortBox->width());
    EXPECT_EQ(longBox->messageSize().height(), shortBox->messageSize().height()) << "one line each";
    // the icon sits at the margins, the message right of it
    ASSERT_NE(shortBox->iconControl(), nullptr);
    EXPECT_EQ(shortBox->iconControl()->pos(), QPoint(15, 16));
    // QRect::right() is the last column inside the icon, so a greater x means that the two do not
    // overlap.
    EXPECT_GT(shortBox->messageControl()->x(), shortBox->iconControl()->geometry().right());
}
