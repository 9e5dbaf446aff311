/*
 * Checks CIniFile and the functions IniReadString and IniWriteString against real files in
 * temporary folders. A typical test writes exact bytes, loads them, looks up or changes values,
 * saves and compares the file byte for byte, so sort order, line ends, blank lines and byte order
 * marks are all part of the expectation. CIniFile works on a copy in memory between Load and Save,
 * while the Ini functions take a path and do the whole job in one call. Damaged, planted or
 * unwritable files must never be changed by a save.
 */
#include "services/inifile.h"
#include "planted.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>

using nyx::test::makeTempDir;
using nyx::test::readFile;
using nyx::test::writeFile;

namespace {

// Converts with the system's iconv, independent of our own conversion.
std::string iconv(const std::string& data, const char* from, const char* to) {
    // The shell runs this command, so the folder name must not contain a single quote. On failure
    // the marker text is returned, which makes the caller's comparison fail with a visible reason.
    const std::string dir = makeTempDir("iconv");
    writeFile(dir + "/in", data);
    const std::string cmd = std::string("iconv -f ") + from + " -t " + to + " '" + dir + "/in' > '" + dir + "/out'";
    if (std::system(cmd.c_str()) != 0) return "<iconv failed>";
    return readFile(dir + "/out");
}

// Writes the bytes as given. Content with NUL bytes must arrive as a std::string built with a
// length, because a plain literal would end at the first NUL.
std::string freshFile(const std::string& content) {
    const std::string path = makeTempDir("ini") + "/test.ini";
    writeFile(path, content);
    return path;
}

// Load reports false as nothing was read, yet it leaves an empty file behind, and lookups on the
// unloaded object still work.
TEST(IniFile, MissingFileIsCreatedEmptyAndGivesDefaults) {
    const std::string path = makeTempDir("ini") + "/missing.ini";
    CIniFile ini(path);
    EXPECT_FALSE(ini.Load());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(ini.GetValue("Logging", "LOGGING", "dflt"), "dflt");
    EXPECT_EQ(ini.GetInt("Logging", "LOGGING", -1), -1);
}

// Upper case sorts before lower case in byte order, so "A" comes before "b" and the original order
// is lost. Each section is followed by one blank line.
TEST(IniFile, SavesSectionsAndKeysInByteOrder) {
    const std::string path = freshFile("[b]\r\nz=1\r\na=2\r\n[A]\r\nk=v\r\n");
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(readFile(path), "[A]\r\nk=v\r\n\r\n[b]\r\na=2\r\nz=1\r\n\r\n");
}

TEST(IniFile, LookupsIgnoreLetterCase) {
    CIniFile ini(freshFile("[Logging]\nx=1\n"));
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetValue("LOGGING", "X", "0"), "1");
    EXPECT_EQ(ini.GetInt("logging", "x", 0), 1);
    // A key differing only in case is stored beside the old one; the first in
    // byte order answers.
    ASSERT_TRUE(ini.SetValue("LOGGING", "X", "2", false));
    EXPECT_EQ(ini.Sections().at("Logging").keys.size(), 2u);
    EXPECT_EQ(ini.GetValue("Logging", "x", "0"), "2");
    // With false as last argument a missing section is refused. A missing key in an existing
    // section is still added, as the "X" above shows.
    EXPECT_FALSE(ini.SetValue("Missing", "k", "v", false));
}

// A large file loads through the section index with the results of a walk in
// map order: any letter case finds a section, and of two names that differ
// only in case the first in byte order answers.
TEST(IniFile, FiftyThousandSections) {
    std::string content;
    content.reserve(1200000);
    char line[64];
    for (int i = 0; i < 50000; ++i) {
        std::snprintf(line, sizeof line, "[Camera%05d]\r\nKey=%d\r\n", i, i);
        content += line;
    }
    content += "[mixed]\r\nk=lower\r\n[MIXED]\r\nk=upper\r\n";
    const std::string path = freshFile(content);
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    // The 50000 numbered sections plus "mixed" and "MIXED", which are stored apart.
    EXPECT_EQ(ini.Sections().size(), 50002u);
    for (int i : {0, 1, 24999, 49999}) {
        std::snprintf(line, sizeof line, "CAMERA%05d", i);
        EXPECT_EQ(ini.GetInt(line, "key", -1), i) << line;
    }
    // One past the last number: a near match must not answer.
    EXPECT_EQ(ini.GetValue("Camera50000", "Key", "none"), "none");
    EXPECT_EQ(ini.GetValue("Mixed", "k", ""), "upper");  // "MIXED" < "mixed"
    // Writing picks the same section as reading, so the value lands in "MIXED" and "mixed" keeps
    // its own.
    ASSERT_TRUE(ini.SetValue("mIxEd", "k", "set", false));
    EXPECT_EQ(ini.Sections().at("MIXED").keys.at("k"), "set");
    EXPECT_EQ(ini.Sections().at("mixed").keys.at("k"), "lower");
    // A section added later in other letter case does not take over.
    ini.AddSection("Mixed");
    EXPECT_EQ(ini.GetValue("MiXeD", "k", ""), "set");
    // Sections added after loading must be found without regard to case too, again with the first
    // in byte order receiving the key.
    ini.AddSection("AAA");
    ini.AddSection("aaa");
    ASSERT_TRUE(ini.SetValue("Aaa", "x", "1", false));
    EXPECT_EQ(ini.Sections().at("AAA").keys.size(), 1u);
}

// If the three mark bytes stayed in the text, they would become part of the first key and the
// lookup of "LOGGING" would miss. A key ahead of any header is saved under "[]", and the mark is
// written back in front of it.
TEST(IniFile, Utf8MarkIsNotPartOfTheFirstKey) {
    const std::string path = freshFile("\xEF\xBB\xBFLOGGING=1\r\n[Logging]\r\nLOGGING=0\r\n");
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetValue("", "LOGGING", ""), "1");
    EXPECT_EQ(ini.Sections().at("").keys.count("LOGGING"), 1u);
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[]\r\nLOGGING=1\r\n\r\n[Logging]\r\nLOGGING=0\r\n\r\n");
    // A file without the mark gets none.
    const std::string plain = freshFile("[a]\r\nk=v\r\n");
    CIniFile other(plain);
    ASSERT_TRUE(other.Load());
    ASSERT_TRUE(other.Save());
    EXPECT_EQ(readFile(plain), "[a]\r\nk=v\r\n\r\n");
}

// Each row gives a file and the text WriteTo makes of it. In the first row the word before the
// blank is dropped and " = 1" is kept like a comment. A line that is neither header, key nor
// comment disappears, and a broken header does not end the current section. These files use LF,
// and so does the output.
TEST(IniFile, ParsesLinesAsTheFormatDefines) {
    const struct {
        const char* name;
        const char* file;
        const char* saved;
    } cases[] = {
        {"blank before = is a comment", "[S]\nkey = 1\nk2=2\n", "[S]\n = 1\nk2=2\n\n"},
        {"key before any header", "early=1\n[S]\nk=v\n", "[]\nearly=1\n\n[S]\nk=v\n\n"},
        {"file comments first", "; top\n# two\n[S]\n; in S\nk=v\n", "; top\n# two\n\n[S]\n; in S\nk=v\n\n"},
        {"tabs and blanks around values", "[S]\n\tk= \tvalue\t \n", "[S]\nk=value\n\n"},
        {"last ] counts", "[a]b]\nk=v\n", "[a]b]\nk=v\n\n"},
        {"open bracket only is ignored", "[S]\n[broken\nk=v\n", "[S]\nk=v\n\n"},
        {"line without a decisive character", "[S]\nplain\nk=v\n", "[S]\nk=v\n\n"},
    };
    for (const auto& c : cases) {
        CIniFile ini(freshFile(c.file));
        ini.Load();
        std::ostringstream out;
        ini.WriteTo(out);
        EXPECT_EQ(out.str(), c.saved) << c.name;
    }
}

// The content already has the layout that Save produces, with one blank line after the file
// comments and one after the section, so the round trip can be compared byte for byte.
TEST(IniFile, CommentLinesSurviveLoadAndSave) {
    const std::string content = "; header comment\r\n\r\n[Logging]\r\n// slash comment\r\n#hash\r\nLOGGING=1\r\n\r\n";
    const std::string path = freshFile(content);
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(readFile(path), content);
}

TEST(IniFile, Utf16FileRoundTrip) {
    const std::string text = "; Grüße µ\r\n[Logging]\r\nLOGGING=1\r\nName=Ångström ✓ 𝄞\r\n";
    // The mark is added by hand because iconv writes none for UTF-16LE. The last character of the
    // text lies outside the 16-bit range and takes a surrogate pair.
    const std::string path = freshFile(std::string("\xFF\xFE") + iconv(text, "UTF-8", "UTF-16LE"));
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetValue("logging", "name", ""), "Ångström ✓ 𝄞");
    ASSERT_TRUE(ini.SetValue("Logging", "LOGGING", "0", true));
    ASSERT_TRUE(ini.Save());
    const std::string saved = readFile(path);
    // Stops here on a shorter file, since substr(2) would throw on it.
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
    // Written back as UTF-16 with single LF line ends.
    EXPECT_EQ(iconv(saved.substr(2), "UTF-16LE", "UTF-8"),
              "; Grüße µ\n\n[Logging]\nLOGGING=0\nName=Ångström ✓ 𝄞\n\n");
}

// The literal is split before "ber" because b and e are hex digits and would be read as part of
// the escape \xBC. Saving sorts by byte, so ExtLog moves ahead of Logging and \xB5 stays ahead of
// \xC3.
TEST(IniFile, BytesAboveAsciiAreTextAndNothingIsLost) {
    // A Latin-1 byte and UTF-8 text at the start of lines, with keys after them.
    const std::string content =
        "[Logging]\r\n\xB5s=1\r\n\xC3\xBC" "ber=2\r\n[ExtLog]\r\nEXTLOG=1\r\n\r\n";
    const std::string path = freshFile(content);
    CIniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_TRUE(ini.IsComplete());
    EXPECT_EQ(ini.GetValue("Logging", "\xB5s", ""), "1");
    EXPECT_EQ(ini.GetValue("ExtLog", "EXTLOG", ""), "1");
    ASSERT_EQ(IniWriteString(path.c_str(), "ExtLog", "EXTLOG_BEFORE_VELMORA", "0"), 0);
    EXPECT_EQ(readFile(path),
              "[ExtLog]\r\nEXTLOG=1\r\nEXTLOG_BEFORE_VELMORA=0\r\n\r\n[Logging]\r\n\xB5s=1\r\n\xC3\xBC" "ber=2\r\n\r\n");
}

// The control byte at the start of a line ends the parse, so section B is unknown to the object.
// Saving would delete B from the file, which is why Save refuses once IsComplete is false.
TEST(IniFile, UnreadableLineStopsTheParseAndTheFileIsNeverSaved) {
    const std::string content = "[A]\r\nk=v\r\n\x01junk\r\n[B]\r\nz=1\r\n";
    const std::string path = freshFile(content);
    CIniFile ini(path);
    EXPECT_TRUE(ini.Load());  // section A was read
    EXPECT_FALSE(ini.IsComplete());
    EXPECT_EQ(ini.GetValue("A", "k", ""), "v");
    EXPECT_EQ(ini.GetValue("B", "z", "none"), "none");
    EXPECT_FALSE(ini.Save());
    // Returns 0 although nothing was written, the same as after a successful write above; only the
    // file's content tells the two apart.
    ASSERT_EQ(IniWriteString(path.c_str(), "A", "k", "changed"), 0);
    EXPECT_EQ(readFile(path), content);
}

// The lengths given to std::string keep the NUL bytes that a plain literal would lose. In the
// UTF-16 row, 2 mark bytes and 8 characters make 18 bytes, and the 19th is half a character that
// must be dropped. A last line without a line end still counts, and a NUL inside a value is kept,
// hence the std::string for the expected value.
TEST(IniFile, TruncatedAndBinaryFilesReadAsFarAsValid) {
    const struct {
        const char* name;
        std::string bytes;
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"cut inside a key", "[S]\r\nk=v\r\nlong=ab", "S", "long", "ab"},
        {"cut inside a header", "[S]\r\nk=v\r\n[T", "S", "k", "v"},
        {"UTF-16 with odd length", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\n\0x", 19), "S", "k", "v"},
        {"NUL bytes", std::string("[S]\nk=v\0w\n\0\0\0", 14), "S", "k", std::string("v\0w", 3)},
        {"binary after text", std::string("[S]\nk=v\n\x7F\xFF\x00\x13", 12), "S", "k", "v"},
    };
    for (const auto& c : cases) {
        CIniFile ini(freshFile(c.bytes));
        EXPECT_TRUE(ini.Load()) << c.name;
        EXPECT_EQ(ini.GetValue(c.section, c.key, "<missing>"), c.value) << c.name;
    }
}

TEST(IniFile, GetIntReadsTheLeadingNumber) {
    CIniFile ini(freshFile("[S]\na=12abc\nb= -7\nc=x1\nd=+42\ne=99999999999\n"));
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.GetInt("S", "a", 0), 12);
    EXPECT_EQ(ini.GetInt("S", "b", 0), -7);
    // The key exists, so the default 5 is not used; text that does not start with a number reads
    // as 0.
    EXPECT_EQ(ini.GetInt("S", "c", 5), 0);
    EXPECT_EQ(ini.GetInt("S", "d", 0), 42);
    // A number too large for int is held at the maximum instead of wrapping.
    EXPECT_EQ(ini.GetInt("S", "e", 0), 2147483647);
    EXPECT_EQ(ini.GetInt("S", "missing", -1), -1);
}

TEST(IniFile, ReadStringIsBoundedAndKeepsTheDefault) {
    const std::string path = freshFile("[Logging]\r\nLOGGING=longvalue\r\n");
    // Room for three characters and the terminator, so "longvalue" is cut to "lon".
    char small[4] = "x";
    IniReadString(path.c_str(), "Logging", "LOGGING", small, sizeof small);
    EXPECT_STREQ(small, "lon");
    // What the buffer holds before the call serves as the default for a missing key.
    char dflt[16] = "dflt";
    IniReadString(path.c_str(), "Logging", "MISSING", dflt, sizeof dflt);
    EXPECT_STREQ(dflt, "dflt");
}

TEST(IniFile, WriteStringCreatesFileSectionAndKey) {
    const std::string path = makeTempDir("ini") + "/new_param.ini";
    // No file exists yet, so the line ends are the default ones, CRLF.
    IniWriteString(path.c_str(), "Logging", "LOGGING", "1");
    EXPECT_EQ(readFile(path), "[Logging]\r\nLOGGING=1\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u) << "never writable for everybody";
}

// Parameter files lie in the shared log folder: a link or FIFO planted under
// a file's name is neither read nor written through, and nothing blocks.
TEST(IniFile, PlantedParameterFilesAreNotFollowed) {
    using nyx::test::Planted;
    const std::string dir = makeTempDir("ini");
    const std::string victim = dir + "/private.ini";
    // A valid INI file, so that following the link would show up as the value "v" in the lookup
    // below.
    writeFile(victim, "[Secret]\r\nk=v\r\n");
    for (Planted kind : {Planted::Link, Planted::Fifo}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        const std::string path = dir + "/vq4_cl_param.ini";
        ASSERT_TRUE(nyx::test::plant(kind, path, victim));
        CIniFile ini(path);
        // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the
        // test here.
        EXPECT_FALSE(ini.Load());
        EXPECT_EQ(ini.GetValue("Secret", "k", "none"), "none");
        // Gives the object something to save, so that the refusal concerns the file and not an
        // empty content.
        ini.SetValue("Logging", "LOGGING", "1", true);
        EXPECT_FALSE(ini.Save());
        // Again 0 without a write; the check of the victim's bytes is what proves that nothing
        // went through.
        EXPECT_EQ(IniWriteString(path.c_str(), "Logging", "LOGGING", "1"), 0);
        EXPECT_EQ(readFile(victim), "[Secret]\r\nk=v\r\n");
    }
}

TEST(IniFile, SaveFailsWhenTheFileCannotBeWritten) {
    const std::string dir = makeTempDir("ini");
    CIniFile ini(dir);  // a folder, not a file
    EXPECT_FALSE(ini.Load());
    // With true the missing section is created in memory, so Save has data and fails only because
    // the path is a folder.
    ini.SetValue("S", "k", "v", true);
    EXPECT_FALSE(ini.Save());
}

}  // namespace
