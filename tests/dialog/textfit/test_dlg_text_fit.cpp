// Every template of the dialog library, once per language file shipped with
// it, with the texts of the template's section: no text may be cut off.
#include "gui_fixture.h"
#include "language_table.h"
#include "medit1.h"
#include "memory_page.h"
#include "sensor_size_page.h"
#include "timing_page.h"
#include "qt/dialog_template.h"
#include "qt/text_fit.h"
#include "test_env.h"

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace nyx::qt;

// The translation section of each template.
std::u16string sectionOf(int templateId) {
    static const std::map<int, std::u16string> sections = {
        {145, u"Options"},  {146, u"Options1"}, {152, u"Options1"}, {154, u"Options1"}, {155, u"Options1"},
        {147, u"Options2"}, {148, u"Options3"}, {149, u"Options4"}, {150, u"Options5"}, {156, u"Options5"},
        {151, u"Options6"}, {153, u"Options7"}};
    auto it = sections.find(templateId);
    return it == sections.end() ? u"Options" : it->second;
}

class DialogLibraryTexts : public nyx::qt::testing::GuiTest {};

TEST_F(DialogLibraryTexts, EveryTemplateFitsInEveryLanguage) {
    nyx::dlg::CMEdit1::registerClass();
    nyx::dlg::COptionsDlgMemory::registerClasses();
    nyx::dlg::COptionsDlgSensorSize::registerClasses();
    nyx::dlg::COptionsDlgTiming::registerClasses();
    std::vector<DialogTemplate> templates;
    for (const auto& e : fs::directory_iterator(fs::path(NYX_RESOURCES_DIR) / "dialogs" / "vq4_dlg")) {
        if (e.path().extension() != ".dlg") continue;
        TemplateParse p = parseTemplates(nyx::test::readFile(e.path().string()), "vq4_dlg", e.path().string());
        ASSERT_TRUE(p.ok()) << p.error;
        for (DialogTemplate& d : p.dialogs) templates.push_back(std::move(d));
    }
    ASSERT_FALSE(templates.empty());
    std::string error;
    const std::vector<TextFitAllowance> allowed = parseTextFitAllowances(
        nyx::test::readFile(std::string(NYX_RESOURCES_DIR) + "/dialogs/text-fit-allow.txt"), &error);
    ASSERT_EQ(error, "");
    int languages = 0;
    for (const auto& e : fs::directory_iterator(fs::path(NYX_RESOURCES_DIR) / "languages")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("VQ4_dlg_", 0) != 0 || name == "VQ4_dlg_language.ini") continue;
        ++languages;
        const std::u16string language = nyx::dlg::utf8ToUtf16(name.substr(8, name.size() - 12));
        nyx::dlg::LanguageTable table(u"VQ4_dlg_", "/nonexistent/");
        table.parseLanguage(language, nyx::test::readFile(e.path().string()));
        ASSERT_TRUE(table.loadLanguage(language)) << name << " holds no translations";
        for (const DialogTemplate& t : templates) {
            const auto texts = [&](const DialogTemplate& d, const ControlTemplate& c) {
                return std::optional<std::string>(
                    nyx::dlg::utf16ToUtf8(table.translate(nyx::dlg::utf8ToUtf16(c.text), sectionOf(d.id))));
            };
            for (const TextFitProblem& p : checkTextFit(t, allowed, texts)) ADD_FAILURE() << name << ": " << p.describe();
            // texts the sensor page puts in place of the template's for some cameras
            static const std::map<int, std::string> kSensorPageAlternates{
                {1155, "Electronics Temperature"}, {1157, "Sens."}, {1073, "Analog Settings"},
                {1074, "Gain"}, {1161, "CDI mode"}, {1162, "Noise Filter"}};
            if (t.id != 148) continue;
            const auto alternates = [&](const DialogTemplate& d, const ControlTemplate& c) {
                const auto it = kSensorPageAlternates.find(c.id);
                return it == kSensorPageAlternates.end() ? texts(d, c) : std::optional<std::string>(nyx::dlg::utf16ToUtf8(
                    table.translate(nyx::dlg::utf8ToUtf16(it->second), sectionOf(d.id))));
            };
            for (const TextFitProblem& p : checkTextFit(t, allowed, alternates)) ADD_FAILURE() << name << ": " << p.describe();
        }
    }
    EXPECT_GE(languages, 1);
}

}  // namespace
