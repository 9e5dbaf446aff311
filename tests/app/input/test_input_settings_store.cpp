// The program over a settings store that keeps nothing: a read-only one and a
// damaged one. It starts all the same, tells the user once that settings
// will not be saved, and leaves the file exactly as it was, close included.
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "os/registry_state.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <filesystem>
#include <sys/stat.h>

using nyx::test::ProgramTest;

namespace {

class SettingsStore : public ProgramTest {
protected:
    static std::string store() { return nyx::os::regHivePath(nyx::os::HKEY_CURRENT_USER); }

    // Stores a setting the start reads, then lets `spoil` change the file the
    // next open of the hive finds.
    void prepare(void (*spoil)(const std::string&)) {
        const DWORD damping = 1;
        ASSERT_EQ(WriteRegistryValue("Velmora", "Damping", nyx::os::REG_DWORD, &damping, sizeof damping,
                                     nyx::os::HKEY_CURRENT_USER),
                  0);
        nyx::os::regCloseHives();
        // the store's write-ahead log folded in: the file alone holds every setting
        int status = -1;
        const std::string out = nyx::test::runCommand(
            "/usr/bin/python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
            "print(c.execute('pragma journal_mode=delete').fetchone()[0]); c.close()\" '" + store() + "' 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(out, "delete\n");
        ASSERT_FALSE(std::filesystem::exists(store() + "-wal"));
        spoil(store());
        nyx::os::regCloseHives();
        before_ = nyx::test::readFile(store());
        ASSERT_FALSE(before_.empty());
    }

    // Starts and closes the program with `told` expected before the start's questions.
    void runProgram(const std::string& told, bool firstStart) {
        script().expectMessageBox(told, nyx::os::IDOK);
        // with defaults only, the information text of a first start shows
        ASSERT_NO_FATAL_FAILURE(startProgram([&] {
            if (firstStart) script().expectDialog("Info", nyx::os::IDOK);
        }));
        damping_ = frame()->recDamping;
        frame()->recDamping = damping_ ? 0 : 1;  // a change the close would write
        closeProgram();
        nyx::os::regCloseHives();
        EXPECT_EQ(nyx::test::readFile(store()), before_);
        const std::string wal = store() + "-wal";  // nor is anything kept in a log beside it
        if (std::filesystem::exists(wal)) {
            EXPECT_EQ(std::filesystem::file_size(wal), 0u);
        }
    }

    void TearDown() override {
        ::chmod(store().c_str(), 0644);
        std::filesystem::remove(store());
        nyx::os::regCloseHives();
        ProgramTest::TearDown();
    }

    std::string before_;
    int damping_ = -1;
};

void makeReadOnly(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }

void overwriteWithGarbage(const std::string& path) {
    std::string junk(8192, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xff);
    ASSERT_TRUE(nyx::test::writeFile(path, junk));
}

// Bytes 100 to 2100 overwritten: the header is whole, what follows it is not.
void damageInside(const std::string& path) {
    std::string bytes = nyx::test::readFile(path);
    ASSERT_GT(bytes.size(), 2100u);
    for (std::size_t i = 100; i < 2100; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    ASSERT_TRUE(nyx::test::writeFile(path, bytes));
}

}  // namespace

TEST_F(SettingsStore, AReadOnlyStoreIsReadAndToldNotToKeepChanges) {
    ASSERT_NO_FATAL_FAILURE(prepare(makeReadOnly));
    EXPECT_EQ(nyx::os::regHiveState(nyx::os::HKEY_CURRENT_USER), static_cast<LONG>(ERROR_ACCESS_DENIED));
    ASSERT_NO_FATAL_FAILURE(runProgram("cannot be written.\nVelmora starts with the settings stored there, but "
                                       "changed settings will not be saved.",
                                       false));
    EXPECT_EQ(damping_, 1);  // the stored setting was read
}

// Damaged all through, or only past its header (which alone looks fine):
// the store is checked whole when it opens.
TEST_F(SettingsStore, ADamagedStoreIsLeftAsItIsAndTold) {
    const struct {
        const char* what;
        void (*spoil)(const std::string&);
    } rows[] = {{"garbage", overwriteWithGarbage}, {"damaged past its header", damageInside}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(prepare(row.spoil));
        EXPECT_EQ(nyx::os::regHiveState(nyx::os::HKEY_CURRENT_USER), static_cast<LONG>(ERROR_BADDB));
        ASSERT_NO_FATAL_FAILURE(runProgram("is damaged and cannot be read. It is left as it is.\nVelmora starts with "
                                           "default settings, and changed settings will not be saved.",
                                           true));
        EXPECT_EQ(damping_, 0);  // the default
        std::filesystem::remove(store());
        nyx::os::regCloseHives();
    }
}

TEST_F(SettingsStore, AMachineWideStoreThatIsNoFileIsToldAndLeftAlone) {
    const std::string machine = nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE);
    nyx::os::regCloseHives();
    std::filesystem::remove(machine);
    ASSERT_EQ(::mkfifo(machine.c_str(), 0664), 0);
    EXPECT_EQ(nyx::os::regHiveState(nyx::os::HKEY_LOCAL_MACHINE), static_cast<LONG>(ERROR_BADDB));
    script().expectMessageBox("The machine-wide settings file\n" + machine +
                                  "\nis damaged and cannot be read. It is left as it is.",
                              nyx::os::IDOK);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    closeProgram();
    nyx::os::regCloseHives();
    struct stat st {};
    ASSERT_EQ(::lstat(machine.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::filesystem::remove(machine);
}
