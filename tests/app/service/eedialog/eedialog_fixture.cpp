/*
 * Drives the EEPROM dialog end to end against a simulated camera with known bytes. SetUp loads the
 * camera into the process-wide simulation, fills its EEPROM, opens it through the camera object's
 * own SDK module and installs the dialog service; TearDown closes it again. In between, run()
 * plays the user's steps inside the modal dialog, the key helpers edit its hex view, and
 * accesses() turns the simulator's transcript into reads and writes. Each accesses() call empties
 * that transcript, so a test drains it before the action it wants to measure.
 */
#include "eedialog_fixture.h"

#include "formats/textmodule.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/library.h"
#include "service/eepromservice.h"
#include "services/logfile.h"
#include "vq4_cam.h"

#include <QImage>

#include <cstdlib>

namespace eetest {

void keepGrab(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

std::vector<std::uint8_t> eepromPattern(int seed) {
    std::vector<std::uint8_t> v(512);
    // Steps of 7 wrap at 256 without repeating within 256 addresses. With seed 1, address 0x45
    // (69) gets 483 + 31 + 1 = 515, stored as 3.
    for (int i = 0; i < 512; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + seed * 31 + 1);
    // what a camera head holds there: flags 0 or 1, a coded cooling start (-20 degrees)
    for (int flag : {0x54, 0x55, 0x57, 0x58, 0x59, 0x5E, 0x5F}) v[static_cast<std::size_t>(flag)] = (flag + seed) & 1;
    v[0x1F] = 0x6C;
    return v;
}

void click(nyx::qt::Dialog& d, int id) {
    auto* b = d.itemAs<QPushButton>(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

// Ctrl+Home fixes the start, so the old caret position does not matter. A line holds 16 bytes of
// two digits: 0x1FE takes 31 Downs and 28 Rights.
void caretTo(nyx::service::CHexEdit& hex, int address) {
    hex.setFocus();
    QTest::keyClick(&hex, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < address / 16; ++i) QTest::keyClick(&hex, Qt::Key_Down);
    for (int i = 0; i < 2 * (address % 16); ++i) QTest::keyClick(&hex, Qt::Key_Right);
}

void typeByte(nyx::service::CHexEdit& hex, std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    QTest::keyClicks(&hex, QString::fromLatin1(text));
}

std::vector<std::uint8_t> viewBytes(const nyx::service::CEDialog& d) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(d.hexView()->model().length()));
    d.hexView()->GetData(v.data(), static_cast<int>(v.size()));
    return v;
}

void EEDialogTest::SetUp() {
    GuiTest::SetUp();
    InitLib(TEXTMODULE_ROW_VELMORA);
    nyx::os::nyxDataDir();
    g_LogFile.Recreate();
    g_szLibFolder[0] = '\0';
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n"));
    sim = nyx::sim::Simulation::instance().camera("cam0");
    ASSERT_NE(sim, nullptr);
    const auto bytes = eepromPattern(1);
    sim->setEeprom(bytes.data(), bytes.size());
    cam = std::make_unique<CKamVQ4>(0);
    ASSERT_TRUE(cam->bSdkBound);
    // VQ4_Cam keeps process-wide state that an unload does not free: it stays loaded
    static void* pinned = nyx::os::loadLibrary(nyx::os::libraryPath(cam->SdkModule)).handle;
    ASSERT_NE(pinned, nullptr);
    auto open = reinterpret_cast<decltype(&NYX_OpenCameraEx)>(nyx::os::librarySymbol(cam->SdkModule, "NYX_OpenCameraEx"));
    ASSERT_NE(open, nullptr);
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_USB3;
    s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
    ASSERT_EQ(open(&cam->hCamera, &s), 0u);
    nyx::service::InstallEEPromService();
    // Drains what opening the camera sent, so a test's first accesses() starts empty.
    accesses();
}

void EEDialogTest::TearDown() {
    // gtest runs TearDown even when an ASSERT ended SetUp early, so the object, the handle or the
    // function may be missing here.
    if (cam && cam->hCamera && cam->SdkFunctions.NYX_CloseCamera) cam->SdkFunctions.NYX_CloseCamera(cam->hCamera);
    if (cam) cam->hCamera = nullptr;
    cam.reset();
    CKamVQ4::EEPromDialogHook = nullptr;
    GuiTest::TearDown();
}

// The script entry is queued first because the steps run while OpenEEPromDialog is still on the
// stack. A dialog that never opened leaves remaining() above zero.
void EEDialogTest::run(const std::function<void(nyx::service::CEDialog&)>& steps) {
    script().expectDialog("EEProm Dialog (preliminary)", nyx::os::IDOK, [steps](QWidget* w) {
        auto* d = dynamic_cast<nyx::service::CEDialog*>(w);
        ASSERT_NE(d, nullptr);
        steps(*d);
    });
    EXPECT_EQ(cam->OpenEEPromDialog(1), 0);
    EXPECT_EQ(cam->EEPromDialog, nullptr);
    EXPECT_EQ(script().remaining(), 0);
}

std::vector<Access> EEDialogTest::accesses() {
    std::vector<Access> out;
    for (const auto& e : sim->transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || e.request.size() < 7) continue;
        const int code = e.request[0] | (e.request[1] << 8);
        // Low byte first: FE 01 in bytes 4 and 5 is address 0x1FE.
        const int address = e.request[4] | (e.request[5] << 8);
        if (code == NYX_TG_READ_HEAD_EEPROM) out.push_back({false, address, 0});
        else if (code == NYX_TG_WRITE_HEAD_EEPROM) out.push_back({true, address, e.request[6]});
    }
    sim->clearTranscript();
    return out;
}

}  // namespace eetest
