// What the tests of the camera scan share: the simulated chain of one VQ4
// camera (frame -> slot -> VQ4 class -> SDK -> interface library -> simulated
// camera), a created frame whose scan is the test's, the scan's questions and
// the simulator's images.
#pragma once

#include "camera/recordermemory.h"
#include "frame/mainframe.h"
#include "gui_fixture.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/registry.h"
#include "qt/balloon.h"
#include "qt/clock.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"

#include <memory>
#include <optional>
#include <string>

namespace camscan {

inline constexpr const char* kLogPrompt = "logfile is enabled! This cuts down performance!";
// Camera memory laid out anew after the open (settings dialog, settings file) asks first.
inline constexpr const char* kRecBankQuestion = "RecBank changed!";

inline size_t imagesIn(const std::shared_ptr<nyx::sim::Camera>& cam) {
    size_t n = 0;
    for (const auto& e : cam->transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) ++n;
    return n;
}

// The cameras a scan opened, as the program's log tells them: a rescan that
// opened the cameras anew adds as many. (The address of a camera's slot says
// nothing of it: a new slot may take the freed one's.)
inline int camerasOpenedInLog() {
    const std::string text = nyx::test::readFile(nyx::os::resolvePath(g_LogFile.GetPath()));
    int n = 0;
    for (const char* what : {"VQ4 found!\r\n", "Lorvanta found!\r\n", "Brevisto found!\r\n"})
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Writes a DWORD of the program's key, or removes it (nullopt).
inline void setRegistry(const char* name, std::optional<DWORD> value) {
    if (value) {
        WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &*value, 4, nyx::os::HKEY_CURRENT_USER);
        return;
    }
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", 0xF003F, &key) != 0) return;
    nyx::os::regDeleteValue(key, name);
    nyx::os::regCloseKey(key);
}

class CameraScan : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noWindows = 0;  // no windows of an earlier test's close reopen at the scan
        WriteRegistryValue("Velmora", "Window", nyx::os::REG_DWORD, &noWindows, 4, nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
    }
    void TearDown() override {
        if (frame) {
            frame->hide();
            frame.reset();
        }
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
    // A created frame; the scan is the test's.
    void create() {
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->show();
    }
    std::shared_ptr<nyx::sim::Camera> simCamera(int board = 0, int port = 0) {
        return nyx::sim::Simulation::instance().boardCamera(board, port);
    }
    std::unique_ptr<CMainFrame> frame;
};

}  // namespace camscan
