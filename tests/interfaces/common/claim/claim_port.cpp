// A process that opens a camera through VQ4_Cam at a signal:
//   claim_port me4|nat    opens port 0 of that interface (me4:<n>, nat:<n>: port n)
//   claim_port scan       scans for the first camera (NYX_OpenCamera's path)
// Waits until fd 3 (the start gate, shared with other such processes) reads
// end-of-file, opens, and writes "<result>\n" (hex) to stdout. Then runs one
// command per line from stdin: "open" (again, after a failure or a close),
// "close"; each answers its result. At the end of stdin it closes what it
// holds and exits 0.
#include "sdk_open.h"
#include "vq4_cam.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const bool scan = std::strcmp(argv[1], "scan") == 0;
    const WORD type = std::strncmp(argv[1], "nat", 3) == 0 ? NYX_INTERFACE_CAMERALINK_NAT : NYX_INTERFACE_CAMERALINK_ME4;
    const char* colon = std::strchr(argv[1], ':');
    const WORD port = colon ? static_cast<WORD>(std::atoi(colon + 1)) : 0;
    char c = 0;
    while (::read(3, &c, 1) > 0) {
    }
    HANDLE h = nullptr;
    auto open = [&] {
        if (!scan && port == 0) return nyx::test::openCamera(&h, type);
        if (!scan) {
            // an open of one type opens the port its camera number names
            NYX_OpenStruct s{};
            s.wSize = sizeof s;
            s.wInterfaceType = type;
            s.wCameraNumber = port;
            s.wCameraNumAtInterface = port;
            s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
            return NYX_OpenCameraEx(&h, &s);
        }
        NYX_OpenStruct s{};
        s.wSize = sizeof s;
        s.wInterfaceType = NYX_INTERFACE_SCAN;
        s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
        return NYX_OpenCameraEx(&h, &s);
    };
    std::printf("%08x\n", static_cast<unsigned>(open()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        NYX_ErrorCode r = 0;
        if (line == "open") {
            r = open();
        } else if (line == "close") {
            r = h != nullptr ? NYX_CloseCamera(h) : 0;
            h = nullptr;
        }
        std::printf("%08x\n", static_cast<unsigned>(r));
        std::fflush(stdout);
    }
    if (h != nullptr) NYX_CloseCamera(h);
    return 0;
}
