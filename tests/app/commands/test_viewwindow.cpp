// The comment window: its text kept for printing, the lines as drawn (blank
// lines and apostrophes too), the bars' top and bottom and a resize that
// keeps the position, and its report when it closes.
#include "commands/viewwindow.h"

#include "gui_fixture.h"
#include "qt/mdi.h"
#include "qt/resources.h"

#include <QMdiSubWindow>
#include <QScrollBar>

#include <cstdlib>

using nyx::qt::testing::GuiTest;

namespace {
void keep(const QImage& img, const char* name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}
}  // namespace

class ViewWindowTest : public GuiTest {};

TEST(ViewWindowLines, BlankLinesAndLoneBreaks) {
    EXPECT_EQ(CViewWindow::SplitLines("a\r\n\r\nb's\r\n"), (std::vector<std::string>{"a", "", "b's"}));
    EXPECT_EQ(CViewWindow::SplitLines("a\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(CViewWindow::SplitLines("").empty());
}

TEST_F(ViewWindowTest, TextScrollAndClose) {
    nyx::qt::MdiArea area;
    area.resize(900, 700);
    area.show();
    auto* view = new CViewWindow;
    EXPECT_EQ(view->GetText(), nullptr);
    EXPECT_EQ(view->GetTextLength(), 0);
    ASSERT_TRUE(view->Create("Comment", 0x50CE0000, QRect(100, 100, 700, 500), &area));
    int closedTag = 99;
    view->onClosed = [&](int tag) { closedTag = tag; };
    std::string text = "NYX - Velmora File Set\r\n\r\nComment:\r\n\r\nit's the user's text\r\n\r\n";
    for (int i = 1; i <= 80; ++i) text += "line " + std::to_string(i) + "\r\n";
    view->SetText(text.c_str(), static_cast<int>(text.size()), -1);
    pump();
    EXPECT_EQ(std::string(view->GetText()), text);
    EXPECT_EQ(view->GetTextLength(), static_cast<int>(text.size()));
    EXPECT_EQ(view->Owner(), -1);
    EXPECT_EQ(view->lineCount(), 86);
    keep(grab(view->subWindow()), "comment_top");
    // the caption shows the text window's own icon, 693 of the program's resources
    {
        const auto png = nyx::qt::resourceData("velmora", "png/velmora/693.png");
        ASSERT_TRUE(png);
        QImage icon;
        ASSERT_TRUE(icon.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
        EXPECT_EQ(view->subWindow()->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  icon.convertToFormat(QImage::Format_ARGB32));
    }

    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);  // SB_BOTTOM: the last page
    pump();
    EXPECT_EQ(view->firstLine(), view->lineCount() - view->visibleLines());
    keep(grab(view->subWindow()), "comment_bottom");
    bar->triggerAction(QAbstractSlider::SliderToMinimum);  // SB_TOP: the first line
    EXPECT_EQ(view->firstLine(), 0);

    // a resize after scrolling down keeps the position
    bar->setValue(20);
    view->subWindow()->resize(700, 400);
    pump();
    EXPECT_EQ(view->firstLine(), 20);
    EXPECT_EQ(bar->value(), 20);
    // one that makes the last page larger clamps it
    view->subWindow()->resize(700, 690);
    pump();
    EXPECT_EQ(view->firstLine(), std::min(20, view->lineCount() - view->visibleLines()));

    view->subWindow()->close();
    pump();
    EXPECT_EQ(closedTag, -1);
}
