/*
 * Keeps a process-wide map from window-class name to control factory, behind one mutex, and builds
 * controls from it by name.
 */
#include "qt/control_classes.h"

#include <QString>

#include <map>
#include <mutex>

namespace nyx::qt {

namespace {

struct Registry {
    std::mutex m;
    std::map<QString, ControlFactory> byName;  // lower-case names
};
Registry& registry() {
    // Not deleted, so lookups still work while other statics are being destroyed at exit.
    static auto* r = new Registry;
    return *r;
}

// Storing and looking up both go through this folding, so "MyGrid" and "MYGRID" meet in one entry.
QString key(const std::string& name) { return QString::fromStdString(name).toLower(); }

}  // namespace

void registerControlClass(const std::string& className, ControlFactory factory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    if (factory) r.byName[key(className)] = std::move(factory);
    else r.byName.erase(key(className));
}

bool isControlClassRegistered(const std::string& className) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    return r.byName.count(key(className)) != 0;
}

QWidget* createControlOfClass(const std::string& className, const ControlClassContext& ctx) {
    ControlFactory f;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lk(r.m);
        auto it = r.byName.find(key(className));
        if (it == r.byName.end()) return nullptr;
        // A copy keeps the factory alive if another thread replaces or removes the class during
        // the call.
        f = it->second;
    }
    return f(ctx);  // without the lock: a factory may build controls of other classes
}

}  // namespace nyx::qt
