// The public headers: the layout a C caller compiles against matches the
// camera object's table, and the same headers compile as C++ with the same
// sizes.
#include "camera_layout.h"

#include "vq4_cam.h"

#include <gtest/gtest.h>

TEST(Headers, CCallerSeesTheCameraObjectLayout) {
    std::size_t count = 0;
    const LayoutEntry* e = nyx_c_layout(&count);
    ASSERT_GT(count, 60u);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(e[i].actual, e[i].expected) << e[i].name;
    }
}

TEST(Headers, CxxAndCAgreeOnTheObjectSize) {
    std::size_t count = 0;
    const LayoutEntry* e = nyx_c_layout(&count);
    EXPECT_EQ(e[0].actual, sizeof(NYX_Camera));
    EXPECT_EQ(offsetof(NYX_Camera, strAPIManager.strNYXBuf[1]), 14536u + 104u);
    EXPECT_EQ(offsetof(NYX_Camera, strGeneral.strCamType.dwReserved2), 8u + 1286u);
}
