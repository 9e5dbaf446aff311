// Room for the caption: a message box or a dialog narrower than its title is
// widened, as it is shown, to the width its title needs in the title font
// beside the window manager's icon and buttons; a fixed size stays fixed.
#include "gui_fixture.h"
#include "qt/caption_width.h"
#include "qt/dialog.h"
#include "qt/dialog_template.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QMessageBox>

#include <functional>
#include <memory>

using nyx::qt::testing::GuiTest;

namespace {

// A template of the given width (dialog units) and title with one button.
std::unique_ptr<QDialog> templateDialog(const char* title, int width) {
    const std::string text = std::string("dialog 900 \"") + title + "\" " + std::to_string(width) +
                             " 40\n  button 1 \"OK\" 4 20 30 14 default\nend\n";
    nyx::qt::TemplateParse p = nyx::qt::parseTemplates(text, "captiontest", "captiontest.dlg");
    EXPECT_TRUE(p.ok()) << p.error;
    if (!p.ok() || p.dialogs.empty()) return nullptr;
    return std::make_unique<nyx::qt::Dialog>(p.dialogs.front());
}

}  // namespace

class CaptionWidth : public GuiTest {};

TEST_F(CaptionWidth, EveryKindOfDialogLeavesItsTitleRoom) {
    // the figure grows with the title and holds the title in the application's bold font
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const char* title : {"Velmora", "Memory Allocation Dialog"})
        EXPECT_GT(nyx::qt::captionWidth(QString::fromLatin1(title)),
                  QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(title)) + 60)
            << title;
    EXPECT_GT(nyx::qt::captionWidth(QStringLiteral("Memory Allocation Dialog")),
              nyx::qt::captionWidth(QStringLiteral("Velmora")));

    struct Case {
        const char* what;
        const char* title;
        std::function<std::unique_ptr<QDialog>()> make;
        bool fixed;  // its size was fixed before: it stays so
    };
    const Case cases[] = {
        {"message box with the program's caption", "Velmora",
         [] {
             auto box = std::make_unique<QMessageBox>();
             box->setText(QStringLiteral("Error!"));
             box->setWindowTitle(QStringLiteral("Velmora"));
             box->setWindowModality(Qt::NonModal);  // shown, not run: nothing answers it
             return std::unique_ptr<QDialog>(std::move(box));
         },
         true},
        {"message box with a long caption", "Memory Allocation Dialog",
         [] {
             auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Memory Allocation Dialog"),
                                                      QStringLiteral("OK?"));
             box->setWindowModality(Qt::NonModal);
             return std::unique_ptr<QDialog>(std::move(box));
         },
         true},
        {"template dialog of fixed size", "Memory Allocation Dialog",
         [] { return templateDialog("Memory Allocation Dialog", 60); }, true},
        {"resizable dialog", "Memory Allocation Dialog",
         [] {
             auto d = std::make_unique<QDialog>();
             d->setWindowTitle(QStringLiteral("Memory Allocation Dialog"));
             d->resize(40, 40);
             return d;
         },
         false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QDialog> d = c.make();
        ASSERT_NE(d, nullptr) << c.what;
        d->show();
        pump();
        const int need = nyx::qt::captionWidth(QString::fromLatin1(c.title));
        EXPECT_GE(d->width(), need) << c.what;
        EXPECT_GE(d->minimumWidth(), need) << c.what;
        EXPECT_EQ(d->minimumWidth() == d->maximumWidth(), c.fixed) << c.what;
        d->close();
    }

    // a dialog wide enough keeps its width
    std::unique_ptr<QDialog> wide = templateDialog("Velmora", 300);
    ASSERT_NE(wide, nullptr);
    const int before = wide->width();
    ASSERT_GT(before, nyx::qt::captionWidth(QStringLiteral("Velmora")));
    wide->show();
    pump();
    EXPECT_EQ(wide->width(), before);
}
