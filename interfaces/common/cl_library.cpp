#include "cl_library.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/thread.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace nyx::cl {

namespace {

std::mutex g_attachMutex;
LibState* g_state = nullptr;
bool g_attachFailed = false;

std::mutex g_errMsgMutex;
DWORD g_errMsgFlags = 0;
void (*g_errMsgFunc)(const char*) = nullptr;

void copyField(char* dst, size_t n, const std::string& s)
{
    std::snprintf(dst, n, "%s", s.c_str());
}

}  // namespace

LibState* attachLibrary(const LibraryIdentity& ident)
{
    std::lock_guard lock(g_attachMutex);
    if (g_state != nullptr) return g_state;
    if (g_attachFailed) return nullptr;
    const std::string folder = nyx::os::nyxDataDir();
    nyx::os::makeSharedDir(folder);
    // This process forms its own paths; what the shared record holds is for
    // diagnostics only and never decides where this process reads or writes.
    const std::string logPath = folder + "/" + ident.logName + ".log";
    const std::string paramPath = folder + "/vq4_cl_param.ini";
    auto shm =
        nyx::os::SharedMemory::openOrCreate(ident.mappingName, sizeof(NYXCLSharedRecord), [&](void* mem) {
            auto* r = static_cast<NYXCLSharedRecord*>(mem);
            copyField(r->info.dataFolder, sizeof r->info.dataFolder, folder);
            copyField(r->info.logPath, sizeof r->info.logPath, logPath);
            copyField(r->info.paramPath, sizeof r->info.paramPath, paramPath);
        });
    if (!shm) {
        g_attachFailed = true;
        return nullptr;
    }
    auto* st = new LibState;
    st->rec = static_cast<NYXCLSharedRecord*>(shm->data());
    st->shm = std::move(shm);
    st->paramPath = paramPath;
    st->portLock = nyx::os::NamedMutex::openOrCreate(std::string(ident.mappingName) + "_PORTS");

    set_log_banner(ident.logName, ident.versionText, ident.description, ident.buildDate);
    get_logparam(paramPath);
    init_logging(ident.logName);
    get_param_file(paramPath, nullptr, -1);
    driverlist().resetAll();
    if (ident.onAttach != nullptr) ident.onAttach();
    const DWORD opened = __atomic_add_fetch(&st->rec->info.DWDllOpened, 1u, __ATOMIC_RELAXED);
    freeSerialFunctions();
    log_line(LOG_PARAM, 1, "PROCESS ATTACH %s DWDllOpened %d", ident.mappingName, static_cast<int>(opened));
    g_state = st;
    return st;
}

void detachLibrary(const LibraryIdentity& ident, NYX_ErrorCode (*closeCam)(HANDLE*))
{
    LibState* st = nullptr;
    {
        std::lock_guard lock(g_attachMutex);
        st = g_state;
    }
    if (st == nullptr) return;
    log_line(LOG_PARAM, 1, "PROCESS DETACH %s DWDllOpened %d", ident.mappingName,
             static_cast<int>(__atomic_load_n(&st->rec->info.DWDllOpened, __ATOMIC_RELAXED)));
    __atomic_sub_fetch(&st->rec->info.DWDllOpened, 1u, __ATOMIC_RELAXED);
    auto& list = driverlist();
    for (int i = 0; i < kPortCount; ++i) {
        HANDLE h = nullptr;
        {
            std::lock_guard lock(list.crisec);
            h = list.entries[i].handle;
            if (h != nullptr) list.entries[i].openCount = 1;
        }
        if (h != nullptr) closeCam(&h);
    }
    if (ident.onDetach != nullptr) ident.onDetach();
    freeSerialFunctions();
    exit_logging();
    destroyDriverlist();
    std::lock_guard lock(g_attachMutex);
    delete g_state;
    g_state = nullptr;
}

namespace {

// Holds the port lock for a scope. A process that died holding it leaves the
// marks as they were, which the owner checks handle; without the lock (it
// could not be made) the marks are used unguarded, as before.
class PortLockHold {
public:
    explicit PortLockHold(LibState& st) : m_(st.portLock.get())
    {
        if (m_ == nullptr) return;
        const DWORD w = m_->wait(10000);
        held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        if (!held_) log_line(LOG_ERROR, 1, "port lock: wait returned 0x%x", w);
    }
    ~PortLockHold()
    {
        if (held_) m_->release();
    }
    PortLockHold(const PortLockHold&) = delete;
    PortLockHold& operator=(const PortLockHold&) = delete;
    bool usable() const { return m_ == nullptr || held_; }

private:
    nyx::os::NamedMutex* m_;
    bool held_ = false;
};

}  // namespace

bool claimPort(LibState& st, int port, DWORD* staleOwner)
{
    if (staleOwner) *staleOwner = 0;
    if (port < 0 || port >= kPortCount) return false;
    PortLockHold hold(st);
    if (!hold.usable()) return false;
    if (portMarked(*st.rec, port, staleOwner)) return false;
    markPort(*st.rec, port);
    return true;
}

void releasePort(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return;
    PortLockHold hold(st);
    clearPortMark(*st.rec, port);
}

bool markPortOf(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return false;
    PortLockHold hold(st);
    if (!hold.usable() || portMarked(*st.rec, port, nullptr)) return false;
    markPort(*st.rec, port);
    return true;
}

bool portHeldElsewhere(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return false;
    PortLockHold hold(st);
    if (!hold.usable() || !portMarked(*st.rec, port, nullptr)) return false;
    return st.rec->owner[port].pid != nyx::os::currentProcessId();
}

void setErrorMessageOutput(DWORD flags, void (*func)(const char*))
{
    std::lock_guard lock(g_errMsgMutex);
    g_errMsgFlags = flags;
    g_errMsgFunc = func;
}

void errorMessage(const char* fmt, ...)
{
    std::lock_guard lock(g_errMsgMutex);
    if ((g_errMsgFlags & 1) == 0) return;
    char text[1000];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if ((g_errMsgFlags & 4) && g_errMsgFunc != nullptr) g_errMsgFunc(text);
    if (g_errMsgFlags & 8) std::printf("%s\n", text);
}

}  // namespace nyx::cl
