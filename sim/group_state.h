// Per-camera state of the command groups whose settings have no field in
// Settings. Handlers run under the camera's lock, so the state of one camera
// is only touched by one thread at a time; the map itself has its own lock.
//
// Cameras are made anew when a simulation is loaded, and a new camera may sit
// at the address of a destroyed one. An entry therefore remembers the
// camera's name and the transcript sequence it last saw: a camera whose name
// differs or whose sequence went backwards is a new camera and starts from
// the group's defaults.
#pragma once

#include "sim/camera.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace nyx::sim {

template <typename State>
class GroupState {
public:
    // The state of this camera, made with State::State(const Profile&) when
    // new. The reference stays valid while the camera lives.
    State& of(Camera& c)
    {
        std::lock_guard lock(mutex_);
        Entry& e = entries_[&c];
        const uint64_t seq = c.internal().sequence;
        if (!e.state || e.name != c.name() || seq < e.lastSequence) {
            e.state = std::make_unique<State>(c.profile());
            e.name = c.name();
        }
        e.lastSequence = seq;
        return *e.state;
    }

private:
    struct Entry {
        std::unique_ptr<State> state;
        std::string name;
        uint64_t lastSequence = 0;
    };
    std::mutex mutex_;
    std::map<const Camera*, Entry> entries_;
};

}  // namespace nyx::sim
