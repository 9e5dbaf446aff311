// The image file dialog's rules without widgets: filter extensions, the image
// range, the completed name, the numbered stem and the names the overwrite
// check looks at, and the steps of numbered saving.
#include "commands/filevalues.h"
#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "os/folders.h"
#include "os/prompt.h"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace velmora_file;

// The filter string alternates descriptions and patterns, split by '|'. Only the patterns yield an
// entry, so the position in the list matches the filter entry. "*.*" comes out as "*", the value
// that CompleteName and ReplaceExtension take as "no fixed extension".
TEST(FileRules, FilterExtensionsOnePerEntry) {
    EXPECT_EQ(FilterExtensions("16bit B16-File (*.b16)|*.b16|TIFF-File (*.tif)|*.tif|All Files (*.*)|*.*||"),
              (std::vector<std::string>{"b16", "tif", "*"}));
    EXPECT_TRUE(FilterExtensions("").empty());
}

// The selected extension is appended unless the name already ends in exactly that one; a different
// typed extension stays part of the name instead of being swapped.
TEST(FileRules, CompleteNameAppendsTheSelectedExtension) {
    struct Case {
        const char* typed;
        const char* selected;
        const char* name;
        const char* ext;
    } cases[] = {
        {"test", "b16", "test.b16", "b16"},
        {"test.B16", "b16", "test.B16.b16", "b16"},  // case counts
        {"test.tif", "b16", "test.tif.b16", "b16"},
        {"test.b16", "b16", "test.b16", "b16"},
        {"test.tif", "*", "test.tif", "tif"},  // All Files: the typed extension decides
        {"test", "*", "test", ""},
    };
    for (const Case& c : cases) {
        const ChosenName n = CompleteName(c.typed, std::string("/d/") + c.typed, c.selected);
        EXPECT_EQ(n.name, c.name) << c.typed;
        // The path goes in without the appended extension and has to be completed along with the
        // name: "/d/test" becomes "/d/test.b16".
        EXPECT_EQ(n.path, std::string("/d/") + c.name) << c.typed;
        EXPECT_EQ(n.ext, c.ext) << c.typed;
    }
    // a path that does not hold the name takes the folder of the path
    EXPECT_EQ(CompleteName("x.b16", "/d/other", "b16").path, "/d/x.b16");
}

// Unlike CompleteName, this swaps the old extension for the new one. An empty name stays empty, so
// no bare ".tif" can arise.
TEST(FileRules, TypeChangeReplacesTheExtension) {
    EXPECT_EQ(ReplaceExtension("run_0003.b16", "tif"), "run_0003.tif");
    EXPECT_EQ(ReplaceExtension("run_0003", "tif"), "run_0003.tif");
    EXPECT_EQ(ReplaceExtension("run_0003.b16", "*"), "run_0003.b16");
    EXPECT_EQ(ReplaceExtension("", "tif"), "");
}

// A number counts as a suffix here when it has four or six digits after the underscore, with an
// optional letter behind it. "_05" is too short, so it stays in the stem and only the extension
// goes.
TEST(FileRules, NumberedStemAndCheckedNames) {
    EXPECT_EQ(NumberedStem("/d/seq_0005.b16"), "/d/seq");
    EXPECT_EQ(NumberedStem("/d/seq_000005.b16"), "/d/seq");  // six digits like four
    EXPECT_EQ(NumberedStem("/d/seq_0005A.b16"), "/d/seq");
    EXPECT_EQ(NumberedStem("/d/seq_05.b16"), "/d/seq_05");
    // The dot belongs to the folder, so the search for an extension must stop at the last slash;
    // otherwise the path would be cut to "/d".
    EXPECT_EQ(NumberedStem("/d.x/seq"), "/d.x/seq");
    EXPECT_EQ(NumberedNames("/d/seq", "b16", 1, 3, false, false),
              (std::vector<std::string>{"/d/seq_0001.b16", "/d/seq_0002.b16", "/d/seq_0003.b16"}));
    EXPECT_EQ(NumberedNames("/d/seq", "b16", 1, 1, true, false), (std::vector<std::string>{"/d/seq_000001.b16"}));
    // The fourth argument is a count, not a last number: 7 and 1 give number 0007 alone. The last
    // flag then turns each number into an A and a B file.
    EXPECT_EQ(NumberedNames("/d/s", "tif", 7, 1, false, true),
              (std::vector<std::string>{"/d/s_0007A.tif", "/d/s_0007B.tif"}));
    EXPECT_EQ(SplitNames("/d/a.b16", "b16"), (std::vector<std::string>{"/d/aA.b16", "/d/aB.b16"}));
}

// -1 stands for "no number". A trailing channel letter as in "001234A" does not disturb the
// reading.
TEST(FileRules, SeriesNumberReadsTheWholeNumber) {
    EXPECT_EQ(SeriesNumber("/d/run_1234.b16"), 1234);
    EXPECT_EQ(SeriesNumber("run_001234A.b16"), 1234);
    EXPECT_EQ(SeriesNumber("run.b16"), -1);
    EXPECT_EQ(SeriesNumber("run_12x.b16"), -1);
}

// The last image is settled first, then the first image against it, then the step. In the first
// case last stays 3, first drops from 7 to 2, and the step 9 shrinks to 2, the number of images in
// 2..3. Zeros are raised to the smallest range, 1..2 at step 1.
TEST(FileRules, ValidateRangeInTheDialogsOrder) {
    struct Case {
        ImageRange in;
        int max;
        bool limit, six;
        ImageRange out;
    } cases[] = {
        {{7, 3, 9}, 30, false, false, {2, 3, 2}},
        {{1, 20000, 1}, 50000, true, false, {1, 9999, 1}},
        {{1, 20000, 1}, 50000, true, true, {1, 20000, 1}},
        {{5, 40, 1}, 30, false, false, {5, 30, 1}},
        {{0, 0, 0}, 30, false, false, {1, 2, 1}},
    };
    for (const Case& c : cases) {
        const ImageRange r = ValidateRange(c.in, c.max, c.limit, c.six);
        EXPECT_EQ(r.first, c.out.first);
        EXPECT_EQ(r.last, c.out.last);
        EXPECT_EQ(r.step, c.out.step);
    }
    // For 509 a third argument of 1 is enough; with 2 the flag has to be set as well. 767 is not
    // limited even with both.
    EXPECT_TRUE(RangeSpanLimited(509, false, 1));
    EXPECT_FALSE(RangeSpanLimited(509, false, 2));
    EXPECT_TRUE(RangeSpanLimited(509, true, 2));
    EXPECT_FALSE(RangeSpanLimited(767, true, 1));
}

// The same type can lead to different checks: type 1 is Numbered for 0 and 511, Single for 506 and
// None for 726.
TEST(FileRules, OverwriteCheckByTemplateAndType) {
    EXPECT_EQ(OverwriteCheckFor(0, 1, false, false), OverwriteCheck::Numbered);
    EXPECT_EQ(OverwriteCheckFor(0, 5, false, false), OverwriteCheck::Single);
    EXPECT_EQ(OverwriteCheckFor(767, 2, true, false), OverwriteCheck::Single);
    EXPECT_EQ(OverwriteCheckFor(767, 10, false, false), OverwriteCheck::Single);
    EXPECT_EQ(OverwriteCheckFor(506, 1, false, false), OverwriteCheck::Single);
    EXPECT_EQ(OverwriteCheckFor(509, 2, false, false), OverwriteCheck::Single);
    // Only the last flag differs from the line above, and it alone turns Single into Numbered.
    EXPECT_EQ(OverwriteCheckFor(509, 2, false, true), OverwriteCheck::Numbered);
    EXPECT_EQ(OverwriteCheckFor(511, 3, false, false), OverwriteCheck::Single);
    EXPECT_EQ(OverwriteCheckFor(511, 1, false, false), OverwriteCheck::Numbered);
    EXPECT_EQ(OverwriteCheckFor(726, 1, false, false), OverwriteCheck::None);
}

TEST(FileRules, TitleSuffix) {
    EXPECT_EQ(TitleSuffix(509, 2, false, false), " - 16bit RAW");
    EXPECT_EQ(TitleSuffix(767, 2, false, true), " - 8bit Color (Activate BW-Window to save BW)");
    EXPECT_EQ(TitleSuffix(506, 2, false, false), " - 16bit RAW");
    EXPECT_EQ(TitleSuffix(506, 2, true, false), " - 8bit BW (Activate Color-Window to save color)");
    EXPECT_EQ(TitleSuffix(0, 2, true, false), "");
}

// Numbered saving of Save Raw File (to 9999) and Export File (wrapping at
// 1000): the proposal in the kept folder (the documents folder when it is
// gone or none was kept), the wrap box, Just Insert and the typed-number check.
TEST(FileRules, NumberedSavingSteps) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char made[] = "/tmp/nyx-rules-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string last = std::string(made) + "/";
    std::vector<std::string> boxes;
    // The handler answers OK in place of a real box and records the text, so the test can count
    // the boxes without a window waiting for input.
    const nyx::os::PromptHandler before = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        boxes.push_back(r.text);
        nyx::os::PromptAnswer a;
        a.button = nyx::os::IDOK;
        return a;
    });
    struct Case {
        const char* stored;
        const char* ext;
        // The first number no longer used: with 10000, test0999 goes on to test1000; with 1000 it
        // starts again at test0000.
        int wrapAt;
        std::string file;
        bool wrapped;
    } cases[] = {
        {"run_0041.tif", ".tif", 10000, last + "run_0042.tif", false},
        {"scan_9999.b16", ".b16", 10000, last + "scan_0000.b16", true},
        {"a.b16", ".b16", 10000, last + "0001.b16", false},
        {"NYXTest.b16", ".b16", 10000, last + "NYX0001.b16", false},  // "Test" does not read: 0
        {"test0999.tif", ".tif", 10000, last + "test1000.tif", false},
        {"test0999.tif", ".fts", 1000, last + "test0000.fts", true},
    };
    for (const Case& c : cases) {
        boxes.clear();
        CMFile dlg(false, ".b16", nullptr, 0, "", nullptr, 0);
        // The name is passed by reference and can be rewritten with the raised stem, as the Just
        // Insert case below shows, so each case works on a copy.
        std::string kept = c.stored;
        // False means the dialog still has to ask: the proposal sits in ofn.file only, and
        // pathName, the answer, stays empty.
        EXPECT_FALSE(ProposeNumberedName(dlg, kept, last, c.ext, c.wrapAt, false, nullptr)) << c.stored;
        EXPECT_EQ(dlg.ofn.file, c.file) << c.stored;
        EXPECT_EQ(dlg.useOption, 1);
        EXPECT_TRUE(dlg.pathName.empty());
        EXPECT_EQ(boxes.size(), c.wrapped ? 1u : 0u) << c.stored;
        // EXPECT_EQ does not end the test, so the emptiness check keeps boxes[0] from being read
        // when no box came.
        if (c.wrapped && !boxes.empty()) {
            EXPECT_NE(boxes[0].find("9999 reached! Select another filename"), std::string::npos) << boxes[0];
        }
    }
    // Just Insert: the proposal is the answer
    CMFile dlg(false, ".b16", nullptr, 0, "", nullptr, 0);
    std::string kept = "set_0007";
    EXPECT_TRUE(ProposeNumberedName(dlg, kept, last, ".b16", 10000, true, nullptr));
    EXPECT_EQ(kept, "set_0008");
    EXPECT_EQ(dlg.pathName, last + "set_0008.b16");
    EXPECT_EQ(dlg.fileName, "set_0008.b16");
    EXPECT_EQ(dlg.fileExt, "b16");
    // a kept folder that is gone, a Windows start folder, none: the documents folder
    const std::string documents = nyx::os::documentsDir() + "/";
    for (const std::string& folder : {last + "gone/", std::string("c:\\windows"), std::string()}) {
        CMFile other(false, ".b16", nullptr, 0, "", nullptr, 0);
        std::string name = "NYXTest";
        EXPECT_FALSE(ProposeNumberedName(other, name, folder, ".tif", 10000, false, nullptr));
        EXPECT_EQ(other.ofn.file, documents + "NYX0001.tif") << folder;
    }
    // This overload throws on a folder that is not empty, so a proposal that created a file
    // instead of just a name would show up here.
    std::filesystem::remove(made);

    EXPECT_EQ(TypedNumber("set_0007.b16"), 7);
    EXPECT_EQ(TypedNumber("set_9999.b16"), 9999);
    EXPECT_EQ(TypedNumber("set_07.b16"), -1);
    EXPECT_EQ(TypedNumber("set_0007.x.b16"), 7);  // up to the first '.'
    boxes.clear();
    EXPECT_TRUE(AcceptTypedNumber(9998, 9999, "none", nullptr));
    EXPECT_TRUE(boxes.empty());
    // Reaching the limit is still accepted, but announced as the last file; 9998 of 9999 above
    // passes silently. A missing number is refused with the caller's text.
    EXPECT_TRUE(AcceptTypedNumber(999, 999, "none", nullptr));
    EXPECT_FALSE(AcceptTypedNumber(std::nullopt, 999, "Nothing to do!", nullptr));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "999 reached! Last file to save!");
    EXPECT_EQ(boxes[1], "Nothing to do!");
    // The handler refers to the local boxes, so the earlier one must be back before boxes goes out
    // of scope.
    nyx::os::setPromptHandler(before);
}
