// A program without a GUI makes a scanning open that would show the scan
// window (a Camera Link grabber type is found): it gets its camera, no
// window, no error, and nothing of Qt is loaded into it.
#include "vq4_cam.h"

#include "nyx_structures.h"

#include "os/folders.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

bool loaded(const char* soname) {
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);
    return h != nullptr;
}

// Another user of the same installation made an empty file where this
// user's interface library once kept its shared record (a name anyone can
// create in /dev/shm): this user's open is not stopped by it. Runs first,
// before this process has loaded the library.
TEST(ScanHeadless, AnotherUsersFileAtTheRecordsFormerNameDoesNotStopTheOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    const std::string theirs =
        "/dev/shm/nyx-" + nyx::os::objectNamespace() + "-u" + std::to_string(::geteuid()) + "-sm-VQ4_CL_ME4";
    const int fd = ::open(theirs.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nBaudRate=115200\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    HANDLE h = nullptr;
    EXPECT_EQ(NYX_OpenCamera(&h, 0), 0u);
    if (h != nullptr) {
        EXPECT_EQ(NYX_CloseCamera(h), 0u);
    }
    ::unlink(theirs.c_str());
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
