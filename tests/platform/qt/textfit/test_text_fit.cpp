// The text-fit audit: every template in resources/ passes (deliberate
// cut-offs listed in the allowance file), and a too-small template fails on
// each of its texts.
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

TEST_F(TextFit, EveryTemplateInResourcesFits) {
    bool parsed = false;
    const auto templates = templatesIn(fs::path(NYX_RESOURCES_DIR) / "dialogs", &parsed);
    EXPECT_TRUE(parsed);
    ASSERT_GE(templates.size(), 3u);
    const auto allowed = allowances();
    for (const DialogTemplate& t : templates)
        for (const TextFitProblem& p : checkTextFit(t, allowed)) ADD_FAILURE() << p.describe();
}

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
