// The open dialogs of the process: their handles and their cameras, under one
// lock. The caller's threads look handles up while the GUI thread removes a
// dialog the user closed, so the two lists are never touched unlocked.
//
// A dialog handle is an opaque counter value (never an address): a handle of
// a closed dialog never names a later one, and the low 32 bits, which the
// notifications carry, are unique.
#pragma once

#include "nyx_types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nyx::dlg {

struct Session {
    std::uint64_t id = 0;
    HANDLE camera = nullptr;
    HWND parent = nullptr;
    HWND window = nullptr;  // the dialog's window once it exists
};

class Sessions {
public:
    static Sessions& get();

    // Registers a dialog for a camera; 0 when the camera has one already.
    std::uint64_t add(HANDLE camera, HWND parent);
    bool cameraHasDialog(HANDLE camera) const;
    std::optional<Session> find(HANDLE dialog) const;
    std::optional<Session> find(std::uint64_t id) const;
    void setWindow(std::uint64_t id, HWND window);
    // Unregisters a dialog and frees its camera; false when it was not registered.
    bool remove(std::uint64_t id);
    std::vector<Session> all() const;
    bool empty() const;

    static HANDLE handleOf(std::uint64_t id) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id)); }
    static std::uint64_t idOf(HANDLE h) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)); }

private:
    mutable std::mutex m_;
    std::map<std::uint64_t, Session> byId_;
    std::uint32_t next_ = 0;
};

}  // namespace nyx::dlg
