// vq4_cl_me4 loaded by name and driven through its exports, as the SDK does:
// serial-only opens with the baud-rate search, checked telegrams, the driver
// codes of bad replies, port marks across processes, the interface log and
// the parameter file. Cameras come from the simulation file; their time scale
// keeps serial time-outs short while the library's own waits stay as they are.
#include "../me4_lib_test.h"
#include "vq4_interface.h"

#include "nyx_telegram.h"

#include "os/folders.h"
#include "os/library.h"
#include "os/registry.h"
#include "os/shm.h"
#include "sim/simulation.h"
#include "piped_child.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <dirent.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using nyx::sim::Fault;
using nyx::sim::FaultKind;
using nyx::sim::Simulation;

constexpr DWORD kSerialOnly = NYX_VQ4_CL_SERIAL_ONLY;

// Serial ports: 0 "fast" (57600 baud), 2 "slow" (9600), 4 "mute", the odd ones empty.
const char* kSimulation =
    "[Camera.fast]\nProfile=ccd\nBaudRate=57600\nTimeScale=500\n"
    "[Camera.slow]\nProfile=ccd\nSerialNumber=4242\nTimeScale=500\n"
    "[Camera.mute]\nProfile=ccd\nTimeScale=500\n"
    "[Board.0]\nType=me4\nPort0=fast\n"
    "[Board.1]\nType=me4\nPort0=slow\n"
    "[Board.2]\nType=me4\nPort0=mute\n";

std::string dataDir() { return nyx::os::nyxDataDir(); }
using me4test::logPath;
using me4test::paramPath;

bool fileExists(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

// Lines of the library's messages (start lines and banners left out).
std::vector<std::string> messageLines(const std::string& text)
{
    std::vector<std::string> out;
    for (auto& l : splitLines(text)) {
        if (l.empty() || l.rfind(dataDir(), 0) == 0 || l.rfind("logfile started", 0) == 0 ||
            l.rfind("Log library Version", 0) == 0 || l.find(" DLL Version: ") != std::string::npos ||
            l.rfind("Description: ", 0) == 0 || l.rfind("Log ended at", 0) == 0 || l.rfind("-----", 0) == 0)
            continue;
        out.push_back(l);
    }
    return out;
}

// One message line: optional time and delta prefixes, the id, "ERROR: " for
// errors, then the name of the writing function.
struct LineShape {
    bool ok = false, time = false, delta = false, error = false;
};

LineShape shapeOf(const std::string& l)
{
    LineShape s;
    size_t p = 0;
    auto digits = [&](size_t n) {
        for (size_t i = 0; i < n; ++i, ++p)
            if (p >= l.size() || !std::isdigit(static_cast<unsigned char>(l[p]))) return false;
        return true;
    };
    auto lit = [&](const char* t) {
        const size_t n = std::strlen(t);
        if (l.compare(p, n, t) != 0) return false;
        p += n;
        return true;
    };
    if (l.size() > 13 && l[2] == ':' && l[5] == ':') {
        if (!(digits(2) && lit(":") && digits(2) && lit(":") && digits(2) && lit(".") && digits(3) && lit(" ")))
            return s;
        s.time = true;
    }
    const size_t ms = l.find("ms ", p);
    if (ms != std::string::npos && ms < l.find("0x", p)) {
        while (p < l.size() && l[p] == ' ') ++p;
        const size_t start = p;
        while (p < l.size() && std::isdigit(static_cast<unsigned char>(l[p]))) ++p;
        if (p == start || !(lit(".") && digits(3) && lit("ms "))) return s;
        s.delta = true;
    }
    if (!lit("0x")) return s;
    for (int i = 0; i < 4; ++i, ++p)
        if (p >= l.size() || !std::isxdigit(static_cast<unsigned char>(l[p])) || std::isupper(static_cast<unsigned char>(l[p])))
            return s;
    if (!lit(" ")) return s;
    s.error = lit("ERROR: ");
    const size_t start = p;
    while (p < l.size() && (std::isalnum(static_cast<unsigned char>(l[p])) || l[p] == '_')) ++p;
    if (p == start || std::isdigit(static_cast<unsigned char>(l[start]))) return s;
    lit("()");
    s.ok = p < l.size() && (l[p] == ':' || l[p] == ' ' || l[p] == '>' || l[p] == '-');
    return s;
}

std::vector<uint8_t> getCameraType()
{
    return {0x10, 0x01, 5, 0, 0xEE};
}

// The second process.
class Helper : public nyx::test::PipedChild {
public:
    Helper() { start("nyx_me4_helper"); }
    ~Helper()
    {
        if (ok()) {
            sendLine("exit");
            wait();
        }
    }
    std::string cmd(const std::string& c)
    {
        if (!sendLine(c)) return "<gone>";
        if (c == "exit") return "";
        return readLine(60000);
    }
};

class Me4 : public me4test::Me4LibTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kSimulation));
        ASSERT_TRUE(Simulation::instance().load());
    }

    void SetUp() override
    {
        ::unlink(logPath().c_str());
        ::unlink(paramPath().c_str());
        for (const char* name : {"fast", "slow", "mute"}) {
            auto c = cam(name);
            ASSERT_TRUE(c);
            c->powerCycle();
            c->clearTranscript();
        }
    }

    static std::shared_ptr<nyx::sim::Camera> cam(const char* name) { return Simulation::instance().camera(name); }

    // Loads the library with the given parameter file text (none when null)
    // and an empty log file when log is set.
    void load(const std::optional<std::string>& params = std::nullopt, bool log = false)
    {
        if (params) {
            ASSERT_TRUE(nyx::test::writeFile(paramPath(), *params));
        }
        if (log) {
            ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
        }
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        openCam = reinterpret_cast<PFN_Open_Cam>(sym("Open_Cam"));
        cameraError = reinterpret_cast<PFN_Get_Camera_Error>(sym("Get_Camera_Error"));
        setTimeouts = reinterpret_cast<PFN_Set_Timeouts>(sym("Set_Timeouts"));
        generation = reinterpret_cast<PFN_Get_Generation_Count>(sym("Get_Generation_Count"));
        ASSERT_TRUE(openCam && cameraError && setTimeouts && generation);
        // the image queue's entry points are there for the SDK to bind
        EXPECT_NE(sym("Set_Image_Buffer"), nullptr);
    }

    DWORD close(HANDLE h) { return release(h); }

    DWORD send(HANDLE h, std::vector<uint8_t> tel, std::vector<uint8_t>& reply, DWORD sizeOut)
    {
        reply.assign(sizeOut + 16, 0xAB);
        return command(h, tel.data(), static_cast<DWORD>(tel.size()), reply.data(), sizeOut);
    }

    std::string log() const { return nyx::test::readFile(logPath()); }

    PFN_Open_Cam openCam = nullptr;
    PFN_Get_Camera_Error cameraError = nullptr;
    PFN_Set_Timeouts setTimeouts = nullptr;
    PFN_Get_Generation_Count generation = nullptr;
};

std::vector<std::string> linesWith(const std::string& text, const std::string& needle)
{
    std::vector<std::string> out;
    for (auto& l : splitLines(text))
        if (l.find(needle) != std::string::npos) out.push_back(l);
    return out;
}

// ---- opening -----------------------------------------------------------------

TEST_F(Me4, SerialOnlyOpenFindsTheCameraRateInOrder)
{
    load("LOGGING=0x80003\n", true);
    DWORD r = 1;
    HANDLE h = open(kSerialOnly | 0, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(h, reinterpret_cast<HANDLE>(0x100));

    // 9600 twice, then up to the camera's rate, never beyond
    std::vector<std::string> rates;
    for (auto& l : linesWith(log(), "scan_camera: pclSetBaudRate ")) rates.push_back(l.substr(l.find("pclSetBaudRate")));
    const std::vector<std::string> expected = {
        "pclSetBaudRate 9600 returned 0", "pclSetBaudRate 9600 returned 0", "pclSetBaudRate 19200 returned 0",
        "pclSetBaudRate 38400 returned 0", "pclSetBaudRate 57600 returned 0"};
    EXPECT_EQ(rates, expected);
    EXPECT_EQ(linesWith(log(), "scan_camera: baudrate set to 57600").size(), 1u);

    // the camera heard nothing until the port ran at its rate
    const auto tr = cam("fast")->transcript();
    ASSERT_FALSE(tr.empty());
    ASSERT_GE(tr.front().request.size(), 2u);
    EXPECT_EQ(tr.front().request[0] | (tr.front().request[1] << 8), 0x0110);
    EXPECT_TRUE(tr.front().reply.has_value());

    // a camera at 9600 is found on the first try
    h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(linesWith(log(), "0x0102 scan_camera: pclSetBaudRate").size(), 1u);
    EXPECT_EQ(linesWith(log(), "0x0102 scan_camera: baudrate set to 9600").size(), 1u);
}

TEST_F(Me4, OpenRefusalsLeaveNothingBehind)
{
    load();
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 10, &r);
    EXPECT_EQ(r, 0x80332006u);
    h = open(kSerialOnly | 7, &r);  // six serial ports
    EXPECT_EQ(r, 0x80332006u);
    EXPECT_EQ(h, nullptr);
    h = open(1, &r);  // a grabber open where no camera clocks the link
    EXPECT_EQ(r, 0x80332001u);
    EXPECT_EQ(h, nullptr);
    h = nullptr;
    EXPECT_EQ(openCam(kSerialOnly | NYX_VQ4_CL_CONFIG_NAME, &h), 0xA0332001u);
    EXPECT_EQ(h, nullptr);

    // a silent camera: the no-camera code after the whole search
    cam("mute")->injectFault(Fault{FaultKind::NoAnswer, 0, 0, -1});
    h = open(kSerialOnly | 4, &r);
    EXPECT_EQ(r, 0x80332001u);
    EXPECT_EQ(h, nullptr);
    cam("mute")->clearFaults();

    // none of it left an entry, a serial port or a mark behind
    for (DWORD port : {0u, 4u}) {
        h = open(kSerialOnly | port, &r);
        EXPECT_EQ(r, 0u) << port;
    }
}

TEST_F(Me4, SecondOpenInTheProcessSharesTheEntry)
{
    load();
    DWORD r = 0;
    HANDLE a = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    const size_t traffic = cam("slow")->transcript().size();
    HANDLE b = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(cam("slow")->transcript().size(), traffic);  // no camera traffic

    EXPECT_EQ(close(a), 0u);  // only lowers the count
    std::vector<uint8_t> reply;
    EXPECT_EQ(send(b, getCameraType(), reply, 23), 0u);
    EXPECT_EQ(close(b), 0u);
    EXPECT_EQ(send(b, getCameraType(), reply, 23), 0x80332006u);

    HANDLE none = nullptr;
    EXPECT_EQ(closeCam(&none), 0u);
    HANDLE stale = reinterpret_cast<HANDLE>(0x103);
    EXPECT_EQ(closeCam(&stale), 0x80332006u);
    EXPECT_EQ(stale, nullptr);
    // the connection probe never looks at the handle
    DWORD gen = 0;
    EXPECT_EQ(generation(b, &gen), 0u);
    EXPECT_EQ(gen, 1u);
    DWORD timeouts[3] = {400, 3000, 200};
    EXPECT_EQ(setTimeouts(b, timeouts, sizeof timeouts), 0x80332006u);
}

// ---- telegrams ----------------------------------------------------------------

TEST_F(Me4, ControlCommandAddsTheChecksumAndReturnsTheCheckedReply)
{
    load();
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    std::vector<uint8_t> tel = getCameraType();
    std::vector<uint8_t> reply(32, 0xAB);
    ASSERT_EQ(command(h, tel.data(), 5, reply.data(), 23), 0u);
    EXPECT_EQ(tel[4], 0x16);  // written into the caller's telegram
    EXPECT_EQ(reply[0] | (reply[1] << 8), 0x0190);
    EXPECT_EQ(reply[2] | (reply[3] << 8), 23);
    EXPECT_EQ(reply[8] | (reply[9] << 8) | (reply[10] << 16) | (reply[11] << 24), 4242);
    EXPECT_EQ(reply[22], 0xAB);  // the checksum is not copied
    const auto tr = cam("slow")->transcript();
    EXPECT_EQ(tr.back().request, tel);

    // a caller's size_in larger than the telegram: only the telegram is sent
    tel.resize(12, 0);
    ASSERT_EQ(command(h, tel.data(), 12, reply.data(), 23), 0u);
    EXPECT_EQ(cam("slow")->transcript().back().request.size(), 5u);
}

// Each byte takes 10 bit times on the line: a 153-byte reply after its
// 5-byte request takes (5 + 153) x 10 / baud of camera time, at any rate.
TEST_F(Me4, RepliesTakeTheirTransmissionTimeAtTheBaudRate)
{
    load();
    for (const auto& [port, name, baud] : {std::tuple{0u, "fast", 57600u}, std::tuple{2u, "slow", 9600u}}) {
        DWORD r = 0;
        HANDLE h = open(kSerialOnly | port, &r);
        ASSERT_EQ(r, 0u) << name;
        std::vector<uint8_t> tel = {static_cast<uint8_t>(GET_CAMERA_DESCRIPTION),
                                    static_cast<uint8_t>(GET_CAMERA_DESCRIPTION >> 8), 5, 0, 0};
        std::vector<uint8_t> reply(153);
        const uint64_t t0 = cam(name)->nowNs();
        ASSERT_EQ(command(h, tel.data(), 5, reply.data(), 153), 0u) << name;
        const uint64_t took = cam(name)->nowNs() - t0;
        EXPECT_GE(took, (5u + 153u) * 10u * 1000000000ull / baud) << name;
        EXPECT_EQ(close(h), 0u);
    }
}

// Kernel ids of this process's threads.
std::vector<long> threadIds()
{
    std::vector<long> out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(std::atol(e->d_name));
        closedir(d);
    }
    return out;
}

// An idle open port with logging on: the log writer sleeps on its events
// (named and unnamed) until one is set or its 30-second time-out passes,
// rather than waking every few milliseconds.
TEST_F(Me4, IdleLogWriterSleeps)
{
    load("LOGGING=0x3\n", true);
    const std::vector<long> before = threadIds();
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    std::vector<long> started;
    for (long t : threadIds())
        if (std::find(before.begin(), before.end(), t) == before.end()) started.push_back(t);
    ASSERT_FALSE(started.empty()) << "the log writer runs";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past its start-up
    long sleeps = 0;
    for (long t : started) sleeps -= nyx::test::threadSleeps(t);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (long t : started) sleeps += nyx::test::threadSleeps(t);
    EXPECT_LE(sleeps, 2) << "a writer polling every 5 ms wakes about 60 times in 300 ms";
    EXPECT_EQ(close(h), 0u);
}

TEST_F(Me4, BadRepliesGiveTheDriverCodes)
{
    load("LOGGING=0x41\n", true);
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    auto c = cam("slow");
    struct Case {
        const char* what;
        bool fault;
        Fault f;
        DWORD sizeOut;
        DWORD expected;
    } const cases[] = {
        {"reply longer than the caller's buffer", false, {}, 9, 0x80332008u},
        {"wrong checksum", true, {FaultKind::WrongChecksum, 0x0110, 0, 1}, 23, 0x80332008u},
        {"no answer", true, {FaultKind::NoAnswer, 0x0110, 0, 1}, 23, 0x80332007u},
        {"error reply without an error", true, {FaultKind::ErrorReply, 0x0110, 0, 1}, 23, 0x8033200Cu},
        {"error reply", true, {FaultKind::ErrorReply, 0x0110, 0x80031016u, 1}, 23, 0x80031016u},
    };
    for (const auto& k : cases) {
        if (k.fault) c->injectFault(k.f);
        std::vector<uint8_t> reply;
        EXPECT_EQ(send(h, getCameraType(), reply, k.sizeOut), k.expected) << k.what;
        if (k.expected == 0x80332008u) {
            EXPECT_EQ(reply[0], 0xAB) << k.what << ": nothing copied";
        }
        // the port stays usable: the next command flushes what was left
        EXPECT_EQ(send(h, getCameraType(), reply, 23), 0u) << k.what;
    }
    const std::string text = log();
    EXPECT_EQ(linesWith(text, "ERROR: test_checksum size error").size(), 4u);
    EXPECT_EQ(linesWith(text, "ERROR: Control_Command: Data failure com_out 0x01d0 should be 0x0190").size(), 1u);
    EXPECT_EQ(linesWith(text, "ERROR: Control_Command: com 0x110 RESPONSE_ERROR_CODE errval 0x80031016").size(), 1u);
}

TEST_F(Me4, NotSupportedReplyIsPassedOnAndLoggedAsChannelDetail)
{
    load("LOGGING=0x41\n", true);
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    auto c = cam("slow");
    // the camera's own "not supported" answer to a command it does not know
    const uint16_t code = 0x3416;  // GET_CL_CONFIGURATION
    std::vector<uint8_t> tel = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 5, 0, 0};
    std::vector<uint8_t> reply;
    const std::string notSupported = "0x0102 Control_Command: com 0x3416 FIRMWARE_NOT_SUPPORTED";
    const size_t before = linesWith(log(), notSupported).size();  // the open asked once already
    const DWORD err = send(h, tel, reply, 9);
    ASSERT_NE(err, 0u);
    EXPECT_EQ(err & 0xC000FFFFu, 0x80001020u);
    EXPECT_EQ(cameraError(), err);
    EXPECT_EQ(linesWith(log(), notSupported).size(), before + 1);
    EXPECT_TRUE(linesWith(log(), "ERROR: Control_Command: com 0x3416").empty());
    // a complete reply without error clears the word
    EXPECT_EQ(send(h, getCameraType(), reply, 23), 0u);
    EXPECT_EQ(cameraError(), 0u);
}

TEST_F(Me4, BadArgumentsAreRefusedWithoutTraffic)
{
    load();
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    const size_t before = cam("slow")->transcript().size();
    std::vector<uint8_t> reply;
    std::vector<uint8_t> big(600, 0);
    big[0] = 0x10, big[1] = 0x01, big[2] = 5;
    EXPECT_EQ(command(h, big.data(), 4, reply.data(), 0), 0xA0332001u);    // size_in 4
    EXPECT_EQ(command(h, big.data(), 512, reply.data(), 0), 0xA0332001u);  // size_in 512
    EXPECT_EQ(send(h, {0, 0, 5, 0, 0}, reply, 23), 0xA0332001u);           // code 0
    EXPECT_EQ(send(h, {0x10, 0x01, 4, 0, 0}, reply, 23), 0xA0332001u);     // size word 4
    EXPECT_EQ(send(h, {0x10, 0x01, 9, 0, 0}, reply, 23), 0xA0332001u);     // size word above size_in
    EXPECT_EQ(command(h, nullptr, 5, reply.data(), 23), 0xA0332001u);
    EXPECT_EQ(cam("slow")->transcript().size(), before);
    EXPECT_EQ(send(reinterpret_cast<HANDLE>(0x105), getCameraType(), reply, 23), 0x80332006u);
}

TEST_F(Me4, CameraErrorBelongsToThePortAndThreadThatGotIt)
{
    load();
    DWORD r = 0;
    HANDLE fast = open(kSerialOnly | 0, &r);
    ASSERT_EQ(r, 0u);
    HANDLE slow = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    cam("fast")->injectFault(Fault{FaultKind::ErrorReply, 0x0110, 0x80031016u, 1});
    std::atomic<int> step{0};
    DWORD seenA = 0, seenB = 1;
    std::thread a([&] {
        std::vector<uint8_t> reply;
        EXPECT_EQ(send(fast, getCameraType(), reply, 23), 0x80031016u);
        step = 1;
        while (step != 2) std::this_thread::yield();
        seenA = cameraError();
    });
    std::thread b([&] {
        while (step != 1) std::this_thread::yield();
        std::vector<uint8_t> reply;
        EXPECT_EQ(send(slow, getCameraType(), reply, 23), 0u);
        seenB = cameraError();
        step = 2;
    });
    a.join();
    b.join();
    EXPECT_EQ(seenA, 0x80031016u);
    EXPECT_EQ(seenB, 0u);
}

TEST_F(Me4, CommandsFromSeveralThreadsNeverInterleave)
{
    load();
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                std::vector<uint8_t> tel = getCameraType();
                std::vector<uint8_t> reply(23);
                if (command(h, tel.data(), 5, reply.data(), 23) != 0) ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- processes -----------------------------------------------------------------

TEST_F(Me4, PortHeldByAnotherProcessAnswersNoCameraUntilItsHolderIsGone)
{
    load();
    // asked about a port, the library tells a port another process holds
    // from one that is free or this process's own
    const auto held = reinterpret_cast<PFN_Check_Device_Availability>(sym("Check_Device_Availability"));
    ASSERT_NE(held, nullptr);
    {
        Helper other;
        ASSERT_TRUE(other.ok());
        ASSERT_EQ(other.cmd("open 1000"), "00000000 100");
        EXPECT_EQ(held(0), 0x8033200Bu);
        EXPECT_EQ(held(1), 0x8033200Bu);  // the board's other port, marked with it
        EXPECT_EQ(held(2), 0u);
        DWORD r = 0;
        HANDLE h = open(kSerialOnly | 0, &r);
        EXPECT_EQ(r, 0x80332001u);
        EXPECT_EQ(r & 0xFF00FFFFu, 0x80002001u);  // the no-camera class: the SDK's scan moves on
        EXPECT_EQ(h, nullptr);
        // the other port of the board is taken with it
        h = open(kSerialOnly | 1, &r);
        EXPECT_EQ(r, 0x80332001u);

        // a regular close gives the port back
        ASSERT_EQ(other.cmd("open 1002"), "00000000 102");
        h = open(kSerialOnly | 2, &r);
        EXPECT_EQ(r, 0x80332001u);
        EXPECT_EQ(other.cmd("close"), "00000000");
        h = open(kSerialOnly | 2, &r);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(held(2), 0u);  // held by this process

        // a process killed while it holds a port does not block it for good
        other.kill();
        EXPECT_EQ(held(0), 0u);
        h = open(kSerialOnly | 0, &r);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(h, reinterpret_cast<HANDLE>(0x100));
    }
}

// ---- log --------------------------------------------------------------------------

TEST_F(Me4, LogIsWrittenOnlyWhenItsFileExists)
{
    load("LOGGING=0xFFFFF\n");
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    cam("slow")->injectFault(Fault{FaultKind::ErrorReply, 0x0110, 0x80031016u, 1});
    std::vector<uint8_t> reply;
    send(h, getCameraType(), reply, 23);
    close(h);
    unload();
    EXPECT_FALSE(fileExists(logPath()));
}

TEST_F(Me4, DefaultLogHasBannerAndOnlyErrorLinesWithTheFunctionName)
{
    load(std::nullopt, true);
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    cam("slow")->injectFault(Fault{FaultKind::ErrorReply, 0x0110, 0x80031016u, 1});
    std::vector<uint8_t> reply;
    send(h, getCameraType(), reply, 23);
    close(h);
    unload();

    const std::string text = log();
    EXPECT_NE(text.find("\r\n" + logPath() + "\r\nlogfile started at "), std::string::npos);
    EXPECT_NE(text.find("Log library Version: 1,1,0,12 created Jun  4 2014\r\n"), std::string::npos);
    EXPECT_NE(text.find("vq4_cl_me4 DLL Version: 1,5,0,272 created "), std::string::npos);
    EXPECT_NE(text.find("Description: Interface to ME4 grabber (64bit)\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Log ended at "), std::string::npos);
    const auto lines = messageLines(text);
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        const LineShape s = shapeOf(l);
        EXPECT_TRUE(s.ok && !s.time && !s.delta && s.error) << l;
    }
    EXPECT_EQ(linesWith(text, "0x0102 ERROR: Control_Command: com 0x110 RESPONSE_ERROR_CODE errval 0x80031016").size(),
              1u);
}

TEST_F(Me4, LogPrefixesFollowTheLoggingSetting)
{
    load("LOGGING=0x3001\n", true);
    DWORD r = 0;
    open(kSerialOnly | 2, &r);
    ASSERT_EQ(r, 0u);
    const auto lines = messageLines(log());
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        const LineShape s = shapeOf(l);
        EXPECT_TRUE(s.ok && s.time && s.delta) << l;
    }
}

TEST_F(Me4, TwoProcessesAppendWholeLinesToOneLog)
{
    load("LOGGING=0x41\n", true);
    DWORD r = 0;
    HANDLE h = open(kSerialOnly | 0, &r);
    ASSERT_EQ(r, 0u);
    Helper other;
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(other.cmd("open 1002"), "00000000 102") << log();
    constexpr int kCommands = 300;
    std::string otherFailed;
    std::thread t([&] { otherFailed = other.cmd("cmds " + std::to_string(kCommands)); });
    int failed = 0;
    for (int i = 0; i < kCommands; ++i) {
        std::vector<uint8_t> reply;
        if (send(h, getCameraType(), reply, 23) != 0) ++failed;
    }
    t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(otherFailed, "0");
    EXPECT_EQ(other.cmd("close"), "00000000");

    const std::string text = log();
    for (const auto& l : messageLines(text)) {
        EXPECT_TRUE(shapeOf(l).ok) << l;
    }
    // each process's exchanges: the open's two GET_CAMERA_TYPE and the loop's
    EXPECT_EQ(linesWith(text, "0x0100 Control_Command: Control_command end 0x0110 err 0x0").size(),
              static_cast<size_t>(kCommands + 2));
    EXPECT_EQ(linesWith(text, "0x0102 Control_Command: Control_command end 0x0110 err 0x0").size(),
              static_cast<size_t>(kCommands + 2));
    EXPECT_EQ(linesWith(text, "logfile started at ").size(), 2u);
}

// Bytes this process has read through read() and its kin so far.
long long bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A log past its limit when the first process starts logging: its end (the
// whole lines of the limit's last bytes) is copied to a dated file and the
// log starts empty. A file far past the limit, most of it a hole, is never
// read whole: only its end is copied.
TEST_F(Me4, LogLargerThanItsLimitHasItsEndCopiedAsideAtStart)
{
    constexpr size_t kLimit = 65536;
    std::string lines;
    for (int i = 0; lines.size() < 70000; ++i) lines += "old line " + std::to_string(i) + "\r\n";
    std::string tail;
    for (int i = 0; i < 40; ++i) tail += "last line " + std::to_string(i) + "\r\n";
    const off_t far = (off_t(1) << 30) - 16384;  // a block boundary a gigabyte in
    struct Case {
        const char* what;
        off_t tailAt;  // where the tail goes; 0: no tail, the lines are the file
        std::string copy;
    } const cases[] = {
        {"just past the limit", 0, lines.substr(lines.find('\n', lines.size() - kLimit) + 1)},
        {"a gigabyte, most of it a hole", far, tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(nyx::test::writeFile(logPath(), lines));
        if (c.tailAt != 0) {
            const int fd = ::open(logPath().c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), c.tailAt), static_cast<ssize_t>(tail.size()));
            ::close(fd);
        }
        const long long before = bytesRead();
        load("LOGFILELEN=65536\n");
        DWORD r = 0;
        open(kSerialOnly | 2, &r);
        ASSERT_EQ(r, 0u);
        EXPECT_LT(bytesRead() - before, 16ll << 20) << "only the end is read";
        EXPECT_EQ(log().find("old line"), std::string::npos);
        EXPECT_NE(log().find("logfile started at"), std::string::npos);
        int copies = 0;
        if (DIR* d = ::opendir(dataDir().c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n.rfind("vq4_cl_me4_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".log") == 0) {
                    ++copies;
                    const std::string copy = nyx::test::readFile(dataDir() + "/" + n);
                    EXPECT_LE(copy.size(), kLimit);
                    EXPECT_TRUE(copy == c.copy) << copy.size() << " bytes, not the " << c.copy.size() << " expected";
                    ::unlink((dataDir() + "/" + n).c_str());
                }
            }
            ::closedir(d);
        }
        EXPECT_EQ(copies, 1);
        TearDown();
        ::unlink(logPath().c_str());
    }
}

// ---- serial library -----------------------------------------------------------------

TEST_F(Me4, SerialLibraryFolderFromTheRegistryFallsBackToTheName)
{
    using namespace nyx::os;
    HKEY key = nullptr;
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const std::string folder = nyx::test::makeTempDir("clserial");
    ASSERT_EQ(regSetValue(key, "CLSERIALPATH", REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                          static_cast<DWORD>(folder.size() + 1)),
              ERROR_SUCCESS);
    load("LOGGING=0x3\n", true);
    DWORD r = 0;
    open(kSerialOnly | 2, &r);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(linesWith(log(), "Get_Serial_Functions: file " + folder + "\\clsersis.dll not found").size(), 1u);
    EXPECT_EQ(linesWith(log(), "Get_Serial_Functions: Loadlib clsersis.dll").size(), 1u);
    regDeleteTree(HKEY_LOCAL_MACHINE, "Software\\cameralink");
    regCloseKey(key);
}

// ---- parameter file -------------------------------------------------------------------

TEST_F(Me4, ParameterFileKeysInAnyCaseAndComments)
{
    load("logging=0x10001\n"
         "general=0x3 // the rest of the line is a comment GENERAL=7\n"
         "// MAXBUF_DRIVER=3\n"
         "MAXBUF_DRIVER=16 // comment\n"
         "IMAGE_WAIT_TIME=1\n"
         "//GENERAL=1",
         true);
    DWORD r = 0;
    open(kSerialOnly | 2, &r);
    const std::string text = log();
    EXPECT_EQ(linesWith(text, "0x0001 general_bits set to 0x3").size(), 1u);
    EXPECT_EQ(linesWith(text, "0x0001 maxbuf_driver set to 16").size(), 1u);
    EXPECT_EQ(linesWith(text, "0x0001 image_wait_time set to 2").size(), 1u);
    EXPECT_TRUE(linesWith(text, "general_bits set to 0x1").empty());
}

TEST_F(Me4, HostileParameterFileIsClampedOrRefusedWithLogLines)
{
    std::string hostile = "LOGGING=0x10001\n"
                          "MAXMEM_DRIVER=99999999999999999999999\n"
                          "BUFFERENTRY_COUNT=2000000000\n"
                          "LOGFILELEN=1\n"
                          "MINBUF_DRIVER=0\n"
                          "LOG_PATH=/etc/passwd\nCALC_LIST_NAME=../../../../etc/shadow\n";
    hostile += std::string("\0\x01\xff\xfe garbage \x7f", 15);
    hostile += "\nMAXBUF_ROLLING=0x7FFFFFFF\n";
    // a record of this library made by someone else, with paths elsewhere
    const std::string elsewhere = nyx::test::makeTempDir("elsewhere");
    auto foreign = nyx::os::SharedMemory::openOrCreate("VQ4_CL_ME4", 980, [&](void* mem) {
        char* p = static_cast<char*>(mem);
        std::snprintf(p + 18, 260, "%s/evil.log", elsewhere.c_str());
        std::snprintf(p + 278, 260, "%s/evil.ini", elsewhere.c_str());
        std::snprintf(p + 538, 260, "%s", elsewhere.c_str());
    });
    ASSERT_TRUE(foreign);
    ASSERT_TRUE(nyx::test::writeFile(elsewhere + "/evil.ini", "LOGGING=0xFFFFFFFF\n"));
    ASSERT_TRUE(nyx::test::writeFile(elsewhere + "/evil.log", ""));
    load(hostile, true);
    DWORD r = 0;
    open(kSerialOnly | 2, &r);
    EXPECT_EQ(r, 0u);  // nothing in the file makes an open fail
    const std::string text = log();
    EXPECT_EQ(linesWith(text, "ERROR: get_param_file: maxmem_driver value does not fit, ignored").size(), 1u);
    EXPECT_EQ(linesWith(text, "ERROR: get_param_file: bufferentry_count 2000000000 above 4096, set to 4096").size(), 1u);
    EXPECT_EQ(linesWith(text, "ERROR: get_logparam() log_filelen 1 below 65536, set to 65536").size(), 1u);
    EXPECT_EQ(linesWith(text, "ERROR: get_param_file: minbuf_driver 0 below 1, ignored").size(), 1u);
    EXPECT_EQ(linesWith(text, "ERROR: get_param_file: maxbuf_rolling 2147483647 above 4096, set to 4096").size(), 1u);
    // the foreign paths are never used
    EXPECT_EQ(nyx::test::readFile(elsewhere + "/evil.log"), "");
    EXPECT_TRUE(linesWith(text, "Control_command end").empty());  // evil.ini's LOGGING was not read
    unload();
    foreign.reset();

    // a file too large to be a parameter file is refused as a whole
    std::string huge(2u << 20, ' ');
    huge.replace(0, 16, "LOGGING=0x10001\n");
    load(huge, true);
    open(kSerialOnly | 2, &r);  // the library attaches on first use
    EXPECT_EQ(r, 0u);
    EXPECT_FALSE(linesWith(log(), "ERROR: get_logparam() file ").empty());
    EXPECT_FALSE(linesWith(log(), "too large (2097152 bytes), ignored").empty());
}

}  // namespace
