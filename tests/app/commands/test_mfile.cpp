// The image file dialog offscreen: each panel opens with its enabling and
// title, OK completes the name, and existing numbered files are asked about.
#include "commands/mfile.h"

#include "gui_fixture.h"
#include "os/hwnd.h"
#include "qt/dialog.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QAbstractButton>
#include <QFileDialog>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <functional>

using nyx::qt::Dialog;
using nyx::qt::testing::GuiTest;

namespace {

// Label and pattern alternate, split by single bars, and a double bar ends the list. Combo
// position 1, counted from zero, is therefore the tif entry, which the type-change test relies on.
const char* kRawFilter = "16bit B16-File (*.b16)|*.b16|16bit TIFF File (*.tif)|*.tif|All Files (*.*)|*.*||";
const char* kSeqFilter = "16bit B16-File (*.b16)|*.b16|Multi TIFF (*.tif)|*.tif|All Files (*.*)|*.*||";

// Writes a screenshot only when NYX_SCREENSHOT_DIR is set and not empty, so a normal run leaves no
// images behind. The directory must already exist, because QImage::save does not create it.
void keep(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Searches all descendants of the file dialog and returns the first Dialog with a nonzero template
// id, or null if there is none. Callers must check before dereferencing.
Dialog* panelOf(QWidget* w) {
    for (Dialog* d : w->findChildren<Dialog*>())
        if (d->templateId() != 0) return d;
    return nullptr;
}

class MFileTest : public GuiTest {
protected:
    // Ends a dialog that refused its name once the script is used up.
    static void rejectWhenDone(QFileDialog* d) {
        // The timer is a child of the dialog and so dies with it; passing d as the context object
        // also drops the connection then.
        auto* t = new QTimer(d);
        QObject::connect(t, &QTimer::timeout, d, [d] {
            // Both conditions are needed: an empty script alone could still leave a message box on
            // top, and the dialog may be rejected only once it is the active modal widget again.
            // Without this, DoModal would not return after a refused name.
            if (nyx::qt::testing::ModalScript::instance().remaining() == 0 && QApplication::activeModalWidget() == d)
                d->reject();
        });
        t->start(20);
    }
};

}  // namespace

// Table-driven: set fills the CMFile before DoModal, check then inspects the panel while the
// dialog is open, and the empty file list ends the dialog as cancelled. A new panel needs only
// another row.
TEST_F(MFileTest, PanelsOpenWithTheirEnabling) {
    struct Case {
        int templateId;
        const char* filter;
        int filterIndex;
        std::function<void(CMFile&)> set;
        std::function<void(Dialog&)> check;
        const char* title;
    } cases[] = {
        {506, kRawFilter, 1,
         [](CMFile& f) {
             f.useOption = 1;
             f.allImages = 1;
             f.doubleAvailable = 1;
             // Label slot 35 ends up as the text of control 2022, which the check below reads
             // back.
             f.SetLabel(35, "Save all images (BW)");
         },
         [](Dialog& p) {
             EXPECT_FALSE(p.item(2022)->isEnabled());
             EXPECT_EQ(p.isButtonChecked(2022), 0);
             EXPECT_FALSE(p.item(2024)->isEnabled());
             EXPECT_TRUE(p.item(2056)->isEnabled());
             EXPECT_EQ(p.itemText(2022), "Save all images (BW)");
         },
         "Save Image - 16bit RAW"},
        {509, kSeqFilter, 2,
         [](CMFile& f) {
             f.doubleAvailable = 1;
             // The four values differ on purpose for the test's strength: 3, 8, 2 and 5 must
             // appear in 2023, 2025, 2114 and 2028, so two swapped fields would show up.
             f.firstImage = 3, f.lastImage = 8, f.stepImages = 2, f.numberStart = 5;
         },
         [](Dialog& p) {
             EXPECT_FALSE(p.item(2028)->isEnabled());
             EXPECT_FALSE(p.item(2056)->isEnabled());
             EXPECT_TRUE(p.item(2057)->isEnabled());
             EXPECT_EQ(p.itemText(2023), "3");
             EXPECT_EQ(p.itemText(2025), "8");
             EXPECT_EQ(p.itemText(2114), "2");
             EXPECT_EQ(p.itemText(2028), "5");
         },
         "Save Image - 16bit RAW"},
        {511, kRawFilter, 1, [](CMFile& f) { f.imagesToStore = 0; },
         [](Dialog& p) {
             // leaving "No. of images to store:" with 0 shows 1
             nyx::qt::Notification n{nyx::os::WM_COMMAND, 2045, nyx::qt::EN_KILLFOCUS};
             // The kill-focus notification is handed to the panel directly, so the check does not
             // depend on real focus moving in an offscreen run.
             p.notify(n);
             EXPECT_EQ(p.itemText(2045), "1");
         },
         "Save Image"},
        {726, "Picture Set (*.set)|*.set|All Files (*.*)|*.*||", 1, [](CMFile& f) { f.useOption = 1; },
         [](Dialog& p) { EXPECT_EQ(p.isButtonChecked(2021), 1); }, "Save Image"},
        {767, kSeqFilter, 2,
         [](CMFile& f) {
             f.doubleAvailable = 1;
             f.multiTif = 1;
             f.saveSingle = 1;
         },
         [](Dialog& p) {
             EXPECT_TRUE(p.item(2058)->isEnabled());
             EXPECT_EQ(p.isButtonChecked(2058), 1);
             EXPECT_FALSE(p.item(2056)->isEnabled());
             EXPECT_FALSE(p.item(2028)->isEnabled());
         },
         "Save Image - 8bit BW (Activate Color-Window to save color)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.templateId);
        CMFile f(false, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE, c.filter, nullptr,
                 c.templateId);
        f.ofn.title = "Save Image";
        f.ofn.filterIndex = c.filterIndex;
        f.ofn.initialDir = nyx::test::makeTempDir("panel");
        c.set(f);
        // A failed ASSERT inside the callback leaves only the callback, not the test. The flag
        // then stays false, so the check after DoModal catches that case as well as a callback
        // that was not run.
        bool seen = false;
        script().expectFile({}, "Save Image", [&](QWidget* w) {
            Dialog* p = panelOf(w);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->templateId(), c.templateId);
            c.check(*p);
            EXPECT_EQ(w->windowTitle().toStdString(), c.title);
            keep(grab(w), "mfile_" + std::to_string(c.templateId));
            seen = true;
        });
        // 2 is the cancel result and 1 the OK result.
        EXPECT_EQ(f.DoModal(), 2);
        EXPECT_TRUE(seen);
    }
}

TEST_F(MFileTest, OkAppendsTheSelectedExtensionAndRelabels) {
    const std::string dir = nyx::test::makeTempDir("ok");
    CMFile f(true, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_HIDEREADONLY, kRawFilter, nullptr, 0);
    f.ofn.title = "Import Image";
    f.ofn.initialDir = dir;
    f.SetOkText("Load");
    f.SetLabel(1, "Filetype:");
    ASSERT_TRUE(nyx::test::writeFile(dir + "/test.b16", "x"));
    script().expectFile({dir + "/test.b16"}, "Import Image", [](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        EXPECT_EQ(d->labelText(QFileDialog::Accept), "Load");
        EXPECT_EQ(d->labelText(QFileDialog::FileType), "Filetype:");
    });
    ASSERT_EQ(f.DoModal(), 1);
    EXPECT_EQ(f.GetPathName(), dir + "/test.b16");

    // The second half saves under a name without extension: "fresh" comes back as "fresh.b16" in
    // both name and path, while fileExt holds "b16" without the dot.
    CMFile s(false, ".b16", nullptr, CMFile::OFN_EXPLORER, kRawFilter, nullptr, 0);
    s.ofn.title = "Save Image";
    s.ofn.initialDir = dir;
    script().expectFile({dir + "/fresh"}, "Save Image");
    ASSERT_EQ(s.DoModal(), 1);
    EXPECT_EQ(s.fileName, "fresh.b16");
    EXPECT_EQ(s.pathName, dir + "/fresh.b16");
    EXPECT_EQ(s.fileExt, "b16");
}

TEST_F(MFileTest, TypeChangeRewritesTheName) {
    const std::string dir = nyx::test::makeTempDir("type");
    CMFile f(false, ".b16", nullptr, CMFile::OFN_EXPLORER, kRawFilter, nullptr, 0);
    f.ofn.title = "Save Image";
    f.ofn.initialDir = dir;
    f.ofn.file = "run_0003.b16";
    script().expectFile({}, "Save Image", [](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // signal has to be raised by hand as well. The number must survive: run_0003.b16 becomes
        // run_0003.tif.
        combo->setCurrentIndex(1);
        emit combo->activated(1);  // what a pick with the mouse sends
        EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), "run_0003.tif");
    });
    EXPECT_EQ(f.DoModal(), 2);
}

TEST_F(MFileTest, ExistingNumberedFilesAreAsked) {
    const std::string dir = nyx::test::makeTempDir("num");
    for (const char* n : {"seq_0001.b16", "seq_0002.b16", "seq_0003.b16"})
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + n, "x"));
    // Runs one save over images 1 to 3 with the given message box answers. The typed name
    // seq_0005.b16 is not on disk; the questions come from the numbered names the range produces,
    // seq_0001 to seq_0003.
    const auto run = [&](std::vector<int> answers, bool accepted) {
        CMFile f(false, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE, kSeqFilter, nullptr, 509);
        f.ofn.title = "Save Sequence";
        f.ofn.initialDir = dir;
        f.firstImage = 1, f.lastImage = 3;
        script().expectFile({dir + "/seq_0005.b16"}, "Save Sequence", [&](QWidget* w) {
            // Only a cancelled run needs the timer; an accepted one closes by itself.
            if (!accepted) rejectWhenDone(qobject_cast<QFileDialog*>(w));
        });
        for (const int a : answers) script().expectMessageBox("already exists", a);
        EXPECT_EQ(f.DoModal(), accepted ? 1 : 2);
        // Nothing may be left over, which proves that every scripted question was really asked.
        EXPECT_EQ(script().remaining(), 0);
    };
    run({6, 6, 6}, true);   // Yes to each of the three
    // Two answers cover three files, so no question may follow for seq_0003.b16.
    run({6, 100}, true);    // Yes, then Yes to all
    run({6, 2}, false);     // Cancel keeps the dialog open
    // the name is told as plain text, not drawn as a link to click
    CMFile f(false, ".b16", nullptr, CMFile::OFN_EXPLORER | CMFile::OFN_ENABLETEMPLATE, kSeqFilter, nullptr, 509);
    f.ofn.title = "Save Sequence";
    f.ofn.initialDir = dir;
    // A range of one image gives exactly one question, about seq_0001.b16.
    f.firstImage = 1, f.lastImage = 1;
    script().expectFile({dir + "/seq_0005.b16"}, "Save Sequence");
    script().expectMessageBoxEndedByInput("already exists", [](QWidget* box) {
        auto* text = box->findChild<QTextEdit*>();
        ASSERT_NE(text, nullptr);
        // 33 is the length of the expected sentence, so whatever the box says after it is ignored.
        EXPECT_EQ(text->toPlainText().toStdString().substr(0, 33), "File seq_0001.b16 already exists!");
        QTextCursor at = text->document()->find(QStringLiteral("seq_0001.b16"));
        ASSERT_FALSE(at.isNull());
        EXPECT_FALSE(at.charFormat().fontUnderline()) << "the name is drawn as a link";
        // Comparing with the colour of the word "File" in the same text avoids fixing a colour
        // that depends on the palette.
        EXPECT_EQ(at.charFormat().foreground().color(), text->document()->find(QStringLiteral("File")).charFormat().foreground().color());
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
            if (b->text().remove(QLatin1Char('&')) == QLatin1String("Yes")) {
                // The click is what ends this box, since no answer code was scripted for it. The
                // ampersand is stripped above because button texts may carry a mnemonic, as in
                // "&Yes".
                b->click();
                break;
            }
    });
    EXPECT_EQ(f.DoModal(), 1);
    EXPECT_EQ(script().remaining(), 0);
}
