// Every reader of a file the user names, against what a planted or damaged
// file can be: a FIFO (no writer ever comes), a link to /dev/zero (endless
// bytes), a file far longer than its kind can be, and a header that claims
// more data than the file holds. Each reader answers with its error (or reads
// only what it keeps) at once, and its memory stays bounded.
#include "ckamtest.h"
#include "test_env.h"

#include "camera/kambase.h"
#include "formats/b16file.h"
#include "formats/fileio.h"
#include "formats/mmfileinfo.h"
#include "formats/mmfilereader.h"
#include "formats/mmfilesaver.h"
#include "formats/tiffreader.h"
#include "commands/camsettingsfile.h"
#include "commands/commandfiles.h"
#include "commands/hotpixelcmdfile.h"
#include "commands/imagesetfile.h"
#include "nyx_conv.h"
#include "service/eepromimage.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

enum class Planted { Fifo, ZeroLink, FarTooLong, ClaimsMore };
const char* plantedName(Planted p) {
    switch (p) {
    case Planted::Fifo: return "FIFO";
    case Planted::ZeroLink: return "link to /dev/zero";
    case Planted::FarTooLong: return "far too long";
    case Planted::ClaimsMore: return "claims more than it holds";
    }
    return "?";
}

// What a reader did with a file: refused it, or read it keeping at most `kept` bytes.
struct Outcome {
    bool refused = false;
    std::size_t kept = 0;
};

struct Reader {
    const char* kind;
    const char* extension;
    // The start of a well-formed file of the kind (the far-too-long case is
    // this, followed by gigabytes); empty: the kind has no header.
    std::function<Bytes()> start;
    // A file whose header claims more data than it holds; empty: the kind
    // claims no sizes.
    std::function<Bytes()> claimsMore;
    std::function<Outcome(const std::string&)> read;
    // Longest a reader may keep of a file far too long, when it reads such a
    // file on purpose (only its first part); 0: it must refuse it.
    std::size_t keepsOfLongFile = 0;
};

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}

Bytes b16Header(std::int32_t width, std::int32_t height, std::int32_t fileSize) {
    Bytes b(1024, '\0');
    std::memcpy(b.data(), "NYX-", 4);
    put32(b, 4, static_cast<std::uint32_t>(fileSize));
    put32(b, 8, 1024);
    put32(b, 12, static_cast<std::uint32_t>(width));
    put32(b, 16, static_cast<std::uint32_t>(height));
    put32(b, 20, 0xFFFFFFFFu);
    return b;
}

// A little-endian grey TIFF with one strip of `count` bytes at offset 8.
Bytes tiff(std::uint32_t width, std::uint32_t height, std::uint32_t count) {
    Bytes b = "II";
    put16(b, 2, 42);
    const std::uint32_t dir = 8 + count;
    put32(b, 4, dir);
    b.resize(dir, '\0');
    const std::uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {279, 4}};
    const std::uint32_t values[] = {width, height, 16, 1, 1, 8, 1, count};
    put16(b, dir, 8);
    for (int i = 0; i < 8; ++i) {
        const std::size_t e = dir + 2 + 12 * i;
        put16(b, e, tags[i][0]);
        put16(b, e + 2, tags[i][1]);
        put32(b, e + 4, 1);
        put32(b, e + 8, values[i]);
    }
    put32(b, dir + 2 + 96, 0);
    return b;
}

// A three-image file of 4 x 3 pixels as the program writes it.
Bytes multiTiff(const std::string& dir) {
    CMMFileInfo info;
    info.strFileName = dir + "/written.tif";
    info.iWidth = 4;
    info.iHeight = 3;
    info.iBits = 16;
    info.iImageBytes = 24;
    info.iCompression = 1;
    info.iFileType = CMMFileInfo::TypeTif;
    info.iSlotCount = 2;
    info.iOverwrite = 1;
    CMMFileSaver saver;
    EXPECT_EQ(saver.Open(info), 0);
    std::vector<std::uint16_t> px(12, 7);
    for (int k = 0; k < 3; ++k) {
        std::uint16_t* p = px.data();
        EXPECT_EQ(saver.SaveImage(&p, 1, 1, nullptr, 0, nullptr), 0);
    }
    EXPECT_EQ(saver.Close(1), 0);
    return nyx::test::readFile(info.strFileName);
}

Bytes hotPixelHeader(std::uint16_t count) {
    Bytes b(hotpixelfile::kHeaderSize, '\0');
    std::memcpy(b.data(), "NYX-HOTPix", 10);
    put16(b, 48, hotpixelfile::kVersion);
    put16(b, 50, count);
    put16(b, 52, 3);
    return b;
}

Outcome fromBool(bool ok, std::size_t kept = 0) { return Outcome{!ok, ok ? kept : 0}; }

using ConvCreate = INT (*)(void**, const ConvertSensorInfo*, INT);
using ConvLut = INT (*)(void*, INT, const char*);
using ConvDelete = INT (*)(void*);

Outcome readLut(const std::string& path, INT format) {
    void* lib = ::dlopen(NYX_CONV_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        ADD_FAILURE() << ::dlerror();
        return {};
    }
    auto create = reinterpret_cast<ConvCreate>(::dlsym(lib, "NYX_ConvertCreate"));
    auto load = reinterpret_cast<ConvLut>(::dlsym(lib, "NYX_LoadPseudoLut"));
    auto destroy = reinterpret_cast<ConvDelete>(::dlsym(lib, "NYX_ConvertDelete"));
    ConvertSensorInfo sensor{};
    sensor.wSize = sizeof sensor;
    sensor.iBitDepth = 14;
    void* conv = nullptr;
    Outcome o;
    if (create && load && destroy && create(&conv, &sensor, CONV_TYPE_BW) == 0) {
        o.refused = load(conv, format, path.c_str()) != 0;
        o.kept = o.refused ? 0 : 768;
        destroy(conv);
    } else {
        ADD_FAILURE() << "conversion library incomplete";
    }
    ::dlclose(lib);
    return o;
}

std::vector<Reader> readers(const std::string& dir) {
    using namespace velmora_file;
    return {
        {"b16", ".b16", [] { return b16Header(4, 4, 0x7FFFFFFF); }, [] { return b16Header(32767, 32767, 0x7FFFFFFF); },
         [](const std::string& p) {
             int w = 0, h = 0, dbl = 0;
             if (ReadB16Size(p.c_str(), &w, &h, &dbl) != FILE_OK) return Outcome{true, 0};
             std::vector<std::uint16_t> px(std::size_t(w) * h);
             ImageRecord rec{};
             rec.pixels = px.data();
             rec.info.iWidth = w;
             rec.info.iHeight = h;
             return fromBool(ReadB16(p.c_str(), &rec) == FILE_OK, px.size() * 2);
         }},
        {"TIFF", ".tif", [] { return tiff(4, 4, 32); }, [] { return tiff(30000, 30000, 64); },
         [](const std::string& p) {
             int w = 0, h = 0, dbl = 0;
             if (ReadTifSize(p.c_str(), &w, &h, &dbl) != FILE_OK) return Outcome{true, 0};
             std::vector<std::uint16_t> px(std::size_t(w) * h);
             ImageRecord rec{};
             rec.pixels = px.data();
             rec.info.iWidth = w;
             rec.info.iHeight = h;
             rec.info.iBitDepth = 16;
             return fromBool(ReadTif(p.c_str(), &rec, 0) == FILE_OK, px.size() * 2);
         },
         // a TIFF with bytes behind its last directory: the image is read, the rest is not
         std::size_t(32)},
        {"multi-image TIFF", ".tif", [dir] { return multiTiff(dir); },
         [dir] {
             Bytes b = multiTiff(dir);
             // the first directory claims 30000 x 30000 pixels; the file holds 3 x 24 bytes of them
             auto byte = [&b](std::size_t at) { return std::uint32_t(static_cast<std::uint8_t>(b.at(at))); };
             const std::uint32_t first = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
             const std::uint32_t entries = byte(first) | byte(first + 1) << 8;
             for (std::uint32_t i = 0; i < entries; ++i) {
                 const std::size_t e = first + 2 + 12 * i;
                 const std::uint32_t tag = byte(e) | byte(e + 1) << 8;
                 if (tag == 256 || tag == 257) put16(b, e + 8, 30000);
                 if (tag == 279) put32(b, e + 8, 30000u * 30000u * 2u);
             }
             return b;
         },
         [](const std::string& p) {
             CMMFileReader reader;
             MMFileInfoRecord info;
             if (reader.Open(p) != 0 || reader.GetFileInfo(&info) != 0) return Outcome{true, 0};
             const std::size_t bytes = std::size_t(info.iWidth) * info.iHeight * 2;
             std::vector<std::uint8_t> image(bytes);
             std::int32_t size = static_cast<std::int32_t>(bytes);
             return fromBool(reader.GetImageByIndex(image.data(), &size, nullptr, 0, nullptr, 0) == 0, bytes);
         },
         // its directories are read, the bytes behind them are not
         std::size_t(24)},
        {"flow file", ".txt", [] { return Bytes("NYX - Flow File\r\n0,10,2,0\r\n"); }, nullptr,
         [](const std::string& p) {
             nyx::test::CKamTest cam;
             return fromBool(cam.LoadFlowFile(p) == 0);
         }},
        {"hot-pixel file", ".hot", [] { return hotPixelHeader(0); }, [] { return hotPixelHeader(0xFFFF); },
         [](const std::string& p) {
             Bytes bytes;
             if (ReadCommandFile(p, kLongestHotPixelFile, bytes) != FileRead::Ok) return Outcome{true, 0};
             const auto parsed = hotpixelfile::Parse(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                                     2048, 2048);
             return fromBool(parsed.status == hotpixelfile::Parsed::Ok, bytes.size());
         }},
        {"comment (.rec)", ".rec", [] { return Bytes("Recorded at 20 C\r\n"); }, nullptr,
         [](const std::string& p) {
             Bytes bytes;
             return fromBool(ReadCommandFile(p, kLongestCommentFile, bytes, true) == FileRead::Ok, bytes.size());
         },
         // the comment is shown up to its longest length
         kLongestCommentFile},
        {"image set", ".set",
         [] { return Bytes(velmora_set::kHeader) + velmora_set::SettingsPart(1, {velmora_set::WindowRecord{}}); },
         nullptr,
         [](const std::string& p) {
             Bytes bytes;
             if (ReadCommandFile(p, kLongestSetFile, bytes) != FileRead::Ok) return Outcome{true, 0};
             return fromBool(velmora_set::ParseSetFile(bytes.data(), bytes.size()).status ==
                                 velmora_set::ParsedSet::Ok,
                             bytes.size());
         }},
        {"camera settings", ".ncs", [] { return Bytes(velmora_ncs::kRecordSize, '\0'); }, nullptr,
         [](const std::string& p) {
             std::vector<velmora_ncs::RecordBytes> records;
             const bool ok = velmora_ncs::ReadSettingsFile(p, 8, records);
             return fromBool(ok, records.size() * velmora_ncs::kRecordSize);
         },
         // the records of the eight slots at most
         8 * velmora_ncs::kRecordSize},
        {"look-up table (binary)", ".lut", [] { return Bytes(768, '\x10'); }, nullptr,
         [](const std::string& p) { return readLut(p, 0); }},
        {"look-up table (text)", ".txt",
         [] {
             Bytes text = "# red, green, blue\n";
             for (int i = 0; i < 256; ++i) text += std::to_string(i) + " " + std::to_string(i) + " 0\n";
             return text;
         },
         nullptr,
         [](const std::string& p) { return readLut(p, 2); }},
        {"EEPROM image", ".bin", [] { return Bytes(512, '\x01'); }, nullptr,
         [](const std::string& p) {
             EepromImage image;
             std::size_t taken = 0;
             const bool ok = nyx::service::readBinFile(p, image, &taken) == nyx::service::BinResult::Ok;
             return fromBool(ok, taken);
         },
         // its first 512 bytes, as the service tool reads any longer file
         EepromImage::kSize},
    };
}

long maxResidentKb() {
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

bool plant(Planted what, const Reader& r, const std::string& path) {
    switch (what) {
    case Planted::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Planted::ZeroLink: return ::symlink("/dev/zero", path.c_str()) == 0;
    case Planted::FarTooLong: {
        // what the kind starts with, then 6 GiB more (a sparse file: no disk space taken)
        if (!nyx::test::writeFile(path, r.start ? r.start() : Bytes("x"))) return false;
        return ::truncate(path.c_str(), off_t(6) << 30) == 0;
    }
    case Planted::ClaimsMore: return nyx::test::writeFile(path, r.claimsMore());
    }
    return false;
}

TEST(FileReaders, PlantedAndDamagedFilesAreRefusedAtOnceWithBoundedMemory) {
    const std::string dir = nyx::test::makeTempDir("readers");
    int n = 0;
    for (const Reader& r : readers(dir)) {
        for (Planted what : {Planted::Fifo, Planted::ZeroLink, Planted::FarTooLong, Planted::ClaimsMore}) {
            if (what == Planted::ClaimsMore && !r.claimsMore) continue;
            SCOPED_TRACE(std::string(r.kind) + ": " + plantedName(what));
            const std::string path = dir + "/case" + std::to_string(++n) + r.extension;
            ASSERT_TRUE(plant(what, r, path));
            const long before = maxResidentKb();
            auto reading = std::async(std::launch::async, [&] { return r.read(path); });
            if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "the reader hangs";
                // let it go: a writer end makes the blocked open return
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            const Outcome o = reading.get();
            const long grownKb = maxResidentKb() - before;
            EXPECT_LT(grownKb, 256 * 1024) << "the reader took " << grownKb / 1024 << " MiB";
            if (what == Planted::FarTooLong && r.keepsOfLongFile) {
                EXPECT_LE(o.kept, r.keepsOfLongFile);  // read only as far as it keeps
            } else {
                EXPECT_TRUE(o.refused) << "read as if fine, " << o.kept << " bytes kept";
            }
            ::unlink(path.c_str());
        }
    }
}

// The same readers take their well-formed files: the refusals above are not
// refusals of everything.
TEST(FileReaders, WellFormedFilesAreRead) {
    const std::string dir = nyx::test::makeTempDir("readers-ok");
    int n = 0;
    for (const Reader& r : readers(dir)) {
        SCOPED_TRACE(r.kind);
        const std::string path = dir + "/ok" + std::to_string(++n) + r.extension;
        Bytes bytes = r.start();
        if (std::string(r.kind) == "b16") bytes = b16Header(4, 4, 1024 + 32) + Bytes(32, '\x02');
        ASSERT_TRUE(nyx::test::writeFile(path, bytes));
        EXPECT_FALSE(r.read(path).refused);
        // a link to a regular file is the file
        ASSERT_EQ(::symlink(path.c_str(), (path + ".link" + r.extension).c_str()), 0);
        EXPECT_FALSE(r.read(path + ".link" + r.extension).refused);
    }
}

}  // namespace
