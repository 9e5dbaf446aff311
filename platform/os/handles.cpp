#include "os/handles.h"

#include "os/event.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace nyx::os {
namespace {

// Every handle this process gave out and has not closed. Values start high,
// step by 4 like the system's own and are never reused, so a stale value
// cannot name a newer object.
struct HandleTable {
    std::mutex m;
    std::uintptr_t next = 0x10000;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Event>> events;
};

HandleTable& table() {
    static HandleTable* t = new HandleTable;  // handles may be used during exit
    return *t;
}

}  // namespace

HANDLE handleForEvent(std::shared_ptr<Event> ev) {
    if (!ev) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleTable& t = table();
    std::lock_guard<std::mutex> lk(t.m);
    const std::uintptr_t v = t.next;
    t.next += 4;
    t.events.emplace(v, std::move(ev));
    return reinterpret_cast<HANDLE>(v);
}

std::shared_ptr<Event> eventFromHandle(HANDLE h) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lk(t.m);
    auto it = t.events.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.events.end()) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

}  // namespace nyx::os

using namespace nyx::os;

extern "C" {

HANDLE nyx_CreateEvent(BOOL manualReset, BOOL initialState, const char* name) {
    std::shared_ptr<Event> ev;
    DWORD err = ERROR_SUCCESS;
    if (name && *name) {
        ev = Event::openOrCreate(name, manualReset != FALSE, initialState != FALSE);
        err = getLastError();
        if (!ev) return nullptr;
    } else {
        ev = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
    }
    HANDLE h = handleForEvent(std::move(ev));
    setLastError(err);
    return h;
}

BOOL nyx_SetEvent(HANDLE h) {
    auto ev = eventFromHandle(h);
    return ev && ev->set() ? TRUE : FALSE;
}

BOOL nyx_ResetEvent(HANDLE h) {
    auto ev = eventFromHandle(h);
    return ev && ev->reset() ? TRUE : FALSE;
}

DWORD nyx_WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    auto ev = eventFromHandle(h);
    return ev ? ev->wait(milliseconds) : WAIT_FAILED;
}

DWORD nyx_WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (waitAll || !handles || count == 0 || count > NYX_MAXIMUM_WAIT_OBJECTS) {
        setLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // the references keep every event alive while we wait, even if closed meanwhile
    std::shared_ptr<Event> keep[NYX_MAXIMUM_WAIT_OBJECTS];
    Event* ev[NYX_MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        keep[i] = eventFromHandle(handles[i]);
        if (!keep[i]) return WAIT_FAILED;
        ev[i] = keep[i].get();
    }
    return waitAny(ev, count, milliseconds);
}

BOOL nyx_CloseHandle(HANDLE h) {
    std::shared_ptr<Event> ev;  // released outside the table lock
    HandleTable& t = table();
    std::lock_guard<std::mutex> lk(t.m);
    auto it = t.events.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.events.end()) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ev = std::move(it->second);
    t.events.erase(it);
    return TRUE;
}

DWORD nyx_GetLastError(void) { return getLastError(); }
void nyx_SetLastError(DWORD err) { setLastError(err); }

}  // extern "C"
