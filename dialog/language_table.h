// The dialog library's translation table, read from language files.
//
// Files lie in "Languages/" beside the program's executable: the index
// "<prefix>language.ini" names the languages and the current one, and
// "<prefix><language>.ini" holds the translations by section. A file that
// begins with FF FE is UTF-16LE (its CR LF line ends stay); any other file is
// Latin-1 with CR LF read as LF. Lines are read in pieces of at most 1023
// characters. A language is read once and kept; a text without a translation
// comes back unchanged, so the library works the same without any file.
//
// Lookups may run on the GUI thread while another thread selects a language:
// lookups share the table's lock, loading takes it alone.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace nyx::dlg {

class LanguageTable {
public:
    struct Entry {
        std::u16string section, key, value;
    };
    struct Section {
        std::size_t first = 0, last = 0;  // run of entries, inclusive
        std::u16string language, section;
    };

    // `folder`: the folder holding "Languages/", ending in "/"; empty = the
    // executable's folder. Reads nothing yet: call init().
    explicit LanguageTable(std::u16string prefix, std::string folder = {});

    // Reads the index file and loads its current language.
    void init();
    // Makes `name` current and reads its file unless it was read before.
    // False when the file is missing or unreadable, or the name could leave
    // the folder ("/", "\" or "..": refused, nothing changes).
    bool loadLanguage(const std::u16string& name);
    // Selects one of the index file's languages (any letter case); an unknown
    // name makes "english" current and answers false.
    bool setLanguage(const std::u16string& name);
    // The translation of `text` in `section` of the current language, or the text.
    std::u16string translate(const std::u16string& text, const std::u16string& section) const;

    std::u16string currentLanguage() const;
    std::vector<std::u16string> languages() const;

    // The forms the file rules give (public for their tests).
    static std::u16string normalizeKey(std::u16string text);
    static void decodeEscapes(Entry& e);
    static std::u16string lowerAscii(std::u16string s);
    // Splits file bytes into lines as the reader sees them.
    static std::vector<std::u16string> readLines(const std::string& bytes);

    // Parses language-file bytes as if loaded under `language` (no file access).
    void parseLanguage(const std::u16string& language, const std::string& bytes);
    // Parses index-file bytes (no file access, no language loaded).
    void parseIndex(const std::string& bytes);

private:
    std::string filePath(const std::u16string& name) const;
    bool loadLanguageLocked(const std::u16string& name);

    mutable std::shared_mutex mutex_;
    std::u16string prefix_;
    std::string folder_;
    std::u16string current_;
    std::vector<std::u16string> languages_;
    std::vector<Entry> entries_;
    std::vector<Section> sections_;
};

// UTF-8 <-> UTF-16 for names and titles (invalid UTF-8 bytes become U+FFFD).
std::u16string utf8ToUtf16(const std::string& s);
std::string utf16ToUtf8(const std::u16string& s);

// The folder of the running executable, ending in "/" (empty when unknown).
std::string executableFolder();

}  // namespace nyx::dlg
