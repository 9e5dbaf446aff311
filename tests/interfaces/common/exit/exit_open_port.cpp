// Opens port 0 and returns from main without closing it.
//   exit_open_port me4|nat       the interface library loaded by name
//   exit_open_port sdk-me4|sdk-nat   a camera opened through VQ4_Cam
// Exit status 0 when the open worked (and nothing failed on the way out),
// 2 when it did not.
#include "sdk_open.h"
#include "vq4_cam.h"
#include "vq4_interface.h"

#include "os/library.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const char* mode = argv[1];
    if (std::strncmp(mode, "sdk-", 4) == 0) {
        const WORD type = std::strcmp(mode + 4, "nat") == 0 ? NYX_INTERFACE_CAMERALINK_NAT : NYX_INTERFACE_CAMERALINK_ME4;
        HANDLE h = nullptr;
        const NYX_ErrorCode err = nyx::test::openCamera(&h, type);
        if (err != 0) std::fprintf(stderr, "open: 0x%08x\n", static_cast<unsigned>(err));
        return err == 0 ? 0 : 2;
    }
    const char* name = std::strcmp(mode, "nat") == 0 ? "vq4_cl_nat" : "vq4_cl_me4";
    const nyx::os::LoadResult lib = nyx::os::loadLibrary(name);
    if (lib.handle == nullptr) {
        std::fprintf(stderr, "%s: %s\n", name, lib.detail.c_str());
        return 2;
    }
    auto open = reinterpret_cast<PFN_Open_Cam_Ext>(nyx::os::librarySymbol(lib.handle, "Open_Cam_Ext"));
    HANDLE h = nullptr;
    const NYX_ErrorCode err = open != nullptr ? open(0, &h, nullptr) : 1;
    if (err != 0) std::fprintf(stderr, "Open_Cam_Ext: 0x%08x\n", static_cast<unsigned>(err));
    return err == 0 ? 0 : 2;
}
