// Every template of the dialog library, once per language file shipped with
// it, with the texts of the template's section: no text may be cut off, and
// every text the dialogs translate has its entry in every language file.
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
#include <string>
#include <vector>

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

std::vector<DialogTemplate> libraryTemplates() {
    std::vector<DialogTemplate> templates;
    for (const auto& e : fs::directory_iterator(fs::path(NYX_RESOURCES_DIR) / "dialogs" / "vq4_dlg")) {
        if (e.path().extension() != ".dlg") continue;
        TemplateParse p = parseTemplates(nyx::test::readFile(e.path().string()), "vq4_dlg", e.path().string());
        EXPECT_TRUE(p.ok()) << p.error;
        for (DialogTemplate& d : p.dialogs) templates.push_back(std::move(d));
    }
    return templates;
}

// The language files shipped with the library (the index file aside).
std::vector<fs::path> languageFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(NYX_RESOURCES_DIR) / "languages")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("VQ4_dlg_", 0) == 0 && name != "VQ4_dlg_language.ini") files.push_back(e.path());
    }
    return files;
}

// The keys of a language file by section, read here as the file's rules say
// (UTF-16LE after FF FE, else Latin-1; "[" opens a section, of which only the
// first of a name counts; a quoted key ends at its quote, another at "=").
std::map<std::u16string, std::map<std::u16string, std::u16string>> keysOf(const std::string& bytes) {
    std::u16string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    else
        for (char c : bytes) text.push_back(static_cast<unsigned char>(c));
    std::map<std::u16string, std::map<std::u16string, std::u16string>> out;
    std::map<std::u16string, std::u16string>* section = nullptr;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(u'\n', at);
        if (end == std::u16string::npos) end = text.size();
        std::u16string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        if (line.empty() || line[0] == u'#' || line[0] == u';') continue;
        if (line[0] == u'[') {
            const std::u16string name = line.substr(1, line.find(u']') - 1);
            section = out.count(name) ? nullptr : &out[name];
            continue;
        }
        if (!section) continue;
        if (line[0] == u'"') {
            const std::size_t close = line.find(u'"', 1);
            if (close != std::u16string::npos) section->emplace(line.substr(1, close - 1), line.substr(close + 1));
        } else if (const std::size_t eq = line.find(u'='); eq != std::u16string::npos) {
            section->emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
    return out;
}

class DialogLibraryTexts : public nyx::qt::testing::GuiTest {};

TEST_F(DialogLibraryTexts, EveryTemplateFitsInEveryLanguage) {
    nyx::dlg::CMEdit1::registerClass();
    nyx::dlg::COptionsDlgMemory::registerClasses();
    nyx::dlg::COptionsDlgSensorSize::registerClasses();
    nyx::dlg::COptionsDlgTiming::registerClasses();
    const std::vector<DialogTemplate> templates = libraryTemplates();
    ASSERT_FALSE(templates.empty());
    std::string error;
    const std::vector<TextFitAllowance> allowed = parseTextFitAllowances(
        nyx::test::readFile(std::string(NYX_RESOURCES_DIR) + "/dialogs/text-fit-allow.txt"), &error);
    ASSERT_EQ(error, "");
    int languages = 0;
    for (const fs::path& file : languageFiles()) {
        const std::string name = file.filename().string();
        ++languages;
        const std::u16string language = nyx::dlg::utf8ToUtf16(name.substr(8, name.size() - 12));
        nyx::dlg::LanguageTable table(u"VQ4_dlg_", "/nonexistent/");
        table.parseLanguage(language, nyx::test::readFile(file.string()));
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

// The texts a dialog or page puts through the table as it opens (its title,
// and its controls 1 to 10 and 1000 to 1199): each has an entry with a
// translation in the template's section of every language file.
TEST_F(DialogLibraryTexts, EveryTranslatedTextHasAnEntryInEveryLanguage) {
    const std::vector<DialogTemplate> templates = libraryTemplates();
    ASSERT_FALSE(templates.empty());
    const std::vector<fs::path> files = languageFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const auto keys = keysOf(nyx::test::readFile(file.string()));
        int checked = 0;
        for (const DialogTemplate& t : templates) {
            const std::u16string section = sectionOf(t.id);
            const auto found = keys.find(section);
            auto check = [&](const std::string& text, const std::string& what) {
                if (text.empty()) return;
                ++checked;
                const std::u16string key = nyx::dlg::LanguageTable::normalizeKey(nyx::dlg::utf8ToUtf16(text));
                const bool has = found != keys.end() && found->second.count(key) && !found->second.at(key).empty();
                EXPECT_TRUE(has) << file.filename().string() << ": no entry for \"" << text << "\" (" << what
                                 << " of template " << t.id << ") in [" << nyx::dlg::utf16ToUtf8(section) << "]";
            };
            check(t.title, "title");
            for (const ControlTemplate& c : t.controls)
                if ((c.id >= 1 && c.id <= 10) || (c.id >= 1000 && c.id < 1200)) check(c.text, "control " + std::to_string(c.id));
        }
        EXPECT_GT(checked, 100) << file.filename().string();
    }
}
