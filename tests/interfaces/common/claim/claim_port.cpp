// A process that opens camera port 0 through VQ4_Cam at a signal:
//   claim_port me4|nat
// Waits until fd 3 (the start gate, shared with other such processes) reads
// end-of-file, opens the camera, writes "<result>\n" (hex) to stdout, then
// holds the camera until stdin ends, closes it and exits 0.
#include "sdk_open.h"
#include "vq4_cam.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const WORD type = std::strcmp(argv[1], "nat") == 0 ? NYX_INTERFACE_CAMERALINK_NAT : NYX_INTERFACE_CAMERALINK_ME4;
    char c = 0;
    while (::read(3, &c, 1) > 0) {
    }
    HANDLE h = nullptr;
    const NYX_ErrorCode err = nyx::test::openCamera(&h, type);
    std::printf("%08x\n", static_cast<unsigned>(err));
    std::fflush(stdout);
    while (::read(0, &c, 1) > 0) {
    }
    if (h != nullptr) NYX_CloseCamera(h);
    return 0;
}
