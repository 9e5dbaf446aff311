// "Codec Setup" as a user drives it: typed sizes pick the preset, the hint
// follows, MPEG snaps the frame rate to a preset, out-of-range values keep
// the dialog open, and OK hands the values to the media writer.
#include "camera/gui/avimpegdlg.h"
#include "gui_fixture.h"
#include "mcl.h"
#include "os/prompt.h"
#include "qt/text_fit.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <cstdlib>

using nyx::qt::testing::GuiTest;

namespace {

// Opens the codec dialog over a writer made new for each test, changes its controls the way typing
// and clicking would, then compares the dialog's members, its controls and the writer. open fills
// the members before the window is created, since creation already works with them; type and pick
// then change edits and lists. The bit rate is taken when its edit loses the focus, so the order
// of typing matters. Dialogs are local to the tests and gone before TearDown frees the writer they
// point to.
class CodecSetup : public GuiTest {
protected:
    void TearDown() override {
        MclFree(writer);
        GuiTest::TearDown();
    }
    // A dialog shown with the given mode and frame rate over a fresh writer.
    std::unique_ptr<CAviMpegDlg> open(int mode, double fps = 25.0) {
        auto dlg = std::make_unique<CAviMpegDlg>(nullptr, mode == 1 ? 186 : 129);
        dlg->m_iMode = mode;
        dlg->m_hMcl = writer;
        dlg->m_dFps = fps;
        dlg->createModeless();
        pump();
        return dlg;
    }
    static void type(CAviMpegDlg& dlg, int id, const char* text) {
        QLineEdit* edit = dlg.itemAs<QLineEdit>(id);
        edit->setFocus();
        edit->selectAll();
        edit->insert(QString::fromLatin1(text));  // as typed: the change notification runs
    }
    // setCurrentIndex alone does not emit activated, which Qt keeps for choices made by the user,
    // so it is emitted by hand.
    void pick(QComboBox& list, int index) {
        list.setCurrentIndex(index);
        emit list.activated(index);
        pump();
    }
    static void keep(const QImage& img, const char* name) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    MclHandle writer = MclCreate();
};

TEST_F(CodecSetup, TypedSizesSelectPresetsAndTheHintFollows) {
    auto dlg = open(0);
    EXPECT_EQ(dlg->itemText(1004), "> 3000 kbit/s");  // 25 fps at 800 x 600
    type(*dlg, 1021, "720");
    type(*dlg, 1022, "576");
    EXPECT_EQ(dlg->sizeList()->currentText(), "DVD");
    // One pixel off 720 x 576 is enough to leave the DVD preset.
    type(*dlg, 1021, "721");
    EXPECT_EQ(dlg->sizeList()->currentText(), "Custom");
    pick(*dlg->sizeList(), 1);
    EXPECT_EQ(dlg->m_iXRes, 352);
    EXPECT_EQ(dlg->itemText(1022), "288");
    pick(*dlg->sizeList(), 0);  // "Custom" keeps the size
    EXPECT_EQ(dlg->m_iXRes, 352);
    EXPECT_EQ(dlg->m_iYRes, 288);
    EXPECT_FALSE(dlg->item(1020)->isEnabled());
    EXPECT_TRUE(dlg->item(1003)->isEnabled());
    keep(grab(dlg.get()), "dialog129");
    EXPECT_TRUE(nyx::qt::checkTextFit(dlg->dialogTemplate()).empty());
    dlg->close();
}

TEST_F(CodecSetup, MpegSnapsTheFrameRateToAPreset) {
    // 26 is 1 away from 25 and 3.97 from 29.97 yet becomes 29.97, so the snap is not to the
    // nearest preset; 61 comes down to 60.
    const struct {
        double fps;
        const char* text;
        double snapped;
    } cases[] = {{25.0, "25", 25.0}, {26.0, "29.97", 29.97}, {61.0, "60", 60.0}};
    for (const auto& c : cases) {
        auto dlg = open(1, c.fps);
        EXPECT_EQ(dlg->fpsList()->currentText(), c.text);
        EXPECT_EQ(dlg->m_dFps, c.snapped);
        EXPECT_TRUE(dlg->item(1020)->isEnabled());
        if (c.fps == 25.0) {
            keep(grab(dlg.get()), "dialog186");
            EXPECT_TRUE(nyx::qt::checkTextFit(dlg->dialogTemplate()).empty());
        }
        dlg->close();
    }
}

TEST_F(CodecSetup, OutOfRangeValuesKeepTheDialogOpen) {
    std::vector<std::string> messages;
    auto previous = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        messages.push_back(r.text);
        return nyx::os::PromptAnswer{nyx::os::IDOK};
    });
    for (const auto& [id, text] : {std::pair{1001, "499"}, std::pair{1016, "0"}}) {
        auto dlg = open(0);
        type(*dlg, id, text);
        dlg->itemAs<QAbstractButton>(1)->click();
        pump();
        EXPECT_TRUE(dlg->isVisible()) << text;
        dlg->close();
    }
    // Put back before the first ASSERT, which returns from the test on failure and would leave a
    // handler that writes to a dead vector.
    nyx::os::setPromptHandler(previous);
    // Each bad value is reported (at OK, and when the edit lost the focus).
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Enter an integer between 500 and 52000.");
    EXPECT_EQ(messages.back(), "Enter a number between 0.1 and 200.");
}

TEST_F(CodecSetup, OkPassesTheValuesToTheWriter) {
    for (int mode : {0, 2}) {
        auto dlg = open(mode);
        // The last two start at -1 because 0 is a valid answer in mode 2 and must be seen to come
        // from the writer.
        int rate = 0, second = -1, third = -1;
        // The second pass finds 2000 in the writer from the first, so reading 1100 here shows that
        // opening the dialog already sets the rates, with 0 as the second one in mode 2.
        MclVideoGetBitRate(writer, &rate, &second, &third);
        EXPECT_EQ(rate, 1100);
        EXPECT_EQ(second, mode == 2 ? 0 : 1100);
        type(*dlg, 1001, "2000");
        type(*dlg, 1021, "640");
        type(*dlg, 1022, "480");
        if (mode == 0) type(*dlg, 1016, "12.5");
        dlg->itemAs<QAbstractButton>(1)->click();
        pump();
        EXPECT_FALSE(dlg->isVisible());
        MclVideoGetBitRate(writer, &rate, &second, &third);
        EXPECT_EQ(rate, 2000) << "taken from the edit when it lost the focus";
        EXPECT_EQ(second, mode == 2 ? 0 : 2000);
        EXPECT_EQ(third, mode == 2 ? 0 : 2000);
        EXPECT_EQ(dlg->m_iBitrate, 2000);
        int w = 0, h = 0, bits = 0;
        MclVideoGetFormat(writer, &w, &h, &bits);
        EXPECT_EQ(std::make_tuple(w, h, bits), std::make_tuple(640, 480, 24));
    }
}

}  // namespace
