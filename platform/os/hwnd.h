// Window handles and the message transport underneath them.
//
// An HWND is an opaque number from one process-wide table: handles are never
// reused, so a stale handle is simply not a window any more (IsWindow), and a
// post to a window that another thread is destroying either lands before the
// destruction or fails cleanly. Posting happens under the table lock.
//
// Receivers are "targets": the Qt layer binds QObjects, and callers without Qt
// create sink handles whose queue they read on their own thread (an eventfd
// tells them when to look).
//
// Every posted copy of a message is tracked until it is handled, dropped or
// destroyed, which gives exact drop counts, per-camera drains and the pending
// counter that defines "idle".
#pragma once

#include "os/export.h"
#include "nyx_types.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace nyx::os {

// Window message numbers the layer itself knows.
enum : std::uint32_t {
    WM_NULL = 0x0000, WM_CLOSE = 0x0010, WM_SETTEXT = 0x000C, WM_QUIT = 0x0012, WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101, WM_COMMAND = 0x0111, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
    WM_USER = 0x0400, WM_APP = 0x8000,
};

// By-value bytes that travel with a message (records never travel by address).
using Payload = std::shared_ptr<const std::vector<std::uint8_t>>;

struct WndMessage {
    std::uint32_t msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    Payload payload;

    template <class T>
    static Payload makePayload(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>, "payloads are plain records");
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(sizeof(T));
        std::memcpy(bytes->data(), &value, sizeof(T));
        return bytes;
    }
    // Copies the payload into *out; false when there is none or its size differs.
    template <class T>
    bool payloadAs(T* out) const {
        static_assert(std::is_trivially_copyable_v<T>, "payloads are plain records");
        if (!payload || payload->size() != sizeof(T)) return false;
        std::memcpy(out, payload->data(), sizeof(T));
        return true;
    }
    std::size_t payloadSize() const { return payload ? payload->size() : 0; }
};

class CallState;

// One posted copy of a message, owned by the receiver's queue (a Qt event or a
// sink entry). Its destructor retires it: an undelivered send is cancelled.
class NYXPLAT_API QueuedMessage {
public:
    ~QueuedMessage();
    QueuedMessage(const QueuedMessage&) = delete;
    QueuedMessage& operator=(const QueuedMessage&) = delete;

    const WndMessage& message() const { return msg_; }
    HWND target() const { return hwnd_; }
    // Takes the message for handling. False when it was dropped meanwhile or
    // its send was cancelled: the handler must not run.
    bool claim();
    // Hands a handler's result to a waiting sender (nothing for posts; a
    // sender that gave up meanwhile is not touched).
    void complete(LRESULT result);
    // A send (someone may be waiting for the answer) rather than a post.
    bool isSend() const { return call_ != nullptr; }
    // Still waiting in its queue: not handled, dropped or retired. Exact only
    // under the table's lock, which a target's enqueue runs under.
    bool stillQueued() const { return state_ == 0; }

private:
    friend class WindowTable;
    QueuedMessage() = default;
    WndMessage msg_;
    HWND hwnd_ = nullptr;
    std::shared_ptr<CallState> call_;
    std::shared_ptr<void> entry_;  // the table entry whose queue links this copy
    QueuedMessage* prev_ = nullptr;
    QueuedMessage* next_ = nullptr;
    int state_ = 0;
};

// A receiver the table can post to.
class NYXPLAT_API WindowTarget {
public:
    virtual ~WindowTarget();
    // Called with the table lock held: append the message to the receiver's
    // queue. Must not call back into the table except to destroy `m`.
    virtual void enqueue(std::unique_ptr<QueuedMessage> m) = 0;
    // True when the calling thread is the receiver's own thread.
    virtual bool onReceiverThread() const = 0;
    // A send on the receiver's own thread: the handler runs at once.
    virtual LRESULT dispatchDirect(const WndMessage& m) = 0;
};

// Registers a target; `native` (may be null) lets findWindow map an object back
// to its handle. The handle is new, never a reused one.
NYXPLAT_API HWND registerWindow(std::shared_ptr<WindowTarget> target, const void* native);
// Removes a handle. Messages still queued for it are not delivered by the table
// any more; their owners retire them.
NYXPLAT_API void unregisterWindow(HWND hwnd);
NYXPLAT_API HWND findWindow(const void* native);
NYXPLAT_API bool isWindow(HWND hwnd);

// The settable "application main window" (null when none or destroyed).
NYXPLAT_API void setMainWindow(HWND hwnd);
NYXPLAT_API HWND mainWindow();

NYXPLAT_API bool postMessage(HWND hwnd, WndMessage m);
NYXPLAT_API bool postMessage(HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l, Payload payload = {});

// Cancels the sends that were made with it (StopCam/CloseCam cancel the
// acquisition thread's pending send before joining it).
class NYXPLAT_API CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;
    void cancel();
    void reset();
    bool cancelled() const;

private:
    friend class WindowTable;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

struct SendOptions {
    std::uint32_t timeoutMs = kInfinite;
    CancelToken* cancel = nullptr;
};

enum class SendStatus { Done, TimedOut, Cancelled, InvalidWindow };
NYXPLAT_API const char* sendStatusName(SendStatus s);

// SendMessage: on the receiver's thread a direct call; elsewhere a posted call
// waited for with the time-out, ended early when the receiver is destroyed, the
// token is cancelled or the program shuts down. *result is written only when
// the handler answered in time.
NYXPLAT_API SendStatus sendMessage(HWND hwnd, WndMessage m, const SendOptions& options, LRESULT* result);

// Program shut-down: every pending send ends as cancelled, new sends from other
// threads are cancelled at once. resetShutdown() is for test fixtures.
NYXPLAT_API void beginShutdown();
NYXPLAT_API bool shuttingDown();
NYXPLAT_API void resetShutdown();
// Sends from other threads still waiting for their answer (test fixtures check
// that a test leaves none behind).
NYXPLAT_API int pendingSendCount();

// Drops queued copies of `msg` for one window that match `filter` (all when
// empty); returns how many were dropped.
using MessageFilter = std::function<bool(const WndMessage&)>;
NYXPLAT_API int dropQueued(HWND hwnd, std::uint32_t msg, const MessageFilter& filter = {});
// Drops all but the newest queued copy of `msg` per key (a camera number).
using MessageKey = std::function<std::int64_t(const WndMessage&)>;
NYXPLAT_API int dropQueuedKeepNewest(HWND hwnd, std::uint32_t msg, const MessageKey& key);
// Copies of `msg` (0 = any message) queued for a window and not yet handled.
NYXPLAT_API int pendingCount(HWND hwnd, std::uint32_t msg, const MessageFilter& filter = {});

// Time source for send time-outs. Empty = the monotonic clock. An installed
// virtual clock is polled, so a test that advances it ends the wait.
using TimeSource = std::function<std::uint64_t()>;
NYXPLAT_API void setSendTimeSource(TimeSource now);

// Message spy for tests and traces: every post, send, drop and cancel.
struct SpyRecord {
    enum Kind { Post, Send, SendDirect, Drop, Cancel, Deliver, PostFailed } kind = Post;
    HWND hwnd = nullptr;
    std::uint32_t msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::size_t payloadSize = 0;
    std::uint64_t threadId = 0;
};
using MessageSpy = std::function<void(const SpyRecord&)>;
// Called outside the table lock, on the thread that acted. Returns the previous spy.
NYXPLAT_API MessageSpy setMessageSpy(MessageSpy spy);

// Sink handles for callers without Qt: messages queue up until the owner
// thread (the creating thread) reads them; the fd becomes readable while the
// queue is not empty. A send from the owner thread calls the callback at once.
using SinkCallback = std::function<LRESULT(HWND, const WndMessage&)>;
NYXPLAT_API HWND createSink(SinkCallback callback);
NYXPLAT_API void destroySink(HWND hwnd);
NYXPLAT_API int sinkFd(HWND hwnd);
// Takes the next message (with remove=false only looks). Must be called on the owner thread to handle it.
NYXPLAT_API bool peekMessage(HWND hwnd, WndMessage* out, bool remove);
// Hands every queued message to the callback (answering sends); returns the count.
NYXPLAT_API int dispatchSink(HWND hwnd);

}  // namespace nyx::os

// C surface for libraries and hosts that pass window handles through C interfaces.
extern "C" {
typedef LRESULT (*NYX_WNDPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void* ctx);
NYXPLAT_API HWND nyx_wnd_create_sink(NYX_WNDPROC proc, void* ctx);
NYXPLAT_API void nyx_wnd_destroy(HWND hwnd);
NYXPLAT_API int nyx_wnd_fd(HWND hwnd);
NYXPLAT_API BOOL nyx_IsWindow(HWND hwnd);
NYXPLAT_API BOOL nyx_PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
NYXPLAT_API BOOL nyx_PostMessageData(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, const void* data, UINT size);
// Returns non-zero when answered; *result receives the handler's result then.
NYXPLAT_API LRESULT nyx_SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                                           LRESULT* result);
// Takes (remove != 0) or looks at the next message of a sink; the msg/wParam/lParam outputs may be null.
NYXPLAT_API BOOL nyx_PeekMessage(HWND hwnd, UINT* msg, WPARAM* wParam, LPARAM* lParam, BOOL remove);
NYXPLAT_API int nyx_DispatchSink(HWND hwnd);
NYXPLAT_API HWND nyx_GetMainWindow(void);
}
