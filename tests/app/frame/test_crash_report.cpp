// The crash report of a running program: a child with CrashDump 1 that
// writes to address 0x10 leaves velmora.dmz in the log folder; its first
// offset leads addr2line to the faulting function; the next start asks
// about it. A SIGSEGV sent during a live preview leaves a stack that goes down
// to main. Without the guard nothing is caught and no file is written.
#include "frame/crashreport.h"
#include "frame/framemessages.h"
#include "os/folders.h"
#include "planted.h"
#include "services/registryvalues.h"
#include "started_process.h"
#include "test_env.h"

#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr const char* kEnvSecret = "ENVSECRET-7f3a91";
constexpr const char* kArgSecret = "ARGSECRET-1c5e22";
constexpr const char* kHeapSecret = "HEAPSECRET-99d0b4";

void setCrashDump(DWORD v) {
    WriteRegistryValue("Velmora", "CrashDump", nyx::os::REG_DWORD, &v, 4, nyx::os::HKEY_CURRENT_USER);
}
DWORD crashDump() {
    DWORD v = 99;
    unsigned size = 4;
    ReadRegistryValue("Velmora", "CrashDump", &v, &size, nyx::os::HKEY_CURRENT_USER);
    return v;
}

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string sim = nyx::test::sandboxDir() + "/crash-sim.ini";
        ASSERT_TRUE(nyx::test::writeFile(sim, "[Board.0]\nType=me4\n"));
        ::setenv("NYX_SIMULATION", sim.c_str(), 1);
        const DWORD noRecorder = 7;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &noRecorder, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noInfo = 0;  // no information dialog at the first start
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        nyx::os::makeDirs(nyx::os::nyxDataPath());
        report = CrashReportPath();
        ASSERT_FALSE(report.empty());
        ::unlink(report.c_str());
    }
    std::unique_ptr<Started> start(const std::string& answer = "no", std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--answer", answer, "--"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto p = std::make_unique<Started>("velmora_start_helper", args);
        EXPECT_FALSE(p->waitFor("running ", 60000).empty());
        return p;
    }
    // Runs a child until it crashes with `command`; the report's bytes.
    std::string crash(const std::string& command) {
        auto p = start("no", {kArgSecret});
        p->send(command);
        EXPECT_EQ(p->reap(), 255);
        return nyx::test::readFile(report);
    }
    std::string report;
};

bool matches(const std::string& text, const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromStdString(text)).hasMatch();
}

std::vector<std::string> offsets(const std::string& text) {
    std::vector<std::string> out;
    static const QRegularExpression line(QStringLiteral("\r\n  \\+([0-9A-F]{16})"));
    for (auto it = line.globalMatch(QString::fromStdString(text)); it.hasNext();)
        out.push_back(it.next().captured(1).toStdString());
    return out;
}

// The stack's entries with the module each lies in (the last module line above it).
struct StackFrame {
    std::string module, offset;
};
std::vector<StackFrame> stackFrames(const std::string& text) {
    std::vector<StackFrame> out;
    const auto at = text.find("\r\nCall Stack:");
    if (at == std::string::npos) return out;
    static const QRegularExpression line(QStringLiteral("\r\n(?:[0-9A-F]{16}  (/[^\r]*)|  \\+([0-9A-F]{16}))"));
    std::string module;
    for (auto it = line.globalMatch(QString::fromStdString(text.substr(at))); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedLength(1) > 0) module = m.captured(1).toStdString();
        else out.push_back({module, m.captured(2).toStdString()});
    }
    return out;
}

}  // namespace

TEST_F(CrashReport, WriteFaultLeavesAReportThatPointsAtTheFunction) {
    setCrashDump(1);
    ::setenv("VELMORA_TEST_SECRET", kEnvSecret, 1);
    const std::string text = [&] {
        auto p = start("no", {kArgSecret});
        p->send(std::string("heap ") + kHeapSecret);
        EXPECT_FALSE(p->waitFor("ok").empty());
        p->send("fault");
        EXPECT_EQ(p->reap(), 255);
        return nyx::test::readFile(report);
    }();
    ::unsetenv("VELMORA_TEST_SECRET");
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), kCrashReportSize);
    EXPECT_EQ(text.rfind("System:  ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nProcess:  " + nyx::test::binDir() + "/velmora_start_helper"), std::string::npos);
    EXPECT_NE(text.find("\r\nException Code:  C0000005"), std::string::npos);
    EXPECT_NE(text.find("\r\nWrite Address:  0000000000000010"), std::string::npos);
    EXPECT_TRUE(matches(text, "\r\nRIP: [0-9A-F]{16}  EFlags: [0-9A-F]{8}"));
    EXPECT_TRUE(matches(text, "\r\nInstruction: ( [0-9A-F]{2}){16}\r\n")) << text;
    const std::string end = std::string(kCrashQuestion) + '\0';
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    for (const char* secret : {kEnvSecret, kArgSecret, kHeapSecret}) EXPECT_EQ(text.find(secret), std::string::npos);

    // the first offset is the faulting function, as an independent reader sees it
    const auto off = offsets(text);
    ASSERT_FALSE(off.empty());
    EXPECT_NE(text.find("+" + off[0] + "  Exception Offset"), std::string::npos);
    const std::string where = nyx::test::runCommand("addr2line -f -e " + nyx::test::binDir() +
                                                    "/velmora_start_helper 0x" + off[0]);
    EXPECT_EQ(where.rfind("HelperWriteFault\n", 0), 0u) << where;

    // the next start asks; Yes turns the guard off, and a report asked about is not asked again
    {
        auto p = start("yes");
        const std::string asked = p->waitFor("asked ", 20000);
        EXPECT_EQ(asked.rfind("asked System:  ", 0), 0u) << asked;
        p->send("close");
        EXPECT_EQ(p->reap(), 0);
    }
    EXPECT_EQ(crashDump(), 0u);
    {
        setCrashDump(1);
        auto p = start("yes");
        p->send("close");
        EXPECT_EQ(p->reap(), 0);
        EXPECT_FALSE(p->said("asked System:"));
        EXPECT_EQ(crashDump(), 1u);
    }
}

TEST_F(CrashReport, DeepStackShowsTwentyFrames) {
    setCrashDump(1);
    const std::string text = crash("deep");
    const auto off = offsets(text);
    ASSERT_EQ(off.size(), 20u) << text;
    // one module line for the run of frames in the program, then offsets
    EXPECT_TRUE(matches(text, "\r\nCall Stack:\r\n[0-9A-F]{16}  /[^\r]*velmora_start_helper\r\n  \\+"));
    const std::string where = nyx::test::runCommand("addr2line -f -e " + nyx::test::binDir() +
                                                    "/velmora_start_helper 0x" + off[5]);
    EXPECT_NE(where.find("HelperNested"), std::string::npos) << where;
    // the answer No keeps the guard
    auto p = start("no");
    EXPECT_FALSE(p->waitFor("asked System:", 20000).empty());
    p->send("close");
    p->reap();
    EXPECT_EQ(crashDump(), 1u);
}

// A program killed with SIGSEGV while it shows a camera's live preview: the signal finds the GUI
// thread somewhere in the C library, glib or Qt (built without frame pointers) or in the program;
// the stack still goes on through them to the program's own functions, which an independent
// reader names.
TEST_F(CrashReport, SignalDuringLivePreviewShowsTheProgramsFramesBelowTheLibraries) {
    setCrashDump(1);
    const std::string sim = nyx::test::sandboxDir() + "/crash-sim.ini";
    ASSERT_TRUE(nyx::test::writeFile(sim, "[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n"));
    auto p = start("no");
    p->send("command " + std::to_string(ID_VIEW_BW_WINDOW));
    ASSERT_FALSE(p->waitFor("ok preview").empty());
    p->send("command " + std::to_string(ID_LIVE_PREVIEW));
    ASSERT_EQ(p->waitFor("ok preview"), "ok preview 1");
    ASSERT_EQ(::kill(p->pid(), SIGSEGV), 0);
    // on a loaded machine the end of a program can take longer than the usual
    // budget (threads in the kernel, a busy disk); if it does not end at all,
    // what its threads wait on is told
    const int status = p->reap(3 * Started::kHangMs);
    EXPECT_EQ(status, 255) << (status == -1 ? p->threadStates() : std::string());
    const std::string text = nyx::test::readFile(report);
    const auto frames = stackFrames(text);
    ASSERT_GT(frames.size(), 1u) << text;
    EXPECT_NE(text.find("+" + frames[0].offset + "  Exception Offset"), std::string::npos) << text;
    // the program's own frames below the libraries' (an idle GUI thread waits in
    // Qt and glib; a busy one may be caught in the C library, or in the program)
    const std::string helper = nyx::test::binDir() + "/velmora_start_helper";
    const auto firstOwn =
        std::find_if(frames.begin(), frames.end(), [&](const StackFrame& f) { return f.module == helper; });
    ASSERT_NE(firstOwn, frames.end()) << text;
    for (auto f = frames.begin(); f != firstOwn; ++f)
        EXPECT_NE(f->module.find(".so"), std::string::npos) << f->module << "\n" << text;
    // each of the program's frames a function an independent reader names
    int own = 0;
    for (const StackFrame& f : frames) {
        if (f.module != helper) continue;
        ++own;
        const std::string name = nyx::test::runCommand("addr2line -f -C -e " + helper + " 0x" + f.offset);
        EXPECT_FALSE(name.empty() || name.rfind("??", 0) == 0) << f.offset << "\n" << text;
    }
    EXPECT_GT(own, 0) << text;
}

TEST_F(CrashReport, ExceptionEscapingAHandlerEndsTheLoopWithAReport) {
    setCrashDump(1);
    auto p = start("no");
    p->send("throw");
    EXPECT_EQ(p->reap(), 255);
    const std::string text = nyx::test::readFile(report);
    EXPECT_NE(text.find("\r\nException Code:  E06D7363"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nException:  an event handler failed"), std::string::npos);
}

TEST_F(CrashReport, WithoutTheGuardNothingIsWritten) {
    setCrashDump(0);
    auto p = start("no");
    p->send("fault");
    EXPECT_NE(p->reap(), 255);
    struct stat st {};
    EXPECT_NE(::stat(report.c_str(), &st), 0);
}

// What someone else left at the report's name is not a report: the next start
// neither waits on it nor shows it, and a file it leads to keeps its mode.
TEST_F(CrashReport, APlantedReportIsNeitherShownNorWaitedOnNorChanged) {
    const std::string victim = nyx::test::makeTempDir("victim") + "/notes.txt";
    ASSERT_TRUE(nyx::test::writeFile(victim, "System:  the user's own notes"));
    for (nyx::test::Planted kind : {nyx::test::Planted::Link, nyx::test::Planted::Fifo, nyx::test::Planted::HardLink}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);  // as the guard leaves a report
        setCrashDump(1);
        ASSERT_TRUE(nyx::test::plant(kind, report, victim));
        auto p = start("yes");
        p->send("close");
        EXPECT_EQ(p->reap(), 0);
        EXPECT_FALSE(p->said("asked System:"));
        EXPECT_EQ(crashDump(), 1u);  // nothing was asked, nothing answered
        EXPECT_EQ(nyx::test::readFile(victim), "System:  the user's own notes");
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ::unlink(report.c_str());
    }
}
