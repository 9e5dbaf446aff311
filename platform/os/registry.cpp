#include "os/registry.h"
#include "os/registry_state.h"

#include "os/files.h"
#include "os/folders.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace nyx::os {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr std::uintptr_t kHkcuValue = 0x80000001u;
constexpr std::uintptr_t kHklmValue = 0x80000002u;

enum HiveId { kHkcu = 0, kHklm = 1, kHiveCount = 2 };

// Internal failures travel as this and become the call's result at the API boundary.
struct Fail {
    LONG code;
};

[[noreturn]] void fail(DWORD code) { throw Fail{static_cast<LONG>(code)}; }

[[noreturn]] void dbFail(int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
        fail(ERROR_BADDB);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        fail(ERROR_ACCESS_DENIED);
    case SQLITE_NOMEM:
        fail(ERROR_NOT_ENOUGH_MEMORY);
    default:
        fail(ERROR_REGISTRY_IO_FAILED);
    }
}

class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) {
        int rc = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
        if (rc != SQLITE_OK) dbFail(rc);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& i64(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& blob(int i, const void* p, DWORD n) {
        // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
        if (n == 0) sqlite3_bind_zeroblob(s_, i, 0);
        else sqlite3_bind_blob(s_, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
        return *this;
    }
    // True for a row, false when done.
    bool step() {
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        dbFail(rc);
    }
    std::int64_t colI64(int c) { return sqlite3_column_int64(s_, c); }
    std::string colText(int c) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : std::string();
    }
    std::vector<BYTE> colBlob(int c) {
        const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(s_, c));
        int n = sqlite3_column_bytes(s_, c);
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) dbFail(rc);
}

// A write transaction; rolled back unless committed.
class Txn {
public:
    explicit Txn(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
    ~Txn() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

struct Hive {
    sqlite3* db = nullptr;
    pid_t pid = 0;
    bool readOnly = false;
};

struct KeyRef {
    int hive;
    std::int64_t id;  // 0 = the hive's root
    REGSAM sam;
};

std::mutex g_mu;
Hive g_hives[kHiveCount];
std::unordered_map<std::uintptr_t, KeyRef> g_handles;
std::uintptr_t g_nextHandle = 0x52470000u;
// Connections inherited through fork belong to the parent; the child keeps
// them untouched (closing could disturb the parent's files) and opens its own.
std::vector<sqlite3*> g_inherited;

std::string fold(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

// Root passes every access check, so for it a store or folder without any
// write bit counts as frozen too: an administrator makes a hive read-only by
// taking the write bits away.
bool canWrite(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return ::geteuid() != 0 || (st.st_mode & 0222) != 0;
}

// Every file the database library opens (the store, its journal, its
// write-ahead log and that log's index) is opened as the store itself is:
// never through a symbolic link, never a FIFO or device (which would block
// the library or feed it), never a second name of another file (the library
// would write its index or journal over that file). Its folder, opened for a
// sync, is let through, and so is the system's random source it seeds from.
int checkedDatabaseOpen(const char* path, int flags, int mode) {
    if (std::strcmp(path, "/dev/urandom") == 0) return ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (S_ISDIR(st.st_mode)) err = (flags & (O_ACCMODE | O_CREAT)) == O_RDONLY ? 0 : EISDIR;
    else if (!S_ISREG(st.st_mode)) err = EINVAL;
    else if (st.st_nlink > 1) err = EMLINK;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void useCheckedDatabaseOpen() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&checkedDatabaseOpen));
    });
}

// The database library keeps these beside a store. Anything at such a name
// that is not a regular file of one name is not the library's own (a FIFO, a
// link, a folder, a second name of some file): it is taken away before the
// store is opened, so the store works and nothing is written through it.
// False when such a thing cannot be taken away.
bool clearForeignSideFiles(const std::string& store) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string side = store + suffix;
        struct stat st {};
        if (::lstat(side.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_nlink == 1) continue;  // a journal or log of the library's: kept
        if (S_ISDIR(st.st_mode) ? ::rmdir(side.c_str()) != 0 : ::unlink(side.c_str()) != 0) return false;
    }
    return true;
}

void checkIntegrity(sqlite3* db) {
    Stmt s(db, "PRAGMA integrity_check(1)");
    if (!s.step() || s.colText(0) != "ok") fail(ERROR_BADDB);
}

void closeHive(Hive& h) {
    if (h.db) sqlite3_close_v2(h.db);
    h = Hive{};
}

// Checks the store's schema; makes it in a fresh writable store. An empty
// read-only store (or none at all) reads as an empty hive: an in-memory one.
void prepareSchema(Hive& h, bool mayCreate) {
    // Each statement ends before the write transaction: one left open would
    // keep a read lock and deadlock against another process's writer.
    auto single = [&](const char* sql) {
        Stmt s(h.db, sql);
        s.step();
        return s.colI64(0);
    };
    std::int64_t v = single("PRAGMA user_version");
    if (v == kSchemaVersion) return;
    if (v != 0) fail(ERROR_BADDB);
    if (!mayCreate) {
        if (single("SELECT count(*) FROM sqlite_master") != 0) fail(ERROR_BADDB);  // some other database
        closeHive(h);
        h.pid = ::getpid();
        h.readOnly = true;
        if (sqlite3_open_v2(":memory:", &h.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    Txn t(h.db);
    // Look again under the write lock: another process may have made the
    // store between the first look and now (a fresh store opened by two
    // processes at once), which is not "some other database".
    v = single("PRAGMA user_version");
    if (v == kSchemaVersion) {
        t.commit();
        return;
    }
    if (v != 0) fail(ERROR_BADDB);
    if (single("SELECT count(*) FROM sqlite_master") != 0) fail(ERROR_BADDB);  // some other database
    exec(h.db,
         "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
         "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
         " data BLOB NOT NULL, UNIQUE(key, fold));"
         "PRAGMA user_version = 1;");
    t.commit();
}

Hive& openHive(int id) {
    Hive& h = g_hives[id];
    if (h.db && h.pid == ::getpid()) return h;
    if (h.db) {
        g_inherited.push_back(h.db);
        h = Hive{};
    }
    std::string dir = id == kHkcu ? userConfigDir() : commonAppDataDir();
    if (id == kHkcu) makePrivateDirs(dir);
    std::string path = regHivePath(id == kHkcu ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
    struct stat st {};
    // A FIFO, device or folder at the store's name is no store (the database
    // library would block on it or fail later without a word); neither is a
    // link in the shared folder, which would make us write wherever it points.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && (id == kHklm || !S_ISLNK(st.st_mode)))
        fail(ERROR_BADDB);
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) fail(ERROR_BADDB);
    // a second name of some other file is no store either: we would write over that file
    if (exists && st.st_nlink > 1) fail(ERROR_BADDB);
    bool writable = canWrite(dir) && (!exists || canWrite(path));
    useCheckedDatabaseOpen();
    if (!clearForeignSideFiles(path)) fail(ERROR_BADDB);
    // The machine hive is shared by every user of the installation's group
    // (its log files take the store's mode): made here with its mode set on
    // the new file's descriptor, never by name afterwards.
    if (id == kHklm && writable && !exists) {
        const int fd = createSharedFile(path, O_RDWR | O_EXCL);
        if (fd >= 0) ::close(fd);
        else if (errno != EEXIST) fail(ERROR_BADDB);
    }
    h.pid = ::getpid();
    h.readOnly = !writable;
    int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // No store and no right to make one: an empty hive.
    const char* target = (writable || exists) ? path.c_str() : ":memory:";
    if (!writable && !exists) flags = SQLITE_OPEN_READWRITE;
    try {
        int rc = sqlite3_open_v2(target, &h.db, flags, nullptr);
        if (rc != SQLITE_OK) dbFail(rc);
        sqlite3_busy_timeout(h.db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(h.db, 1);
        // The whole file is checked, not only its header: a store damaged
        // inside would read as empty and silently keep nothing.
        if (target != std::string_view(":memory:")) checkIntegrity(h.db);
        prepareSchema(h, writable);
        // Settings are written one value at a time, often in a burst (a
        // command stores its choices): a commit that waits for the disk
        // each time makes every such burst cost tens of milliseconds on a
        // busy disk. With a write-ahead log and normal syncing a commit is
        // still atomic and the store stays whole after a crash; only the
        // last commits before a power loss may be missing, as with a
        // lazily flushed registry.
        // Best effort: a store another process holds open in the other mode
        // keeps working as it is.
        if (writable) {
            sqlite3_exec(h.db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            sqlite3_exec(h.db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        }
    } catch (...) {
        closeHive(h);
        throw;
    }
    return h;
}

KeyRef resolve(HKEY key) {
    auto v = reinterpret_cast<std::uintptr_t>(key);
    if (v == kHkcuValue) return {kHkcu, 0, KEY_ALL_ACCESS};
    if (v == kHklmValue) return {kHklm, 0, KEY_ALL_ACCESS};
    auto it = g_handles.find(v);
    if (it == g_handles.end()) fail(ERROR_INVALID_HANDLE);
    return it->second;
}

HKEY newHandle(const KeyRef& ref) {
    std::uintptr_t v = g_nextHandle;
    g_nextHandle += 4;  // never reused, so a stale handle stays invalid
    g_handles.emplace(v, ref);
    return reinterpret_cast<HKEY>(v);
}

std::vector<std::string> splitPath(const char* subKey) {
    std::vector<std::string> parts;
    if (!subKey) return parts;
    std::string cur;
    for (const char* p = subKey;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (cur.size() > REG_MAX_KEY_NAME) fail(ERROR_INVALID_PARAMETER);
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
            if (*p == '\0') break;
        } else {
            cur += *p;
        }
    }
    return parts;
}

std::string valueName(const char* name) {
    std::string n = name ? name : "";
    if (n.size() > REG_MAX_VALUE_NAME) fail(ERROR_INVALID_PARAMETER);
    return n;
}

void requireKey(sqlite3* db, std::int64_t id) {
    if (id == 0) return;
    Stmt s(db, "SELECT 1 FROM keys WHERE id = ?1");
    if (!s.i64(1, id).step()) fail(ERROR_KEY_DELETED);
}

std::int64_t findChild(sqlite3* db, std::int64_t parent, const std::string& name) {
    Stmt s(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    return s.i64(1, parent).text(2, fold(name)).step() ? s.colI64(0) : -1;
}

// Walks an existing path; -1 when a component is missing.
std::int64_t walk(sqlite3* db, std::int64_t from, const std::vector<std::string>& parts) {
    requireKey(db, from);
    std::int64_t id = from;
    for (const auto& p : parts)
        if ((id = findChild(db, id, p)) < 0) return -1;
    return id;
}

void requireRights(const KeyRef& ref, REGSAM rights) {
    if ((ref.sam & rights) != rights) fail(ERROR_ACCESS_DENIED);
}

void requireWritable(const Hive& h) {
    if (h.readOnly) fail(ERROR_ACCESS_DENIED);
}

template <class F>
LONG guarded(F&& f) {
    std::lock_guard<std::mutex> lk(g_mu);
    try {
        return f();
    } catch (const Fail& e) {
        return e.code;
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Copies a name into a caller's buffer of *len bytes (zero included).
bool copyName(const std::string& name, char* buf, DWORD* len) {
    if (*len <= name.size()) return false;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    *len = static_cast<DWORD>(name.size());
    return true;
}

// A value's data for the caller: *size becomes the size the data needs; the
// bytes are copied only when a buffer is given and it holds them all.
LONG copyData(const std::vector<BYTE>& bytes, BYTE* data, DWORD* size) {
    DWORD need = static_cast<DWORD>(bytes.size());
    if (data && *size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    if (data && need) std::memcpy(data, bytes.data(), need);
    *size = need;
    return ERROR_SUCCESS;
}

}  // namespace

LONG regCreateKey(HKEY key, const char* subKey, REGSAM sam, HKEY* result, DWORD* disposition) {
    return guarded([&]() -> LONG {
        if (!result) fail(ERROR_INVALID_PARAMETER);
        KeyRef ref = resolve(key);
        auto parts = splitPath(subKey);
        Hive& h = openHive(ref.hive);
        std::int64_t id = walk(h.db, ref.id, parts);
        bool created = false;
        if (id < 0) {
            requireWritable(h);
            requireRights(ref, KEY_CREATE_SUB_KEY);
            Txn t(h.db);
            id = ref.id;
            requireKey(h.db, id);
            for (const auto& p : parts) {
                std::int64_t next = findChild(h.db, id, p);
                if (next < 0) {
                    Stmt ins(h.db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
                    ins.i64(1, id).text(2, p).text(3, fold(p)).step();
                    next = sqlite3_last_insert_rowid(h.db);
                    created = true;
                } else {
                    created = false;
                }
                id = next;
            }
            t.commit();
        }
        if ((sam & kWriteRights) && h.readOnly) fail(ERROR_ACCESS_DENIED);
        *result = newHandle({ref.hive, id, sam});
        if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG regOpenKey(HKEY key, const char* subKey, REGSAM sam, HKEY* result) {
    return guarded([&]() -> LONG {
        if (!result) fail(ERROR_INVALID_PARAMETER);
        KeyRef ref = resolve(key);
        auto parts = splitPath(subKey);
        Hive& h = openHive(ref.hive);
        std::int64_t id = walk(h.db, ref.id, parts);
        if (id < 0) fail(ERROR_FILE_NOT_FOUND);
        if ((sam & kWriteRights) && h.readOnly) fail(ERROR_ACCESS_DENIED);
        *result = newHandle({ref.hive, id, sam});
        return ERROR_SUCCESS;
    });
}

LONG regCloseKey(HKEY key) {
    return guarded([&]() -> LONG {
        auto v = reinterpret_cast<std::uintptr_t>(key);
        if (v == kHkcuValue || v == kHklmValue) return ERROR_SUCCESS;
        if (g_handles.erase(v) == 0) fail(ERROR_INVALID_HANDLE);
        return ERROR_SUCCESS;
    });
}

LONG regQueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        if (data && !size) fail(ERROR_INVALID_PARAMETER);
        requireRights(ref, KEY_QUERY_VALUE);
        std::string n = valueName(name);
        Hive& h = openHive(ref.hive);
        Stmt s(h.db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        if (!s.i64(1, ref.id).text(2, fold(n)).step()) {
            requireKey(h.db, ref.id);
            fail(ERROR_FILE_NOT_FOUND);
        }
        if (type) *type = static_cast<DWORD>(s.colI64(0));
        if (!size) return ERROR_SUCCESS;
        return copyData(s.colBlob(1), data, size);
    });
}

LONG regSetValue(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        if (!data && size) fail(ERROR_INVALID_PARAMETER);
        if (size > 0x7fffffffu) fail(ERROR_INVALID_PARAMETER);
        requireRights(ref, KEY_SET_VALUE);
        std::string n = valueName(name);
        Hive& h = openHive(ref.hive);
        requireWritable(h);
        Txn t(h.db);
        requireKey(h.db, ref.id);
        // An existing value keeps its place in the enumeration and its spelling.
        Stmt s(h.db,
               "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
               " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.i64(1, ref.id).text(2, n).text(3, fold(n)).i64(4, type).blob(5, data, size).step();
        t.commit();
        return ERROR_SUCCESS;
    });
}

LONG regDeleteValue(HKEY key, const char* name) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        requireRights(ref, KEY_SET_VALUE);
        std::string n = valueName(name);
        Hive& h = openHive(ref.hive);
        requireWritable(h);
        Txn t(h.db);
        requireKey(h.db, ref.id);
        Stmt s(h.db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        s.i64(1, ref.id).text(2, fold(n)).step();
        if (sqlite3_changes(h.db) == 0) fail(ERROR_FILE_NOT_FOUND);
        t.commit();
        return ERROR_SUCCESS;
    });
}

LONG regDeleteTree(HKEY key, const char* subKey) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        auto parts = splitPath(subKey);
        // Emptying a whole hive is never what a caller means.
        if (ref.id == 0 && parts.empty()) fail(ERROR_ACCESS_DENIED);
        Hive& h = openHive(ref.hive);
        requireWritable(h);
        Txn t(h.db);
        std::int64_t id = walk(h.db, ref.id, parts);
        if (id < 0) fail(ERROR_FILE_NOT_FOUND);
        std::int64_t keep = parts.empty() ? id : -1;
        Stmt dv(h.db,
                "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                " DELETE FROM vals WHERE key IN t");
        dv.i64(1, id).step();
        Stmt dk(h.db,
                "WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                " DELETE FROM keys WHERE id IN t AND id <> ?2");
        dk.i64(1, id).i64(2, keep).step();
        t.commit();
        return ERROR_SUCCESS;
    });
}

LONG regEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLen, DWORD* type, BYTE* data,
                  DWORD* dataSize) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        if (!name || !nameLen || (data && !dataSize)) fail(ERROR_INVALID_PARAMETER);
        requireRights(ref, KEY_QUERY_VALUE);
        Hive& h = openHive(ref.hive);
        Stmt s(h.db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
        if (!s.i64(1, ref.id).i64(2, index).step()) {
            requireKey(h.db, ref.id);
            return ERROR_NO_MORE_ITEMS;
        }
        if (!copyName(s.colText(0), name, nameLen)) return ERROR_MORE_DATA;
        if (type) *type = static_cast<DWORD>(s.colI64(1));
        if (!dataSize) return ERROR_SUCCESS;
        return copyData(s.colBlob(2), data, dataSize);
    });
}

LONG regEnumKey(HKEY key, DWORD index, char* name, DWORD* nameLen) {
    return guarded([&]() -> LONG {
        KeyRef ref = resolve(key);
        if (!name || !nameLen) fail(ERROR_INVALID_PARAMETER);
        requireRights(ref, KEY_ENUMERATE_SUB_KEYS);
        Hive& h = openHive(ref.hive);
        Stmt s(h.db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
        if (!s.i64(1, ref.id).i64(2, index).step()) {
            requireKey(h.db, ref.id);
            return ERROR_NO_MORE_ITEMS;
        }
        return copyName(s.colText(0), name, nameLen) ? ERROR_SUCCESS : ERROR_MORE_DATA;
    });
}

LONG regHiveState(HKEY root) {
    return guarded([&]() -> LONG {
        const KeyRef ref = resolve(root);
        if (ref.id != 0) fail(ERROR_INVALID_HANDLE);
        return openHive(ref.hive).readOnly ? static_cast<LONG>(ERROR_ACCESS_DENIED) : ERROR_SUCCESS;
    });
}

std::string regHivePath(HKEY root) {
    const auto v = reinterpret_cast<std::uintptr_t>(root);
    if (v == kHkcuValue) return userConfigDir() + "/registry.db";
    if (v == kHklmValue) return commonAppDataDir() + "/registry-hklm.db";
    return {};
}

void regCloseHives() {
    std::lock_guard<std::mutex> lk(g_mu);
    for (Hive& h : g_hives) {
        if (h.db && h.pid != ::getpid()) {
            g_inherited.push_back(h.db);
            h = Hive{};
        }
        closeHive(h);
    }
}

}  // namespace nyx::os
