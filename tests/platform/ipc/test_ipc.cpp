// Named mutexes, events and shared memory between real processes.
#include "os/event.h"
#include "os/folders.h"
#include "os/mutex.h"
#include "os/shm.h"
#include "os/shm_sweep.h"
#include "os/thread.h"
#include "piped_child.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace nyx::os;

namespace {

// The helper process, driven line by line.
class Helper : public nyx::test::PipedChild {
public:
    // extraEnv entries ("NAME=value") replace the inherited ones.
    explicit Helper(const std::vector<std::string>& extraEnv = {}) {
        // The child's environment is the inherited one without the names that extraEnv sets,
        // followed by extraEnv itself, so no name that it sets is there twice.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e;
            bool replaced = false;
            // Compares up to and including the '=', so "XDG_RUNTIME_DIR=" (16 characters) does not
            // match a longer name that starts alike. An entry needs its '=': without one npos + 1
            // is 0, the empty prefixes are equal and the whole inherited environment is dropped.
            for (const auto& x : extraEnv) replaced |= s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
            if (!replaced) env.push_back(s);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        // These pointers lead into the strings of env, so env must be complete before the first is
        // taken; growing it later could move them.
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        start("nyx_ipc_helper", {}, envp.data());
    }
    // On "exit" the helper returns from main and its mutex, segment and event are destroyed in
    // order, unlike after kill(). A helper declared after a test's own objects goes first, so
    // those objects are still open while it ends.
    ~Helper() {
        if (ok()) {
            sendLine("exit");
            wait();
        }
    }

    // Sends one command; returns its answer ("<no answer>" after 20 s).
    std::string cmd(const std::string& c) {
        if (!sendLine(c)) return "<gone>";
        // The helper returns from main on "exit" without printing, so there is no answer to read.
        if (c == "exit") return "";
        return readLine(20000);
    }
};

// The helper prints result and error codes as decimal text, so expectations are compared in that
// form.
std::string code(DWORD v) { return std::to_string(v); }

// Uses lstat, so a link counts as present even if its target is gone. It serves for the mutex
// files as well as for segments.
bool shmExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Each cmd() waits for the helper's answer, so the steps of both processes run in a fixed order
// without sleeps.
TEST(NamedMutex, ExcludesAnotherProcessAndOwnerReenters) {
    auto m = NamedMutex::openOrCreate("NYX_ME4_COM_0");
    ASSERT_TRUE(m);
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
    Helper child;
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(child.cmd("mutex NYX_ME4_COM_0"), code(ERROR_ALREADY_EXISTS));

    // created unowned: the child takes it, twice
    EXPECT_EQ(child.cmd("lock 0"), code(WAIT_OBJECT_0));
    // The owner's count is now 2, so the child has to release twice before anyone else gets in.
    EXPECT_EQ(child.cmd("lock 100"), code(WAIT_OBJECT_0));
    EXPECT_EQ(m->wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(m->wait(30), WAIT_TIMEOUT);
    // A refused release must leave the child's count alone: both of its own releases below still
    // succeed, and only the third finds nothing to release.
    EXPECT_FALSE(m->release());
    EXPECT_EQ(getLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(child.cmd("release"), "1");
    EXPECT_EQ(m->wait(0), WAIT_TIMEOUT);  // still held once
    EXPECT_EQ(child.cmd("release"), "1");
    EXPECT_EQ(child.cmd("release"), "0");

    EXPECT_EQ(m->wait(1000), WAIT_OBJECT_0);
    EXPECT_EQ(m->wait(1000), WAIT_OBJECT_0);  // re-entry by the owning thread
    EXPECT_EQ(child.cmd("lock 30"), code(WAIT_TIMEOUT));
    EXPECT_TRUE(m->release());
    // One of two releases was made here, so the count is 1 and the child is still shut out.
    EXPECT_EQ(child.cmd("lock 0"), code(WAIT_TIMEOUT));
    EXPECT_TRUE(m->release());
    EXPECT_EQ(child.cmd("lock 1000"), code(WAIT_OBJECT_0));
    EXPECT_EQ(child.cmd("release"), "1");
}

TEST(NamedMutex, KilledOwnerGivesAbandonedAndMutexStaysUsable) {
    auto m = NamedMutex::openOrCreate("NYX_ME4_COM_1");
    ASSERT_TRUE(m);
    {
        Helper owner;
        EXPECT_EQ(owner.cmd("mutex NYX_ME4_COM_1"), code(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(owner.cmd("lock 0"), code(WAIT_OBJECT_0));
        // Locked twice on purpose: the owner dies with a count of 2, which the single release
        // further down must not inherit.
        EXPECT_EQ(owner.cmd("lock 0"), code(WAIT_OBJECT_0));
        EXPECT_EQ(m->wait(0), WAIT_TIMEOUT);
        owner.kill();
    }
    // WAIT_ABANDONED also hands over ownership, so it has to be paired with a release like a plain
    // successful wait.
    EXPECT_EQ(m->wait(5000), WAIT_ABANDONED);  // ours now
    EXPECT_TRUE(m->release());
    EXPECT_FALSE(m->release());  // the dead owner's recursion did not carry over

    Helper next;
    // The object outlived its dead owner because m still has it open, hence "already exists".
    EXPECT_EQ(next.cmd("mutex NYX_ME4_COM_1"), code(ERROR_ALREADY_EXISTS));
    // A plain WAIT_OBJECT_0: the abandoned state was reported once, to the first waiter after the
    // death, and is not repeated.
    EXPECT_EQ(next.cmd("lock 1000"), code(WAIT_OBJECT_0));
    EXPECT_EQ(m->wait(20), WAIT_TIMEOUT);
    EXPECT_EQ(next.cmd("release"), "1");
    EXPECT_EQ(m->wait(1000), WAIT_OBJECT_0);
    EXPECT_TRUE(m->release());
}

TEST(NamedMutex, OwnerThreadExitingAbandonsIt) {
    auto m = NamedMutex::openOrCreate("NYX_NAT_COM_0");
    ASSERT_TRUE(m);
    // The thread ends without releasing. The process lives on, so the abandonment has to be
    // noticed per thread and not per process.
    Thread t([&] { EXPECT_EQ(m->wait(0), WAIT_OBJECT_0); });
    ASSERT_TRUE(t.join(10000));
    EXPECT_EQ(m->wait(5000), WAIT_ABANDONED);
    EXPECT_TRUE(m->release());
    // The second wait is an ordinary one, so taking and releasing the abandoned mutex cleared that
    // state.
    EXPECT_EQ(m->wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(m->release());
}

TEST(NamedMutex, TwoOpensInOneProcessAreOneMutex) {
    auto a = NamedMutex::openOrCreate("same");
    auto b = NamedMutex::openOrCreate("same");
    ASSERT_TRUE(a && b);
    // The last error is that of b's open, the later of the two.
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(a->wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(b->wait(0), WAIT_OBJECT_0);  // same thread: re-entry through either
    // Starts as WAIT_FAILED so that a wait which never ran cannot pass for the expected timeout.
    DWORD other = WAIT_FAILED;
    std::thread([&] { other = b->wait(0); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    // Both handles count on one mutex, so the order of release through them does not matter.
    EXPECT_TRUE(b->release());
    EXPECT_TRUE(a->release());
}

TEST(SharedMemory, CreatedOnceSeenByBothGoneAfterLastDetach) {
    std::string sys;
    {
        auto seg = SharedMemory::openOrCreate("VQ4_CL_ME4", 820);
        ASSERT_TRUE(seg);
        // Kept as a copy, because the path is still checked after the segment object is gone.
        sys = seg->systemName();
        EXPECT_TRUE(seg->created());
        EXPECT_EQ(getLastError(), ERROR_SUCCESS);
        EXPECT_EQ(seg->attachCount(), 1);
        EXPECT_GE(seg->size(), 820u);
        const auto* bytes = static_cast<unsigned char*>(seg->data());
        for (std::size_t i = 0; i < 820; ++i) ASSERT_EQ(bytes[i], 0) << i;
        struct stat st {};
        ASSERT_EQ(::stat(sys.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(sys.rfind(runtimeDir() + "/", 0), 0u) << sys;

        static_cast<unsigned char*>(seg->data())[0] = 42;
        Helper child;
        // The answer reads created, attach count, byte 0, last error: "0 2 42" means opened rather
        // than created, two users, and the 42 written above is visible.
        EXPECT_EQ(child.cmd("shm VQ4_CL_ME4 820"), "0 2 42 " + code(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(child.cmd("poke 7"), "ok");
        EXPECT_EQ(static_cast<unsigned char*>(seg->data())[0], 7);
        // The helper assigns the failed open's empty result over its old segment, which drops its
        // view and takes the count from 2 to 1.
        EXPECT_EQ(child.cmd("shm VQ4_CL_ME4 4096"), "fail");  // larger than the segment
        EXPECT_EQ(seg->attachCount(), 1);                     // that replaced (detached) the child's view
        EXPECT_EQ(child.cmd("shm VQ4_CL_ME4 820"), "0 2 7 " + code(ERROR_ALREADY_EXISTS));
        EXPECT_EQ(child.cmd("detach"), "ok");
        EXPECT_EQ(seg->attachCount(), 1);
        EXPECT_TRUE(shmExists(sys));
    }
    // The helper was declared after seg and so ended first; seg's own detach was the last and took
    // the file away.
    EXPECT_FALSE(shmExists(sys));
    auto again = SharedMemory::openOrCreate("VQ4_CL_ME4", 820);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->created());
    // Byte 0 was 7 when the old segment went, so a zero shows that nothing was carried over.
    EXPECT_EQ(static_cast<unsigned char*>(again->data())[0], 0);
}

TEST(SharedMemory, KilledUserDoesNotKeepItAlive) {
    // Worked out from the name alone, so the file can be looked for without attaching, which would
    // change the count under test.
    const std::string sys = kernelObjectName("sm", "LOG_logmem");
    {
        Helper user;
        EXPECT_EQ(user.cmd("shm LOG_logmem 836"), "1 1 0 " + code(ERROR_SUCCESS));
        EXPECT_EQ(user.cmd("poke 9"), "ok");
        auto seg = SharedMemory::openOrCreate("LOG_logmem", 836);
        ASSERT_TRUE(seg);
        EXPECT_FALSE(seg->created());
        EXPECT_EQ(seg->attachCount(), 2);
        user.kill();
        // The killed helper had no chance to detach, so the count has to leave out users whose
        // process is dead.
        EXPECT_EQ(seg->attachCount(), 1);
    }
    EXPECT_FALSE(shmExists(sys));  // our detach was the last live one

    // a segment left behind by dead users only starts afresh for the next one
    {
        Helper user;
        EXPECT_EQ(user.cmd("shm LOG_logmem 836"), "1 1 0 " + code(ERROR_SUCCESS));
        EXPECT_EQ(user.cmd("poke 9"), "ok");
        user.kill();
    }
    // Nobody was attached when this user died, so the file stays until the next open.
    EXPECT_TRUE(shmExists(sys));
    {
        auto seg = SharedMemory::openOrCreate("LOG_logmem", 836);
        ASSERT_TRUE(seg);
        // The leftover file exists, but without a live user the open counts as a creation:
        // created() is true, the error is ERROR_SUCCESS and the 9 is wiped.
        EXPECT_TRUE(seg->created());
        EXPECT_EQ(getLastError(), ERROR_SUCCESS);
        EXPECT_EQ(static_cast<unsigned char*>(seg->data())[0], 0);
        EXPECT_EQ(seg->attachCount(), 1);
    }
    EXPECT_FALSE(shmExists(sys));
}

// A segment's header as another process of the user may have left or
// damaged it: each open refuses it cleanly or gives up waiting, never
// hangs, and never reads past the header.
TEST(SharedMemory, TamperedHeadersAreRefusedOrTimeOut) {
    // The header's layout (what a hostile writer changes): magic at 0, the
    // header lock at 24, the user count behind the lock.
    constexpr std::size_t kLock = 24, kUsers = kLock + sizeof(pthread_mutex_t);
    // Stays attached through the whole test, so the segment is not removed when the opens below
    // detach again.
    auto seg = SharedMemory::openOrCreate("Mailbox", 1036);
    ASSERT_TRUE(seg);
    const int fd = ::open(seg->systemName().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the mailbox serves this user only
    // A second, raw view of the same pages, so that the header can be changed behind the class's
    // back. The mapping stays valid after its descriptor is closed.
    auto* raw = static_cast<unsigned char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
    ASSERT_NE(raw, MAP_FAILED);

    // Each row damages the header, names the error the open must give, and undoes the damage so
    // that the next row starts from a working segment.
    struct Case {
        const char* name;
        std::function<void()> tamper, repair;
        DWORD error;
    };
    // One variable serves two rows, which works because each row's repair runs before the next
    // row's tamper.
    std::uint32_t saved = 0;
    pid_t holder = -1;
    const Case cases[] = {
        {"user count past the table",
         [&] {
             // Only the four bytes of the count change; the magic and the lock stay valid, so the
             // open gets as far as the count before it gives up.
             std::memcpy(&saved, raw + kUsers, 4);
             const std::uint32_t many = 0x7fffffff;
             std::memcpy(raw + kUsers, &many, 4);
         },
         [&] { std::memcpy(raw + kUsers, &saved, 4); }, ERROR_TIMEOUT},
        {"wrong magic",
         [&] {
             std::memcpy(&saved, raw, 4);
             std::memset(raw, 0x41, 4);
         },
         [&] { std::memcpy(raw, &saved, 4); }, ERROR_INVALID_HANDLE},
        {"lock held by a stopped process",
         [&] {
             int ready[2];
             ASSERT_EQ(::pipe(ready), 0);
             // The mapping is MAP_SHARED, so the forked child locks the real header mutex and not
             // a copy of its own.
             holder = ::fork();
             if (holder == 0) {
                 ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(raw + kLock));
                 (void)!::write(ready[1], "x", 1);
                 ::raise(SIGSTOP);
                 ::_exit(0);
             }
             char c = 0;
             // Blocks until the child's byte arrives, which it writes after taking the lock;
             // otherwise the open below could run before the lock is held. The child then stops
             // but is not dead, so the lock is not handed on.
             ASSERT_EQ(::read(ready[0], &c, 1), 1);
             ::close(ready[0]);
             ::close(ready[1]);
         },
         [&] {
             // its death hands the lock on (a robust lock): the segment works again
             ::kill(holder, SIGKILL);
             ::waitpid(holder, nullptr, 0);
         },
         ERROR_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.tamper();
        const auto start = std::chrono::steady_clock::now();
        auto opened = SharedMemory::openExisting("Mailbox");
        // Read straight after the open, before a later call can replace it.
        const DWORD error = getLastError();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, c.error);
        EXPECT_LT(took, std::chrono::seconds(30));  // gave up instead of waiting for ever
        // another process of the user is not held either
        Helper child;
        // The helper answers "fail" when it gets no segment, so this also shows that its open came
        // back in time.
        EXPECT_EQ(child.cmd("shm Mailbox 1036").rfind("fail", 0), 0u);
        c.repair();
        // The temporary detaches at the end of the statement and leaves the count as it was for
        // the next row.
        EXPECT_TRUE(SharedMemory::openExisting("Mailbox")) << "usable again once repaired";
    }
    ::munmap(raw, 4096);
}

// What a process killed outright leaves in the user's object folder goes at
// the next start; nothing that a live process uses, another namespace's or
// another user's object, or a file that is not one of ours.
TEST(SharedMemory, TheStartRemovesOnlyObjectsOfDeadProcesses) {
    const std::string other = nyx::test::makeTempDir("other-ns");
    // The names are computed before anything exists, so the files can be followed without opening
    // them and becoming a user.
    const std::string mine = kernelObjectName("sm", "SweepLeft"), live = kernelObjectName("sm", "Used"),
                      mutex = kernelObjectName("mx", "NYX_ME4_COM_7");
    {
        // Both helpers use the name SweepLeft, but the stranger's common folder puts its segment
        // in another namespace. Each therefore answers "1 1 0": created, one user, zero byte.
        Helper killed, stranger({"NYX_COMMON_APPDATA=" + other});
        ASSERT_EQ(killed.cmd("shm SweepLeft 100"), "1 1 0 " + code(ERROR_SUCCESS));
        ASSERT_EQ(killed.cmd("mutex NYX_ME4_COM_7"), code(ERROR_SUCCESS));
        ASSERT_EQ(killed.cmd("lock 0"), code(WAIT_OBJECT_0));  // held when it dies
        ASSERT_EQ(stranger.cmd("shm SweepLeft 100"), "1 1 0 " + code(ERROR_SUCCESS));
        killed.kill();
        stranger.kill();
    }
    for (const auto& name : {mine, mutex}) ASSERT_TRUE(shmExists(name)) << name;
    Helper user;
    // Started after the kills and left running, so its segment is the one that must survive the
    // removal.
    ASSERT_EQ(user.cmd("shm Used 100"), "1 1 0 " + code(ERROR_SUCCESS));
    // one of our names that is not one of our segments, and one of another user
    const std::string junk = kernelObjectName("sm", "Junk"), foreign = kernelObjectName("sm", "Foreign");
    for (const auto& name : {junk, foreign}) {
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // Gives the file a size but only zero bytes, so it has one of our names without being one
        // of our segments.
        ASSERT_EQ(::ftruncate(fd, 8192), 0);
        // Only root may give a file away. Without root the file stays ours and is simply a second
        // one that is no segment.
        if (name == foreign && ::geteuid() == 0) {
            EXPECT_EQ(::fchown(fd, 65534, 65534), 0);
        }
        ::close(fd);
    }

    // the other namespace's dead object, in its own folder, is its own start's to remove
    std::vector<std::string> strangers;
    // The parent of our runtime folder, where the folders of other namespaces lie side by side.
    const std::string ours = runtimeDir(), base = ours.substr(0, ours.rfind('/'));
    if (DIR* d = ::opendir(base.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string folder = base + "/" + e->d_name;
            // Takes folders with the "nyx-" prefix other than our own that hold the stranger's
            // segment name.
            if (folder != ours && std::string(e->d_name).rfind("nyx-", 0) == 0 && shmExists(folder + "/sm-SweepLeft"))
                strangers.push_back(folder + "/sm-SweepLeft");
        }
        ::closedir(d);
    }
    // Guards the later loop over strangers, which would pass without checking anything if the list
    // were empty.
    EXPECT_FALSE(strangers.empty());

    // The two are the dead helper's segment and its mutex. The live segment, the two planted files
    // and the stranger's segment are not counted.
    EXPECT_EQ(removeStaleKernelObjects(), 2);
    EXPECT_FALSE(shmExists(mine));
    EXPECT_FALSE(shmExists(mutex));
    EXPECT_TRUE(shmExists(live));
    EXPECT_TRUE(shmExists(junk));
    EXPECT_TRUE(shmExists(foreign));
    auto used = SharedMemory::openOrCreate("Used", 100);
    ASSERT_TRUE(used);
    EXPECT_FALSE(used->created()) << "still the live one";
    // The helper and this open make two, so the removal did not disturb the live user's entry.
    EXPECT_EQ(used->attachCount(), 2);
    for (const auto& name : strangers) EXPECT_TRUE(shmExists(name)) << "another namespace's: " << name;
    // a name left free is made anew
    Helper next;
    // ERROR_SUCCESS means newly made, and the lock below is a plain one and not an abandoned one:
    // nothing of the dead owner is left under the name.
    EXPECT_EQ(next.cmd("mutex NYX_ME4_COM_7"), code(ERROR_SUCCESS));
    EXPECT_EQ(next.cmd("lock 0"), code(WAIT_OBJECT_0));
    // The removal leaves these files alone by design, so the test has to clear them away itself.
    for (const auto& name : {junk, foreign}) ::unlink(name.c_str());
    for (const auto& name : strangers) ::unlink(name.c_str());
}

TEST(NamedEvent, SetByAnotherProcessWakesAMixedWait) {
    auto named = Event::openOrCreate("LOG_sdk_COPY_EV_0", false);
    ASSERT_TRUE(named);
    Event endEvent(true);
    // The place in the array decides the result: the named event is at index 1, so its signal
    // gives WAIT_OBJECT_0 + 1. endEvent is not set in this test.
    Event* set[2] = {&endEvent, named.get()};
    Helper child;
    EXPECT_EQ(child.cmd("event LOG_sdk_COPY_EV_0"), code(ERROR_ALREADY_EXISTS));
    // A zero timeout shows that nothing is signalled yet, so the next success must come from the
    // helper's set.
    EXPECT_EQ(waitAny(set, 2, 0), WAIT_TIMEOUT);
    EXPECT_EQ(child.cmd("set"), "ok");
    EXPECT_EQ(waitAny(set, 2, 10000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(named->wait(0), WAIT_TIMEOUT);  // auto reset: consumed by the one wait
    // Setting it a second time shows that the event can still be signalled after its reset.
    EXPECT_EQ(child.cmd("set"), "ok");
    EXPECT_EQ(named->wait(10000), WAIT_OBJECT_0);
}

TEST(Namespaces, DifferentCommonDataFoldersNeverMeet) {
    auto m = NamedMutex::openOrCreate("NYX_ME4_COM_5");
    auto seg = SharedMemory::openOrCreate("VQ4_CL_NAT", 820);
    auto ev = Event::openOrCreate("LOG_x_FLUSH_EV_5", false);
    ASSERT_TRUE(m && seg && ev);
    // Held for the rest of the test, so a lock that succeeds elsewhere must be on a different
    // mutex.
    ASSERT_EQ(m->wait(0), WAIT_OBJECT_0);
    static_cast<unsigned char*>(seg->data())[0] = 5;

    const std::string other = nyx::test::makeTempDir("other-common");
    Helper stranger({"NYX_COMMON_APPDATA=" + other});
    EXPECT_EQ(stranger.cmd("mutex NYX_ME4_COM_5"), code(ERROR_SUCCESS));  // its own, new
    EXPECT_EQ(stranger.cmd("lock 0"), code(WAIT_OBJECT_0));
    // Created, one user, byte 0 is zero: had it met our segment the answer would begin "0 2 5".
    EXPECT_EQ(stranger.cmd("shm VQ4_CL_NAT 820"), "1 1 0 " + code(ERROR_SUCCESS));
    EXPECT_EQ(stranger.cmd("poke 99"), "ok");
    EXPECT_EQ(stranger.cmd("event LOG_x_FLUSH_EV_5"), code(ERROR_SUCCESS));
    EXPECT_EQ(stranger.cmd("set"), "ok");

    // The stranger wrote 99 and set its event; neither may show up on this side.
    EXPECT_EQ(static_cast<unsigned char*>(seg->data())[0], 5);
    EXPECT_EQ(seg->attachCount(), 1);
    EXPECT_EQ(ev->wait(0), WAIT_TIMEOUT);

    // The counter-check: with the common folder unchanged the same commands do meet our objects,
    // so the separation above comes from the folder and not from the helper.
    Helper neighbour;  // same folder: the same objects
    EXPECT_EQ(neighbour.cmd("mutex NYX_ME4_COM_5"), code(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(neighbour.cmd("lock 0"), code(WAIT_TIMEOUT));
    EXPECT_EQ(neighbour.cmd("shm VQ4_CL_NAT 820"), "0 2 5 " + code(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(m->release());
}

// Where the user's own folder cannot be had (here something other than a
// folder holds its name), named objects are the process's own: opens within
// the process meet, another process's do not, and nothing is made anywhere
// another user could reach.
TEST(Namespaces, WithoutTheUsersFolderObjectsAreTheProcesssOwn) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    // The place used for this user once XDG_RUNTIME_DIR is unset, as the empty runtimeDir() below
    // confirms.
    const std::string own = sharedRuntimeDir() + "/u" + std::to_string(::geteuid());
    // An earlier run may have left a real folder here, and a plain file cannot be written over
    // that.
    nyx::test::runCommand("rm -rf '" + own + "'");
    ASSERT_TRUE(nyx::test::writeFile(own, "not a folder"));
    EXPECT_EQ(runtimeDir(), "");
    EXPECT_NE(runtimeDirProblem().find(own), std::string::npos) << runtimeDirProblem();
    {
        auto a = SharedMemory::openOrCreate("VQ4_CL_ME4", 820);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->created());
        // An empty system name tells that there is no file behind the segment.
        EXPECT_EQ(a->systemName(), "");
        static_cast<unsigned char*>(a->data())[0] = 3;
        auto b = SharedMemory::openOrCreate("VQ4_CL_ME4", 820);
        ASSERT_TRUE(b);
        EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_FALSE(b->created());
        EXPECT_EQ(static_cast<unsigned char*>(b->data())[0], 3);
        EXPECT_EQ(a->attachCount(), 2);
        EXPECT_TRUE(SharedMemory::openExisting("VQ4_CL_ME4"));
        // openExisting does not create, so a name that nobody in the process has opened gives
        // nothing.
        EXPECT_FALSE(SharedMemory::openExisting("Elsewhere"));
        auto m = NamedMutex::openOrCreate("NYX_ME4_COM_0");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->wait(0), WAIT_OBJECT_0);

        // The variable reaches the helper present but empty, and its answers show that it too
        // keeps its objects to itself.
        Helper other({"XDG_RUNTIME_DIR="});
        EXPECT_EQ(other.cmd("shm VQ4_CL_ME4 820"), "1 1 0 " + code(ERROR_SUCCESS));  // its own
        EXPECT_EQ(other.cmd("mutex NYX_ME4_COM_0"), code(ERROR_SUCCESS));
        // Succeeds although m is held here, so the two processes have separate mutexes of that
        // name.
        EXPECT_EQ(other.cmd("lock 0"), code(WAIT_OBJECT_0));
        EXPECT_TRUE(m->release());
    }
    // gone with its last user in the process
    auto again = SharedMemory::openOrCreate("VQ4_CL_ME4", 820);
    ASSERT_TRUE(again);
    // The earlier users left with the block above, so this is a new segment and the 3 is gone.
    EXPECT_TRUE(again->created());
    EXPECT_EQ(static_cast<unsigned char*>(again->data())[0], 0);
    // Let go before the variable is restored, so the segment begins and ends under the same
    // conditions.
    again.reset();
    // The file in the way was neither replaced nor written to.
    EXPECT_EQ(nyx::test::readFile(own), "not a folder");
    ::unlink(own.c_str());
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(Names, EscapedAndNamespaced) {
    const std::string folder = runtimeDir();
    ASSERT_FALSE(folder.empty()) << runtimeDirProblem();
    EXPECT_NE(folder.find("nyx-" + objectNamespace()), std::string::npos) << folder;
    EXPECT_EQ(kernelObjectName("mx", "NYX_ME4_COM_0"), folder + "/mx-NYX_ME4_COM_0");
    // '/' becomes +2F and ' ' becomes +20, a plus sign and the byte in hex, so a name cannot reach
    // into another folder.
    EXPECT_EQ(kernelObjectName("sm", "a/b c"), folder + "/sm-a+2Fb+20c");
    // Turning both characters into '_' would make these two names one object; escaping gives a+2Fb
    // and a_b.
    EXPECT_NE(kernelObjectName("sm", "a/b"), kernelObjectName("sm", "a_b"));
    const std::string longName(400, 'n');
    // The difference includes the slash, so the file name itself has at most 253 bytes and fits
    // the usual limit of 255, although 400 were asked for.
    EXPECT_LT(kernelObjectName("sm", longName).size() - folder.size(), 255u);
    // The names differ only in their 401st character, so merely cutting them to length would make
    // them collide.
    EXPECT_NE(kernelObjectName("sm", longName), kernelObjectName("sm", longName + "x"));
}
