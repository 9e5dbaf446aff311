// A second process for the cross-process tests of vq4_cl_me4: loads the
// library as the SDK does and runs one command per line from stdin, answering
// one line each.
//   open <flags>        -> "<result> <handle>"
//   cmds <n>            -> number of failed GET_CAMERA_TYPE exchanges of n
//   close               -> "<result>"
//   exit
#include "vq4_interface.h"

#include "os/library.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

int main()
{
    const nyx::os::LoadResult lib = nyx::os::loadLibrary("vq4_cl_me4");
    if (lib.handle == nullptr) {
        std::printf("load failed %s\n", lib.detail.c_str());
        return 1;
    }
    auto open = reinterpret_cast<PFN_Open_Cam_Ext>(nyx::os::librarySymbol(lib.handle, "Open_Cam_Ext"));
    auto close = reinterpret_cast<PFN_Close_Cam>(nyx::os::librarySymbol(lib.handle, "Close_Cam"));
    auto command = reinterpret_cast<PFN_Control_Command>(nyx::os::librarySymbol(lib.handle, "Control_Command"));
    HANDLE h = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "open") {
            unsigned long flags = 0;
            in >> std::hex >> flags;
            h = nullptr;
            const DWORD r = open(static_cast<DWORD>(flags), &h, nullptr);
            std::printf("%08x %lx\n", r, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
        } else if (op == "cmds") {
            int n = 0, failed = 0;
            in >> n;
            for (int i = 0; i < n; ++i) {
                BYTE tel[5] = {0x10, 0x01, 5, 0, 0};
                BYTE reply[23];
                if (command(h, tel, sizeof tel, reply, sizeof reply) != 0) ++failed;
            }
            std::printf("%d\n", failed);
        } else if (op == "close") {
            std::printf("%08x\n", close(&h));
        } else if (op == "exit") {
            break;
        } else {
            std::printf("?\n");
        }
        std::fflush(stdout);
    }
    nyx::os::freeLibrary(lib.handle);
    return 0;
}
