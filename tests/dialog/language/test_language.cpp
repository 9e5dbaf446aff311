// The translation table over real language files: the fixtures hold one text
// in Latin-1 with CR LF ("english") and in UTF-16LE with a byte-order mark
// ("german"), made with iconv, plus a UTF-8 file with its byte-order mark.
#include "language_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using nyx::dlg::LanguageTable;

// The table puts its own "Languages/" path straight after the folder, so the folder has to end in
// a slash.
std::string fixtures() {
    const char* dir = std::getenv("NYX_LANG_FIXTURES");
    return dir ? std::string(dir) + "/" : std::string();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // a table can read it at once. Binary mode keeps the line ends as given.
    std::ofstream(p, std::ios::binary) << bytes;
}

fs::path tempFolder(const char* name) {
    // The process id keeps parallel runs apart, and leftovers of the same name are removed first.
    // The path comes back without a trailing slash; callers add it.
    const fs::path dir = fs::temp_directory_path() / ("nyx-lang-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "Languages");
    return dir;
}

TEST(LanguageIndex, CurrentLanguageLoadedAndNamesLowerCased) {
    LanguageTable t(u"VQ4_dlg_", fixtures());
    t.init();
    EXPECT_EQ(t.currentLanguage(), u"german");
    // The list is what the index says, not what can be loaded: "../evil" appears here although
    // selecting it is refused later.
    EXPECT_EQ(t.languages(), (std::vector<std::u16string>{u"english", u"german", u"utf8bom", u"../evil"}));
    EXPECT_EQ(t.translate(u"Timing", u"Options1"), u"Zeitsteuerung");
}

class Encodings : public ::testing::TestWithParam<const char16_t*> {};

// Every rule of the language file, once per encoding.
TEST_P(Encodings, FileRules) {
    LanguageTable t(u"VQ4_dlg_", fixtures());
    t.init();
    ASSERT_TRUE(t.setLanguage(GetParam()));
    struct Row {
        const char16_t *text, *section, *expected, *why;
    };
    // The text goes through normalizeKey's rules before the lookup, so "&Accept" finds the entry
    // "Accept". A miss or an empty value gives back the text exactly as passed, with its mark and
    // spaces.
    const Row rows[] = {
        {u"Camera Control Dialog", u"Options", u"Kamera-Steuerung", u"plain entry"},
        {u"&Accept", u"Options", u"\u00DCbernehmen", u"the accelerator mark is not part of the key"},
        {u"&Missing", u"Options", u"&Missing", u"absent key: the text itself, with its &"},
        {u"&Empty", u"Options", u"&Empty", u"empty value: the text itself"},
        {u"", u"Options", u"", u"empty text"},
        {u"Dup", u"Options", u"First", u"the first duplicate wins"},
        {u"Late", u"Options", u"Late", u"a repeated section: only its first occurrence is found"},
        {u"Quoted=Key", u"Options", u"Quoted Value", u"quoted key and value"},
        {u"&Open \t Ctrl+O", u"Options", u"\u00D6ffnen\tStrg+O", u"spaces around the tab, escaped tab"},
        {u"Line\\\nBreak", u"Options", u"Two\nLines", u"\\\\n is a backslash and a line feed"},
        {u"Broken", u"Broken", u"Broken", u"a header without ] matches no lookup"},
        {u"Size", u"Options2", u"Gr\u00F6\u00DFe", u"a header followed by a header leaves no record"},
        {u"Size", u"Gone", u"Size", u"... and its name is gone"},
        {u"Orphan", u"Options", u"Orphan", u"entries before the first header belong to no section"},
        {u"Timing", u"options1", u"Timing", u"section names are case-sensitive"},
        {u"NoEquals line", u"Options", u"NoEquals line", u"a line without = is no entry"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(t.translate(r.text, r.section), r.expected) << nyx::dlg::utf16ToUtf8(r.why);
}

// "German" with a capital is accepted although the index lists the name in lower case.
INSTANTIATE_TEST_SUITE_P(Files, Encodings, ::testing::Values(u"english", u"German"));

TEST(LanguageFiles, Utf8ByteOrderMarkIsReadAsLatin1) {
    LanguageTable t(u"VQ4_dlg_", fixtures());
    t.init();
    ASSERT_TRUE(t.setLanguage(u"utf8bom"));
    // The three bytes of the mark become three characters in front of the first "[", so that line
    // opens no section and its entries belong to none. The later Options1 header is unaffected.
    EXPECT_EQ(t.translate(u"Accept", u"Options"), u"Accept") << "the first header is not one";
    EXPECT_EQ(t.translate(u"Timing", u"Options1"), u"Zeit");
}

TEST(LanguageFiles, UnknownAndUnsafeNames) {
    LanguageTable t(u"VQ4_dlg_", fixtures());
    t.init();
    EXPECT_FALSE(t.setLanguage(u"klingon"));
    // A refused name does not leave the old language in place: init had loaded german, and now
    // english is current. The text below is the same because both fixtures hold the same
    // translations.
    EXPECT_EQ(t.currentLanguage(), u"english");
    EXPECT_EQ(t.translate(u"Timing", u"Options1"), u"Zeitsteuerung");
    // listed in the index, but it would leave the folder
    EXPECT_FALSE(t.setLanguage(u"../evil"));
    // Either kind of slash is refused, also when the index is bypassed by loading directly, and
    // the current language stays.
    EXPECT_FALSE(t.loadLanguage(u"a/b"));
    EXPECT_FALSE(t.loadLanguage(u"a\\b"));
    EXPECT_EQ(t.currentLanguage(), u"english");
}

TEST(LanguageFiles, NoIndexFile) {
    const fs::path dir = tempFolder("noindex");
    writeFile(dir / "Languages/VQ4_dlg_english.ini", "[Options]\nA=B\n");
    LanguageTable t(u"VQ4_dlg_", dir.string() + "/");
    t.init();
    EXPECT_TRUE(t.languages().empty());
    EXPECT_EQ(t.currentLanguage(), u"");
    EXPECT_EQ(t.translate(u"A", u"Options"), u"A");
    // The return value says whether the name was listed, not whether a language was loaded.
    // Nothing is listed without an index, so the call reports false and still falls back to
    // english.
    EXPECT_FALSE(t.setLanguage(u"english"));
    EXPECT_EQ(t.currentLanguage(), u"english");
    EXPECT_EQ(t.translate(u"A", u"Options"), u"B") << "english was loaded all the same";
}

TEST(LanguageFiles, IndexWithoutLanguagesListsEnglish) {
    const fs::path dir = tempFolder("nolist");
    // The prefix given to the constructor is part of the index file's name. The entry's key does
    // not matter, only its value, which is lower-cased. The language becomes current even though
    // the folder has no file for it.
    writeFile(dir / "Languages/X_language.ini", "[Current]\nx=Dutch\n");
    LanguageTable t(u"X_", dir.string() + "/");
    t.init();
    EXPECT_EQ(t.languages(), std::vector<std::u16string>{u"english"});
    EXPECT_EQ(t.currentLanguage(), u"dutch");
}

TEST(LanguageFiles, ReadOncePerLoad) {
    const fs::path dir = tempFolder("once");
    writeFile(dir / "Languages/VQ4_dlg_language.ini", "[Languages]\n1=english\n[Current]\n1=english\n");
    writeFile(dir / "Languages/VQ4_dlg_english.ini", "[Options]\nA=old\n");
    LanguageTable t(u"VQ4_dlg_", dir.string() + "/");
    t.init();
    // The file changes on disk after init has read it. Selecting the same language again has to
    // serve the text in memory; only a new table sees the change.
    writeFile(dir / "Languages/VQ4_dlg_english.ini", "[Options]\nA=new\n");
    EXPECT_TRUE(t.setLanguage(u"english"));
    EXPECT_EQ(t.translate(u"A", u"Options"), u"old");
    LanguageTable fresh(u"VQ4_dlg_", dir.string() + "/");
    fresh.init();
    EXPECT_EQ(fresh.translate(u"A", u"Options"), u"new");
}

TEST(LanguageReader, LongLinesArePieces) {
    // a 1100-character key: the first 1023 characters are one line, the rest another
    std::string line(1100, 'k');
    // The cut falls after 1023 characters, so this "=" lands at 1050 - 1023 = 27 in the second
    // piece. That leaves 27 characters of key and 1100 - 1051 = 49 of value, followed by the "v".
    // The first piece has no "=" and makes no entry.
    line[1050] = '=';
    const auto lines = LanguageTable::readLines("[S]\n" + line + "v\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].size(), 1023u);
    LanguageTable t(u"P_", "/nonexistent/");
    // Parsed text is kept under its name, so loadLanguage can make it current without a file; the
    // folder does not exist.
    t.parseLanguage(u"x", "[S]\n" + line + "v\n");
    t.loadLanguage(u"x");
    EXPECT_EQ(t.translate(std::u16string(27, u'k'), u"S"), std::u16string(49, u'k') + u"v")
        << "the second piece splits at its own =";
}

TEST(LanguageReader, EscapesAndNormalisation) {
    struct Row {
        const char16_t *in, *key;
    };
    // A single "&" is dropped and a doubled one leaves one behind. Spaces on both sides of a tab
    // go, but one at the very start of the text stays, as the second row shows.
    for (const Row& r : {Row{u"&File\tCtrl", u"File\tCtrl"}, Row{u" \t x", u" \tx"}, Row{u"a  \t  b&c", u"a\tbc"},
                         Row{u"\tx", u"\tx"}, Row{u"no&&amp", u"no&amp"}})
        EXPECT_EQ(LanguageTable::normalizeKey(r.in), r.key) << nyx::dlg::utf16ToUtf8(r.in);
    // The section and the value each end in an escape followed by a real line feed, and that line
    // feed is gone after decoding. The key holds an unknown escape and a lone backslash at its
    // end, which both stay as they are.
    LanguageTable::Entry e{u"Sec\\t\n", u"a\\nb\\x\\", u"\\n\n"};
    LanguageTable::decodeEscapes(e);
    EXPECT_EQ(e.section, u"Sec\t");
    EXPECT_EQ(e.key, u"a\nb\\x\\");
    EXPECT_EQ(e.value, u"\n") << "an escape that ends the field";
    // A field that is nothing but a backslash has no second character to decode and must come
    // through unchanged.
    LanguageTable::Entry one{u"\\", u"x", u""};
    LanguageTable::decodeEscapes(one);
    EXPECT_EQ(one.section, u"\\");
}

// Selecting languages while another thread translates (run under tsan).
TEST(LanguageThreads, SetLanguageDuringLookups) {
    LanguageTable t(u"VQ4_dlg_", fixtures());
    t.init();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const std::u16string s = t.translate(u"Timing", u"Options1");
            // The first text comes from english or german, the second from utf8bom, and the third
            // is the lookup text itself, returned when no entry is found. Anything else would be a
            // mixture of two tables.
            EXPECT_TRUE(s == u"Zeitsteuerung" || s == u"Zeit" || s == u"Timing");
        }
    });
    // The remainders 0, 1 and 2 select english, utf8bom and german in turn, so each call changes
    // the language under the reader.
    for (int i = 0; i < 200; ++i) t.setLanguage(i % 3 == 0 ? u"english" : i % 3 == 1 ? u"utf8bom" : u"german");
    // Has to be set before the join, because the reader loops until it sees it.
    stop = true;
    reader.join();
}

}  // namespace
