// The remote-control mailbox from another process: a running program with
// simulated cameras, a block made here and rung through the instance's
// socket by a separate client program, the block read back byte by byte.
#include "frame/instancechannel.h"
#include "frame/remotecommand.h"
#include "nyx_telegram.h"
#include "os/shm.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "started_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr const char* kOneCamera = "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr const char* kTwoCameras =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";
constexpr const char* kNoCamera = "[Board.0]\nType=me4\n";
constexpr const char* kLorvantaBoard = "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";

constexpr long long kWrongParameter = static_cast<std::int32_t>(0xA0104001u);
constexpr long long kNotSupported = static_cast<std::int32_t>(0x80104006u);

void setRemoteControl(std::optional<DWORD> value) {
    if (value) {
        WriteRegistryValue("Velmora", "RemoteControl", nyx::os::REG_DWORD, &*value, 4, nyx::os::HKEY_CURRENT_USER);
        return;
    }
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", 0xF003F, &key) != 0) return;
    nyx::os::regDeleteValue(key, "RemoteControl");
    nyx::os::regCloseKey(key);
}

std::vector<std::uint8_t> telegram(WORD code) {
    std::vector<std::uint8_t> t(NYX_TELEGRAM_MIN_SIZE);
    t[0] = static_cast<std::uint8_t>(code & 0xFF);
    t[1] = static_cast<std::uint8_t>(code >> 8);
    t[2] = NYX_TELEGRAM_MIN_SIZE;
    t[3] = 0;
    t[4] = NYX_TelegramChecksum(t.data(), 4);
    return t;
}

class RemoteControl : public ::testing::Test {
protected:
    // Starts the program on a simulation and waits for its message loop.
    void start(const char* simulation) {
        const std::string sim = nyx::test::sandboxDir() + "/remote-sim.ini";
        ASSERT_TRUE(nyx::test::writeFile(sim, simulation));
        ::setenv("NYX_SIMULATION", sim.c_str(), 1);
        const DWORD noRecorder = 7;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &noRecorder, 4, nyx::os::HKEY_CURRENT_USER);
        const DWORD noInfo = 0;  // no information dialog at the first start
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        program = std::make_unique<Started>("velmora_start_helper", std::vector<std::string>{"--answer", "no"});
        const std::string line = program->waitFor("running ", 60000);
        ASSERT_FALSE(line.empty()) << "the program did not start";
        pid = std::stoul(line.substr(8));
    }
    void TearDown() override {
        if (program) {
            program->send("close");
            program->reap();
        }
        setRemoteControl(std::nullopt);
    }
    // A block of `size` bytes holding a request (or the given tag).
    RemoteCommandBlock* makeBlock(std::size_t size = sizeof(RemoteCommandBlock)) {
        block.reset();
        block = nyx::os::SharedMemory::openOrCreate(VELMORA_REMOTE_BLOCK_NAME, size);
        if (!block) return nullptr;
        std::memset(block->data(), 0, block->size());
        return size >= sizeof(RemoteCommandBlock) ? static_cast<RemoteCommandBlock*>(block->data()) : nullptr;
    }
    // Rings the program with the client; the answer line.
    std::string ring(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = extra;
        if (args.empty()) args.push_back(std::to_string(pid));
        Started client("velmora_remote_client", args);
        const std::string line = client.waitFor("", 120000);  // the client says itself when nothing came
        client.reap();
        return line;
    }
    static std::string result(long long v) { return "result " + std::to_string(v); }

    std::unique_ptr<Started> program;
    unsigned long pid = 0;
    std::unique_ptr<nyx::os::SharedMemory> block;
};

}  // namespace

TEST_F(RemoteControl, OneVq4Camera) {
    ASSERT_NO_FATAL_FAILURE(start(kOneCamera));
    RemoteCommandBlock* b = makeBlock();
    ASSERT_NE(b, nullptr);

    // off by default: refused, the block untouched
    b->cameraIndex = VELMORA_REMOTE_COUNT_QUERY;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), "refused");
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REQUEST_TAG);
    setRemoteControl(0);
    EXPECT_EQ(ring(), "refused");

    setRemoteControl(1);
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_COUNT);
    EXPECT_EQ(+b->slotCount, 1);

    // a reply tag left from before is no request
    b->slotCount = 77;
    EXPECT_EQ(ring(), result(0));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_NO_REQUEST);
    EXPECT_EQ(+b->slotCount, 77);

    // a telegram: the camera's reply is what the simulated camera answers
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kOneCamera));
    const auto get = telegram(GET_CAMERA_TYPE);
    const auto expected = nyx::sim::Simulation::instance().camera("cam0")->exchange(get.data(), get.size());
    ASSERT_TRUE(expected && !expected->empty());
    auto fill = [&] {
        std::memset(b, 0, sizeof *b);
        b->cameraIndex = 0;
        b->commandLength = static_cast<std::uint16_t>(get.size());
        std::memcpy(b->command, get.data(), get.size());
        b->replyLength = static_cast<std::uint16_t>(expected->size());
        std::memset(b->reply, 0xEE, sizeof b->reply);
        b->tag = VELMORA_REMOTE_REQUEST_TAG;
    };
    fill();
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_DONE);
    EXPECT_TRUE(std::equal(expected->begin(), expected->end() - 1, b->reply));  // handed on without its checksum
    EXPECT_EQ(b->reply[expected->size()], 0xEE);

    // malformed requests: refused with the parameter error, no telegram reaches the camera
    struct Bad {
        const char* what;
        std::uint16_t index, commandLength, replyLength;
    } bad[] = {{"index 9", 9, 5, 64}, {"index 0xFFFE", 0xFFFE, 5, 64}, {"index past the slots in use", 1, 5, 64},
               {"command length 5000", 0, 5000, 64}, {"reply length 4096", 0, 5, 4096}};
    for (const Bad& c : bad) {
        fill();
        b->cameraIndex = c.index;
        b->commandLength = c.commandLength;
        b->replyLength = c.replyLength;
        EXPECT_EQ(ring(), result(kWrongParameter)) << c.what;
        EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_FAILED) << c.what;
        EXPECT_EQ(b->reply[0], 0xEE) << c.what;
        EXPECT_EQ(+b->commandLength, c.commandLength) << c.what;
    }

    // changes to the block after the copy do not reach the camera
    program->send("tamper");
    ASSERT_FALSE(program->waitFor("ok").empty());
    fill();
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_DONE);
    EXPECT_TRUE(std::equal(expected->begin(), expected->end() - 1, b->reply));  // handed on without its checksum

    // a block too small for the layout
    ASSERT_EQ(makeBlock(4000), nullptr);
    ASSERT_TRUE(block);
    std::uint32_t tag = VELMORA_REMOTE_REQUEST_TAG;
    std::memcpy(static_cast<char*>(block->data()) + 3996, &tag, 4);
    EXPECT_EQ(ring(), result(kWrongParameter));

    // no block at all
    block.reset();
    EXPECT_EQ(ring(), result(0));
}

TEST_F(RemoteControl, TwoCamerasCountEightAndAnEmptySlotKeepsTheRequest) {
    setRemoteControl(1);
    ASSERT_NO_FATAL_FAILURE(start(kTwoCameras));
    RemoteCommandBlock* b = makeBlock();
    ASSERT_NE(b, nullptr);
    b->cameraIndex = VELMORA_REMOTE_COUNT_QUERY;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_COUNT);
    EXPECT_EQ(+b->slotCount, 8);

    const auto get = telegram(GET_CAMERA_TYPE);
    b->cameraIndex = 5;
    b->commandLength = static_cast<std::uint16_t>(get.size());
    std::memcpy(b->command, get.data(), get.size());
    b->replyLength = 64;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), result(0));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REQUEST_TAG);
}

TEST_F(RemoteControl, DemoCameraCountsZero) {
    setRemoteControl(1);
    ASSERT_NO_FATAL_FAILURE(start(kNoCamera));
    RemoteCommandBlock* b = makeBlock();
    ASSERT_NE(b, nullptr);
    b->slotCount = 5;
    b->cameraIndex = VELMORA_REMOTE_COUNT_QUERY;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_DEMO);
    EXPECT_EQ(+b->slotCount, 0);
}

TEST_F(RemoteControl, BoardCameraTakesNoTelegram) {
    setRemoteControl(1);
    ASSERT_NO_FATAL_FAILURE(start(kLorvantaBoard));
    RemoteCommandBlock* b = makeBlock();
    ASSERT_NE(b, nullptr);
    b->cameraIndex = VELMORA_REMOTE_COUNT_QUERY;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_COUNT);  // a camera, not the demo camera
    EXPECT_EQ(+b->slotCount, 1);
    const auto get = telegram(GET_CAMERA_TYPE);
    b->cameraIndex = 0;
    b->commandLength = static_cast<std::uint16_t>(get.size());
    std::memcpy(b->command, get.data(), get.size());
    b->replyLength = 64;
    std::memset(b->reply, 0xEE, sizeof b->reply);
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    EXPECT_EQ(ring(), result(kNotSupported));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_FAILED);
    EXPECT_EQ(+b->replyLength, 0);
    EXPECT_EQ(b->reply[0], 0);
}

namespace {

// Adds read and search for everyone to each folder from `path` up to `top`.
void openFoldersUpTo(std::string path, const std::string& top) {
    for (; path.size() >= top.size(); path = path.substr(0, path.rfind('/'))) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode | 0005);
    }
}

// A copy of the client, with the libraries of the build it loads, in a
// folder of the sandbox another user can reach: the build folder may lie in
// a checkout only its owner can enter. Empty when no copy could be made.
std::string clientCopyForEveryone() {
    const std::string bin = nyx::test::binDir();
    const std::string dir = nyx::test::makeTempDir("client");
    std::vector<std::string> files{bin + "/velmora_remote_client"};
    // the build's own libraries among those it loads (the system's are reachable)
    std::istringstream deps(nyx::test::runCommand("ldd " + files[0] + " 2>/dev/null"));
    for (std::string line; std::getline(deps, line);) {
        const std::size_t at = line.find(" => " + bin + "/");
        if (at == std::string::npos) continue;
        const std::size_t from = at + 4, to = line.find(' ', from);
        files.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
    }
    for (const std::string& f : files) {
        std::error_code ec;
        const std::string target = dir + f.substr(f.rfind('/'));
        if (!std::filesystem::copy_file(f, target, ec) || ::chmod(target.c_str(), 0755) != 0) return {};
    }
    openFoldersUpTo(dir, nyx::test::sandboxDir());
    return dir + "/velmora_remote_client";
}

}  // namespace

TEST_F(RemoteControl, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
    if (nyx::test::runCommand("command -v setpriv").empty()) GTEST_SKIP() << "setpriv is not installed";
    const std::string client = clientCopyForEveryone();
    if (client.empty()) GTEST_SKIP() << "no copy of the client where another user can run it";
    // the copy runs for the other user at all: else its silence would say nothing of the peer check
    ASSERT_EQ(nyx::test::runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + client + " --socket " +
                                    client + ".none 2>/dev/null"),
              "unreachable\n")
        << client;
    setRemoteControl(1);
    ASSERT_NO_FATAL_FAILURE(start(kNoCamera));
    RemoteCommandBlock* b = makeBlock();
    ASSERT_NE(b, nullptr);
    b->cameraIndex = VELMORA_REMOTE_COUNT_QUERY;
    b->tag = VELMORA_REMOTE_REQUEST_TAG;
    // the socket (and this test's folders to it) made reachable for everyone: only the peer check decides
    const std::string socket = InstanceSocketPath(static_cast<std::uint32_t>(pid));
    const std::string& sandbox = nyx::test::sandboxDir();
    ASSERT_EQ(socket.rfind(sandbox + "/", 0), 0u) << socket;
    openFoldersUpTo(socket.substr(0, socket.rfind('/')), sandbox);
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
    const std::string out = nyx::test::runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups " + client +
                                                  " --socket " + socket + " 2>/dev/null");
    EXPECT_EQ(out, "closed\n");  // no answer at all for another user
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REQUEST_TAG);
    // the same ring from this user is served
    EXPECT_EQ(ring({"--socket", socket}), result(1));
    EXPECT_EQ(+b->tag, VELMORA_REMOTE_REPLY_DEMO);
}
