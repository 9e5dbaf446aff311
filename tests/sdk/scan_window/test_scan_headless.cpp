// A program without a GUI makes a scanning open that would show the scan
// window (a Camera Link grabber type is found): it gets its camera, no
// window, no error, and nothing of Qt is loaded into it.
#include "vq4_cam.h"

#include "nyx_structures.h"

#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

bool loaded(const char* soname) {
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);
    return h != nullptr;
}

TEST(ScanHeadless, ScanningOpenWithoutAGuiOpensTheCameraAndLoadsNoQt) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nBaudRate=115200\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    EXPECT_EQ(static_cast<NYX_Camera*>(h)->strAPIManager.wInterfaceType, NYX_INTERFACE_CAMERALINK_ME4);
    EXPECT_FALSE(loaded("libQt6Widgets.so.6"));
    EXPECT_FALSE(loaded("libnyxplat_qt.so"));
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

}  // namespace
