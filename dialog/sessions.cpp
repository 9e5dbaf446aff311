/*
 * Keeps a process-wide map from dialog id to session behind one mutex. A session starts with add,
 * gets its window later through setWindow and ends with remove. Lookups hand out copies, so no
 * caller keeps a reference into the map after the lock is released.
 */
#include "sessions.h"

namespace nyx::dlg {

namespace {
// High bits that make a dialog handle unlike a small number or an address.
constexpr std::uint64_t kTag = 0xD1A0ull << 32;
}  // namespace

Sessions& Sessions::get() {
    static auto* s = new Sessions;  // used while the process exits: never destroyed
    return *s;
}

std::uint64_t Sessions::add(HANDLE camera, HWND parent) {
    std::lock_guard<std::mutex> lk(m_);
    // Check and insertion share one lock, so two threads cannot both register the same camera.
    for (const auto& [id, s] : byId_)
        if (s.camera == camera) return 0;
    std::uint64_t id;
    do {
        id = kTag | ++next_;
    } while (next_ == 0 || byId_.count(id));
    Session s;
    s.id = id;
    s.camera = camera;
    s.parent = parent;
    byId_[id] = s;
    return id;
}

bool Sessions::cameraHasDialog(HANDLE camera) const {
    std::lock_guard<std::mutex> lk(m_);
    for (const auto& [id, s] : byId_)
        if (s.camera == camera) return true;
    return false;
}

std::optional<Session> Sessions::find(std::uint64_t id) const {
    std::lock_guard<std::mutex> lk(m_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return it->second;
}

std::optional<Session> Sessions::find(HANDLE dialog) const { return find(idOf(dialog)); }

void Sessions::setWindow(std::uint64_t id, HWND window) {
    std::lock_guard<std::mutex> lk(m_);
    auto it = byId_.find(id);
    // An id already removed is ignored, so no entry is created for it.
    if (it != byId_.end()) it->second.window = window;
}

bool Sessions::remove(std::uint64_t id) {
    std::lock_guard<std::mutex> lk(m_);
    return byId_.erase(id) > 0;
}

std::vector<Session> Sessions::all() const {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<Session> out;
    for (const auto& [id, s] : byId_) out.push_back(s);
    return out;
}

bool Sessions::empty() const {
    std::lock_guard<std::mutex> lk(m_);
    return byId_.empty();
}

}  // namespace nyx::dlg
