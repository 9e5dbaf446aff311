// INI files: the whole file is read into memory, changed there and written
// back whole. Files are plain 8-bit text or UTF-16 little-endian with the mark
// FF FE; a UTF-16 file is held as UTF-8 and written back as UTF-16. A UTF-8
// byte-order mark at the start of an 8-bit file is kept apart from the text
// and written back.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

class CIniFile {
public:
    struct Section {
        std::map<std::string, std::string> keys;  // byte order of the key
        std::list<std::string> comments;          // file order, with their comment character
    };
    using SectionMap = std::map<std::string, Section>;  // byte order of the name

    explicit CIniFile(const std::string& fileName);
    virtual ~CIniFile();

    // Reads and parses the whole file; a missing file is created empty. True
    // when the file holds at least one section afterwards.
    bool Load();
    // Parses the raw bytes of a file as Load does (mark test, UTF-16 decoding,
    // line ends). Returns true when at least one section was read.
    bool LoadBytes(std::string_view bytes);
    // Writes the whole content back. Refused (false) when the file could not
    // be parsed to its end: writing would drop the part that was not read.
    bool Save();

    std::string GetValue(const std::string& section, const std::string& key, const std::string& def) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    bool SetValue(const std::string& section, const std::string& key, const std::string& value, bool create);
    void AddSection(const std::string& name);
    bool AddSectionComment(const std::string& section, const std::string& comment);
    void AddFileComment(const std::string& comment);

    // Whether the file starts with FF FE; creates an empty file when none exists.
    bool IsUnicode();
    void WriteTo(std::ostream& out) const;

    // False after a parse that stopped at a line it could not read.
    bool IsComplete() const { return m_complete; }
    const SectionMap& Sections() const { return m_sections; }
    const std::list<std::string>& FileComments() const { return m_fileComments; }
    const std::string& FileName() const { return m_fileName; }

private:
    void Parse(const std::string& text);
    SectionMap::iterator FindSection(const std::string& name);
    SectionMap::const_iterator FindSection(const std::string& name) const;

    SectionMap m_sections;
    // Lower-cased name -> the section a walk in map order would find first
    // (the smallest name in byte order), so a lookup does not walk the map.
    std::unordered_map<std::string, std::string> m_index;
    bool m_lowerCaseCompare = true;
    std::string m_fileName;
    std::list<std::string> m_fileComments;
    bool m_unicodeFile = false;
    bool m_utf8Mark = false;
    bool m_complete = true;
};

// One-call INI access of the camera drivers (the camera base forwards to these).
// Loads the file, sets the value (creating section and key) and saves it.
int IniWriteString(const char* file, const char* section, const char* key, const char* value);
// Loads the file and copies the value into buffer, whose content on entry is
// the default. The copy is bounded by bufferSize and always terminated.
int IniReadString(const char* file, const char* section, const char* key, char* buffer, std::size_t bufferSize);

namespace nyx::services {
// UTF-16LE bytes (without the mark) to UTF-8. Unpaired surrogates are kept in
// the 3-byte form so the text converts back unchanged; an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes);
// UTF-8 to UTF-16LE bytes; a byte that is not valid UTF-8 becomes the
// character of the same number (Latin-1).
std::string utf8ToUtf16le(std::string_view text);
}  // namespace nyx::services
