// The camera settings file and the set-to-all merge without a camera: the
// record's bytes, what the reader refuses, how much of a file it reads, and
// which values a target takes from the source for each switch.
#include "commands/camsettingsfile.h"
#include "commands/camsettingsmerge.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

using namespace velmora_ncs;

namespace {

CameraSettings sample(int base, const std::string& timing) {
    CameraSettings s;
    s.mode = base, s.trigger = base + 1;
    s.roiX1 = base + 2, s.roiX2 = base + 3, s.roiY1 = base + 4, s.roiY2 = base + 5;
    s.binHorz = base + 6, s.binVert = base + 7;
    s.timing = timing;
    s.analog1 = base + 8, s.analog2 = base + 9, s.analog3 = base + 10;
    return s;
}

std::string bytesOf(const velmora_ncs::RecordBytes& r) { return std::string(reinterpret_cast<const char*>(r.data()), r.size()); }

}  // namespace

TEST(CameraSettingsFile, RecordBytesAndReadBack) {
    CameraSettings s = sample(-3, "1.500000, 20.000000, -1, -1");
    const velmora_ncs::RecordBytes r = EncodeRecord(s);
    // little-endian integers at their offsets, the text zero-padded to the end of its field
    const std::uint8_t minus3[4] = {0xFD, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(r.data(), minus3, 4), 0);
    EXPECT_EQ(r[28], 4);  // vertical binning -3 + 7
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 32)), s.timing);
    for (std::size_t i = 32 + s.timing.size(); i < 532; ++i) ASSERT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[540], 7);  // third analog value
    CameraSettings back;
    ASSERT_EQ(DecodeRecord(r.data(), back), RecordStatus::Ok);
    EXPECT_EQ(back, s);

    // a text longer than the cameras keep is cut to 399 characters on writing
    s.timing = std::string(450, '7');
    ASSERT_EQ(DecodeRecord(EncodeRecord(s).data(), back), RecordStatus::Ok);
    EXPECT_EQ(back.timing, std::string(399, '7'));
}

TEST(CameraSettingsFile, ForeignTextsAreRefused) {
    struct Case {
        std::size_t length;  // characters before the first zero (500: none in the field)
        RecordStatus expected;
    } cases[] = {{0, RecordStatus::Ok}, {399, RecordStatus::Ok}, {400, RecordStatus::TextTooLong},
                 {450, RecordStatus::TextTooLong}, {499, RecordStatus::TextTooLong}, {500, RecordStatus::NoTerminator}};
    for (const Case& c : cases) {
        velmora_ncs::RecordBytes r = EncodeRecord(sample(1, ""));
        std::memset(r.data() + 32, 'x', c.length);
        CameraSettings out = sample(9, "untouched");
        EXPECT_EQ(DecodeRecord(r.data(), out), c.expected) << c.length;
        EXPECT_EQ(out.timing, c.expected == RecordStatus::Ok ? std::string(c.length, 'x') : "untouched") << c.length;
    }
}

TEST(CameraSettingsFile, ReaderTakesWholeRecordsOfRegularFiles) {
    const std::string dir = nyx::test::makeTempDir("ncs");
    const std::string one = bytesOf(EncodeRecord(sample(1, "a")));
    const std::string two = bytesOf(EncodeRecord(sample(2, "b")));
    struct Case {
        const char* name;
        std::string content;
        std::size_t maxRecords;
        std::size_t records;
    } cases[] = {
        {"empty.ncs", "", 8, 0},
        {"short.ncs", one.substr(0, 543), 8, 0},
        {"600.ncs", one + std::string(56, 'z'), 8, 1},  // a remainder is ignored
        {"three.ncs", one + two + one, 8, 3},
        {"limited.ncs", one + two + one, 2, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + c.name, c.content));
        std::vector<velmora_ncs::RecordBytes> records;
        ASSERT_TRUE(ReadSettingsFile(dir + "/" + c.name, c.maxRecords, records)) << c.name;
        ASSERT_EQ(records.size(), c.records) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(bytesOf(records[i]), c.content.substr(i * velmora_ncs::kRecordSize, velmora_ncs::kRecordSize)) << c.name << i;
    }
    EXPECT_EQ(RecordCount(600), 1u);
    EXPECT_EQ(RecordCount(1632), 3u);

    // nothing to read: missing, a folder, a pipe with no writer (which must not hold the reader)
    ASSERT_EQ(::mkfifo((dir + "/pipe.ncs").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir + "/folder.ncs").c_str(), 0700), 0);
    for (const char* name : {"missing.ncs", "folder.ncs", "pipe.ncs"}) {
        std::vector<velmora_ncs::RecordBytes> records(1);
        EXPECT_FALSE(ReadSettingsFile(dir + "/" + name, 8, records)) << name;
        EXPECT_TRUE(records.empty()) << name;
    }
}

TEST(CameraSettingsFile, SetToAllTakesTheSwitchedParts) {
    const CameraSettings s = sample(0x100, "2.000000, 30.000000, -1, -1");
    const CameraSettings t = sample(0x200, "5.000000, 70.000000, -1, -1");
    struct Case {
        std::uint32_t mask;
        std::int32_t sourceMode;
        const char* fields;  // which values come from the source: m mode, t trigger, b binning, r ROI, x text, a analog
    } cases[] = {
        {0, 0x100, ""},
        {kCopyBinning, 0x100, "b"},
        {kCopyBinning, 0x101, "bm"},  // low 8 bits 1: the mode word follows the source anyway
        {kCopyBinning, 0x111, "b"},   // low 8 bits 0x11, not 1
        {kCopyTrigger, 0x100, "mt"},
        {kCopyRoi, 0x100, "r"},
        {kCopyTiming, 0x100, "x"},
        {kCopyAnalog, 0x100, "a"},
        {kCopyPhosphor, 0x100, ""},  // without bits 0 and 2 in the source's mode word it does nothing
        {kSet2AllMask, 0x100, "mtbrxa"},
    };
    for (const Case& c : cases) {
        CameraSettings src = s;
        src.mode = c.sourceMode;
        const CameraSettings n = MergeForTarget(c.mask, src, t);
        const std::string f = c.fields;
        const auto from = [&f](char k) { return f.find(k) != std::string::npos; };
        CameraSettings want = t;
        if (from('m')) want.mode = src.mode;
        if (from('t')) want.trigger = src.trigger;
        if (from('b')) want.binHorz = src.binHorz, want.binVert = src.binVert;
        if (from('r')) want.roiX1 = src.roiX1, want.roiX2 = src.roiX2, want.roiY1 = src.roiY1, want.roiY2 = src.roiY2;
        if (from('x')) want.timing = src.timing;
        if (from('a')) want.analog1 = src.analog1, want.analog2 = src.analog2;
        EXPECT_EQ(n, want) << "mask " << c.mask << " mode " << c.sourceMode;
        EXPECT_EQ(n.analog3, t.analog3);
    }
}

TEST(CameraSettingsFile, PhosphorNumbersLeadTheText) {
    CameraSettings s = sample(0, "700,800,1.5,20,-1,-1");
    CameraSettings t = sample(0, "300,400,9.5,90,-1,-1");
    s.mode = 0x5;  // bits 0 and 2: the text starts with the phosphor and MCP numbers
    struct Case {
        std::uint32_t mask;
        const char* timing;
    } cases[] = {
        {0, "300,400,9.5,90,-1,-1"},
        {kCopyPhosphor, "700,800,9.5,90,-1,-1"},
        {kCopyTiming, "300,400,9.5,90,-1,-1"},  // the rest follows the source only with the trigger switch too
        {kCopyTiming | kCopyTrigger, "300,400,1.5,20,-1,-1"},
        {kCopyTiming | kCopyTrigger | kCopyPhosphor, "700,800,1.5,20,-1,-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeForTarget(c.mask, s, t).timing, c.timing) << c.mask;

    // numbers that cannot be read leave the base text as it is; no second comma, no rest
    t.timing = "none";
    EXPECT_EQ(MergeForTarget(0, s, t).timing, "none");
    t.timing = "1,2";
    EXPECT_EQ(MergeForTarget(kCopyPhosphor, s, t).timing, "700,800");
    // never longer than the cameras keep
    s.timing = "1,2," + std::string(500, '9');
    EXPECT_EQ(MergeForTarget(kCopyTiming | kCopyTrigger, s, t).timing.size(), CameraSettings::kMaxTiming);
}
