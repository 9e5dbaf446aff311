// The EEPROM service as a new user meets it: the program's frame finds two
// simulated VQ4 cameras on a microEnable IV board (their EEPROMs loaded from
// EepromFile=), and the service opens each camera's dialog in turn through
// its camera slot. (The keyboard word that starts the service mode in the
// program drives exactly this loop over the present VQ4 cameras.)
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "eedialog_fixture.h"
#include "frame/mainframe.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "qt/balloon.h"
#include "recorder_test_util.h"
#include "service/eeprommask.h"
#include "service/eepromservice.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "slot_chain.h"
#include "test_env.h"

#include <QPushButton>

#include <fstream>

using nyx::os::IDOK;
using nyx::qt::testing::GuiTest;
using nyx::service::CEDialog;
using nyx::service::CEEPromDlg;

namespace {

std::vector<std::uint8_t> headImage(int seed, int serial) {
    auto v = eetest::eepromPattern(seed);
    v[0x0D] = static_cast<std::uint8_t>(serial >> 8);
    v[0x0E] = static_cast<std::uint8_t>(serial);
    return v;
}

std::string writeBin(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = nyx::os::tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 512);
    return path;
}

// The EEPROM writes a camera received since the last call, as (address, byte).
std::vector<std::pair<int, int>> writesTo(const std::shared_ptr<nyx::sim::Camera>& cam, int* reads = nullptr) {
    std::vector<std::pair<int, int>> out;
    int r = 0;
    for (const auto& e : cam->transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || e.request.size() < 7) continue;
        const int code = e.request[0] | (e.request[1] << 8);
        if (code == NYX_TG_WRITE_HEAD_EEPROM) out.emplace_back(e.request[4] | (e.request[5] << 8), e.request[6]);
        if (code == NYX_TG_READ_HEAD_EEPROM) ++r;
    }
    cam->clearTranscript();
    if (reads) *reads = r;
    return out;
}

class EEPromProgram : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());
        g_LogFile.Recreate();
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        nyx::service::InstallEEPromService();  // as the program does at its start
    }
    void TearDown() override {
        if (frame) {
            frame->hide();
            frame.reset();
        }
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        CKamVQ4::EEPromDialogHook = nullptr;
        GuiTest::TearDown();
    }
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace

TEST_F(EEPromProgram, TwoCamerasOneAfterTheOther) {
    const auto first = headImage(1, 0x0101), second = headImage(2, 0x0202);
    const std::string bin0 = writeBin("head0.bin", first), bin1 = writeBin("head1.bin", second);
    // camera time runs fast: 512 telegrams over the 9600 Bd serial line take 8 s otherwise
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\nTimeScale=1000\nEepromFile=" + bin0 +
        "\n[Camera.cam1]\nProfile=ccd\nTimeScale=1000\nSerialNumber=4711\nEepromFile=" + bin1 +
        "\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"));
    ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    auto cam0 = nyx::sim::Simulation::instance().boardCamera(0, 0);
    auto cam1 = nyx::sim::Simulation::instance().boardCamera(0, 1);
    ASSERT_TRUE(cam0 && cam1);
    EXPECT_EQ(cam0->eeprom(), first);  // loaded at power-up

    frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
    ASSERT_TRUE(frame->Create());
    frame->show();
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8000000000ull, 6000000000ull));
    script().expectMessageBox("logfile is enabled!", nyx::os::IDYES);
    frame->ScanCameras(0, 0);
    pump();
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_EQ(frame->camerasFound, 2);
    writesTo(cam0);
    writesTo(cam1);

    // camera 1: Read, serial 1234 in the mask, OK, Write, Verify, Close
    script().expectDialog("EEProm Dialog (preliminary)", IDOK, [&](QWidget* w) {
        auto& d = dynamic_cast<CEDialog&>(*w);
        eetest::click(d, 1049);
        EXPECT_EQ(eetest::viewBytes(d), first);
        eetest::keepGrab(grab(&d), "eeprom_program_dialog");
        script().expectDialog("EEProm Input Mask", IDOK, [&](QWidget* m) {
            auto& mask = dynamic_cast<CEEPromDlg&>(*m);
            EXPECT_EQ(mask.page(0)->itemText(1081), "257");
            mask.page(0)->setItemText(1081, "1234");
            const char* names[5] = {"globals", "speedbias", "shiftspeed", "misc", "debug"};
            for (int i = 0; i < 5; ++i) {
                mask.selectPage(i);
                eetest::keepGrab(grab(&mask), std::string("eeprom_mask_") + names[i]);
            }
            mask.selectPage(0);
            mask.itemAs<QPushButton>(1)->click();
        });
        eetest::click(d, 1054);
        eetest::click(d, 1050);
        script().expectMessageBox("No errors during verify!", IDOK);
        eetest::click(d, 1053);
        eetest::click(d, 1);
    });
    // the service mode: every VQ4 camera present, one after another
    std::vector<int> opened;
    for (int i = 0; i < 8; ++i) {
        if (!frame->camPresent[i] || frame->camType[i] != 3) continue;
        opened.push_back(i);
        if (i == 1)
            script().expectDialog("EEProm Dialog (preliminary)", IDOK, [&](QWidget* w) {
                auto& d = dynamic_cast<CEDialog&>(*w);
                eetest::click(d, 1049);
                EXPECT_EQ(eetest::viewBytes(d), second);
                eetest::click(d, 1);
            });
        EXPECT_EQ(frame->camSlots[i]->OpenEEPromDialog(1), 0);
        if (i == 0) {
            int reads = 0;
            EXPECT_EQ(writesTo(cam0, &reads), (std::vector<std::pair<int, int>>{{0x0D, 0x04}, {0x0E, 0xD2}}));
            EXPECT_EQ(reads, 1024);  // Read and Verify
        }
    }
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(opened, (std::vector<int>{0, 1}));
    auto expected = first;
    expected[0x0D] = 0x04;
    expected[0x0E] = 0xD2;
    EXPECT_EQ(cam0->eeprom(), expected);
    EXPECT_EQ(cam1->eeprom(), second);
    int reads = 0;
    EXPECT_TRUE(writesTo(cam1, &reads).empty());
    EXPECT_EQ(reads, 512);
    EXPECT_TRUE(frame->close());
}
