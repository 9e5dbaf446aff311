// The service dialog's file exchange: .bin files written and read through
// the file dialogs, the folder remembered under "FileEE", and the refusals.
#include "eedialog_fixture.h"

#include "os/folders.h"
#include "service/eeprommask.h"
#include "os/registry.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <filesystem>
#include <fstream>

using namespace eetest;
using nyx::os::IDOK;
using nyx::service::CEDialog;
namespace fs = std::filesystem;

namespace {
constexpr int kTestEedialogFilesRead = 1049, kTestEedialogFilesWrite = 1050, kReadFile = 1051, kWriteFile = 1052;

std::string fileEE() {
    char buf[300] = {};
    unsigned size = sizeof buf - 1;
    if (ReadRegistryValue("PROGRAMMER", "FileEE", buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    return buf;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class EEDialogFiles : public EEDialogTest {
protected:
    void SetUp() override {
        EEDialogTest::SetUp();
        dir = nyx::os::tempDir() + "/eeprom-files/";
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string dir;
};
}  // namespace

TEST_F(EEDialogFiles, WriteFileHoldsTheCamerasBytesAndReadingItBackLeavesNothingToWrite) {
    const std::string file = dir + "head.bin";
    run([&](CEDialog& d) {
        click(d, kTestEedialogFilesRead);
        script().expectFile({file});
        click(d, kWriteFile);
        EXPECT_EQ(fileEE(), dir);
        // the camera's EEPROM, byte for byte, as cmp sees it
        writeBytes(dir + "camera.ref", cameraBytes());
        int status = -1;
        nyx::test::runCommand("cmp '" + file + "' '" + dir + "camera.ref'", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(fs::file_size(file), 512u);

        // a changed view, then the file again: the image and reference are the file's
        caretTo(*d.hexView(), 3);
        typeByte(*d.hexView(), 0x99);
        script().expectFile({file});
        click(d, kReadFile);
        EXPECT_EQ(viewBytes(d), cameraBytes());
        accesses();
        click(d, kTestEedialogFilesWrite);
        EXPECT_TRUE(accesses().empty());
    });
}

TEST_F(EEDialogFiles, AShortFileFillsTheStartKeepsTheRestAndWarns) {
    std::vector<std::uint8_t> shortFile(100);
    for (int i = 0; i < 100; ++i) shortFile[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xF0 ^ i);
    writeBytes(dir + "short.BIN", shortFile);  // the extension in any case
    run([&](CEDialog& d) {
        click(d, kTestEedialogFilesRead);
        const auto before = viewBytes(d);
        accesses();
        script().expectFile({dir + "short.BIN"});
        script().expectMessageBox("The file holds 100 bytes", IDOK);
        click(d, kReadFile);
        EXPECT_EQ(script().remaining(), 0);
        auto expected = before;
        std::copy(shortFile.begin(), shortFile.end(), expected.begin());
        EXPECT_EQ(viewBytes(d), expected);
        EXPECT_EQ(d.reference(), d.image());
        // the reference is the file's too: Write sends nothing until a byte changes
        click(d, kTestEedialogFilesWrite);
        EXPECT_TRUE(accesses().empty());
    });
}

TEST_F(EEDialogFiles, RefusedFilesChangeNothing) {
    writeBytes(dir + "x.dat", eepromPattern(5));
    const std::string missingFolder = dir + "no-such-folder/x.bin";
    // the folder of an accepted file is remembered first
    writeBytes(dir + "ok.bin", eepromPattern(4));
    run([&](CEDialog& d) {
        script().expectFile({dir + "ok.bin"});
        click(d, kReadFile);
        ASSERT_EQ(fileEE(), dir);
        const auto shown = viewBytes(d);

        fs::create_directories(dir + "other");
        writeBytes(dir + "other/x.dat", eepromPattern(5));
        script().expectFile({dir + "other/x.dat"});
        script().expectMessageBox("File type not supported!", IDOK);
        click(d, kReadFile);
        EXPECT_EQ(fileEE(), dir);  // the registry keeps the folder of the last accepted file
        EXPECT_EQ(viewBytes(d), shown);

        script().expectFile({missingFolder});
        script().expectMessageBox("Can't write file!", IDOK);
        click(d, kWriteFile);
        EXPECT_FALSE(fs::exists(missingFolder));
        EXPECT_EQ(script().remaining(), 0);
    });
}

TEST_F(EEDialogFiles, TheInputMaskLooksAtAReadFileWithoutChangingIt) {
    auto bytes = eepromPattern(6);
    bytes[0x54] = 0x02;  // flags the mask shows unticked
    bytes[0x57] = 0xFF;
    bytes[0x1F] = 0x00;  // a cooling start outside the mask's range
    writeBytes(dir + "head.bin", bytes);
    run([&](CEDialog& d) {
        script().expectFile({dir + "head.bin"});
        click(d, kReadFile);
        ASSERT_EQ(viewBytes(d), bytes);
        script().expectDialog("EEProm Input Mask", IDOK, [](QWidget* w) {
            auto* mask = dynamic_cast<nyx::service::CEEPromDlg*>(w);
            ASSERT_NE(mask, nullptr);
            for (int p = 0; p < 5; ++p) mask->selectPage(p);
            mask->itemAs<QPushButton>(1)->click();
        });
        click(d, 1054);
        EXPECT_EQ(script().remaining(), 0);  // no message: nothing was checked
        EXPECT_EQ(viewBytes(d), bytes);
    });
}
