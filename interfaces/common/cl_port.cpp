#include "cl_port.h"

#include "os/thread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace nyx::cl {

void DriverEntry::reset()
{
    serialRef = kNoSerialRef;
    openCount = 0;
    std::memset(configFileName, 0, sizeof configFileName);
    firmware = 0;
    camera_type = 0;
    serialNumber = 0;
    open_flags = 0;
    handle = nullptr;
    port = -1;
    markedSibling = false;
    hComMutex.reset();
    commandTimeout = 200;
    imageTimeout = 3000;
    threadTimeout = 200;
    metadata = 0;
    transfer = {9600, 0, 0, 1, 0};
    lut_format = 0;
    std::memset(description, 0, sizeof description);
    cameraError = 0;
}

DriverEntry* DriverList::find(HANDLE h)
{
    if (h == nullptr) return nullptr;
    for (auto& e : entries)
        if (e.handle == h) return &e;
    return nullptr;
}

int DriverList::findPort(int port)
{
    for (int i = 0; i < kPortCount; ++i)
        if (entries[i].handle != nullptr && entries[i].port == port) return i;
    return -1;
}

void DriverList::resetAll()
{
    std::lock_guard lock(crisec);
    for (auto& e : entries) e.reset();
}

namespace {
// Made on first use and destroyed by the library's detach, never by the
// static destructors: at process exit those run before the detach.
DriverList* g_list = nullptr;
std::mutex g_listMutex;
}  // namespace

DriverList& driverlist()
{
    std::lock_guard lock(g_listMutex);
    if (g_list == nullptr) g_list = new DriverList;
    return *g_list;
}

void destroyDriverlist()
{
    std::lock_guard lock(g_listMutex);
    delete g_list;
    g_list = nullptr;
}

uint64_t processStartTime(DWORD pid)
{
    if (pid == 0) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) return 0;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // the command name may hold blanks and parentheses: fields start after the last ')'
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) return 0;
    ++p;
    while (*p == ' ') ++p;
    // an ended process that was not reaped yet counts as gone
    if (*p == 'Z' || *p == 'X' || *p == 'x') return 0;
    // p is at field 3 (the state); the start time is field 22
    for (int field = 3; field < 22 && *p != '\0'; ++p)
        if (*p == ' ') ++field;
    return std::strtoull(p, nullptr, 10);
}

void markPort(NYXCLSharedRecord& rec, int port)
{
    if (port < 0 || port >= kPortCount) return;
    const DWORD pid = nyx::os::currentProcessId();
    rec.owner[port].pid = pid;
    rec.owner[port].startTime = processStartTime(pid);
    rec.info.driver_opened[port] = 1;
}

void clearPortMark(NYXCLSharedRecord& rec, int port)
{
    if (port < 0 || port >= kPortCount) return;
    // only this process's own mark
    if (rec.owner[port].pid != 0 && rec.owner[port].pid != nyx::os::currentProcessId()) return;
    rec.info.driver_opened[port] = 0;
    rec.owner[port].pid = 0;
    rec.owner[port].startTime = 0;
}

bool portMarked(NYXCLSharedRecord& rec, int port, DWORD* staleOwner)
{
    if (staleOwner) *staleOwner = 0;
    if (port < 0 || port >= kPortCount || rec.info.driver_opened[port] == 0) return false;
    const DWORD pid = rec.owner[port].pid;
    if (pid == 0) return true;  // marked without an owner record: keep it busy
    const uint64_t start = processStartTime(pid);
    const bool alive = start != 0 && (rec.owner[port].startTime == 0 || start == rec.owner[port].startTime);
    if (alive) return true;
    if (staleOwner) *staleOwner = pid;
    rec.info.driver_opened[port] = 0;
    rec.owner[port].pid = 0;
    rec.owner[port].startTime = 0;
    return false;
}

}  // namespace nyx::cl
