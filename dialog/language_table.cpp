/*
 * Turns language files into a lookup table and answers translations from it. init() parses the
 * index, which lists the languages and names the current one, then loads that language;
 * loadLanguage() and setLanguage() switch later. File bytes pass through readLines, splitEntry and
 * decodeEscapes into one growing entry list, where section records mark runs by index, so several
 * languages can stay loaded together. The loading methods take the mutex alone and then call
 * loadLanguageLocked, which expects it held because std::shared_mutex is not recursive. The two
 * parse methods take no lock themselves.
 */
#include "language_table.h"

#include "os/files.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace nyx::dlg {
namespace {

constexpr std::size_t kPiece = 1023;                   // characters per line read
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;    // far beyond any language file

const std::u16string kEnglish = u"english";

bool readFile(const std::string& path, std::string* bytes) {
    // a regular file only: a FIFO or device at the name neither blocks nor feeds us
    bool cut = false;
    // A result flagged as cut counts as a failure, just like a file that cannot be read.
    return nyx::os::readInputFile(path, kMaxFileBytes, *bytes, &cut) && !cut;
}

// A line without its final LF, CR or CR LF.
std::u16string withoutLineEnd(std::u16string s) {
    // LF goes before CR, so CR LF loses both characters. Only one line end is removed.
    if (!s.empty() && s.back() == u'\n') s.pop_back();
    if (!s.empty() && s.back() == u'\r') s.pop_back();
    return s;
}

bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r'; }

// Half-open range from..to. Clamping the end and answering empty for from >= to lets splitEntry
// compute offsets on short lines without substr throwing.
std::u16string slice(const std::u16string& s, std::size_t from, std::size_t to) {
    if (to > s.size()) to = s.size();
    return from < to ? s.substr(from, to - from) : std::u16string();
}

// Splits an entry line into key and value; false when it holds no entry.
bool splitEntry(const std::u16string& line, std::u16string* key, std::u16string* value) {
    if (line.empty()) return false;
    if (line[0] != u'"') {
        // Unquoted lines split at the first '=', so later ones belong to the value. The line end
        // stays in the value here; parseLanguage cuts CR LF and decodeEscapes removes a lone LF.
        const std::size_t eq = line.find(u'=');
        if (eq == std::u16string::npos) return false;
        *key = line.substr(0, eq);
        *value = line.substr(eq + 1);
        return true;
    }
    // quoted: the value ends before the last character once the line end is gone
    const std::size_t end = withoutLineEnd(line).size();
    // One less than the text length leaves out the closing quote; the test keeps the unsigned
    // subtraction from wrapping at zero.
    const std::size_t end1 = end > 0 ? end - 1 : 0;
    const std::size_t quote = line.find(u'"', 1);
    // Searching behind the second quote lets a quoted key contain '=' itself.
    const std::size_t split = quote == std::u16string::npos ? std::u16string::npos : line.find(u'=', quote + 1);
    // For "a"="b" the second quote is at 2 and the '=' at 3, so the key is the range 1..2, a, and
    // the value the range 5..6, b.
    if (split != std::u16string::npos) {
        *key = slice(line, 1, split - 1);
        *value = slice(line, split + 2, end1);
        return true;
    }
    // Reached when there is no second quote or no '=' behind it; the first '=' of the line then
    // divides it.
    const std::size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) return false;
    *key = slice(line, 1, eq);
    *value = slice(line, eq + 3, end1);
    return true;
}

// The name becomes part of a file path. Separators and ".." could lead out of the folder, and a
// NUL would end the path early in C file calls.
bool safeName(const std::u16string& name) {
    return name.find(u'/') == std::u16string::npos && name.find(u'\\') == std::u16string::npos &&
           name.find(u"..") == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

}  // namespace

std::u16string utf8ToUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t n = 1;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            n = 2;
        } else if ((b & 0xF0) == 0xE0) {
            n = 3;
        } else if ((b & 0xF8) == 0xF0) {
            n = 4;
        }
        // The lead byte only proposes a length; the sequence counts once its continuation bytes
        // and its value have been checked.
        if (n > 1) {
            bool ok = i + n <= s.size();
            // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
            // for four.
            char32_t v = b & (0x7F >> n);
            for (std::size_t k = 1; ok && k < n; ++k) {
                const auto c = static_cast<unsigned char>(s[i + k]);
                ok = (c & 0xC0) == 0x80;
                v = (v << 6) | (c & 0x3F);
            }
            // Smallest value each length may encode, indexed by n. It rejects overlong forms: C0
            // 80 decodes to 0, below 0x80.
            static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            // Surrogate values are refused too. On failure n falls back to 1, so one U+FFFD stands
            // for the bad byte and decoding resumes at the very next one.
            if (ok && v >= kMin[n] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) cp = v;
            else n = 1;
        }
        // Above the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which gives
        // D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate followed by a low one forms a single character, so the index skips the
        // second unit. A surrogate without its partner becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string executableFolder() {
    char buf[PATH_MAX];
    // readlink does not terminate the text, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// With an empty prefix the index file is "Language_language.ini".
LanguageTable::LanguageTable(std::u16string prefix, std::string folder)
    : prefix_(prefix.empty() ? u"Language_" : std::move(prefix)), folder_(std::move(folder)) {}

// Only A to Z change, independent of the locale. Index names and the name given to setLanguage
// both pass through here, so they compare equal.
std::u16string LanguageTable::lowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

std::vector<std::u16string> LanguageTable::readLines(const std::string& bytes) {
    std::u16string text;
    const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (utf16) {
        text.reserve(bytes.size() / 2);
        // Starts behind the two marker bytes; an odd last byte has no partner and is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    } else {
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // text mode
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])));
        }
    }
    std::vector<std::u16string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(u'\n', pos);
        // The LF stays part of its line, so callers have to strip it.
        end = end == std::u16string::npos ? text.size() : end + 1;
        // A line of 2000 characters comes out as pieces of 1023 and 977, and the second is parsed
        // as a line of its own.
        if (end - pos > kPiece) end = pos + kPiece;
        std::u16string line = text.substr(pos, end - pos);
        // the reader's lines are NUL-terminated texts
        const std::size_t nul = line.find(u'\0');
        // Text behind a NUL is lost up to the end of the piece. The line can become empty, which
        // is why the parsers test empty() before looking at line[0].
        if (nul != std::u16string::npos) line.resize(nul);
        lines.push_back(std::move(line));
        pos = end;
    }
    return lines;
}

// Removes the spaces around the first tab and the first '&': "&Open \t Ctrl+O" becomes
// "Open\tCtrl+O". translate() applies this to the text it looks up, not to the keys of the file,
// so those must already be written in this form.
std::u16string LanguageTable::normalizeKey(std::u16string s) {
    const std::size_t tab = s.size() > 1 ? s.find(u'\t', 1) : std::u16string::npos;
    if (tab != std::u16string::npos) {
        std::size_t after = tab + 1;
        while (after < s.size() && s[after] == u' ') ++after;
        std::size_t before = tab;
        while (before > 1 && s[before - 1] == u' ') --before;
        s = s.substr(0, before) + u'\t' + s.substr(after);
    }
    const std::size_t amp = s.find(u'&');
    if (amp != std::u16string::npos) s.erase(amp, 1);
    return s;
}

// Works in place on all three fields, so the caller sets the section before calling. The line end
// goes first, before an escape can produce a line feed that belongs to the text.
void LanguageTable::decodeEscapes(Entry& e) {
    for (std::u16string* f : {&e.key, &e.value, &e.section})
        if (!f->empty() && f->back() == u'\n') f->pop_back();
    for (std::u16string* f : {&e.key, &e.value, &e.section}) {
        std::u16string& s = *f;
        for (std::size_t i = 0; s.size() >= 2 && i + 1 < s.size(); ++i) {
            if (s[i] != u'\\') continue;
            const char16_t c = s[i + 1];
            const char16_t r = c == u'n' ? u'\n' : c == u'r' ? u'\r' : c == u't' ? u'\t' : 0;
            // Unknown escapes stay as written. A doubled backslash is not one either: of two
            // backslashes and an n, the first stays and the second makes the line feed.
            if (r == 0) continue;
            s[i] = r;
            s.erase(i + 1, 1);
        }
    }
}

void LanguageTable::parseIndex(const std::string& bytes) {
    bool inLanguages = false, inCurrent = false;
    for (const std::u16string& line : readLines(bytes)) {
        if (line.empty() || line[0] == u'#' || withoutLineEnd(line).empty()) continue;
        const std::size_t eq = line.find(u'=');
        if (eq != std::u16string::npos) {
            // The part left of '=' is ignored; only the language name counts. In [Current] the
            // last entry wins.
            const std::u16string name = lowerAscii(withoutLineEnd(line.substr(eq + 1)));
            if (inLanguages) languages_.push_back(name);
            if (inCurrent) current_ = name;
        }
        if (line[0] == u'[') {
            // Each header sets both flags anew, so an unknown section switches both off.
            inLanguages = line.find(u"[Languages]") != std::u16string::npos;
            inCurrent = line.find(u"[Current]") != std::u16string::npos;
        }
    }
    // Leaves at least one language to select.
    if (languages_.empty()) languages_.push_back(kEnglish);
}

void LanguageTable::parseLanguage(const std::u16string& language, const std::string& bytes) {
    Section record;
    bool hasEntries = false;
    // A record is kept only when it has entries, because its inclusive first and last cannot
    // express an empty run.
    auto closeRecord = [&] {
        if (hasEntries) sections_.push_back(record);
        hasEntries = false;
    };
    for (const std::u16string& line : readLines(bytes)) {
        if (line.empty() || line[0] == u'#' || line[0] == u';' || isLineEnd(line[0])) continue;
        if (line[0] == u'[') {
            // The running section must be stored before its record is overwritten.
            closeRecord();
            std::u16string name = line.substr(1);
            const std::size_t close = name.find(u']');
            if (close != std::u16string::npos) name.resize(close);
            record = Section{};
            record.section = std::move(name);
            record.language = language;
            continue;
        }
        Entry e;
        if (!splitEntry(line, &e.key, &e.value)) continue;
        // UTF-16 files keep their CR LF, and in unquoted values it is still attached here.
        const std::size_t crlf = e.value.find(u"\r\n");
        if (crlf != std::u16string::npos) e.value.resize(crlf);
        e.section = record.section;
        decodeEscapes(e);
        entries_.push_back(std::move(e));
        // Positions rather than pointers, since entries_ may move its storage as it grows.
        if (!hasEntries) record.first = entries_.size() - 1;
        record.last = entries_.size() - 1;
        hasEntries = true;
    }
    // No header follows the last section, so it is closed here.
    closeRecord();
}

std::string LanguageTable::filePath(const std::u16string& name) const {
    const std::string folder = folder_.empty() ? executableFolder() : folder_;
    return folder + "Languages/" + utf16ToUtf8(prefix_) + utf16ToUtf8(name) + ".ini";
}

void LanguageTable::init() {
    std::unique_lock<std::shared_mutex> lk(mutex_);
    std::string bytes;
    // Without an index the table stays as it is, and translate() hands texts back unchanged.
    if (!readFile(filePath(u"language"), &bytes)) return;
    parseIndex(bytes);
    if (!current_.empty()) loadLanguageLocked(current_);
}

// The caller must hold mutex_ exclusively.
bool LanguageTable::loadLanguageLocked(const std::u16string& name) {
    if (!safeName(name)) return false;
    // The name becomes current before its file is read, so after a failed read texts come back
    // untranslated rather than in the previous language.
    current_ = name;
    // A section of this language proves that it was loaded. A file that gave no entries leaves
    // none and is read again next time.
    for (const Section& s : sections_)
        if (s.language == current_) return true;
    std::string bytes;
    if (!readFile(filePath(name), &bytes)) return false;
    parseLanguage(name, bytes);
    return true;
}

bool LanguageTable::loadLanguage(const std::u16string& name) {
    std::unique_lock<std::shared_mutex> lk(mutex_);
    return loadLanguageLocked(name);
}

bool LanguageTable::setLanguage(const std::u16string& name) {
    const std::u16string lower = lowerAscii(name);
    std::unique_lock<std::shared_mutex> lk(mutex_);
    for (const std::u16string& l : languages_)
        if (l == lower) return loadLanguageLocked(l);
    // The answer is false even when English loads, because the requested name was not in the list.
    loadLanguageLocked(kEnglish);
    return false;
}

std::u16string LanguageTable::translate(const std::u16string& text, const std::u16string& section) const {
    if (text.empty()) return text;
    const std::u16string key = normalizeKey(text);
    std::shared_lock<std::shared_mutex> lk(mutex_);
    for (const Section& s : sections_) {
        // Only the first record with this language and section is searched; a later one of the
        // same name is not reached.
        if (s.language != current_ || s.section != section) continue;
        for (std::size_t i = s.first; i <= s.last && i < entries_.size(); ++i) {
            // The first of several equal keys wins, and an empty value counts as no translation.
            if (entries_[i].key != key) continue;
            return entries_[i].value.empty() ? text : entries_[i].value;
        }
        return text;
    }
    return text;
}

// Returns a copy made under the lock, so the caller's text cannot change when another thread
// switches the language.
std::u16string LanguageTable::currentLanguage() const {
    std::shared_lock<std::shared_mutex> lk(mutex_);
    return current_;
}

std::vector<std::u16string> LanguageTable::languages() const {
    std::shared_lock<std::shared_mutex> lk(mutex_);
    return languages_;
}

}  // namespace nyx::dlg
