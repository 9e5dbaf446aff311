// .bin files: exactly the 512 image bytes, checked with cmp and stat; shorter
// files fill the start only, longer ones give their first 512 bytes; failed
// reads and writes change nothing.
#include "service/eepromimage.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace nyx::service;
using nyx::test::makeTempDir;
using nyx::test::runCommand;
using nyx::test::writeFile;

namespace {

EepromImage pattern() {
    EepromImage img;
    for (std::size_t i = 0; i < 512; ++i) img[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return img;
}

std::string bytes(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + static_cast<std::size_t>(seed));
    return s;
}

}  // namespace

TEST(BinFiles, WrittenFileIs512BytesAndReadsBackIdentical) {
    const std::string dir = makeTempDir("bin");
    const std::string path = dir + "/head.bin";
    const EepromImage img = pattern();
    ASSERT_EQ(writeBinFile(path, img), BinResult::Ok);
    EXPECT_EQ(runCommand("stat -c %s '" + path + "'"), "512\n");

    // an independent writer of the same bytes: the files compare equal
    std::string expected(reinterpret_cast<const char*>(img.data()), 512);
    ASSERT_TRUE(writeFile(dir + "/expected.bin", expected));
    int status = -1;
    runCommand("cmp '" + path + "' '" + dir + "/expected.bin'", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runCommand("xxd -s 0x1f -l 2 -p '" + path + "'"), "dce3\n");  // bytes 0x1F, 0x20: 31 * 7 + 3, 32 * 7 + 3

    EepromImage back;
    std::size_t taken = 0;
    ASSERT_EQ(readBinFile(path, back, &taken), BinResult::Ok);
    EXPECT_EQ(taken, 512u);
    EXPECT_EQ(back, img);

    // writing again replaces the file and leaves nothing beside it
    EepromImage zero;
    ASSERT_EQ(writeBinFile(path, zero), BinResult::Ok);
    runCommand("cmp -s '" + path + "' /dev/zero -n 512", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runCommand("ls '" + dir + "' | wc -l"), "2\n");
}

TEST(BinFiles, ShortFilesFillTheStartLongFilesGiveTheirFirst512) {
    const std::string dir = makeTempDir("bin");
    struct Case {
        std::size_t fileSize;
        std::size_t taken;
    };
    for (const Case c : {Case{100, 100}, Case{600, 512}, Case{0, 0}, Case{512, 512}}) {
        const std::string content = bytes(c.fileSize, 5);
        const std::string path = dir + "/f" + std::to_string(c.fileSize) + ".BIN";
        ASSERT_TRUE(writeFile(path, content));
        EepromImage img = pattern();
        const EepromImage before = img;
        std::size_t taken = 999;
        ASSERT_EQ(readBinFile(path, img, &taken), BinResult::Ok) << c.fileSize;
        EXPECT_EQ(taken, c.taken);
        for (std::size_t i = 0; i < 512; ++i) {
            const std::uint8_t want = i < c.taken ? static_cast<std::uint8_t>(content[i]) : before[i];
            ASSERT_EQ(img[i], want) << "file of " << c.fileSize << " bytes, byte " << i;
        }
    }
}

TEST(BinFiles, FailuresChangeNothing) {
    const std::string dir = makeTempDir("bin");
    EepromImage img = pattern();
    const EepromImage before = img;
    EXPECT_EQ(readBinFile(dir + "/missing.bin", img), BinResult::CannotOpen);
    EXPECT_EQ(readBinFile(dir, img), BinResult::CannotOpen);  // a folder is not a file
    ASSERT_EQ(::mkfifo((dir + "/fifo.bin").c_str(), 0600), 0);
    EXPECT_EQ(readBinFile(dir + "/fifo.bin", img), BinResult::CannotOpen);  // and does not hang
    EXPECT_EQ(img, before);

    EXPECT_NE(writeBinFile(dir + "/no/such/folder/x.bin", img), BinResult::Ok);
    // a write that cannot be completed keeps the former file as it was
    const std::string kept = dir + "/kept.bin";
    ASSERT_TRUE(writeFile(kept, "former"));
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
    EXPECT_NE(writeBinFile(dir + "/sub", img), BinResult::Ok);  // a folder in the way
    EXPECT_EQ(nyx::test::readFile(kept), "former");
    EXPECT_EQ(runCommand("ls '" + dir + "' | sort | tr '\\n' ' '"), "fifo.bin kept.bin sub ");
}
