/*
 * Tests the registry calls against real store files: names and exact bytes, enumeration order,
 * deletion, handle rights, read-only and damaged stores, and sharing between processes. A typical
 * test creates a key, writes through one handle and checks through another or by listing names.
 * Where a result must come from the file, the test calls regCloseHives in between, and the next
 * registry call opens the store again. Tests that change file modes or fork do so while the hives
 * are closed, so that the store is opened under the new conditions.
 */
#include "reg_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nyx::os;

// Writes through one handle and reads through a second one opened with another spelling of the
// same path, so both the key path and the value name are matched without regard to case.
TEST_F(RegTest, NamesAreCaseInsensitiveAndKeepTheirSpelling) {
    Key w;
    DWORD disp = 0;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\VQ4 1\\LUT", KEY_ALL_ACCESS, &w.h, &disp), 0);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    const BYTE lut[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(regSetValue(w.h, "GammaTable", REG_BINARY, lut, sizeof lut), 0);

    Key r;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "software\\nyx\\vq4 1\\Lut", KEY_READ, &r.h, &disp), 0);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    BYTE got[32] = {};
    DWORD type = 0, size = sizeof got;
    ASSERT_EQ(regQueryValue(r.h, "GAMMATABLE", &type, got, &size), 0);
    EXPECT_EQ(type, REG_BINARY);
    // The buffer has 32 bytes, so the call must have lowered size to the 16 bytes stored.
    ASSERT_EQ(size, 16u);
    EXPECT_EQ(std::memcmp(got, lut, 16), 0);

    // A write in other letter case replaces the value and keeps the first spelling.
    ASSERT_EQ(setDword(w.h, "gammatable", 7), 0);
    // One name in the list shows that the write through w added no second value, and that r sees
    // the change at once.
    EXPECT_EQ(valueNames(r.h), std::vector<std::string>{"GammaTable"});
    Key parent;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\nyx\\VQ4 1", KEY_READ, &parent.h), 0);
    // The key was created as LUT and later opened as Lut; the spelling of the creating call
    // counts.
    EXPECT_EQ(subkeyNames(parent.h), std::vector<std::string>{"LUT"});
}

// Covers the usual two-step read: ask for the size, then fetch the data.
TEST_F(RegTest, QueryGivesExactSizesAndMoreData) {
    Key k;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_ALL_ACCESS, &k.h), 0);
    ASSERT_EQ(setDword(k.h, "NumImages", 0x11223344), 0);

    BYTE small[2] = {0xAA, 0xAA};
    DWORD type = 0, size = sizeof small;
    // Two bytes of room for a four-byte value: the call fails but still reports type and needed
    // size, so a caller can get a larger buffer and try again.
    EXPECT_EQ(regQueryValue(k.h, "NumImages", &type, small, &size), L(ERROR_MORE_DATA));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, REG_DWORD);

    size = 0;
    EXPECT_EQ(regQueryValue(k.h, "NumImages", nullptr, nullptr, &size), 0);  // size only
    EXPECT_EQ(size, 4u);
    DWORD v = 0;
    size = 4;
    EXPECT_EQ(regQueryValue(k.h, "NumImages", nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
    EXPECT_EQ(v, 0x11223344u);

    size = 4;
    EXPECT_EQ(regQueryValue(k.h, "NoSuchValue", &type, reinterpret_cast<BYTE*>(&v), &size), L(ERROR_FILE_NOT_FOUND));
    // A data buffer without a size is refused, as the call could not know how much room it has.
    EXPECT_EQ(regQueryValue(k.h, "NumImages", &type, reinterpret_cast<BYTE*>(&v), nullptr), L(ERROR_INVALID_PARAMETER));
}

TEST_F(RegTest, EveryTypeKeepsItsExactBytes) {
    Key k;
    ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\drv\\Parameters", KEY_ALL_ACCESS,
                           &k.h),
              0);
    // The lengths are given explicitly because the data contains zeros, at which a plain C string
    // would end: "C:\\x\0" is C, colon, backslash, x and zero, hence 5. The rows also cover empty
    // data, the empty value name and a type number outside the named ones; those must come back
    // unchanged too.
    const struct {
        const char* name;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"Path", REG_SZ, std::string("C:\\x\0", 5)},
        {"Expand", REG_EXPAND_SZ, std::string("%TEMP%\0", 7)},
        {"Bin2", REG_BINARY, std::string("\x01\x00", 2)},
        {"Empty", REG_BINARY, std::string()},
        {"Dword", REG_DWORD, std::string("\x04\x03\x02\x01", 4)},
        {"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"Res", REG_RESOURCE_LIST, std::string("\xff\x00\x10", 3)},
        {"ResReq", REG_RESOURCE_REQUIREMENTS_LIST, std::string(300, '\x5a')},
        {"Qword", REG_QWORD, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
        {"", REG_SZ, std::string("default\0", 8)},
        {"Odd", 0x1234, std::string("?", 1)},
    };
    for (const auto& c : cases)
        ASSERT_EQ(regSetValue(k.h, c.name, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                              static_cast<DWORD>(c.bytes.size())),
                  0)
            << c.name;
    regCloseHives();  // read back from the file, not from a cache
    for (const auto& c : cases) {
        // The longest case has 300 bytes, so 512 is room enough. The 0xEE fill keeps a stored zero
        // from matching a byte that the call never wrote.
        std::vector<BYTE> buf(512, 0xEE);
        DWORD type = 0, size = static_cast<DWORD>(buf.size());
        // The handle k dates from before regCloseHives and is used without opening the key again:
        // key handles outlive the closing of the hives.
        ASSERT_EQ(regQueryValue(k.h, c.name, &type, buf.data(), &size), 0) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), size), c.bytes) << c.name;
    }
    // The default value is reachable by a null name as well.
    DWORD size = 0;
    EXPECT_EQ(regQueryValue(k.h, nullptr, nullptr, nullptr, &size), 0);
    // Seven letters of "default" and the terminating zero.
    EXPECT_EQ(size, 8u);
}

TEST_F(RegTest, OpenOfMissingKeyFailsAndCreatesNothing) {
    Key k;
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_READ, &k.h), L(ERROR_FILE_NOT_FOUND));
    // A failed open leaves the handle null, so the destructor of Key has nothing to close.
    EXPECT_EQ(k.h, nullptr);
    // The hive constant serves as an open key here. Not even the parent "Software" may have been
    // left behind by the failed open.
    EXPECT_TRUE(subkeyNames(HKEY_LOCAL_MACHINE).empty());
    // The create call makes the missing parents.
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_READ, &k.h), 0);
    Key p;
    EXPECT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_READ, &p.h), 0);
    // A single key name of 256 characters is too long and is rejected as a bad parameter.
    EXPECT_EQ(regCreateKey(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), KEY_READ, &p.h),
              L(ERROR_INVALID_PARAMETER));
}

// Names come back in the order of their creation, not sorted, and this order is kept in the store.
TEST_F(RegTest, EnumerationFollowsCreationOrderAcrossRuns) {
    Key k;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &k.h), 0);
    for (const char* sub : {"Zeta", "alpha", "Mid"}) {
        Key s;
        ASSERT_EQ(regCreateKey(k.h, sub, KEY_ALL_ACCESS, &s.h), 0);
    }
    for (const char* v : {"z", "Y", "x"}) ASSERT_EQ(setDword(k.h, v, 1), 0);
    ASSERT_EQ(setDword(k.h, "Z", 2), 0);  // an update keeps the place
    ASSERT_EQ(regDeleteValue(k.h, "y"), 0);
    ASSERT_EQ(setDword(k.h, "Y", 3), 0);  // written again: now the last

    const std::vector<std::string> keys = {"Zeta", "alpha", "Mid"};
    // Written as z, Y, x. Updating "Z" leaves z first with its old spelling; deleting y leaves z,
    // x; writing Y again puts it at the end.
    const std::vector<std::string> vals = {"z", "x", "Y"};
    EXPECT_EQ(subkeyNames(k.h), keys);
    EXPECT_EQ(valueNames(k.h), vals);
    regCloseHives();
    EXPECT_EQ(subkeyNames(k.h), keys);
    EXPECT_EQ(valueNames(k.h), vals);

    // Buffers that are too small.
    char name[2];
    DWORD len = sizeof name;
    // "Zeta" needs five bytes with its zero, and the buffer has two.
    EXPECT_EQ(regEnumKey(k.h, 0, name, &len), L(ERROR_MORE_DATA));
    char vname[8];
    len = 1;  // no room for "z" and its zero
    EXPECT_EQ(regEnumValue(k.h, 0, vname, &len, nullptr, nullptr, nullptr), L(ERROR_MORE_DATA));
    BYTE data[2];
    DWORD type = 0, dsize = sizeof data;
    len = sizeof vname;
    // Here the name fits and the data does not: a DWORD needs four bytes and data has two. The
    // needed size is reported in dsize.
    EXPECT_EQ(regEnumValue(k.h, 0, vname, &len, &type, data, &dsize), L(ERROR_MORE_DATA));
    EXPECT_EQ(dsize, 4u);
    len = sizeof vname;
    // Three values have the indexes 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(regEnumValue(k.h, 3, vname, &len, nullptr, nullptr, nullptr), L(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(regEnumKey(k.h, 3, vname, &len), L(ERROR_NO_MORE_ITEMS));
}

// Deletes a branch while a handle into it is still open, creates the same path again, and then
// empties a key without removing it.
TEST_F(RegTest, DeleteTreeRemovesKeyValuesAndSubkeys) {
    Key a, b;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\A\\B\\C", KEY_ALL_ACCESS, &a.h), 0);
    ASSERT_EQ(setDword(a.h, "v", 1), 0);
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\Keep", KEY_ALL_ACCESS, &b.h), 0);
    ASSERT_EQ(setDword(b.h, "v", 2), 0);

    EXPECT_EQ(regDeleteTree(HKEY_CURRENT_USER, "software\\nyx\\a"), 0);
    // The second call finds nothing, which shows that the first one removed the key itself and not
    // only its contents.
    EXPECT_EQ(regDeleteTree(HKEY_CURRENT_USER, "software\\nyx\\a"), L(ERROR_FILE_NOT_FOUND));
    Key gone;
    EXPECT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX\\A\\B", KEY_READ, &gone.h), L(ERROR_FILE_NOT_FOUND));
    // A handle to a deleted key says so; a new key of that name is a new key.
    DWORD size = 0;
    // a.h was opened on C, two levels below the deleted key, so the deletion must reach the
    // handles of all keys in the branch.
    EXPECT_EQ(regQueryValue(a.h, "v", nullptr, nullptr, &size), L(ERROR_KEY_DELETED));
    EXPECT_EQ(setDword(a.h, "v", 1), L(ERROR_KEY_DELETED));
    Key again;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\A\\B\\C", KEY_ALL_ACCESS, &again.h), 0);
    // The value v of the old C must not show up in the new one.
    EXPECT_TRUE(valueNames(again.h).empty());
    Key nyx;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &nyx.h), 0);
    // A was created before Keep at first, but the new A counts as a new key and so comes after it.
    EXPECT_EQ(subkeyNames(nyx.h), (std::vector<std::string>{"Keep", "A"}));

    // Without a subkey: the key's contents go, the key stays.
    EXPECT_EQ(regDeleteTree(nyx.h, nullptr), 0);
    EXPECT_TRUE(subkeyNames(nyx.h).empty());
    // The write succeeds only because the emptied key still exists and its handle is still valid.
    EXPECT_EQ(setDword(nyx.h, "still", 1), 0);
    EXPECT_EQ(regDeleteValue(nyx.h, "STILL"), 0);
    EXPECT_EQ(regDeleteValue(nyx.h, "still"), L(ERROR_FILE_NOT_FOUND));
    // A hive's root cannot be emptied this way.
    EXPECT_EQ(regDeleteTree(HKEY_CURRENT_USER, nullptr), L(ERROR_ACCESS_DENIED));
}

// Each call that takes a key must answer a bad handle with an error code instead of using it.
TEST_F(RegTest, ForeignAndClosedHandlesAreRefused) {
    Key k;
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &k.h), 0);
    HKEY stale = k.h;
    ASSERT_EQ(regCloseKey(k.h), 0);
    // Without this the destructor of Key would close the same handle a second time.
    k.h = nullptr;
    int local = 0;
    // Four kinds of bad handle: one already closed, null, the address of a variable that was never
    // a key, and a bare number that is no open key.
    for (HKEY bad : {stale, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(&local),
                     reinterpret_cast<HKEY>(std::uintptr_t{0x80000005u})}) {
        HKEY out = nullptr;
        DWORD size = 4, v = 0;
        char name[16];
        DWORD len = sizeof name;
        EXPECT_EQ(regCloseKey(bad), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regOpenKey(bad, "x", KEY_READ, &out), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regCreateKey(bad, "x", KEY_READ, &out), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regQueryValue(bad, "v", nullptr, reinterpret_cast<BYTE*>(&v), &size), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(setDword(bad, "v", 1), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regDeleteValue(bad, "v"), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regDeleteTree(bad, "x"), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regEnumValue(bad, 0, name, &len, nullptr, nullptr, nullptr), L(ERROR_INVALID_HANDLE));
        EXPECT_EQ(regEnumKey(bad, 0, name, &len), L(ERROR_INVALID_HANDLE));
    }
}

// Rights belong to the handle and not to the key: two handles to one key allow different things.
TEST_F(RegTest, HandleRightsAreEnforced) {
    Key r, w;
    // Creating the key works although the handle gets only the right to query values; the rights
    // asked for limit what is done through the handle afterwards.
    ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_QUERY_VALUE, &r.h), 0);
    EXPECT_EQ(setDword(r.h, "x", 1), L(ERROR_ACCESS_DENIED));
    Key sub;
    EXPECT_EQ(regCreateKey(r.h, "New", KEY_READ, &sub.h), L(ERROR_ACCESS_DENIED));
    char name[8];
    DWORD len = sizeof name;
    EXPECT_EQ(regEnumKey(r.h, 0, name, &len), L(ERROR_ACCESS_DENIED));
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_SET_VALUE, &w.h), 0);
    EXPECT_EQ(setDword(w.h, "x", 1), 0);
    DWORD size = 0;
    // The right to write does not include reading, not even the size of a value this same handle
    // has just written.
    EXPECT_EQ(regQueryValue(w.h, "x", nullptr, nullptr, &size), L(ERROR_ACCESS_DENIED));
    EXPECT_EQ(regQueryValue(r.h, "x", nullptr, nullptr, &size), 0);
}

TEST_F(RegTest, ReadOnlyHiveReadsAndRefusesWrites) {
    {
        // The inner scope closes the key before the hive is closed and its files become read-only.
        Key k;
        ASSERT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_ALL_ACCESS, &k.h), 0);
        const char path[] = "/opt/cl/lib";
        // sizeof counts the terminating zero, so 12 bytes are stored for 11 characters and the
        // text can be compared as a C string later.
        ASSERT_EQ(regSetValue(k.h, "CLSERIALPATH", REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path), 0);
    }
    // Must come before the mode changes: a connection opened earlier could go on writing.
    regCloseHives();
    const std::string common = dir_ + "/common";
    ASSERT_EQ(::chmod(hklmStore().c_str(), 0444), 0);
    // The folder is locked too, because SQLite puts its log files beside the database. The test
    // needs an ordinary user, since root can write whatever the modes say.
    ASSERT_EQ(::chmod(common.c_str(), 0555), 0);

    Key k;
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\CameraLink", KEY_READ, &k.h), 0);
    char buf[260] = {};
    DWORD type = 0, size = sizeof buf;
    EXPECT_EQ(regQueryValue(k.h, "ClSerialPath", &type, reinterpret_cast<BYTE*>(buf), &size), 0);
    EXPECT_STREQ(buf, "/opt/cl/lib");
    EXPECT_EQ(valueNames(k.h), std::vector<std::string>{"CLSERIALPATH"});

    Key w;
    // Asking for write rights already fails at the open, not at the first write.
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_ALL_ACCESS, &w.h), L(ERROR_ACCESS_DENIED));
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "Software\\NYX\\Velmora", KEY_READ, &w.h), L(ERROR_ACCESS_DENIED));
    EXPECT_EQ(setDword(HKEY_LOCAL_MACHINE, "x", 1), L(ERROR_ACCESS_DENIED));
    EXPECT_EQ(regDeleteTree(HKEY_LOCAL_MACHINE, "Software\\cameralink"), L(ERROR_ACCESS_DENIED));
    // The hive's root has no value of this name, yet the answer is access denied and not "not
    // found": the check for writing comes first.
    EXPECT_EQ(regDeleteValue(HKEY_LOCAL_MACHINE, "CLSERIALPATH"), L(ERROR_ACCESS_DENIED));
    // The create call of an existing key only opens it, which a read-only hive allows.
    Key again;
    DWORD disp = 0;
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_QUERY_VALUE, &again.h, &disp), 0);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);

    // The user's hive is unaffected.
    Key u;
    EXPECT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &u.h), 0);
    EXPECT_EQ(setDword(u.h, "x", 1), 0);

    // Nothing changed in the store.
    ::chmod(common.c_str(), 0775);
    ::chmod(hklmStore().c_str(), 0664);
    regCloseHives();
    Key after;
    // A null subkey opens the key that was passed in, here the root of the hive.
    ASSERT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, nullptr, KEY_READ, &after.h), 0);
    // Neither the refused NYX key nor the refused value x may have reached the file.
    EXPECT_EQ(subkeyNames(after.h), std::vector<std::string>{"Software"});
    EXPECT_TRUE(valueNames(after.h).empty());
}

TEST_F(RegTest, MissingMachineStoreInReadOnlyFolderIsAnEmptyHive) {
    const std::string common = dir_ + "/common";
    // The folder is made in advance without write permission, so the library cannot create a store
    // in it.
    ASSERT_EQ(::mkdir(common.c_str(), 0555), 0);
    Key k;
    // Reading treats the missing store as a hive without keys, so the error is "not found" and not
    // an I/O error; only the create call below is denied.
    EXPECT_EQ(regOpenKey(HKEY_LOCAL_MACHINE, "Software\\cameralink", KEY_READ, &k.h), L(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(regCreateKey(HKEY_LOCAL_MACHINE, "Software\\NYX", KEY_ALL_ACCESS, &k.h), L(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(subkeyNames(HKEY_LOCAL_MACHINE).empty());
    struct stat st {};
    // stat must fail: no store file was created on the way.
    EXPECT_NE(::stat(hklmStore().c_str(), &st), 0);
    ::chmod(common.c_str(), 0775);
}

// A process that ends without closing its hives (killed, crashed) leaves
// its last writes in the store's log: the next process reads them. The
// machine hive's store and log stay writable for the group.
TEST_F(RegTest, WritesOfAProcessThatNeverClosedAreReadAndSharedFilesKeepTheirMode) {
    // This mask would turn a new file's mode 0664 into 0644, so the check below passes only if the
    // library sets the group bit in spite of it. It is set before the fork because the child
    // inherits it.
    const mode_t oldMask = ::umask(022);
    // The hives are closed at this point, so the child opens its own; an SQLite connection must
    // not be carried across a fork.
    const pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
        const bool ok = setDword(HKEY_LOCAL_MACHINE, "Left", 41) == 0 && setDword(HKEY_CURRENT_USER, "Left", 42) == 0;
        ::_exit(ok ? 0 : 1);  // no close, no exit handlers
    }
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    ::umask(oldMask);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The log file is checked before the parent's first registry call, because SQLite may fold the
    // log into the store and delete it once another process opens and closes the database.
    for (const std::string& f : {hklmStore(), hklmStore() + "-wal"}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0664u) << f;
    }
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        DWORD v = 0, size = 4;
        EXPECT_EQ(regQueryValue(hive, "Left", nullptr, reinterpret_cast<BYTE*>(&v), &size), 0);
        // Different numbers for the two hives show that neither was read from the other's store.
        EXPECT_EQ(v, hive == HKEY_LOCAL_MACHINE ? 41u : 42u);
    }
}

// Puts three kinds of bad content in place of the user's store. Each must lead to one of two error
// codes, and the file must stay as it is.
TEST_F(RegTest, DamagedStoreGivesCleanErrorAndIsKept) {
    const std::string garbage = "this is not a registry\n" + std::string(5000, '\x17');
    struct Case {
        const char* what;
        std::string content;
    };
    // A proper SQLite file of some other program.
    const std::string foreign = dir_ + "/foreign.db";
    {
        // This file opens without an error in SQLite but has none of the registry's tables, so the
        // library has to look at the contents to notice.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // A store of ours cut short.
    {
        Key k;
        ASSERT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &k.h), 0);
        // Enough values to make the store longer than the 5000 bytes kept below.
        for (int i = 0; i < 200; ++i) ASSERT_EQ(setDword(k.h, ("v" + std::to_string(i)).c_str(), 1), 0);
        regCloseHives();
    }
    // Read only after the hive is closed, since SQLite moves its log into the main file when the
    // last connection closes.
    const std::string full = nyx::test::readFile(hkcuStore());
    // SQLite pages are powers of two from 512 bytes up, so a cut at 5000 bytes falls inside a
    // page.
    const Case cases[] = {{"garbage", garbage},
                          {"foreign database", nyx::test::readFile(foreign)},
                          {"truncated store", full.substr(0, 5000)}};
    for (const auto& c : cases) {
        ASSERT_TRUE(nyx::test::writeFile(hkcuStore(), c.content));
        // Makes the next call open the new content instead of going on with the connection of the
        // case before.
        regCloseHives();
        Key k;
        LONG rc = regCreateKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_ALL_ACCESS, &k.h);
        if (rc == 0) {
            // A cut store may still open; reading what is missing must fail cleanly.
            DWORD i = 0;
            char name[64];
            DWORD len = sizeof name;
            while ((rc = regEnumValue(k.h, i, name, &len, nullptr, nullptr, nullptr)) == 0) len = sizeof name, ++i;
            // Of the 200 values written, some must be missing, and the listing must stop with an
            // error. An ordinary end of the list would pass off the loss as a complete key, so the
            // next check does not accept it.
            EXPECT_LT(i, 200u) << c.what;
            EXPECT_TRUE(rc == L(ERROR_BADDB) || rc == L(ERROR_REGISTRY_IO_FAILED)) << c.what << " " << rc;
        } else {
            EXPECT_TRUE(rc == L(ERROR_BADDB) || rc == L(ERROR_REGISTRY_IO_FAILED)) << c.what << " " << rc;
            EXPECT_EQ(k.h, nullptr);
            // The hive keeps failing with the same code; a later call does not start an empty
            // store in its place.
            EXPECT_EQ(setDword(HKEY_CURRENT_USER, "x", 1), rc) << c.what;
        }
        // Compared byte by byte, so a repair or a replacement of the damaged file would fail the
        // test.
        EXPECT_EQ(nyx::test::readFile(hkcuStore()), c.content) << c.what;
    }
    // A null result pointer is a bad parameter, also while the cut store is in place.
    EXPECT_EQ(regCreateKey(HKEY_CURRENT_USER, "Software", KEY_READ, nullptr), L(ERROR_INVALID_PARAMETER));
}

// Two children write to the same key at the same time, each under names of its own plus one common
// name, and the parent counts what arrived.
TEST_F(RegTest, TwoProcessesWritingOneKeyLoseNothing) {
    constexpr int kValues = 60;
    // The pipe is a starting gate: both children wait in read until the last write end is closed.
    // Each child therefore has to close its own copy as well, or it would wait for itself.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t kids[2];
    for (int p = 0; p < 2; ++p) {
        kids[p] = ::fork();
        ASSERT_GE(kids[p], 0);
        if (kids[p] == 0) {
            char c;
            ::close(go[1]);
            // A result of 0 means end of file, the expected signal; anything else ends the child
            // with code 3, which the parent sees as a failure.
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // released when the parent closes its end
            int bad = 0;
            for (int i = 0; i < kValues; ++i) {
                // The key is opened and closed again in each round, so opening competes with the
                // other child's writes too.
                HKEY k = nullptr;
                if (regCreateKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_ALL_ACCESS, &k) != 0) ++bad;
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                if (setDword(k, name.c_str(), static_cast<DWORD>(p * 1000 + i)) != 0) ++bad;
                // Both children write this name. Which one is last is open, so the parent counts
                // the value but does not check its number.
                if (setDword(k, "Shared", static_cast<DWORD>(p)) != 0) ++bad;
                regCloseKey(k);
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Key k;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX\\Velmora", KEY_READ, &k.h), 0);
    // 60 names from each child and the one shared name: 121.
    EXPECT_EQ(valueNames(k.h).size(), 2u * kValues + 1);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kValues; ++i) {
            DWORD v = 0, size = 4;
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            ASSERT_EQ(regQueryValue(k.h, name.c_str(), nullptr, reinterpret_cast<BYTE*>(&v), &size), 0) << name;
            // The number tells the writer and the round: child 1 in round 5 wrote 1005 under
            // "p1_5".
            EXPECT_EQ(v, static_cast<DWORD>(p * 1000 + i));
        }
}

// The tool runs as a process of its own and inherits the variables set by the fixture, so it opens
// the same store. Each side must see what the other wrote.
TEST_F(RegTest, ToolSharesTheStoreWithTheLibrary) {
    const std::string tool = nyx::test::binDir() + "/nyxreg";
    int st = -1;
    // The single quotes keep the shell from touching the backslashes and the space in the path.
    nyx::test::runCommand(tool + " set HKCU 'Software\\NYX\\VQ4 1\\LUT' Gamma binary 01,02,ff", &st);
    ASSERT_EQ(st, 0);
    Key k;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "software\\nyx\\vq4 1\\lut", KEY_ALL_ACCESS, &k.h), 0);
    BYTE b[8];
    DWORD type = 0, size = sizeof b;
    ASSERT_EQ(regQueryValue(k.h, "gamma", &type, b, &size), 0);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(b[2], 0xff);
    ASSERT_EQ(setDword(k.h, "Count", 42), 0);
    // The tool reads while this process still has the hive open, and finds "Count" under another
    // spelling.
    EXPECT_EQ(nyx::test::runCommand(tool + " get HKCU 'Software\\NYX\\VQ4 1\\LUT' count", &st), "dword:42\n");
    EXPECT_EQ(st, 0);
    // Keys without values are printed as well, parents before children, and the values follow in
    // the order they were created: Gamma from the tool, then Count from the library.
    EXPECT_EQ(nyx::test::runCommand(tool + " dump HKCU 'Software\\NYX'", &st),
              "[HKEY_CURRENT_USER\\Software\\NYX]\n\n[HKEY_CURRENT_USER\\Software\\NYX\\VQ4 1]\n\n"
              "[HKEY_CURRENT_USER\\Software\\NYX\\VQ4 1\\LUT]\n\"Gamma\"=hex(3):01,02,ff\n\"Count\"=dword:42\n\n");
    // Bad input is refused and changes nothing.
    nyx::test::runCommand(tool + " set HKCU 'Software\\NYX' N dword 0x1ffffffff 2>/dev/null", &st);
    // 0x1ffffffff needs 33 bits and does not fit a DWORD; it must be refused, not cut to
    // 0xffffffff.
    EXPECT_NE(st, 0);
    nyx::test::runCommand(tool + " set HKCU 'Software\\NYX' N binary 0g 2>/dev/null", &st);
    // g is not a hexadecimal digit.
    EXPECT_NE(st, 0);
    EXPECT_TRUE(valueNames(HKEY_CURRENT_USER).empty());
    Key nyx;
    ASSERT_EQ(regOpenKey(HKEY_CURRENT_USER, "Software\\NYX", KEY_READ, &nyx.h), 0);
    // Software\NYX exists as the parent made by the first command, so this looks at the very key
    // the refused commands named.
    EXPECT_TRUE(valueNames(nyx.h).empty());
}
