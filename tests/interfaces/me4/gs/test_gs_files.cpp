// Correction files: the parameter file, the defect list and the correction
// image, their folder and names, loading into the correction data, and the
// written image read back by the program's b16 reader and by ImageMagick.
#include "gs_data.h"

#include "formats/b16file.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace nyx::me4;

namespace {

constexpr uint32_t kSerial = 3001;

std::string me4Dir() { return nyx::os::nyxDataDir() + "/me4"; }
std::string me4File(const std::string& base) { return me4Dir() + "/" + base; }

class GsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        std::remove(me4File("3001_calcpar.ini").c_str());
        std::remove(me4File("3001_calclist.defpix").c_str());
        std::remove(me4File("3001_calcima.b16").c_str());
        nyx::os::makeDirs(me4Dir());
        c.serial_number = kSerial;
    }
    void param(const std::string& text) { ASSERT_TRUE(nyx::test::writeFile(me4File("3001_calcpar.ini"), text)); }

    GsCorrection c;
};

std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// A correction image file: header fields as given, `headerBytes` header
// bytes (the header size field when 0), the pixels and `pad` bytes more.
std::string b16File(uint32_t w, uint32_t h, uint32_t fileSize, uint32_t headerSize, const std::vector<uint16_t>& px,
                    size_t pad = 0, uint32_t headerBytes = 0)
{
    std::string f(headerBytes ? headerBytes : headerSize, '\0');
    std::memcpy(f.data(), "NYX-", 4);
    const uint32_t v[4] = {fileSize, headerSize, w, h};
    std::memcpy(f.data() + 4, v, 16);
    f += bytesOf(px.data(), px.size() * 2);
    f.append(pad, '\0');
    return f;
}

std::vector<uint16_t> ramp(uint32_t n, uint32_t start = 0)
{
    std::vector<uint16_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint16_t(start + (i * 37) % 4000);
    return v;
}

std::string run(const std::string& cmd)
{
    int status = 0;
    const std::string out = nyx::test::runCommand(cmd, &status);
    return status == 0 ? out : "failed: " + out;
}

}  // namespace

TEST_F(GsFiles, ParameterFileAndDefaults)
{
    // No file: default names in the me4 folder, named by the serial number.
    EXPECT_EQ(get_calc_param(c, 1), GS_ERR_PARAM_FILE);
    EXPECT_EQ(c.calc_ima_filename, me4File("3001_calcima.b16"));
    EXPECT_EQ(c.calc_list_filename, me4File("3001_calclist.defpix"));
    EXPECT_EQ(c.calc_offset, 300);
    EXPECT_EQ(c.calc_average_num, 500u);

    param("offset=0x20\r\nAVG_NUMBER=100000\r\n// OFFSET=5\r\ncalc_list_name=  mine.defpix  trailing\r\n"
          "CALC_IMA_NAME=dark.b16\r\n");
    EXPECT_EQ(get_calc_param(c, 1), 0u);
    EXPECT_EQ(c.calc_offset, 32);
    EXPECT_EQ(c.calc_average_num, 65535u);
    EXPECT_EQ(c.calc_list_filename, me4File("MINE.DEFPIX"));  // names arrive upper-cased
    EXPECT_EQ(c.calc_ima_filename, me4File("DARK.B16"));

    struct Case {
        const char* text;
        int32_t offset;
        uint32_t avg;
    };
    for (const Case k : {Case{"// OFFSET=5\nAVG_NUMBER=0x10", 300, 16}, Case{"OFFSET=-12 AVG_NUMBER= 7", -12, 7},
                         Case{"OFFSET=99999999999 AVG_NUMBER=0", 300, 500},  // out of range: kept
                         Case{"XOFFSET=5 MY_AVG_NUMBER=9", 300, 500},       // not these keys
                         Case{"AVG_NUMBER=123456789012345678901234567890", 300, 65535}}) {
        GsCorrection d;
        apply_calc_param_text(d, k.text, 1);
        EXPECT_EQ(d.calc_offset, k.offset) << k.text;
        EXPECT_EQ(d.calc_average_num, k.avg) << k.text;
    }
}

// Names from the parameter file stay inside the me4 folder: the library
// never reads or truncates a file elsewhere on their behalf.
TEST_F(GsFiles, NamesFromTheParameterFileAreConfined)
{
    for (const char* bad : {"CALC_IMA_NAME=/etc/passwd", "CALC_IMA_NAME=..\\..\\x.b16", "CALC_IMA_NAME=../x.b16",
                            "CALC_IMA_NAME=..", "CALC_IMA_NAME=", "CALC_IMA_NAME=sub/x.b16"}) {
        param(bad);
        get_calc_param(c, 1);
        EXPECT_EQ(c.calc_ima_filename, me4File("3001_calcima.b16")) << bad;
    }
    param("CALC_LIST_NAME=" + std::string(kGsNameMax + 1, 'a'));
    get_calc_param(c, 1);
    EXPECT_EQ(c.calc_list_filename, me4File("3001_calclist.defpix"));
    param("CALC_LIST_NAME=" + std::string(kGsNameMax, 'a'));
    get_calc_param(c, 1);
    EXPECT_EQ(c.calc_list_filename, me4File(std::string(kGsNameMax, 'A')));
}

TEST_F(GsFiles, DefectListText)
{
    std::vector<uint32_t> out(kGsListMax);
    const std::string text = "12;34\r\n12; 34\n12 ;34\r\r  7;\t8 rest\n;5\n5;\n-1;3\n3;70000\nabc\n65535;0";
    ASSERT_EQ(parse_calc_list(text, out), 4u);
    EXPECT_EQ(out[0], gsEntry(12, 34));
    EXPECT_EQ(out[1], gsEntry(12, 34));
    EXPECT_EQ(out[2], gsEntry(7, 8));
    EXPECT_EQ(out[3], gsEntry(65535, 0));

    std::string many;
    for (uint32_t i = 0; i < kGsListMax + 10; ++i)
        many += std::to_string(i % 2048) + ";" + std::to_string(i / 2048) + "\n";
    ASSERT_TRUE(nyx::test::writeFile(me4File("3001_calclist.defpix"), many));
    EXPECT_EQ(read_list(me4File("3001_calclist.defpix"), out, 1), kGsListMax);
    EXPECT_EQ(out[kGsListMax - 1], gsEntry(2047, 31));
    std::vector<uint32_t> few(3);
    EXPECT_EQ(parse_calc_list(many, few), 3u);  // never past the room given
    EXPECT_EQ(read_list(me4File("missing.defpix"), out, 1), 0u);
    EXPECT_EQ(read_list(me4Dir(), out, 1), 0u);  // a folder is not a list
}

// A list with interior defects is loaded once and marked valid; one with
// border defects only is not applied and is read again next time.
TEST_F(GsFiles, LoadingTheDefectList)
{
    ASSERT_TRUE(nyx::test::writeFile(me4File("3001_calclist.defpix"), "15;25\n"));
    DWORD action = GS_CALC_LIST | GS_READ_LIST;
    load_calc_list(c, action, GsRoi{10, 29, 20, 39}, 1);
    EXPECT_EQ(c.calc_list_read, 1u);
    EXPECT_EQ(c.calc_list_count, 1u);
    EXPECT_EQ(action, DWORD(GS_CALC_LIST | GS_LIST_VALID));

    // Without the re-read bit only the sorting runs (a new region).
    load_calc_list(c, action, GsRoi{16, 29, 20, 39}, 1);
    EXPECT_EQ(c.calc_list_count, 0u);
    EXPECT_EQ(c.outsideRoi, 1u);

    ASSERT_TRUE(nyx::test::writeFile(me4File("3001_calclist.defpix"), "10;20\n"));
    DWORD a2 = GS_CALC_LIST | GS_READ_LIST;
    GsCorrection d;
    d.serial_number = kSerial;
    load_calc_list(d, a2, GsRoi{10, 29, 20, 39}, 1);
    EXPECT_EQ(d.border[GS_TOPRIGHT].count, 1u);
    EXPECT_EQ(a2, DWORD(GS_CALC_LIST | GS_READ_LIST));

    grabber_action_free(c, action, 1);
    EXPECT_EQ(action, 0u);
    EXPECT_TRUE(c.calc_list.empty() && c.raw_list.empty() && c.calc_buffer.empty());
}

TEST_F(GsFiles, CorrectionImageHeaderChecks)
{
    const uint32_t w = 16, h = 8;
    const auto px = ramp(w * h);
    const uint32_t good = 128 + w * h * 2;
    struct Case {
        const char* what;
        std::string bytes;
        DWORD result;
    };
    std::string foreign = b16File(w, h, good, 128, px);
    foreign[3] = '_';
    const Case cases[] = {
        {"written form", b16File(w, h, good, 128, px), 0},
        {"program's 1024-byte header", b16File(w, h, 1024 + w * h * 2, 1024, px), 0},
        {"longer file", b16File(w, h, good, 128, px, 10), 0},
        {"file size larger than the file", b16File(w, h, good + 2, 128, px), GS_ERR_FILE},
        {"file size larger than the image", b16File(w, h, good + 2, 128, px, 2), GS_ERR_FILE},
        {"file size smaller", b16File(w, h, good - 2, 128, px), GS_ERR_FILE},
        {"header size beyond 1024", b16File(w, h, 2048 + w * h * 2, 2048, px), GS_ERR_FILE},
        {"header size below 128", b16File(w, h, 64 + w * h * 2, 64, px, 0, 128), GS_ERR_FILE},
        {"sizes near 4 GB", b16File(w, h, 0xFFFFFFF0u, 0xFFFFFFF0u - w * h * 2, px, 0, 128), GS_ERR_FILE},
        {"other width", b16File(w + 1, h, good, 128, px), GS_ERR_FILE},
        {"other height", b16File(w, h * 2, good, 128, px), GS_ERR_FILE},
        {"short file", b16File(w, h, good, 128, px).substr(0, 199), GS_ERR_FILE},
        {"foreign magic", foreign, GS_ERR_FILE},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(nyx::test::writeFile(me4File("x.b16"), k.bytes));
        std::vector<uint16_t> back(w * h, 0xEEEE);
        EXPECT_EQ(read_b16_data(me4File("x.b16"), w, h, back), k.result) << k.what;
        if (k.result == 0) {
            EXPECT_EQ(back, px) << k.what;
        }
    }
    std::vector<uint16_t> small(w * h - 1);
    EXPECT_EQ(read_b16_data(me4File("x.b16"), w, h, small), GS_ERR_FILE);  // no room
    EXPECT_EQ(read_b16_data(me4File("none.b16"), w, h, small), GS_ERR_FILE);
}

// The correction buffer follows the image size; with the read bit it takes
// the correction image when the file has that size.
TEST_F(GsFiles, CorrectionBufferSetUp)
{
    DWORD action = GS_CALC_BUFFER | GS_READ_IMAGE;
    const uint32_t w = 32, h = 16;
    // A file of another size (32 x 32 for a 32 x 16 buffer) is refused with
    // error 0; the buffer stays zeroed and the read bit stays for the next try.
    ASSERT_EQ(write_b16_file(me4File("3001_calcima.b16"), w, 2 * h, ramp(w * 2 * h)), 0u);
    setup_calc_buffer(c, action, w, h, 1);
    ASSERT_EQ(c.calc_buffer.size(), size_t(w * h));
    EXPECT_EQ(c.calc_buffer, std::vector<uint32_t>(w * h, 0));
    EXPECT_EQ(action, DWORD(GS_CALC_BUFFER | GS_READ_IMAGE));

    // Same size: read, valid, read bit cleared.
    const auto px = ramp(w * h, 100);
    ASSERT_EQ(write_b16_file(me4File("3001_calcima.b16"), w, h, px), 0u);
    setup_calc_buffer(c, action, w, h, 1);
    EXPECT_EQ(std::vector<uint32_t>(px.begin(), px.end()), c.calc_buffer);
    EXPECT_EQ(action, DWORD(GS_CALC_BUFFER | GS_BUFFER_VALID));

    // A new size: a fresh zeroed buffer, no longer valid; the parameter file's
    // values apply after the defaults.
    param("OFFSET=17\nAVG_NUMBER=3\n");
    setup_calc_buffer(c, action, w, h / 2, 1);
    EXPECT_EQ(c.calc_buffer, std::vector<uint32_t>(w * h / 2, 0));
    EXPECT_EQ(c.calc_height, int32_t(h / 2));
    EXPECT_EQ(action, DWORD(GS_CALC_BUFFER));
    EXPECT_EQ(c.calc_offset, 17);
    EXPECT_EQ(c.calc_average_num, 3u);

    GsCorrection none;
    DWORD a2 = GS_CALC_BUFFER;
    setup_calc_buffer(none, a2, 0, 16, 1);
    EXPECT_FALSE(none.hasBuffer());
    setup_calc_buffer(none, a2, 0x10000, 0x10000, 1);  // 16 GB of sums: refused, not attempted
    EXPECT_FALSE(none.hasBuffer());
}

// The written file: exactly the 128-byte header and the pixels, read back by
// the program's own b16 reader and by ImageMagick at the raw offset.
TEST_F(GsFiles, WrittenImageReadsBackElsewhere)
{
    const uint32_t w = 24, h = 10;
    const auto px = ramp(w * h, 50);  // below 4096: the reader keeps them as they are
    const std::string path = me4File("3001_calcima.b16");
    ASSERT_EQ(write_b16_file(path, w, h, px), 0u);
    const std::string bytes = nyx::test::readFile(path);
    ASSERT_EQ(bytes.size(), 128u + w * h * 2);
    std::string header(128, '\0');
    std::memcpy(header.data(), "NYX-", 4);
    const uint32_t v[4] = {128 + w * h * 2, 128, w, h};
    std::memcpy(header.data() + 4, v, 16);
    EXPECT_EQ(bytes.substr(0, 128), header);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    char version[50] = "3.17";
    InitLib(TEXTMODULE_ROW_VELMORA, version, sizeof version);
    int rw = 0, rh = 0, dbl = 1;
    ASSERT_EQ(ReadB16Size(path.c_str(), &rw, &rh, &dbl), 0);
    EXPECT_EQ(rw, int(w));
    EXPECT_EQ(rh, int(h));
    EXPECT_EQ(dbl, 0);
    std::vector<uint16_t> back(w * h, 0);
    ImageRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.pixels = back.data();
    rec.info.iWidth = int(w);
    rec.info.iHeight = int(h);
    ASSERT_EQ(ReadB16(path.c_str(), &rec), 0);
    EXPECT_EQ(back, px);

    if (::access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "ImageMagick not installed";
    const std::string pgm = me4File("im.pgm");
    const std::string out = run("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                                "+128 -depth 16 -endian LSB 'gray:" + path + "' 'pgm:" + pgm + "' 2>&1");
    ASSERT_EQ(out, "");
    const std::string img = nyx::test::readFile(pgm);
    const std::string head = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
    ASSERT_EQ(img.substr(0, head.size()), head);
    ASSERT_EQ(img.size(), head.size() + w * h * 2);
    for (uint32_t i = 0; i < w * h; ++i) {
        const auto hi = uint8_t(img[head.size() + 2 * i]), lo = uint8_t(img[head.size() + 2 * i + 1]);
        ASSERT_EQ(uint16_t(hi << 8 | lo), px[i]) << i;  // PGM stores big-endian
    }
}

TEST_F(GsFiles, FailedWritesLeaveNoFile)
{
    const auto px = ramp(64);
    EXPECT_EQ(write_b16_file(me4File("nodir/x.b16"), 8, 8, px), GS_ERR_FILE);
    EXPECT_EQ(write_b16_file(me4File("y.b16"), 8, 9, px), GS_ERR_FILE);  // fewer pixels than the size
    EXPECT_NE(::access(me4File("y.b16").c_str(), F_OK), 0);
    // A link planted at the name is not followed.
    ASSERT_EQ(::symlink((me4Dir() + "/target").c_str(), me4File("link.b16").c_str()), 0);
    EXPECT_EQ(write_b16_file(me4File("link.b16"), 8, 8, px), GS_ERR_FILE);
    EXPECT_NE(::access((me4Dir() + "/target").c_str(), F_OK), 0);
}
