// The other program of the remote-control mailbox, as far as the tests need
// it: rings a running Velmora and prints what came back.
//   velmora_remote_client <pid> | --socket <path>
// Prints "result <n>" (the instance's answer), "refused" (the instance said
// so), "closed" (it ended the connection without an answer), "unreachable"
// (no one listens there) or "no answer" (nothing within a minute). Each
// outcome has a word of its own, so a slow machine cannot pass for a refusal.
#include "frame/instancechannel.h"

#include <QCoreApplication>
#include <QLocalSocket>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Far beyond any answer's time: the word says what happened, not how fast.
constexpr int kPatienceMs = 60000;

std::string ring(const std::string& socketPath) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(socketPath));
    if (!s.waitForConnected(kPatienceMs)) return s.error() == QLocalSocket::SocketTimeoutError ? "no answer" : "unreachable";
    const std::string line = std::string(kRemoteCommandRequest) + "\n";
    s.write(line.data(), static_cast<qint64>(line.size()));
    if (!s.waitForBytesWritten(kPatienceMs) && s.state() == QLocalSocket::ConnectedState) return "no answer";
    while (!s.canReadLine()) {
        if (s.state() != QLocalSocket::ConnectedState && s.bytesAvailable() == 0) return "closed";
        if (!s.waitForReadyRead(kPatienceMs)) {
            if (s.canReadLine()) break;
            return s.error() == QLocalSocket::SocketTimeoutError ? "no answer" : "closed";
        }
    }
    const std::string reply = s.readLine(64).trimmed().toStdString();
    if (reply == "refused") return reply;
    if (reply.rfind("result ", 0) == 0) {
        char* end = nullptr;
        const long long v = std::strtoll(reply.c_str() + 7, &end, 10);
        if (end != reply.c_str() + 7 && *end == '\0') return "result " + std::to_string(v);
    }
    return "malformed " + reply;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string path;
    if (argc == 3 && std::strcmp(argv[1], "--socket") == 0) {
        path = argv[2];
    } else if (argc == 2) {
        path = InstanceSocketPath(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)));
    } else {
        std::fprintf(stderr, "usage: velmora_remote_client <pid> | --socket <path>\n");
        return 2;
    }
    std::printf("%s\n", ring(path).c_str());
    return 0;
}
