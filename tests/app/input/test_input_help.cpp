// The program's help as a user opens it: ? > Contents and ? > Search for
// Help on with the pointer on the menu bar, F1 with the mouse over a tool bar
// and over an image window. The help window shows the part asked for at its
// top, its search finds the typed words, and the document describes the
// menus the frame really has: every entry of the menu bar, with its keys.
#include "program_fixture.h"

#include "frame/helpwindow.h"
#include "frame/mainframe.h"
#include "qt/tool_bar.h"
#include "test_env.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QWindow>

#include <algorithm>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

class Help : public ProgramTest {
protected:
    // ? > an item, chosen with the pointer on the frame's menu bar.
    void helpMenu(const std::string& item) {
        QMenuBar* bar = frame()->menuBar();
        QAction* help = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String("&?")) help = a;
        ASSERT_NE(help, nullptr);
        script().expectMenu(item);
        in::clickLocal(bar, bar->actionGeometry(help).center());
        pump();
        ASSERT_EQ(script().remaining(), 0);
    }

    CHelpWindow* shown() {
        CHelpWindow* h = frame()->helpWindow();
        if (!h) return nullptr;
        waitUntil([h] { return h->isVisible() && h->windowHandle() && h->windowHandle()->isExposed(); }, 2000);
        return h->isVisible() ? h : nullptr;
    }

    // The heading the browser shows at its top: the first heading whose top
    // is not above the view (the part scrolled to lies there, or the view
    // reached the document's end before it).
    static QString headingAtTop(QTextBrowser* b) {
        const int top = b->verticalScrollBar()->value();
        QTextDocument* doc = b->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().headingLevel() == 0) continue;
            const QRectF r = doc->documentLayout()->blockBoundingRect(block);
            if (r.bottom() > top + 1) return block.text();
        }
        return {};
    }

    static QString plain(const QString& menuText) {
        QString t = menuText.section(QLatin1Char('\t'), 0, 0);
        t.remove(QLatin1Char('&'));
        return t;
    }

    // Every entry of a menu and its submenus, with its keys.
    static void entries(QMenu* menu, std::vector<QString>& out) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            if (a->menu()) entries(a->menu(), out);
            out.push_back(a->text());
        }
    }
};

}  // namespace

TEST_F(Help, ContentsSearchAndF1OpenTheHelpAtTheirPlace) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::click(image);

    // ? > Contents: the help window, at its contents
    ASSERT_NO_FATAL_FAILURE(helpMenu("&Contents"));
    CHelpWindow* help = shown();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Velmora Help"));
    QTextBrowser* text = help->Browser();
    EXPECT_EQ(headingAtTop(text), QStringLiteral("Velmora Help"));
    waitUntil([] { return false; }, 200);  // painted
    savePicture(help, "help-contents");

    // the document describes the frame's menus as they are: each entry and its keys
    const QString doc = text->document()->toPlainText();
    std::vector<QString> items;
    for (QAction* a : frame()->menuBar()->actions())
        if (a->menu()) entries(a->menu(), items);
    ASSERT_GT(items.size(), 40u);
    for (const QString& item : items) {
        EXPECT_TRUE(doc.contains(plain(item))) << item.toStdString();
        const QString keys = item.section(QLatin1Char('\t'), 1);
        if (keys.isEmpty()) continue;
        // "CTRL+I" in the menu, "Ctrl+I" in the text; "SPACE" and "ENTER" as words
        EXPECT_TRUE(doc.contains(keys, Qt::CaseInsensitive)) << item.toStdString();
    }
    for (const char* word : {"MEAS", "EEPR", "HGRM", "2AREA", "3HGRM", "/nosplash"})
        EXPECT_TRUE(doc.contains(QLatin1String(word))) << word;

    // ? > Search for Help on: the search field takes the typed words, Enter finds them
    help->close();
    ASSERT_NO_FATAL_FAILURE(helpMenu("&Search for Help on"));
    help = shown();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(waitUntil([help] { return QApplication::activeWindow() == help; }, 60000));
    EXPECT_EQ(QApplication::focusWidget(), help->SearchField());
    in::type(QStringLiteral("Flowfile"));
    in::key(Qt::Key_Return);
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("Flowfile"));
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect())) << "the place found is in view";
    EXPECT_TRUE(help->SearchResult().isEmpty());
    waitUntil([] { return false; }, 200);
    savePicture(help, "help-search");
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::type(QStringLiteral("glockenspiel"));
    in::key(Qt::Key_Return);
    EXPECT_EQ(help->SearchResult(), QStringLiteral("\"glockenspiel\" is not in the help."));

    // F1 with the mouse over the Recorder bar: its part; over the image window: the main window's
    help->close();
    struct Place {
        QWidget* under;
        const char* heading;
    } const places[] = {
        {frame()->recorderBar->pictureNumberEdit, "The Recorder bar"},
        {frame()->displayBar->pixelValueEdit, "The Camera Display bar"},
        {image, "The main window and the Camera Tools bar"},
    };
    for (const Place& p : places) {
        ASSERT_NE(p.under, nullptr) << p.heading;
        ASSERT_TRUE(p.under->isVisible()) << p.heading;
        if (CHelpWindow* open = frame()->helpWindow()) open->close();
        in::click(image);
        in::moveMouse(in::centreOf(p.under));
        ASSERT_EQ(QApplication::widgetAt(QCursor::pos()), p.under) << p.heading;
        in::key(Qt::Key_F1);
        help = shown();
        ASSERT_NE(help, nullptr) << p.heading;
        EXPECT_EQ(headingAtTop(help->Browser()), QString::fromLatin1(p.heading));
    }
    waitUntil([] { return false; }, 200);
    savePicture(help, "help-f1-image-window");
    help->close();
}
