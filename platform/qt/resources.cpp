/*
 * Keeps each module's embedded files and run-time bitmaps in one registry behind a mutex.
 * Registering a pack replaces the module's files and stamps it with a new generation, by which
 * users of parsed data notice the change. Bitmap look-ups try the run-time images first, then
 * decode a file from the pack.
 */
#include "qt/resources.h"

#include <map>
#include <mutex>

namespace nyx::qt {

// Bumped whenever a module's pack changes, so parsed templates are redone.
std::uint64_t resourceGeneration(const std::string& module);

namespace {
struct Pack {
    // The views point into the registered arrays and own nothing.
    std::map<std::string, std::string_view> entries;
    std::map<int, QImage> bitmaps;  // added at run time
    std::uint64_t generation = 0;
};
struct Registry {
    std::mutex m;
    std::map<std::string, Pack> packs;
    std::uint64_t counter = 0;
};
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}
}  // namespace

std::uint64_t resourceGeneration(const std::string& module) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.packs.find(module);
    return it == r.packs.end() ? 0 : it->second.generation;
}

void registerResources(const std::string& module, const ResourceEntry* entries, std::size_t count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    Pack& p = r.packs[module];
    // Only the files are replaced; bitmaps added at run time survive a new registration.
    p.entries.clear();
    for (std::size_t i = 0; i < count; ++i)
        p.entries[entries[i].name] = std::string_view(reinterpret_cast<const char*>(entries[i].data), entries[i].size);
    // The counter is shared by all modules and starts at 1, so a generation is never reused and 0
    // means no pack was registered.
    p.generation = ++r.counter;
}

std::optional<std::string_view> resourceData(const std::string& module, const std::string& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    auto p = r.packs.find(module);
    if (p == r.packs.end()) return std::nullopt;
    auto e = p->second.entries.find(name);
    if (e == p->second.entries.end()) return std::nullopt;
    return e->second;
}

std::vector<std::string> resourceNames(const std::string& module) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    std::vector<std::string> out;
    auto p = r.packs.find(module);
    if (p != r.packs.end())
        for (const auto& e : p->second.entries) out.push_back(e.first);
    return out;
}

void addBitmap(const std::string& module, int id, const QImage& image) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    // Leaves the generation alone, so adding a bitmap does not cause text tables to be parsed
    // again.
    r.packs[module].bitmaps[id] = image;
}

QImage resourceBitmap(const std::string& module, int id) {
    {
        // The inner block releases the lock before resourceData() takes it below; std::mutex is
        // not recursive, so holding it would deadlock.
        Registry& r = registry();
        std::lock_guard<std::mutex> lk(r.m);
        auto p = r.packs.find(module);
        if (p == r.packs.end()) return {};
        auto b = p->second.bitmaps.find(id);
        if (b != p->second.bitmaps.end()) return b->second;
    }
    // "bitmaps/<id>" in a module's own pack, "bitmaps/<module>/<id>" where the pack holds resources/ as a whole
    for (const std::string& folder : {std::string("bitmaps/"), "bitmaps/" + module + "/"})
    for (const char* ext : {".png", ".bmp"}) {
        // For id 130 of module m the order is bitmaps/130.png, bitmaps/130.bmp, bitmaps/m/130.png,
        // bitmaps/m/130.bmp. A file that fails to decode is passed over for the next name.
        const auto data = resourceData(module, folder + std::to_string(id) + ext);
        if (!data) continue;
        QImage img;
        if (img.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<int>(data->size()))) return img;
    }
    return {};
}

}  // namespace nyx::qt
