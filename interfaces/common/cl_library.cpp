/*
 * Brings up the per-process state of an interface library on first use, guards its ports and takes
 * everything down at unload. attachLibrary builds one LibState under g_attachMutex, and later
 * calls get that same object until it is detached. The port functions pair a claim on the claim
 * file with a mark in the shared record. detachLibrary closes what is still open before it ends
 * the log and frees the state. The error-message output stands apart, with its own mutex and
 * settings.
 */
#include "cl_library.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/thread.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace nyx::cl {

namespace {

// Guards g_state and g_attachFailed. attachLibrary holds it to the end, so onAttach must not call
// attachLibrary again: the mutex is not recursive.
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
    auto fill = [&](void* mem) {
        auto* r = static_cast<NYXCLSharedRecord*>(mem);
        copyField(r->info.dataFolder, sizeof r->info.dataFolder, folder);
        copyField(r->info.logPath, sizeof r->info.logPath, logPath);
        copyField(r->info.paramPath, sizeof r->info.paramPath, paramPath);
    };
    auto shm = nyx::os::SharedMemory::openOrCreate(ident.mappingName, sizeof(NYXCLSharedRecord), fill);
    if (!shm) {
        g_attachFailed = true;
        return nullptr;
    }
    auto* st = new LibState;
    // The pointer is taken first because the move below empties shm; it stays good as long as st
    // owns the mapping.
    st->rec = static_cast<NYXCLSharedRecord*>(shm->data());
    st->shm = std::move(shm);
    st->paramPath = paramPath;
    st->claimPath = folder + "/" + ident.logName + ".ports";

    // Banner and log limits come before init_logging, which writes the banner, compares the file
    // with the length limit and logs the notes get_logparam kept.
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
        // Held only to read the pointer: closeCam runs below without it, so a call of
        // attachLibrary from there does not lock the mutex twice.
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
            // A handle opened several times, say with a count of 3, is set to 1 so that the one
            // closeCam below counts as the last close.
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

// The claims of the ports, opened at the first use and again after a failure
// (a file made usable meanwhile is taken). Null with *err when it cannot be had.
nyx::os::SlotClaims* portClaims(LibState& st, int* err)
{
    std::lock_guard lock(st.claimMutex);
    if (!st.claims) {
        st.claims = nyx::os::SlotClaims::open(st.claimPath, kPortCount);
        if (!st.claims && err != nullptr) *err = errno;
    }
    return st.claims.get();
}

}  // namespace

DWORD claimPort(LibState& st, int port, DWORD* staleOwner, std::string* why)
{
    if (staleOwner) *staleOwner = 0;
    if (port < 0 || port >= kPortCount) return CL_ERR_NODRIVER;
    int err = 0;
    nyx::os::SlotClaims* claims = portClaims(st, &err);
    if (claims == nullptr) {
        if (why) *why = st.claimPath + ": " + nyx::os::refusalText(err);
        return CL_ERR_NODRIVER;
    }
    // A refused claim leaves the record's mark as it is, since that mark belongs to the holder.
    if (!claims->claim(port)) return CL_ERR_NOCAMERA;
    // a mark of this user's process that ended without closing the port is
    // cleared on the way (the claim was that process's and has gone with it)
    portMarked(*st.rec, port, staleOwner);
    markPort(*st.rec, port);
    return 0;
}

void releasePort(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return;
    // The mark goes before the claim: in the other order a process could claim the port in between
    // and have its new mark wiped.
    clearPortMark(*st.rec, port);
    nyx::os::SlotClaims* claims = portClaims(st, nullptr);
    if (claims != nullptr) claims->release(port);
}

bool markPortOf(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return false;
    nyx::os::SlotClaims* claims = portClaims(st, nullptr);
    if (claims == nullptr || !claims->claim(port)) return false;
    markPort(*st.rec, port);
    return true;
}

bool portHeldElsewhere(LibState& st, int port)
{
    if (port < 0 || port >= kPortCount) return false;
    nyx::os::SlotClaims* claims = portClaims(st, nullptr);
    return claims != nullptr && claims->heldElsewhere(port);
}

void setErrorMessageOutput(DWORD flags, void (*func)(const char*))
{
    std::lock_guard lock(g_errMsgMutex);
    g_errMsgFlags = flags;
    g_errMsgFunc = func;
}

// Text beyond 999 characters is cut. Flags 13 (1 + 4 + 8) both call the function and print. The
// function runs with g_errMsgMutex held, so it must not call errorMessage or setErrorMessageOutput
// itself.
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
