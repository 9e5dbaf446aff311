// The Lorvanta camera dialog libraries: the seven names with their versions
// and entries, and the dialog itself, driven as a user would, offscreen.
#include "lorvan.h"

#include "gui_fixture.h"
#include "test_env.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/version_info.h"
#include "qt/message.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <cstdlib>
#include <string>

namespace {

using nyx::qt::testing::GuiTest;

// Does nothing unless the variable names a directory, so ordinary runs leave no pictures behind. A
// failed save is not reported.
void keepGrab(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// The order matters: the fixture's SetUp pairs these names by index with the members of Dlg.
const char* const kEntries[] = {"INIT_DIALOG_CAM_EXT", "OPEN_DIALOG_CAM",   "CLOSE_DIALOG_CAM", "SET_DIALOG_CAM",
                                "GET_DIALOG_CAM",      "STATUS_DIALOG_CAM", "LOCK_DIALOG_CAM"};

TEST(LorvantaDialogLibraries, SevenNamesWithTheirVersionsAndEntries) {
    struct Case {
        const char* name;
        int major, minor;
    } cases[] = {{"lorv_qff", 1, 1}, {"lorv_nof", 1, 6}, {"lorv_ti", 1, 0}, {"lorv_nol", 1, 9},
                 {"lorv_ail", 1, 0}, {"lorv_mir", 1, 8}, {"lorv_qel", 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = nyx::os::findLibraryFile(c.name);
        // Checked first because the path goes into the shell command below.
        ASSERT_FALSE(path.empty());
        nyx::os::VersionNumbers v;
        ASSERT_TRUE(nyx::os::fileProductVersion(path, v));
        EXPECT_EQ(v.major(), c.major);
        EXPECT_EQ(v.minor(), c.minor);
        // nm lists the exported symbols and awk keeps the name column, one name per line.
        // Searching for the name with its newline keeps a longer name that merely begins the same
        // from matching.
        const std::string exported = nyx::test::runCommand("nm -D --defined-only " + path + " | awk '{print $3}'");
        for (const char* e : kEntries) EXPECT_NE(exported.find(std::string(e) + "\n"), std::string::npos) << e;
    }
}

struct Dlg {
    PFN_LORVDLG_INIT_DIALOG_CAM_EXT init;
    PFN_LORVDLG_OPEN_DIALOG_CAM open;
    PFN_LORVDLG_CLOSE_DIALOG_CAM close;
    PFN_LORVDLG_SET_DIALOG_CAM set;
    PFN_LORVDLG_GET_DIALOG_CAM get;
    PFN_LORVDLG_STATUS_DIALOG_CAM status;
    PFN_LORVDLG_LOCK_DIALOG_CAM lock;
};

class LorvantaDialog : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        auto r = nyx::os::loadLibrary("lorv_mir");
        ASSERT_NE(r.handle, nullptr) << r.detail;
        module_ = r.handle;
        // Addresses of the function pointers, viewed as void*, so one loop can fill them all. A
        // new entry needs a place here, in kEntries and in the loop's count of 7.
        void** entry[] = {reinterpret_cast<void**>(&d.init),   reinterpret_cast<void**>(&d.open),
                          reinterpret_cast<void**>(&d.close),  reinterpret_cast<void**>(&d.set),
                          reinterpret_cast<void**>(&d.get),    reinterpret_cast<void**>(&d.status),
                          reinterpret_cast<void**>(&d.lock)};
        for (int i = 0; i < 7; ++i) {
            *entry[i] = nyx::os::librarySymbol(module_, kEntries[i]);
            ASSERT_NE(*entry[i], nullptr) << kEntries[i];
        }
        parent_ = new QWidget;
        parent_->setObjectName("frame");
    }
    // The parent goes before the library is unloaded, because a dialog still attached to it runs
    // code from that library. Both members may be null after a failed SetUp; deleting a null
    // pointer does nothing.
    void TearDown() override {
        delete parent_;
        if (module_) nyx::os::freeLibrary(module_);
        GuiTest::TearDown();
    }
    // Finds the dialog by its title, so a test must pass exactly this title to open. Returns null
    // when no such window is visible.
    QWidget* dialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Mirux 1 Control") return w;
        return nullptr;
    }
    Dlg d{};
    void* module_ = nullptr;
    QWidget* parent_ = nullptr;
};

TEST_F(LorvantaDialog, ShowsTheSetAndPostsTheUsersApply) {
    const int board = 3;
    // Adding 256 to the board number selects init mode, so 259 is passed for board 3; the later
    // calls use plain 3.
    ASSERT_EQ(d.init(board + 256, nullptr), 0);  // Mirux in init mode
    int open = -1, flags = -1;
    ASSERT_EQ(d.status(board, &open, &flags), 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(flags, 1);

    // Given before the dialog is opened, so the widgets checked below must start from a stored
    // set.
    ASSERT_EQ(d.set(board, 0x20001, 2, 1, 40, 1, 32, 1, 1, const_cast<char*>("0,0,0,0,5,100,-1,-1")), 0);
    // The upper half of 0x80980001 is the message number the dialog posts to the parent: 0x8098,
    // as looked for below.
    ASSERT_EQ(d.open(board, nyx::qt::handleOf(parent_), 0x80980001u, "Mirux 1 Control"), 0);
    QWidget* dlg = dialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(d.status(board, &open, nullptr), 0);
    EXPECT_EQ(open, 1);
    auto* x2 = dlg->findChild<QSpinBox*>("x2");
    auto* table = dlg->findChild<QLineEdit*>("table");
    ASSERT_TRUE(x2 && table);
    EXPECT_EQ(x2->value(), 40);
    EXPECT_EQ(table->text(), "0,0,0,0,5,100,-1,-1");
    // The mode box displays hexadecimal, so its text is compared and not its value.
    EXPECT_EQ(dlg->findChild<QSpinBox*>("mode")->text(), "0x20001");
    keepGrab(grab(dlg), "lorvanta_dialog");

    // the user edits, then applies
    nyx::qt::testing::MessageSpy spy;
    x2->setValue(30);
    table->setText("0,0,0,0,7,50,-1,-1");
    dlg->findChild<QPushButton*>("apply")->click();
    // Lets the queued events run before the recorded messages are read.
    pump();
    bool posted = false;
    for (const auto& rec : spy.records())
        if (rec.r.kind == nyx::os::SpyRecord::Kind::Post && rec.r.msg == 0x8098) {
            // The message says only which board was applied, in wParam; the edited values have to
            // be fetched with the get call.
            posted = true;
            EXPECT_EQ(rec.r.wParam, static_cast<WPARAM>(board));
            EXPECT_EQ(rec.r.lParam & 1, 0);
        }
    EXPECT_TRUE(posted);
    int v[8] = {};
    char text[400] = {};
    ASSERT_EQ(d.get(board, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], text), 0);
    EXPECT_EQ(v[0], 0x20001);
    EXPECT_EQ(v[3], 30);
    EXPECT_STREQ(text, "0,0,0,0,7,50,-1,-1");

    // a corrected set sent back is what the dialog shows
    ASSERT_EQ(d.set(board, 0x20001, 2, 1, 25, 1, 32, 1, 1, text), 0);
    // The box held the user's 30, so 25 shows that a set call updates a dialog that is already
    // open.
    EXPECT_EQ(x2->value(), 25);

    ASSERT_EQ(d.lock(board, 1), 0);
    EXPECT_FALSE(dlg->isEnabled());
    ASSERT_EQ(d.lock(board, 0), 0);
    EXPECT_TRUE(dlg->isEnabled());

    ASSERT_EQ(d.close(board), 0);
    // Closing may finish only when events are processed, so they are pumped before the window is
    // looked for. The widget pointers must not be used from here on.
    pump();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_EQ(d.status(board, &open, nullptr), 0);
    EXPECT_EQ(open, 0);
}

TEST_F(LorvantaDialog, RefusesBadBoardsAndAnOpenBeforeInit) {
    // Board numbers run from 0 to 15, so -1 and 16 lie just outside. Board 9 is in range but has
    // had no init.
    EXPECT_EQ(d.init(-1, nullptr), -3);
    EXPECT_EQ(d.status(16, nullptr, nullptr), -3);
    EXPECT_NE(d.open(9, nullptr, 0x80980001u, "x"), 0);  // never initialised
    EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
