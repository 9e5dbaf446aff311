// The text-fit audit: a too-small template fails on each of its texts, an
// allowance covers only its control, translations are measured too, and a
// grown rectangle must be needed and the least that fits. (The audit of every
// template in resources/ runs with the program's control classes, in
// tests/app/services_gui/dialogs.)
#include "gui_fixture.h"
#include "qt/dialog_template.h"
#include "qt/text_fit.h"
#include "test_env.h"

#include <filesystem>

using namespace nyx::qt;
using nyx::qt::testing::GuiTest;
namespace fs = std::filesystem;

namespace {

std::vector<TextFitAllowance> allowances() {
    std::string error;
    auto list = parseTextFitAllowances(nyx::test::readFile(std::string(NYX_RESOURCES_DIR) + "/dialogs/text-fit-allow.txt"), &error);
    EXPECT_EQ(error, "");
    return list;
}

// Every template below a folder; the module is the folder's name.
std::vector<DialogTemplate> templatesIn(const fs::path& root, bool* parsed) {
    std::vector<DialogTemplate> out;
    *parsed = true;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".dlg") continue;
        const std::string module = e.path().parent_path().filename().string();
        TemplateParse p = parseTemplates(nyx::test::readFile(e.path().string()), module, e.path().string());
        if (!p.ok()) {
            ADD_FAILURE() << p.error;
            *parsed = false;
        }
        for (DialogTemplate& d : p.dialogs) out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

class TextFit : public GuiTest {};

TEST_F(TextFit, AllowanceCoversOnlyItsControl) {
    // the hidden caption of dialog 508 is reported without the allowance
    const DialogTemplate* none = nullptr;
    bool parsed = false;
    const auto templates = templatesIn(fs::path(NYX_RESOURCES_DIR) / "dialogs" / "velmora", &parsed);
    for (const DialogTemplate& t : templates)
        if (t.id == 508) none = &t;
    ASSERT_NE(none, nullptr);
    const auto problems = checkTextFit(*none);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].controlId, 2008);
    EXPECT_EQ(problems[0].text, "CheckInfo");
}

TEST_F(TextFit, TooSmallTemplateFailsOnEveryText) {
    bool parsed = false;
    const auto templates = templatesIn(NYX_TEXTFIT_DATA, &parsed);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(templates.size(), 1u);
    const auto problems = checkTextFit(templates[0], allowances());
    std::vector<std::string> texts;
    for (const TextFitProblem& p : problems) {
        texts.push_back(p.text);
        EXPECT_TRUE(p.needWidth > p.haveWidth || p.needHeight > p.haveHeight) << p.describe();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"This sentence is far too long for the little box it sits in",
                                               "Acknowledge everything", "A long check box caption",
                                               "A group box title that is long"}));
}

TEST_F(TextFit, ALongerTranslationIsCaught) {
    // language files replace texts at run time: the audit takes them too
    const auto p = parseTemplates("dialog 1 \"t\" 100 40\n  button 1 \"OK\" 4 4 50 14\nend\n", "m", "inline");
    ASSERT_TRUE(p.ok()) << p.error;
    EXPECT_TRUE(checkTextFit(p.dialogs[0]).empty());
    const auto problems = checkTextFit(p.dialogs[0], {}, [](const DialogTemplate&, const ControlTemplate& c) {
        return std::optional<std::string>(c.id == 1 ? "Übernehmen und schließen" : c.text);
    });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].controlId, 1);
}

TEST(TextFitAllowances, BadLinesAreRefused) {
    std::string error;
    EXPECT_TRUE(parseTextFitAllowances("velmora 508\n", &error).empty());
    EXPECT_NE(error.find("line 1"), std::string::npos);
    error.clear();
    const auto ok = parseTextFitAllowances("# c\n\nvq4_dlg 145 1006 why not\n", &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ(ok[0].controlId, 1006);
}

TEST_F(TextFit, GrownRectanglesMustBeNeededAndTheLeast) {
    // each line: a control that grew from orig=, and what the audit says
    const struct {
        const char* control;
        const char* why;  // empty: accepted
    } cases[] = {
        {"static 5 \"OK\" 4 4 60 10 orig=4,4,40,10", "the growth is not needed"},
        {"static 5 \"A caption of moderate length\" 4 4 190 10 orig=4,4,10,10", "one dialog unit less width still fits"},
        {"static 5 \"A caption of moderate length\" 4 4 30 20 orig=4,4,30,10", ""},  // not wide enough: reported as a cut-off
        {"static 5 \"x\" 4 4 10 10 orig=4,4,20,10", "may grow, never shrink"},
        {"edit 5 \"\" 4 30 40 12 orig=4,20,40,12", ""},  // moved only, to make room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const std::string text = std::string("dialog 1 \"t\" 200 60\n  ") + c.control + "\nend\n";
        const auto p = parseTemplates(text, "m", "inline");
        ASSERT_TRUE(p.ok()) << p.error;
        const auto problems = checkTextFit(p.dialogs[0]);
        if (!*c.why) {
            for (const TextFitProblem& q : problems) EXPECT_TRUE(q.why.empty()) << q.describe();
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].describe().find(c.why), std::string::npos) << problems[0].describe();
    }
    // a dialog grows only as far as its moved or grown controls need, keeping its margin
    const char* dialogs[] = {
        "dialog 1 \"t\" 100 47 orig=100,40\n  static 5 \"x\" 4 10 20 30 orig=4,3,20,30\nend\n",  // 7 units more: fine
        "dialog 1 \"t\" 100 60 orig=100,40\n  static 5 \"x\" 4 10 20 30 orig=4,3,20,30\nend\n",
    };
    EXPECT_TRUE(checkTextFit(parseTemplates(dialogs[0], "m", "inline").dialogs[0]).empty());
    const auto grown = checkTextFit(parseTemplates(dialogs[1], "m", "inline").dialogs[0]);
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_NE(grown[0].why.find("need 100 x 47"), std::string::npos) << grown[0].describe();
}
