/*
 * Carries one-line text requests between processes of the same user over local sockets whose names
 * contain the process id. The sending side blocks: it connects, checks the peer's user, writes one
 * line and waits for one line back. The server side is driven by Qt signals, from a new connection
 * to a complete line, then to a handler whose result is written back before the connection is
 * closed. Both sides build the path with the same function, so a process id is enough to reach an
 * instance.
 */
#include "frame/instancechannel.h"

#include "os/folders.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxLine = 4096;

// Asks the kernel for the user id of the process at the other end, so nothing the peer sends can
// influence the result. A closed socket or a failed query counts as a different user.
bool samePeerUser(QLocalSocket* s) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const int fd = static_cast<int>(s->socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

std::string InstanceSocketPath(std::uint32_t pid) {
    const std::string name = "velmora-" + std::to_string(::getuid()) + "-" + std::to_string(pid);
    const std::string folder = nyx::os::runtimeDir();
    if (folder.empty()) return {};  // no folder of the user's own: no instance can listen
    std::string path = folder + "/" + name;
    // a socket address holds 107 bytes; a deep runtime folder falls back to /tmp, still per namespace
    if (path.size() > 107) path = "/tmp/nyx-" + nyx::os::objectNamespace() + "-" + name;
    return path;
}

std::string FormatHandOverRequest(const HandOverRequest& r) {
    switch (r.kind) {
    // The extension goes before the path because it has no spaces while the path may; the parser
    // splits at the first space after it.
    case HandOverRequest::Open: return "OPEN " + r.ext + " " + r.path + "\n";
    case HandOverRequest::Flash: return "FLASH\n";
    case HandOverRequest::Raise: return "RAISE\n";
    }
    return "\n";
}

// Expects the line without its newline. "OPEN tif /a b.tif" has its next space at index 8, which
// gives the extension "tif" and the path "/a b.tif". An empty extension or path is rejected. An
// unknown extension also returns false, but out is already filled by then.
bool ParseHandOverRequest(const std::string& line, HandOverRequest* out) {
    if (line == "FLASH") {
        *out = {HandOverRequest::Flash, {}, {}};
        return true;
    }
    if (line == "RAISE") {
        *out = {HandOverRequest::Raise, {}, {}};
        return true;
    }
    if (line.rfind("OPEN ", 0) != 0) return false;
    const auto sp = line.find(' ', 5);
    if (sp == std::string::npos || sp == 5 || sp + 1 >= line.size()) return false;
    out->kind = HandOverRequest::Open;
    out->ext = line.substr(5, sp - 5);
    out->path = line.substr(sp + 1);
    return out->ext == "b16" || out->ext == "tif";
}

const char* HandOverReplyWord(HandOverReply r) {
    switch (r) {
    case HandOverReply::Accepted: return "accepted";
    case HandOverReply::Busy: return "busy";
    case HandOverReply::Refused: return "refused";
    case HandOverReply::Done: return "done";
    case HandOverReply::NoAnswer: break;
    }
    return "";
}

HandOverReply SendHandOver(std::uint32_t pid, const HandOverRequest& request, int timeoutMs) {
    const std::string line = FormatHandOverRequest(request);
    // A newline inside the path would end the request early at the receiver, so such a path is
    // refused before connecting.
    if (line.size() > kMaxLine || request.path.find('\n') != std::string::npos) return HandOverReply::Refused;
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(InstanceSocketPath(pid)));
    if (!s.waitForConnected(timeoutMs)) return HandOverReply::NoAnswer;
    // only a program of this user gets the request (and is believed)
    if (!samePeerUser(&s)) return HandOverReply::NoAnswer;
    s.write(line.data(), static_cast<qint64>(line.size()));
    if (!s.waitForBytesWritten(timeoutMs)) return HandOverReply::NoAnswer;
    // The reply may arrive in pieces. The timeout applies to each wait separately, so the whole
    // exchange can take longer than timeoutMs.
    while (!s.canReadLine()) {
        if (!s.waitForReadyRead(timeoutMs)) return HandOverReply::NoAnswer;
    }
    const std::string reply = s.readLine(64).trimmed().toStdString();
    // The empty word of NoAnswer is left out of the list; an empty or unknown reply ends up there
    // anyway.
    for (HandOverReply r : {HandOverReply::Accepted, HandOverReply::Busy, HandOverReply::Refused, HandOverReply::Done}) {
        if (reply == HandOverReplyWord(r)) return r;
    }
    return HandOverReply::NoAnswer;
}

std::optional<long long> RingRemoteCommand(std::uint32_t pid, int timeoutMs) {
    return RingRemoteCommandAt(InstanceSocketPath(pid), timeoutMs);
}

std::optional<long long> RingRemoteCommandAt(const std::string& socketPath, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(socketPath));
    if (!s.waitForConnected(timeoutMs) || !samePeerUser(&s)) return std::nullopt;
    const std::string line = std::string(kRemoteCommandRequest) + "\n";
    s.write(line.data(), static_cast<qint64>(line.size()));
    if (!s.waitForBytesWritten(timeoutMs)) return std::nullopt;
    while (!s.canReadLine()) {
        if (!s.waitForReadyRead(timeoutMs)) return std::nullopt;
    }
    const std::string reply = s.readLine(64).trimmed().toStdString();
    if (reply.rfind("result ", 0) != 0) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(reply.c_str() + 7, &end, 10);
    // The number must start right after "result " and run to the end: "result 12" gives 12, while
    // "result 12x" gives no value.
    if (end == reply.c_str() + 7 || *end != '\0') return std::nullopt;
    return v;
}

InstanceServer::InstanceServer(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::onConnection);
}

InstanceServer::~InstanceServer() { close(); }

// A process killed outright leaves its socket file behind: each start removes
// those of this user's processes that are gone, so they do not pile up.
void RemoveStaleInstanceSockets() {
    const std::string own = InstanceSocketPath(static_cast<std::uint32_t>(::getpid()));
    if (own.empty()) return;
    const std::size_t slash = own.rfind('/');
    const std::string folder = own.substr(0, slash);
    // For "velmora-1000-4242" the prefix is "velmora-1000-". Taking it from this process's own
    // path also fits the /tmp fallback, whose names start differently.
    const std::string prefix = own.substr(slash + 1, own.rfind('-') - slash);  // up to the process id
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // At most nine digits, so that the number fits a pid_t without overflow.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(digits.c_str(), nullptr, 10));
        // errno is read only when kill has just failed. A process that exists but may not be
        // signalled keeps its file.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow a symbolic link, so only a real socket owned by this user is
        // unlinked.
        if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

bool InstanceServer::listen() {
    const QString path = QString::fromStdString(InstanceSocketPath(static_cast<std::uint32_t>(::getpid())));
    // The folder has to exist before a socket can be bound in it.
    nyx::os::makeDirs(nyx::os::runtimeDir());
    RemoveStaleInstanceSockets();
    QLocalServer::removeServer(path);  // a socket file left by an earlier process of this id
    return server_->listen(path);
}

void InstanceServer::close() {
    if (server_->isListening()) server_->close();  // removes the socket file
}

void InstanceServer::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Connected before the user check, so that a rejected socket is deleted after its abort
        // too.
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (!samePeerUser(s)) {
            s->abort();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] { onReadable(s); });
        // A line that arrived before readyRead was connected raises no further signal, so it is
        // handled here.
        if (s->canReadLine()) onReadable(s);
    }
}

void InstanceServer::onReadable(QLocalSocket* s) {
    if (!s->canReadLine()) {
        // An incomplete line waits for the next readyRead, but a peer that sends more than
        // kMaxLine bytes without a newline is cut off.
        if (s->bytesAvailable() > kMaxLine) s->abort();
        return;
    }
    QByteArray raw = s->readLine(kMaxLine + 1);
    if (raw.endsWith('\n')) raw.chop(1);
    if (raw == kRemoteCommandRequest) {
        const std::optional<long long> r = remoteHandler_ ? remoteHandler_() : std::nullopt;
        const std::string answer = r ? "result " + std::to_string(*r) + "\n" : std::string("refused\n");
        s->write(answer.data(), static_cast<qint64>(answer.size()));
        s->flush();
        s->disconnectFromServer();
        return;
    }
    HandOverRequest req;
    // Refused stands when the line cannot be parsed; the handler is then not called.
    HandOverReply reply = HandOverReply::Refused;
    if (ParseHandOverRequest(raw.toStdString(), &req)) reply = handler_(req);
    const std::string word = std::string(HandOverReplyWord(reply)) + "\n";
    s->write(word.data(), static_cast<qint64>(word.size()));
    s->flush();
    // Each connection serves one request. Closing waits until the pending reply bytes are written.
    s->disconnectFromServer();
}
