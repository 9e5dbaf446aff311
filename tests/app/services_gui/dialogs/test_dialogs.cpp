// The program's dialog templates as a user sees them: every text of every
// template whole (the text-fit audit, with the program's control classes),
// the about box, the wait box and the demo set-up box built from their
// templates with their pictures, and group box titles on the frame line.
#include "camera/gui/guiresources.h"
#include "controls/dialogs/dialogsmodule.h"
#include "gui_fixture.h"
#include "qt/dialog.h"
#include "qt/group_box.h"
#include "qt/text_fit.h"
#include "services/gui/aboutdlg.h"
#include "service/eeprommask.h"
#include "test_env.h"

#include <QLabel>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;
namespace fs = std::filesystem;

namespace {

std::vector<DialogTemplate> templatesIn(const fs::path& root) {
    std::vector<DialogTemplate> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".dlg") continue;
        const std::string module = e.path().parent_path().filename().string();
        // the settings dialog library audits its own templates, with its control classes and languages
        if (module == "vq4_dlg") continue;
        TemplateParse p = parseTemplates(nyx::test::readFile(e.path().string()), module, e.path().string());
        if (!p.ok()) ADD_FAILURE() << p.error;
        for (DialogTemplate& d : p.dialogs) out.push_back(std::move(d));
    }
    return out;
}

// Saves a grab where a person can look at it (NYX_SCREENSHOT_DIR, when set).
void keepGrab(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// Share of pixels in a row stretch that differ from the background colour.
double inkShare(const QImage& img, int y, int x0, int x1, QRgb background) {
    int ink = 0;
    for (int x = x0; x < x1; ++x) ink += img.pixel(x, y) != background;
    return x1 > x0 ? double(ink) / (x1 - x0) : 0;
}

}  // namespace

class ProgramDialogs : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        RegisterVelmoraDialogs();
        CameraDialogModule();  // the camera dialogs' control classes
        VelmoraDialogsModule();  // the options and recorder dialogs' control classes
        nyx::service::ServiceDialogModule();  // the EEPROM dialog's hex view
    }
};

TEST_F(ProgramDialogs, EveryTemplateInResourcesFits) {
    const auto templates = templatesIn(fs::path(NYX_RESOURCES_DIR) / "dialogs");
    ASSERT_GE(templates.size(), 5u);
    std::string error;
    const auto allowed =
        parseTextFitAllowances(nyx::test::readFile(std::string(NYX_RESOURCES_DIR) + "/dialogs/text-fit-allow.txt"), &error);
    EXPECT_EQ(error, "");
    for (const DialogTemplate& t : templates)
        for (const TextFitProblem& p : checkTextFit(t, allowed)) ADD_FAILURE() << p.describe();
}

TEST_F(ProgramDialogs, DemoSetupShowsEveryTextWithItsRecordedEnlargements) {
    const DialogTemplate* tpl = findTemplate("velmora", 725);
    ASSERT_NE(tpl, nullptr);
    // three texts needed more room than the design gave them; each growth is recorded and checked
    int grown = 0;
    for (const ControlTemplate& c : tpl->controls)
        grown += c.hasOriginal && (c.width != c.origWidth || c.height != c.origHeight);
    EXPECT_EQ(grown, 3);
    EXPECT_TRUE(checkTextFit(*tpl).empty());

    Dialog dlg("velmora", 725);
    dlg.show();
    pump();
    const QImage img = grab(&dlg);
    keepGrab(img, "dialog725");
    // the small picture is drawn, not an empty area
    auto* picture = dlg.itemAs<QLabel>(2100);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->pixmap().isNull());
    // group box titles sit on the frame line: the line runs through the
    // title's middle row and on to the right edge
    const QRgb background = dlg.palette().color(QPalette::Window).rgb();
    int boxes = 0;
    for (GroupBox* g : dlg.findChildren<GroupBox*>()) {
        ++boxes;
        const QImage box = grab(g);
        const QRect title = g->titleRect();
        const int line = g->frameTop();
        EXPECT_TRUE(line > title.top() && line < title.bottom()) << g->title().toStdString();
        EXPECT_GT(inkShare(box, line, title.right() + 2, box.width() - 2, background), 0.9) << g->title().toStdString();
        // the row just below the line is empty between the frame's sides
        EXPECT_LT(inkShare(box, title.bottom() + 2, title.right() + 2, box.width() - 4, background), 0.1);
        // left of the title the line shows too
        EXPECT_GT(inkShare(box, line, 1, title.left() - 1, background), 0.5) << g->title().toStdString();
    }
    EXPECT_EQ(boxes, 3);
    dlg.close();
}

TEST_F(ProgramDialogs, AboutAndWaitBoxesComeFromTheirTemplates) {
    CAboutDlg about;
    EXPECT_EQ(about.templateId(), 500);
    EXPECT_EQ(about.item(2002), about.mailLink());
    EXPECT_EQ(about.item(2003), about.webLink());
    EXPECT_EQ(about.picture()->pixmap().size(), QSize(368, 130));  // the program picture, bitmap 570
    about.show();
    pump();
    keepGrab(grab(&about), "dialog500");
    about.close();

    CWaitBox wait(nullptr);
    EXPECT_EQ(wait.templateId(), 758);
    wait.SetText(QStringLiteral("Saving hardware information.\r\n...may take some time."));
    EXPECT_EQ(wait.text(), QStringLiteral("Saving hardware information.\n...may take some time."));
    wait.show();
    pump();
    keepGrab(grab(&wait), "dialog758");
    EXPECT_TRUE(checkTextFit(wait.dialogTemplate(), {}, [](const DialogTemplate&, const ControlTemplate& c) {
                    return std::optional<std::string>(c.id == 2079 ? "Saving hardware information.\n...may take some time."
                                                                   : c.text);
                }).empty());
    wait.close();
}
