// The hand-over between two starts of the program: every registered instance
// listens on a local socket of its own (per user and process, in the runtime
// folder of the common data folder); a later start connects to the first
// instance and asks it to open a file, to alert its window, or to come to the
// front, and waits for the answer. No answer in time means the instance is
// gone or hung, and the caller drops it. Only processes of the same user are
// served.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

struct HandOverRequest {
    enum Kind { Open, Flash, Raise } kind = Open;
    std::string ext;   // Open: "b16" or "tif"
    std::string path;  // Open: the file, as given
};

enum class HandOverReply { NoAnswer, Accepted, Busy, Refused, Done };

// Time a start waits for the first instance's answer.
inline constexpr int kHandOverTimeoutMs = 5000;

// The socket of the instance with this process id, in the user's own object
// folder; "" when there is none (see nyx::os::runtimeDir).
std::string InstanceSocketPath(std::uint32_t pid);
// Removes the socket files of this user's instances whose process is gone.
void RemoveStaleInstanceSockets();
// Request line and reply word as they travel; parse returns false for a malformed line.
std::string FormatHandOverRequest(const HandOverRequest& r);
bool ParseHandOverRequest(const std::string& line, HandOverRequest* out);
const char* HandOverReplyWord(HandOverReply r);

// Blocking: connects, sends, waits for the answer (GUI thread before the loop runs, or any thread).
HandOverReply SendHandOver(std::uint32_t pid, const HandOverRequest& request, int timeoutMs = kHandOverTimeoutMs);

// ---- remote-control mailbox ----
// Another program of the same user fills the mailbox block and rings the
// instance with this request line; the instance answers "result <n>" (the
// handler's result) or "refused" (the mailbox is off).
inline constexpr const char* kRemoteCommandRequest = "REMOTE_COMMAND";
using RemoteRingHandler = std::function<std::optional<long long>()>;
// The ringing side: the result, or none when refused, not answered or not reachable.
std::optional<long long> RingRemoteCommand(std::uint32_t pid, int timeoutMs = kHandOverTimeoutMs);
std::optional<long long> RingRemoteCommandAt(const std::string& socketPath, int timeoutMs = kHandOverTimeoutMs);

class InstanceServer : public QObject {
public:
    using Handler = std::function<HandOverReply(const HandOverRequest&)>;
    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens at this process's path; false when that fails.
    bool listen();
    void close();
    // Serves kRemoteCommandRequest; without a handler it is refused.
    void SetRemoteHandler(RemoteRingHandler handler) { remoteHandler_ = std::move(handler); }

private:
    void onConnection();
    void onReadable(QLocalSocket* s);
    Handler handler_;
    RemoteRingHandler remoteHandler_;
    QLocalServer* server_;
};
