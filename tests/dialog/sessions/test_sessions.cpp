// The list of open dialogs: one dialog per camera, handles that never come
// back, low 32 bits that tell dialogs apart, and lookups while another thread
// removes (run under tsan).
#include "sessions.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using nyx::dlg::Sessions;

HANDLE camera(std::uintptr_t n) { return reinterpret_cast<HANDLE>(0x1000 * n); }

TEST(Sessions, OneDialogPerCameraAndHandlesNeverReused) {
    Sessions s;
    std::set<std::uint64_t> ids, low;
    for (std::uintptr_t n = 1; n <= 50; ++n) {
        const std::uint64_t id = s.add(camera(n), nullptr);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(s.add(camera(n), nullptr), 0u) << "a second dialog for the camera";
        ids.insert(id);
        low.insert(id & 0xFFFFFFFFu);
        ASSERT_TRUE(s.remove(id));
        EXPECT_FALSE(s.find(Sessions::handleOf(id))) << "a closed handle is unknown";
        EXPECT_FALSE(s.cameraHasDialog(camera(n)));
    }
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(low.size(), 50u);
    EXPECT_FALSE(s.find(camera(3))) << "a camera address is no dialog handle";
    EXPECT_FALSE(s.remove(*ids.begin()));
}

TEST(Sessions, LookupsWhileAnotherThreadRemoves) {
    Sessions s;
    std::vector<std::uint64_t> ids;
    for (std::uintptr_t n = 1; n <= 200; ++n) ids.push_back(s.add(camera(n), nullptr));
    std::thread remover([&] {
        for (std::uint64_t id : ids) s.remove(id);
    });
    int seen = 0;
    for (std::uint64_t id : ids) seen += s.find(Sessions::handleOf(id)).has_value();
    remover.join();
    EXPECT_LE(seen, 200);
    EXPECT_TRUE(s.empty());
}

}  // namespace
