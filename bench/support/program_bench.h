// What the benchmarks of the whole program share at their start: a sandbox
// folder for every folder and setting the program touches, the memory figures
// the recorder reads, the simulation text, the GUI with the program's look,
// and the main frame after its camera scan.
#pragma once

#include "camera/recordermemory.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/gui_host.h"
#include "qt/look.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "sandbox.h"

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::bench::program {

using Clock = std::chrono::steady_clock;

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A new folder below /tmp named after the benchmark; home, settings, data and
// the program's own folders all point into it. It goes when the program ends.
inline std::string sandbox(const std::string& name) { return sandboxFolder(name); }

// The machine's memory as the recorder sees it, in kB (a fixed size whatever the machine has).
inline void memoryFigures(const std::string& dir, long totalKb, long availableKb) {
    ::mkdir((dir + "/proc").c_str(), 0755);
    ::mkdir((dir + "/proc/self").c_str(), 0755);
    writeFile(dir + "/proc/meminfo", "MemTotal: " + std::to_string(totalKb) + " kB\nMemAvailable: " +
                                         std::to_string(availableKb) + " kB\n");
    writeFile(dir + "/proc/self/cgroup", "");
    CRecorderMemory::SetMemoryFiguresRoot(dir);
}

// The simulated hardware of the run, in the common data folder where the program looks.
inline void simulation(const std::string& text) {
    writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", text);
    nyx::sim::Simulation::instance().load();
}

inline void pumpFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The application with the program's look and GUI host; every question the
// program asks (the first start's memory questions) is answered Yes. Without
// a platform named in QT_QPA_PLATFORM the windows are drawn offscreen, so the
// benchmarks also run where no display is (a build machine, a shell).
inline std::unique_ptr<QApplication> startGui(const char* name) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static std::string argv0;
    static char* argv[] = {nullptr, nullptr};
    argv0 = name;
    argv[0] = argv0.data();
    nyx::qt::prepareDesktopSettings();
    auto app = std::make_unique<QApplication>(argc, argv);
    nyx::qt::applyPinnedLook();
    nyx::qt::startGuiHost();
    nyx::os::setPromptHandler([](const nyx::os::PromptRequest&) {
        nyx::os::PromptAnswer a;
        a.button = nyx::os::IDYES;
        return a;
    });
    return app;
}

// The benchmark's own folder, where the program's libraries lie.
inline std::string programFolder() {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    return folder.substr(0, folder.rfind('/') + 1);
}

// A DWORD of the program's key, written before the frame exists: the key is
// named by the text module the frame chooses, so it is written under its name.
inline void setProgramDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

// A program benchmark's started program: the GUI, the frame, and why the
// set-up failed when it did.
struct Program {
    std::unique_ptr<QApplication> app;
    CMainFrame* frame = nullptr;
    std::string error;
};

// The main frame, shown and registered, after its camera scan has ended
// (the log's "Ready to run", at most 20 s). No information box after the scan
// and no question about an unsaved recording at the close (both would wait
// for a person), and no windows of an earlier run.
inline CMainFrame* startFrame() {
    for (const char* name : {"Info", "Window", "PreserveLastRecord"}) setProgramDword(name, 0);
    auto* frame = new CMainFrame(programFolder().c_str());
    if (!frame->Create()) std::abort();
    frame->show();
    nyx::os::setMainWindow(nyx::qt::handleOf(frame));
    frame->ScanCameras();
    for (int i = 0; i < 400 && !g_LogFile.Contains("Ready to run"); ++i) pumpFor(0.05);
    return frame;
}

}  // namespace nyx::bench::program
