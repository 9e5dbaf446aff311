/*
 * Holds one process-wide factory for progress windows and falls back to a silent reporter when it
 * yields none.
 */
#include "camera/recorderprogress.h"

#include <utility>

namespace {

class SilentProgress final : public IRecorderProgress {
public:
    void SetAllocated(int) override {}
    void SetCommitted(int) override {}
    void EnableCancel() override {}
    bool IsCancelled() override { return false; }
    void PumpMessages() override {}
};

// Used on the user-interface thread only, as the allocation itself.
RecorderProgressFactory& factory() {
    // Constructed on the first call, so static initialisers elsewhere can already install a
    // factory.
    static RecorderProgressFactory f;
    return f;
}

}  // namespace

RecorderProgressFactory SetRecorderProgressFactory(RecorderProgressFactory f) {
    return std::exchange(factory(), std::move(f));
}

std::unique_ptr<IRecorderProgress> MakeRecorderProgress() {
    std::unique_ptr<IRecorderProgress> p;
    if (factory()) p = factory()();
    // Also catches an installed factory that returned null, so callers may dereference the result
    // unchecked.
    if (!p) p = std::make_unique<SilentProgress>();
    return p;
}
