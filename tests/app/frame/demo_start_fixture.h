// The program started in this process on a machine without a camera: the
// scan finds none, the demo dialog (scripted) takes the demo camera's format
// and slot 0 holds the demo camera. What the demo tests share: the sandbox
// (log, registry, the simulated machine), the start with its two questions
// and the clean close.
#pragma once

#include "frame/cameraapp.h"
#include "frame/mainframe.h"

#include "gui_fixture.h"
#include "os/folders.h"
#include "qt/balloon.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "slot_chain.h"
#include "test_env.h"
#include "../camera/recorder_test_util.h"

#include <functional>
#include <string>

class DemoProgramStart : public nyx::qt::testing::GuiTest {
protected:
    // `machine`: the simulation text (boards, but no camera).
    explicit DemoProgramStart(const char* machine) : machine_(machine) {}

    static void setDword(const char* name, DWORD value) {
        WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
    }
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());
        g_LogFile.Recreate();
        setDword("Info", 0);  // no information dialog at the first start
        setDword("Window", 0);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(machine_));
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    }
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
    // Starts the program with the demo format stored in the registry: the log prompt is
    // answered YES, the demo dialog OK (or by `dialog`), and the recorder is allocated.
    void startDemo(CCameraApp& app, std::function<void(QWidget*)> dialog = {}) {
        script().expectMessageBox("logfile is enabled! This cuts down performance!", nyx::os::IDYES);
        script().expectDialog("Demo Mode Setup", nyx::os::IDOK, std::move(dialog));
        app.SetProgramFolder(nyx::test::binDir() + "/");
        ASSERT_TRUE(app.InitInstance({"/nosplash"}, "/"));
        ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));
        pump();
        ASSERT_NE(app.mainFrame(), nullptr);
        ASSERT_TRUE(app.mainFrame()->demoMode);
    }
    // A menu command as the frame receives it from its menu.
    void command(CMainFrame* f, int id) {
        nyx::os::postMessage(nyx::qt::handleOf(f), nyx::os::WM_COMMAND, id, 0);
        pump();
    }
    // Closes the main window and ends the program: exit code 0, the log ends with the closing line.
    void closeProgram(CCameraApp& app) {
        app.mainFrame()->close();
        pump();
        EXPECT_EQ(app.ExitInstance(0), 0);
        const std::string log = nyx::test::readFile(g_LogFile.GetPath());
        const auto last = log.rfind("Velmora closing at: ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
    }

private:
    const char* machine_;
};
