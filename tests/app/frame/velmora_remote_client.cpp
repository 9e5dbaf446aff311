// The other program of the remote-control mailbox, as far as the tests need
// it: rings a running Velmora and prints its answer.
//   velmora_remote_client <pid> | --socket <path>
// Prints "result <n>" or "refused".
#include "frame/instancechannel.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::optional<long long> r;
    if (argc == 3 && std::strcmp(argv[1], "--socket") == 0) {
        r = RingRemoteCommandAt(argv[2], 5000);
    } else if (argc == 2) {
        r = RingRemoteCommand(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)), 5000);
    } else {
        std::fprintf(stderr, "usage: velmora_remote_client <pid> | --socket <path>\n");
        return 2;
    }
    if (r)
        std::printf("result %lld\n", *r);
    else
        std::printf("refused\n");
    return 0;
}
