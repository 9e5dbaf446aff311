// The image set file: what the writer puts down (read back by an independent
// python3 struct reader), and what the bounded reader makes of real and of
// damaged files.
#include "commands/imagesetfile.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora_set;

namespace {

WindowRecord record(char kind, int camera, int half, int left, double zoom) {
    WindowRecord r;
    r.kind = kind, r.camera = camera, r.half = half, r.zoom = zoom;
    r.placement = {44, 0, 1, -1, -1, -1, -1, left, 20, left + 300, 260};
    return r;
}

std::string setBytes(unsigned mask, const std::vector<WindowRecord>& records, const std::string& comment = "hi") {
    return std::string(kHeader) + "Record Date: x\r\n" + kCommentHead + comment + SettingsPart(mask, records);
}

ParsedSet parse(const std::string& s) { return ParseSetFile(s.data(), s.size()); }

}  // namespace

TEST(ImageSetFile, WrittenRecordsReadByStruct) {
    const std::vector<WindowRecord> recs = {record('N', 0, 0, 10, 1.0), record('N', 1, 0, 30, 0.5),
                                            record('N', 1, 1, 50, 2.0), record('C', 1, 0, 70, 0.125)};
    const std::string bytes = setBytes(0x2, recs);
    const std::string dir = nyx::test::makeTempDir("set");
    const std::string path = dir + "/two.set";
    ASSERT_TRUE(nyx::test::writeFile(path, bytes));
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "m=d.index(b'\\r\\nDo not change the following lines!!\\r\\n')+39\n"
        "assert d[m:m+12]==b'0\\r\\nSettings:'\n"
        "i=m+12\n"
        "mask=d[i:i+1].decode();i+=1\n"
        "print(mask,(len(d)-i)//53,(len(d)-i)%53)\n"
        "while i<len(d):\n"
        "  r=d[i:i+53];v=struct.unpack('<11i',r[4:48])\n"
        "  print(r[0:3].decode(),v[0],v[7],v[8],v[9],v[10],r[48:53].decode());i+=53\n";
    ASSERT_TRUE(nyx::test::writeFile(dir + "/read_set.py", script));
    const std::string out = nyx::test::runCommand("/usr/bin/python3 " + dir + "/read_set.py " + path);
    EXPECT_EQ(out,
              "2 4 0\n"
              "N00 44 10 20 310 260 Z1.00\n"
              "N10 44 30 20 330 260 Z0.50\n"
              "N11 44 50 20 350 260 Z2.00\n"
              "C10 44 70 20 370 260 Z0.12\n");
    const ParsedSet back = parse(bytes);
    ASSERT_EQ(back.status, ParsedSet::Ok);
    EXPECT_EQ(back.mask, 2u);
    ASSERT_EQ(back.records.size(), 4u);
    EXPECT_EQ(back.records[2].half, 1);
    EXPECT_EQ(back.records[3].kind, 'C');
    EXPECT_EQ(back.records[3].placement, recs[3].placement);
    EXPECT_DOUBLE_EQ(back.records[1].zoom, 0.5);
    EXPECT_EQ(back.text, std::string(kHeader) + "Record Date: x\r\n" + kCommentHead + "hi");
}

TEST(ImageSetFile, MaskOfTwoDigitsReadsBack) {
    // cameras 2 and 4 (counted from 1) in double mode: "a"; cameras 5 and 8: "90" with two digits
    EXPECT_EQ(parse(setBytes(0xa, {record('N', 1, 0, 0, 1)})).mask, 10u);
    const ParsedSet two = parse(setBytes(0x90, {record('C', 7, 1, 0, 1), record('N', 4, 0, 0, 1)}));
    EXPECT_EQ(two.mask, 0x90u);
    ASSERT_EQ(two.records.size(), 2u);
    EXPECT_EQ(two.records[0].camera, 7);
    EXPECT_EQ(two.records[1].camera, 4);
}

TEST(ImageSetFile, DamagedFiles) {
    const std::string good = setBytes(0x1, {record('N', 0, 0, 0, 1), record('N', 0, 1, 0, 9)});
    EXPECT_EQ(parse("no marker here").status, ParsedSet::NoMarker);
    // truncated inside the settings line, at every length
    const std::size_t settings = good.find(kMarker) + 39;
    for (std::size_t n = settings; n < settings + 12; ++n)
        EXPECT_EQ(parse(good.substr(0, n)).status, ParsedSet::Truncated) << n;
    // a record cut short is not read
    EXPECT_EQ(parse(good.substr(0, good.size() - 1)).records.size(), 1u);
    // zoom 9.00 and a half digit 2 come back for the frame to refuse
    const ParsedSet p = parse(good);
    EXPECT_DOUBLE_EQ(p.records[1].zoom, 9.0);
    std::string half2 = good;
    half2[good.size() - 53 + 2] = '2';
    EXPECT_EQ(parse(half2).records[1].half, 2);
    // an unknown tag ends the records
    std::string bad = good;
    bad[good.size() - 53] = 'X';
    const ParsedSet q = parse(bad);
    EXPECT_TRUE(q.unknownTag);
    EXPECT_EQ(q.records.size(), 1u);
    // a zoom that is no number reads as 0
    std::string z = good;
    z.replace(good.size() - 4, 4, "abcd");
    EXPECT_EQ(parse(z).records[1].zoom, 0.0);
}
