/*
 * Turns the bytes of an INI file into a map of sections and back. Load fetches the bytes and hands
 * them to LoadBytes, which notes the encoding, decodes the text and lets Parse fill the sections
 * through the same AddSection, SetValue and comment calls that are public. Save runs the other
 * way: WriteTo produces the text, and the encoding flags noted by LoadBytes decide how it becomes
 * bytes. The flag m_complete ties both directions together, since a parse that stopped early
 * blocks Save. The two Ini functions at the end wrap one load, one access and, for writing, one
 * save.
 */
#include "services/inifile.h"

#include "os/files.h"
#include "services/textcase.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strips c from both ends.
std::string strip(const std::string& s, char c) {
    std::size_t b = s.find_first_not_of(c);
    // An empty string, or one made only of c, has nothing left. It must return here, because
    // substr with npos as its start would throw.
    if (b == std::string::npos) return std::string();
    std::size_t e = s.find_last_not_of(c);
    return s.substr(b, e - b + 1);
}

// A line may start with a printable ASCII character or any byte above 0x7F
// (text in some 8-bit code page or UTF-8); control characters end the parse.
bool startsReadable(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c >= 0x80; }

// The parameter files lie in the shared log folder: only regular files are
// read (a planted link or FIFO neither redirects nor blocks the reader), and
// writing never follows a link.
bool readWhole(const std::string& path, std::string& out) {
    int fd = nyx::os::openRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt the read before a byte arrives; that is no error, so the read
            // is repeated.
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// A write that fails leaves the file as it was.
bool writeWhole(const std::string& path, const std::string& data) {
    return nyx::os::replaceFileContent(path, data, true);
}

// Appends one code point in the shortest form that holds it. U+20AC falls in the third branch:
// 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogate values are not rejected, which
// utf16leToUtf8 relies on for unpaired ones.
void putUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Takes one 16-bit unit, low byte first. Bits above the 16th are dropped, so a code point from
// 0x10000 up has to be split into two units by the caller.
void putUtf16(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

}  // namespace

namespace nyx::services {

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) {
        // The step through unsigned char matters where char is signed: a byte 0xE9 would otherwise
        // widen to 0xFFFFFFE9 and spoil the high half of the unit.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = unitAt(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            std::uint32_t lo = unitAt(i + 1);
            if (lo >= 0xDC00 && lo < 0xE000) {
                // Each half carries 10 bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                putUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        putUtf8(out, u);  // a lone surrogate keeps its 3-byte form
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view text) {
    std::string out;
    // Two output bytes per input byte is the upper limit: ASCII and invalid bytes reach it, and
    // longer sequences need less.
    out.reserve(text.size() * 2);
    const std::size_t n = text.size();
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = byteAt(i);
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // The lead byte sets the sequence length, its own payload bits and min, the smallest code
        // point that needs this length. A stray continuation byte or a lead from 0xF8 up matches
        // no branch and keeps len 0, which marks it invalid.
        std::uint32_t min = 0;
        if (c < 0x80) {
            len = 1, cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char cc = byteAt(i + k);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms are refused: C0 80 decodes to 0, below its min of 0x80, and so comes out
        // as the two characters 00C0 and 0080. Three-byte surrogates pass on purpose, so that
        // unpaired units from utf16leToUtf8 return as they were.
        if (ok && (cp < min || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            putUtf16(out, c);  // not UTF-8: the byte as a Latin-1 character
            // Only one byte is consumed, so a valid sequence that starts right behind the bad byte
            // is still recognised.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // The reverse of the pairing in utf16leToUtf8: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            putUtf16(out, 0xD800 + ((cp - 0x10000) >> 10));
            putUtf16(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            putUtf16(out, cp);
        }
        i += len;
    }
    return out;
}

}  // namespace nyx::services

CIniFile::CIniFile(const std::string& fileName) : m_fileName(fileName) {}

CIniFile::~CIniFile() = default;

bool CIniFile::IsUnicode() {
    int fd = nyx::os::openRegularFile(m_fileName, O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
        // A missing file is created empty, as a shared file: the parameter
        // files are read by every user's programs.
        fd = nyx::os::createSharedFile(m_fileName);
        if (fd >= 0) ::close(fd);
        return false;
    }
    if (fd < 0) return false;
    unsigned char mark[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(fd, mark, 2);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    // A file shorter than two bytes cannot hold the mark and counts as 8-bit.
    return n == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

bool CIniFile::Load() {
    // This call has to come before the read: it creates a missing file, which readWhole then opens
    // as an empty one. If the read fails, the sections of an earlier load stay in place.
    m_unicodeFile = IsUnicode();
    std::string bytes;
    if (!readWhole(m_fileName, bytes)) return false;
    return LoadBytes(bytes);
}

bool CIniFile::LoadBytes(std::string_view bytes) {
    // Everything from an earlier parse is dropped first, the index together with the sections,
    // because FindSection follows index entries into the map.
    m_sections.clear();
    m_index.clear();
    m_fileComments.clear();
    m_complete = true;
    m_utf8Mark = false;
    m_unicodeFile = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xFE;
    std::string text;
    if (m_unicodeFile) {
        text = nyx::services::utf16leToUtf8(bytes.substr(2));
    } else {
        // An 8-bit file is read as text: CR LF becomes LF. A UTF-8 mark is
        // no part of the first line.
        m_utf8Mark = bytes.substr(0, 3) == "\xEF\xBB\xBF";
        if (m_utf8Mark) bytes.remove_prefix(3);
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Only the CR directly before an LF is dropped; a CR elsewhere stays in the text.
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            text += bytes[i];
        }
    }
    text += '\n';
    Parse(text);
    return !m_sections.empty();
}

// Works line by line, with current naming the section that the following keys and comments belong
// to. Empty lines leave no trace.
void CIniFile::Parse(const std::string& text) {
    std::string current;  // keys before the first header land in the section ""
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const std::size_t tabs = line.find_first_not_of('\t');
        line.erase(0, tabs == std::string::npos ? line.size() : tabs);
        // Decoded UTF-16 text still has its CR here, since LoadBytes drops CR LF pairs only in
        // 8-bit files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;

        const unsigned char first = static_cast<unsigned char>(line[0]);
        if (!startsReadable(first)) {
            std::printf("Failing on char %d\n", static_cast<int>(static_cast<signed char>(first)));
            m_complete = false;
            return;
        }
        // The first of these characters decides what the line is, and later ones are plain text.
        // "Gain=5;x" is a key with the value "5;x", and "[a=b]" is a section named "a=b". A line
        // with none of them is skipped and not kept.
        const std::size_t at = line.find_first_of(";#[=/ ");
        if (at == std::string::npos) continue;
        switch (line[at]) {
        case '=': {
            std::string key = strip(strip(line.substr(0, at), ' '), '\t');
            std::string value = strip(strip(line.substr(at + 1), ' '), '\t');
            SetValue(current, key, value, true);
            break;
        }
        case '[': {
            const std::size_t close = line.rfind(']');
            // With the bracket closing before it opens, as in "]a[", the length below would wrap
            // around. Such a line leaves current unchanged.
            if (close == std::string::npos || close < at) break;
            current = line.substr(at + 1, close - at - 1);
            AddSection(current);
            break;
        }
        default:  // blank, '#', '/' or ';': a comment from that character on
            // Until the first section exists there is none to hold a comment, so it goes to the
            // file. WriteTo puts those comments first, which brings them back here on the next
            // load.
            if (!m_sections.empty()) {
                AddSectionComment(current, line.substr(at));
            } else {
                AddFileComment(line.substr(at));
            }
            break;
        }
    }
}

CIniFile::SectionMap::iterator CIniFile::FindSection(const std::string& name) {
    if (!m_lowerCaseCompare) return m_sections.find(name);
    // The index gives the exact spelling, which then finds the section in the map; both steps are
    // needed because the map is ordered by exact name.
    const auto hit = m_index.find(velmora_text::LowerCase(name));
    return hit == m_index.end() ? m_sections.end() : m_sections.find(hit->second);
}

CIniFile::SectionMap::const_iterator CIniFile::FindSection(const std::string& name) const {
    // The other overload only looks up and changes nothing, so casting const away here modifies no
    // object.
    return const_cast<CIniFile*>(this)->FindSection(name);
}

std::string CIniFile::GetValue(const std::string& section, const std::string& key, const std::string& def) const {
    auto s = FindSection(section);
    if (s == m_sections.end()) return def;
    const std::string want = velmora_text::LowerCase(key);
    // Keys are ordered by exact spelling, so a comparison that ignores case has to walk them.
    for (const auto& kv : s->second.keys) {
        if (m_lowerCaseCompare ? velmora_text::LowerCase(kv.first) == want : kv.first == key) return kv.second;
    }
    return def;
}

int CIniFile::GetInt(const std::string& section, const std::string& key, int def) const {
    char buf[16];
    // The default travels as text, so it passes through the same digit parser as a stored value.
    // The longest int, "-2147483648", fits the buffer with its terminator.
    std::snprintf(buf, sizeof buf, "%d", def);
    const std::string v = GetValue(section, key, buf);
    // Leading blanks, an optional sign, digits up to the first other character.
    std::size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r' || v[i] == '\v' ||
                            v[i] == '\f'))
        ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        // The cap is one above INT_MAX so that "-2147483648" still comes out exact. Capping at
        // each digit also keeps n from overflowing on long input; the positive side is cut to
        // INT_MAX below.
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (neg) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    return static_cast<int>(n);
}

bool CIniFile::SetValue(const std::string& section, const std::string& key, const std::string& value, bool create) {
    auto s = FindSection(section);
    if (s == m_sections.end()) {
        if (!create) return false;
        AddSection(section);
        // The earlier iterator was the end of the map and does not point to the new section, so
        // the lookup is repeated.
        s = FindSection(section);
        if (s == m_sections.end()) return false;
    }
    s->second.keys[key] = value;
    return true;
}

void CIniFile::AddSection(const std::string& name) {
    if (!m_sections.try_emplace(name).second) return;
    // Names that differ only in case are separate sections but share one index slot, which must
    // keep the smallest. After "beta", adding "BETA" moves the slot to "BETA", because 'B' sorts
    // before 'b'.
    const auto [slot, added] = m_index.try_emplace(velmora_text::LowerCase(name), name);
    if (!added && name < slot->second) slot->second = name;
}

bool CIniFile::AddSectionComment(const std::string& section, const std::string& comment) {
    auto s = FindSection(section);
    if (s == m_sections.end()) return false;
    s->second.comments.push_back(comment);
    return true;
}

void CIniFile::AddFileComment(const std::string& comment) { m_fileComments.push_back(comment); }

// Comments come before the keys of their section, so one that stood between two keys moves up.
// Sections and keys appear in map order, not in the order they were read.
void CIniFile::WriteTo(std::ostream& out) const {
    for (const auto& c : m_fileComments) out << c << '\n';
    if (!m_fileComments.empty()) out << '\n';
    for (const auto& [name, section] : m_sections) {
        out << '[' << name << "]\n";
        for (const auto& c : section.comments) out << c << '\n';
        for (const auto& [key, value] : section.keys) out << key << '=' << value << '\n';
        out << '\n';
    }
}

bool CIniFile::Save() {
    if (!m_complete) return false;
    std::ostringstream text;
    WriteTo(text);
    const std::string s = text.str();
    std::string bytes;
    if (m_unicodeFile) {
        bytes = "\xFF\xFE";
        bytes += nyx::services::utf8ToUtf16le(s);
    } else {
        // The reserve is an estimate, with room for the mark and one added CR per 16 characters; a
        // text with shorter lines just grows the string.
        bytes.reserve(s.size() + s.size() / 16 + 3);
        if (m_utf8Mark) bytes = "\xEF\xBB\xBF";
        for (char c : s) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
    }
    return writeWhole(m_fileName, bytes);
}

int IniWriteString(const char* file, const char* section, const char* key, const char* value) {
    if (!file || !section || !key || !value) return 0;
    CIniFile ini(file);
    // The result is not checked, as Load also returns false for a file without sections, such as
    // one it has just created. After a parse that stopped early, Save refuses and the file stays
    // unchanged.
    ini.Load();
    ini.SetValue(section, key, value, true);
    ini.Save();
    return 0;
}

int IniReadString(const char* file, const char* section, const char* key, char* buffer, std::size_t bufferSize) {
    if (!file || !section || !key || !buffer || bufferSize == 0) return 0;
    // The buffer is read as a C string for the default, so it needs a terminator before GetValue
    // sees it.
    buffer[bufferSize - 1] = '\0';
    CIniFile ini(file);
    ini.Load();
    const std::string v = ini.GetValue(section, key, buffer);
    std::snprintf(buffer, bufferSize, "%s", v.c_str());
    return 0;
}
