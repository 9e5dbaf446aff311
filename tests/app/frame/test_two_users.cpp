// Two users of one machine and one installation (one common data folder,
// shared through its group): the test runs as root, the first user, and
// runs the second as uid 65534, a person logged in beside the first. What
// the other user creates at the names of this user's named objects (an
// empty file, a FIFO, a link) reaches neither this user's camera opens nor
// its program, which starts once; where the other user took the name of
// this user's own folder first, this user is told so (and the SDK still
// opens its camera). One camera port has one owner across users, and the
// owner's end gives it to the other.
#include "os/folders.h"
#include "os/shm.h"
#include "piped_child.h"
#include "services/registryvalues.h"
#include "started_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kOther = "65534";  // uid and gid of the other user

std::string quoted(const std::string& s) { return "'" + s + "'"; }  // the sandbox's paths hold no quote

// The folders from `path` up to `top` open for others to pass and list.
void openFoldersUpTo(std::string path, const std::string& top) {
    for (; path.size() >= top.size(); path = path.substr(0, path.rfind('/'))) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode | 0005);
    }
}

// Runs a shell script as the other user; its output.
std::string asOtherUser(const std::string& script) {
    const std::string dir = nyx::test::makeTempDir("other-script");
    const std::string file = dir + "/run.sh";
    if (!nyx::test::writeFile(file, script)) return "<no script>";
    ::chmod(file.c_str(), 0644);
    openFoldersUpTo(dir, nyx::test::sandboxDir());
    return nyx::test::runCommand(std::string("setpriv --reuid=") + kOther + " --regid=" + kOther +
                                 " --clear-groups sh " + quoted(file) + " 2>/dev/null");
}

// A claim_port process (see tests/interfaces/common/claim): opens a port
// through VQ4_Cam when its gate (fd 3) closes and prints the result.
class Claimant : public nyx::test::PipedChild {
public:
    // Of this user, the gate closed at once (-1) or the given one.
    explicit Claimant(const char* lib, int gate = -1) { begin(binDir(), lib, nullptr, gate, false); }
    // Of the other user: the program in `bin`, in the environment `env`.
    Claimant(const char* lib, const std::string& bin, char* const* env, int gate = -1) {
        begin(bin, lib, env, gate, true);
    }
    void send(const std::string& line) {
        if (!sendLine(line)) ADD_FAILURE() << "write";
    }
    std::string result() { return readLine(60000); }
    int release() {
        closeInput();
        return wait();
    }

private:
    static std::string binDir() { return nyx::test::binDir(); }
    void begin(const std::string& bin, const char* lib, char* const* env, int gate, bool other) {
        int own[2] = {-1, -1};
        if (gate < 0) {
            if (::pipe2(own, O_CLOEXEC) != 0) {
                ADD_FAILURE() << "pipe2";
                return;
            }
            gate = own[0];
        }
        if (other) {
            start(setpriv(), {std::string("--reuid=") + kOther, std::string("--regid=") + kOther, "--clear-groups",
                              bin + "/claim_port", lib},
                  env, {{gate, 3}});
        } else {
            start(bin + "/claim_port", {lib}, env, {{gate, 3}});
        }
        if (own[0] >= 0) {
            ::close(own[0]);
            ::close(own[1]);
        }
    }
    static std::string setpriv() {
        std::string p = nyx::test::runCommand("command -v setpriv");
        while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
        return p;
    }
};

class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run programs as another user";
        if (nyx::test::runCommand("command -v setpriv").empty()) GTEST_SKIP() << "setpriv is not installed";
        sandbox_ = nyx::test::sandboxDir();
        common_ = nyx::os::commonAppDataDir();
        nyx::os::nyxDataDir();
        sim_ = common_ + "/simulation.ini";
        ASSERT_TRUE(nyx::test::writeFile(sim_, "[Camera.c]\nProfile=ccd\nTimeScale=50\n"
                                               "[Board.0]\nType=me4\nPort0=c\n[Board.1]\nType=nat\nPort0=c\n"));
        ::setenv("NYX_SIMULATION", sim_.c_str(), 1);
        share(common_);
        ASSERT_NO_FATAL_FAILURE(makeOtherUsersPrograms());
    }

    // The installation's folder as an administrator sets it up for several
    // users: group-owned, group-writable, new files keep the group.
    void share(const std::string& folder) {
        nyx::test::runCommand("chgrp -R " + std::string(kOther) + " " + quoted(folder) + " && chmod -R g+w " +
                              quoted(folder) + " && find " + quoted(folder) + " -type d -exec chmod g+s {} +");
        openFoldersUpTo(folder, sandbox_);
    }

    // The claim_port program with the build's libraries, where the other
    // user can run them (the build folder may lie where only its owner can
    // enter), and the other user's own home and runtime folder.
    void makeOtherUsersPrograms() {
        bin_ = nyx::test::makeTempDir("other-bin");
        namespace fs = std::filesystem;
        const std::string from = nyx::test::binDir();
        for (const auto& e : fs::directory_iterator(from)) {
            const std::string name = e.path().filename().string();
            const bool library = name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
            if (name != "claim_port" && !library) continue;
            std::error_code ec;
            struct stat st {};
            // a second name of the build's file, where its mode lets others read it
            const bool readable = ::stat(e.path().c_str(), &st) == 0 && (st.st_mode & 0005) == 0005;
            if (readable) fs::create_hard_link(e.path(), bin_ + "/" + name, ec);
            if (!readable || ec) {
                ASSERT_TRUE(fs::copy_file(e.path(), bin_ + "/" + name, ec)) << name << ": " << ec.message();
                ::chmod((bin_ + "/" + name).c_str(), 0755);
            }
        }
        openFoldersUpTo(bin_, sandbox_);
        const std::string home = nyx::test::makeTempDir("other-home"), run = nyx::test::makeTempDir("other-run");
        nyx::test::runCommand("chown -R " + std::string(kOther) + ":" + kOther + " " + quoted(home) + " " + quoted(run));
        ::chmod(home.c_str(), 0700);
        ::chmod(run.c_str(), 0700);
        openFoldersUpTo(home.substr(0, home.rfind('/')), sandbox_);
        // this process's environment with the other user's folders; the
        // sanitizers' suppression files copied where that user can read them
        for (char** e = environ; *e != nullptr; ++e) {
            std::string v = *e;
            const std::string key = v.substr(0, v.find('='));
            if (key == "HOME" || key == "XDG_CONFIG_HOME" || key == "XDG_DATA_HOME" || key == "XDG_CACHE_HOME" ||
                key == "XDG_RUNTIME_DIR" || key == "NYX_DOCUMENTS_DIR" || key == "NYX_TEMP_DIR")
                continue;
            const std::size_t at = v.find("suppressions=");
            if (at != std::string::npos) {
                const std::size_t from = at + 13, to = v.find(':', from);
                const std::string file = v.substr(from, to == std::string::npos ? std::string::npos : to - from);
                const std::string copy = bin_ + "/" + key + ".supp";
                std::error_code ec;
                fs::copy_file(file, copy, ec);
                ::chmod(copy.c_str(), 0644);
                v.replace(from, file.size(), copy);
            }
            env_.push_back(v);
        }
        for (const std::string& v : {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                     "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                                     "XDG_RUNTIME_DIR=" + run, "NYX_DOCUMENTS_DIR=" + home, "NYX_TEMP_DIR=" + home})
            env_.push_back(v);
        for (std::string& v : env_) envp_.push_back(v.data());
        envp_.push_back(nullptr);
    }
    char* const* otherEnv() { return envp_.data(); }

    // Starts the program on a simulation without cameras (its scan shows the demo camera).
    std::unique_ptr<Started> startProgram(const std::vector<std::string>& args) {
        const std::string sim = sandbox_ + "/no-camera.ini";
        nyx::test::writeFile(sim, "[Board.0]\nType=me4\n");
        const DWORD noRecorder = 7, noInfo = 0;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &noRecorder, 4, nyx::os::HKEY_CURRENT_USER);
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
        ::setenv("NYX_SIMULATION", sim.c_str(), 1);
        auto p = std::make_unique<Started>("velmora_start_helper", args);
        ::setenv("NYX_SIMULATION", sim_.c_str(), 1);
        return p;
    }

    std::string sandbox_, common_, sim_, bin_;
    std::vector<std::string> env_;
    std::vector<char*> envp_;
};

}  // namespace

TEST_F(TwoUsers, OnePortHasOneOwnerAcrossUsers) {
    for (const char* lib : {"me4", "nat"}) {
        SCOPED_TRACE(lib);
        // both at the same instant: exactly one of them gets the port
        {
            int gate[2];
            ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
            Claimant mine(lib, gate[0]), theirs(lib, bin_, otherEnv(), gate[0]);
            ::close(gate[0]);
            ASSERT_TRUE(mine.ok() && theirs.ok());
            ::close(gate[1]);
            const std::string a = mine.result(), b = theirs.result();
            EXPECT_NE(a == "00000000", b == "00000000") << a << " " << b;
            EXPECT_EQ(a == "00000000" ? b : a, "8033200b");
            EXPECT_EQ(mine.release(), 0);
            EXPECT_EQ(theirs.release(), 0);
        }
        // the owner killed: the other user gets it, and this user is then
        // told it is in use
        Claimant mine(lib);
        ASSERT_EQ(mine.result(), "00000000");
        Claimant theirs(lib, bin_, otherEnv());
        EXPECT_EQ(theirs.result(), "8033200b");
        mine.kill();
        theirs.send("open");
        EXPECT_EQ(theirs.result(), "00000000");
        Claimant again(lib);
        EXPECT_EQ(again.result(), "8033200b");
        EXPECT_EQ(again.release(), 0);
        EXPECT_EQ(theirs.release(), 0);
    }
}

// Every name of this user's named objects, each planted by the other user
// as an empty file, a FIFO and a link (one kind per round): where anyone
// may create a name (/dev/shm) the other user's file is there, in this
// user's own folder it cannot be made, and this user's SDK opens its
// cameras and its program starts once.
TEST_F(TwoUsers, NamesTheOtherUserCreatesDoNotReachThisUsersPrograms) {
    struct Name {
        const char* kind;
        const char* name;
    } const names[] = {
        {"sm", "VQ4_CL_ME4"}, {"sm", "VQ4_CL_NAT"}, {"sm", "vq4_cl_me4_logmem"}, {"sm", "vq4_cl_nat_logmem"},
        {"mx", "NYX_ME4_COM_0"}, {"mx", "NYX_ME4_CANCEL_0"}, {"mx", "NYX_NAT_COM_0"}, {"mx", "NYX_NAT_CANCEL_0"},
        {"ev", "LOG_vq4_cl_me4_COPY_EV_0"}, {"ev", "LOG_vq4_cl_me4_FLUSH_EV_0"},
        {"sm", "VELMORA"}, {"mx", "VELMORA"}, {"sm", "VELMORA_CONTROL_CMD"},
    };
    const char* const plants[] = {"touch", "mkfifo", "ln -s"};
    // a file of this user a link may point at
    const std::string victim = nyx::test::makeTempDir("victim") + "/notes.txt";
    ASSERT_TRUE(nyx::test::writeFile(victim, "this user's notes\n"));
    const std::string folder = nyx::os::runtimeDir();
    ASSERT_FALSE(folder.empty()) << nyx::os::runtimeDirProblem();
    // the folders up to this user's objects open for the other user to pass:
    // only the folder's own rights keep that user out
    openFoldersUpTo(folder, sandbox_);
    const std::string anyone = "/dev/shm/nyx-" + nyx::os::objectNamespace() + "-u" + std::to_string(::geteuid()) + "-";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string script, cleanup;
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const std::string plant = plants[(i + round) % 3];
            const std::string target = plant == "ln -s" ? quoted(victim) + " " : "";
            const std::string at[2] = {anyone + names[i].kind + "-" + names[i].name,
                                       nyx::os::kernelObjectName(names[i].kind, names[i].name)};
            for (int where = 0; where < 2; ++where) {
                script += plant + " " + target + quoted(at[where]) + " && echo '" + std::to_string(where) +
                          " planted' || echo '" + std::to_string(where) + " refused'\n";
                cleanup += " " + quoted(at[where]);
            }
        }
        const std::string out = asOtherUser(script);
        std::size_t plantedAnywhere = 0, plantedInFolder = 0;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (line == "0 planted") ++plantedAnywhere;
            if (line == "1 planted") ++plantedInFolder;
        }
        // the other user really creates names where anyone may...
        ASSERT_EQ(plantedAnywhere, std::size(names)) << out;
        // ...and none among this user's objects
        EXPECT_EQ(plantedInFolder, 0u) << out;

        for (const char* lib : {"me4", "nat"}) {
            Claimant mine(lib);
            EXPECT_EQ(mine.result(), "00000000") << lib;
            EXPECT_EQ(mine.release(), 0);
        }
        if (round == 0) {
            auto first = startProgram({"/nosplash"});
            ASSERT_FALSE(first->waitFor("running").empty());
            auto second = startProgram({"--answer", "yes", "--", "/nosplash"});
            EXPECT_EQ(second->reap(), 0);  // it switched to the first
            EXPECT_TRUE(second->said("asked Already running. Switch to existing instance?"));
            EXPECT_FALSE(second->said("running"));
            first->send("close");
            EXPECT_EQ(first->reap(), 0);
        }
        nyx::test::runCommand("rm -f" + cleanup);
    }
    EXPECT_EQ(nyx::test::readFile(victim), "this user's notes\n");
}

// Without a runtime folder of the session, this user's objects live in a
// folder of its own inside the installation's runtime folder, whose name
// anyone of the installation can take first (as a folder, a file, a FIFO or
// a link). The program then tells the user so (it cannot see a second start
// of its own) and runs; the SDK opens its cameras all the same: the objects
// are the process's own, the port is claimed through the data folder.
TEST_F(TwoUsers, TheOwnFolderTakenByTheOtherUserIsToldAndTheCamerasStillOpen) {
    const std::string run = nyx::os::sharedRuntimeDir();
    share(run);
    const std::string own = run + "/u" + std::to_string(::geteuid());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    const std::string elsewhere = nyx::test::makeTempDir("elsewhere");
    openFoldersUpTo(elsewhere, sandbox_);
    for (const std::string& plant : {std::string("mkdir"), std::string("touch"), std::string("mkfifo"),
                                     "ln -s " + quoted(elsewhere)}) {
        SCOPED_TRACE(plant);
        nyx::test::runCommand("rm -rf " + quoted(own));
        ASSERT_EQ(asOtherUser(plant + " " + quoted(own) + " && echo planted"), "planted\n");
        ::unsetenv("XDG_RUNTIME_DIR");
        const std::string told = "The folder " + own + ", where this user's programs meet, is taken by another user.";
        EXPECT_EQ(nyx::os::runtimeDir(), "");
        EXPECT_EQ(nyx::os::runtimeDirProblem(), told);

        Claimant mine("me4");
        EXPECT_EQ(mine.result(), "00000000");
        EXPECT_EQ(mine.release(), 0);

        auto program = startProgram({"/nosplash"});
        ASSERT_FALSE(program->waitFor("running").empty());
        EXPECT_TRUE(program->said("asked " + told)) << "told why";
        program->send("close");
        EXPECT_EQ(program->reap(), 0);
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
    nyx::test::runCommand("rm -rf " + quoted(own));
}
