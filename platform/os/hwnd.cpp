/*
 * Gives windows handles and carries messages to them between threads. A post wraps the message in
 * a queued copy, links it into the window's entry and hands it to the window's target, which owns
 * it from then on; the reader must claim a copy before delivering it. A send to another thread
 * travels the same way with an answer channel attached, and the sender sleeps until an answer, a
 * time-out or a cancel settles it. The sinks at the end are targets with a queue and an eventfd of
 * their own. The window table, the running sends, each cancel token and each answer channel have
 * separate locks.
 */
#include "os/hwnd.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nyx::os {

// The answer channel of one cross-thread send. The first of answer, time-out
// or cancel wins; everything after it changes nothing.
class CallState {
public:
    // Pending is the only state that can change; the other three are final.
    enum Status { Pending, Done, TimedOut, Cancelled };

    // Returns true only to the caller that settled the call, so that one caller can act on it, as
    // the message destructor does before it reports a cancel. An answer that comes after a
    // time-out gets false and its result is not stored.
    bool finish(Status s, LRESULT r = 0) {
        std::lock_guard<std::mutex> lk(m);
        if (status != Pending) return false;
        status = s;
        result = r;
        cv.notify_all();
        return true;
    }
    bool cancelled() {
        std::lock_guard<std::mutex> lk(m);
        return status == Cancelled;
    }

    std::mutex m;
    std::condition_variable cv;
    Status status = Pending;
    LRESULT result = 0;
};

// Holds the sends now waiting under this token. A call is inserted only while cancelled is false,
// and both are guarded by m, so a cancel either finds the call in the set or the call sees the
// flag when it registers.
struct CancelToken::Impl {
    std::mutex m;
    bool cancelled = false;
    std::unordered_set<std::shared_ptr<CallState>> calls;
};

namespace {

// A copy is on its entry's list exactly while it is Queued, and each of the other states is
// reached through one unlink. Claimed means a reader took it, Dropped that a drop call withdrew
// it, Retired that it was destroyed while still waiting. A Dropped copy can still sit in its
// target's own queue until the reader discards it.
enum ItemState { Queued = 0, Claimed = 1, Dropped = 2, Retired = 3 };

// What the table knows about one window. The list from head to tail is in posted order and owns
// nothing: the target owns the copies, and each copy holds a reference to its entry, so it can
// still unlink itself after the window is unregistered.
struct Entry {
    std::uintptr_t id = 0;
    std::shared_ptr<WindowTarget> target;
    const void* native = nullptr;
    QueuedMessage* head = nullptr;
    QueuedMessage* tail = nullptr;
    // Queued copies per message number, with pendingAll as their sum: two copies of message 7 and
    // one of message 9 give {7: 2, 9: 1} and a sum of 3. A number whose count falls to zero is
    // removed.
    std::unordered_map<std::uint32_t, int> pending;
    int pendingAll = 0;
};

std::uint64_t threadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

struct SpyHolder {
    std::mutex m;
    std::shared_ptr<MessageSpy> spy;
};
SpyHolder& spyHolder() {
    static SpyHolder* h = new SpyHolder;  // lives for the whole process: posts may run during exit
    return *h;
}

// Takes a reference under the lock and calls the spy after letting go, so a spy may itself post or
// install another spy without blocking on this lock.
void spy(SpyRecord::Kind kind, HWND hwnd, const WndMessage& m) {
    std::shared_ptr<MessageSpy> s;
    {
        std::lock_guard<std::mutex> lk(spyHolder().m);
        s = spyHolder().spy;
    }
    if (!s || !*s) return;
    SpyRecord r;
    r.kind = kind;
    r.hwnd = hwnd;
    r.msg = m.msg;
    r.wParam = m.wParam;
    r.lParam = m.lParam;
    r.payloadSize = m.payloadSize();
    r.threadId = threadId();
    (*s)(r);
}

// The cross-thread sends now in progress, kept so that a shutdown can end them all. The flag and
// the set share one lock, so no send can slip in between setting the flag and emptying the set.
struct Calls {
    std::mutex m;
    bool shutdown = false;
    std::unordered_set<std::shared_ptr<CallState>> pending;
    TimeSource now;
};
Calls& calls() {
    static Calls* c = new Calls;
    return *c;
}

}  // namespace

// All table state; one recursive lock, because a target may destroy a message
// (whose destructor unlinks it) while the table is posting to it.
class WindowTable {
public:
    std::recursive_mutex m;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Entry>> entries;
    std::unordered_map<const void*, std::uintptr_t> byNative;
    std::uintptr_t next = 0x10000;
    std::uintptr_t mainWnd = 0;

    static WindowTable& get() {
        static WindowTable* t = new WindowTable;
        return *t;
    }
    static std::uintptr_t idOf(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

    // The table lock must be held by the caller; the returned reference keeps the entry alive
    // after the lock is released, but not its registration.
    std::shared_ptr<Entry> find(HWND h) {
        auto it = entries.find(idOf(h));
        return it == entries.end() ? nullptr : it->second;
    }

    static QueuedMessage* nextOf(const QueuedMessage* q) { return q->next_; }
    static Entry* entryOf(QueuedMessage* q) { return static_cast<Entry*>(q->entry_.get()); }

    // Appends at the tail with the table lock held. The counters are keyed by the message number,
    // so the number must not change while the copy is linked, or unlink would count down the wrong
    // one.
    static void link(Entry* e, QueuedMessage* q) {
        q->prev_ = e->tail;
        q->next_ = nullptr;
        if (e->tail) e->tail->next_ = q; else e->head = q;
        e->tail = q;
        ++e->pending[q->msg_.msg];
        ++e->pendingAll;
    }
    // Takes a queued copy off its window's list (lock held).
    static void unlink(QueuedMessage* q, int newState) {
        Entry* e = entryOf(q);
        if (q->prev_) q->prev_->next_ = q->next_; else e->head = q->next_;
        if (q->next_) q->next_->prev_ = q->prev_; else e->tail = q->prev_;
        q->prev_ = q->next_ = nullptr;
        auto it = e->pending.find(q->msg_.msg);
        if (it != e->pending.end() && --it->second == 0) e->pending.erase(it);
        --e->pendingAll;
        q->state_ = newState;
    }

    // Returns false only when the window is unknown. True means the target was given the copy, not
    // that it will be delivered: a target may destroy it at once, which cancels an attached send.
    bool post(HWND hwnd, WndMessage&& m, std::shared_ptr<CallState> call) {
        std::lock_guard<std::recursive_mutex> lk(this->m);
        auto e = find(hwnd);
        if (!e) return false;
        std::unique_ptr<QueuedMessage> q(new QueuedMessage);
        q->msg_ = std::move(m);
        q->hwnd_ = hwnd;
        q->call_ = std::move(call);
        q->entry_ = e;
        // Linking comes before enqueue because the target may destroy the copy inside enqueue, and
        // the destructor unlinks a copy that is still Queued. Both steps run under one lock, so
        // the list order matches the order in which the target receives the copies.
        link(e.get(), q.get());
        e->target->enqueue(std::move(q));
        return true;
    }

    // Withdraws the queued copies of one message number that pred accepts and returns how many.
    // The copies belong to the target, so they are only unlinked and marked here, and the target
    // throws them away later. pred runs with the table lock held.
    template <class Pred>
    int drop(HWND hwnd, std::uint32_t msg, Pred&& pred) {
        std::vector<std::shared_ptr<CallState>> cancelled;
        std::vector<WndMessage> dropped;
        {
            std::lock_guard<std::recursive_mutex> lk(this->m);
            auto e = find(hwnd);
            if (!e) return 0;
            for (QueuedMessage* q = e->head; q;) {
                // unlink clears next_, so the successor has to be read first.
                QueuedMessage* nxt = q->next_;
                if (q->msg_.msg == msg && pred(q)) {
                    unlink(q, Dropped);
                    if (q->call_) cancelled.push_back(q->call_);
                    dropped.push_back(q->msg_);
                }
                q = nxt;
            }
        }
        // Senders are woken and the spy is called after this function's own lock scope has ended,
        // using the references and message copies collected above.
        for (auto& c : cancelled) c->finish(CallState::Cancelled);
        for (auto& d : dropped) spy(SpyRecord::Drop, hwnd, d);
        return static_cast<int>(dropped.size());
    }

    // A token that is already cancelled settles the call here instead of storing it; sendMessage
    // then sees the call as cancelled and never posts it.
    static void registerCall(CancelToken* token, const std::shared_ptr<CallState>& call) {
        if (!token) return;
        std::lock_guard<std::mutex> lk(token->impl_->m);
        if (token->impl_->cancelled) call->finish(CallState::Cancelled);
        else token->impl_->calls.insert(call);
    }
    static void unregisterCall(CancelToken* token, const std::shared_ptr<CallState>& call) {
        if (!token) return;
        std::lock_guard<std::mutex> lk(token->impl_->m);
        token->impl_->calls.erase(call);
    }
};

// ---- queued copies ---------------------------------------------------------

QueuedMessage::~QueuedMessage() {
    // The entry is set only by a post. A copy that was claimed or dropped is off the list already,
    // so only a Queued one is unlinked here.
    if (entry_) {
        auto& t = WindowTable::get();
        std::lock_guard<std::recursive_mutex> lk(t.m);
        if (state_ == Queued) WindowTable::unlink(this, Retired);
    }
    // Wakes a sender whose message is destroyed without an answer, which would otherwise wait for
    // its time-out, or forever with an infinite one. If the call was settled before, finish
    // returns false and no cancel is reported.
    if (call_ && call_->finish(CallState::Cancelled)) spy(SpyRecord::Cancel, hwnd_, msg_);
}

// The step that decides between a reader and a drop. A copy taken from the target's queue is still
// on the entry's list until here, so another thread can drop it in between; the reader must then
// skip it. A send cancelled by its sender is skipped too, while one that only timed out is still
// delivered and its answer ignored.
bool QueuedMessage::claim() {
    {
        auto& t = WindowTable::get();
        std::lock_guard<std::recursive_mutex> lk(t.m);
        if (state_ != Queued) return false;
        WindowTable::unlink(this, Claimed);
    }
    if (call_ && call_->cancelled()) return false;
    spy(SpyRecord::Deliver, hwnd_, msg_);
    return true;
}

// Does nothing for a posted message, which has no call, so readers can use it for both kinds.
void QueuedMessage::complete(LRESULT result) {
    if (call_) call_->finish(CallState::Done, result);
}

WindowTarget::~WindowTarget() = default;

// ---- handles -----------------------------------------------------------------

HWND registerWindow(std::shared_ptr<WindowTarget> target, const void* native) {
    if (!target) return nullptr;
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    auto e = std::make_shared<Entry>();
    e->id = t.next;
    t.next += 4;  // a counter: handles are never reused
    e->target = std::move(target);
    e->native = native;
    t.entries[e->id] = e;
    if (native) t.byNative[native] = e->id;
    return reinterpret_cast<HWND>(e->id);
}

// Taking the target out of the entry also breaks a ring of references: the target owns its queued
// copies, and these hold the entry. An unknown handle is ignored.
void unregisterWindow(HWND hwnd) {
    std::shared_ptr<WindowTarget> keep;  // released outside the lock
    {
        auto& t = WindowTable::get();
        std::lock_guard<std::recursive_mutex> lk(t.m);
        auto it = t.entries.find(WindowTable::idOf(hwnd));
        if (it == t.entries.end()) return;
        if (it->second->native) {
            auto n = t.byNative.find(it->second->native);
            // The native key may have been taken over by a later registration; that mapping has to
            // stay.
            if (n != t.byNative.end() && n->second == it->first) t.byNative.erase(n);
        }
        if (t.mainWnd == it->first) t.mainWnd = 0;
        keep = std::move(it->second->target);
        t.entries.erase(it);
    }
}

HWND findWindow(const void* native) {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    auto it = t.byNative.find(native);
    return it == t.byNative.end() ? nullptr : reinterpret_cast<HWND>(it->second);
}

bool isWindow(HWND hwnd) {
    if (!hwnd) return false;
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    return t.entries.count(WindowTable::idOf(hwnd)) != 0;
}

void setMainWindow(HWND hwnd) {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    // An unknown handle clears the main window instead of being stored.
    t.mainWnd = t.entries.count(WindowTable::idOf(hwnd)) ? WindowTable::idOf(hwnd) : 0;
}

HWND mainWindow() {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    return t.entries.count(t.mainWnd) ? reinterpret_cast<HWND>(t.mainWnd) : nullptr;
}

// ---- posting -----------------------------------------------------------------

bool postMessage(HWND hwnd, WndMessage m) {
    // The message is moved into the queue and may be delivered and gone before the spy runs, so
    // the report needs a copy of its own.
    WndMessage copy = m;  // for the spy; payload bytes are shared, not copied
    bool ok = WindowTable::get().post(hwnd, std::move(m), nullptr);
    spy(ok ? SpyRecord::Post : SpyRecord::PostFailed, hwnd, copy);
    return ok;
}

bool postMessage(HWND hwnd, std::uint32_t msg, WPARAM w, LPARAM l, Payload payload) {
    WndMessage m;
    m.msg = msg;
    m.wParam = w;
    m.lParam = l;
    m.payload = std::move(payload);
    return postMessage(hwnd, std::move(m));
}

int dropQueued(HWND hwnd, std::uint32_t msg, const MessageFilter& filter) {
    return WindowTable::get().drop(hwnd, msg, [&](QueuedMessage* q) { return !filter || filter(q->message()); });
}

// Keeps the last copy for each key and drops the rest. With queued keys 1, 2, 1 the map ends up
// pointing at the second and third copies, so the first is dropped and 1 is returned. The lock is
// held over both passes, because a copy posted or destroyed in between would make the stored
// pointers wrong. key is called twice for a surviving or dropped copy and must give the same value
// both times.
int dropQueuedKeepNewest(HWND hwnd, std::uint32_t msg, const MessageKey& key) {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);  // recursive: drop() takes it again
    auto e = t.find(hwnd);
    if (!e) return 0;
    // The newest copy per key is the last one in posted order.
    std::unordered_map<std::int64_t, const QueuedMessage*> newest;
    for (QueuedMessage* q = e->head; q; q = WindowTable::nextOf(q))
        if (q->message().msg == msg) newest[key(q->message())] = q;
    return t.drop(hwnd, msg, [&](QueuedMessage* q) { return newest[key(q->message())] != q; });
}

// Message number 0 stands for all messages. Without a filter the answer comes from the counters;
// with one the list is walked and the filter runs under the table lock.
int pendingCount(HWND hwnd, std::uint32_t msg, const MessageFilter& filter) {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    auto e = t.find(hwnd);
    if (!e) return 0;
    if (!filter) {
        if (msg == 0) return e->pendingAll;
        auto it = e->pending.find(msg);
        return it == e->pending.end() ? 0 : it->second;
    }
    int n = 0;
    for (QueuedMessage* q = e->head; q; q = WindowTable::nextOf(q))
        if ((msg == 0 || q->message().msg == msg) && filter(q->message())) ++n;
    return n;
}

// ---- sending -----------------------------------------------------------------

CancelToken::CancelToken() : impl_(std::make_unique<Impl>()) {}
CancelToken::~CancelToken() { cancel(); }

// The calls are swapped out under the token's lock and settled after it is released. The token
// stays cancelled, so later sends that use it end at once until reset is called.
void CancelToken::cancel() {
    std::unordered_set<std::shared_ptr<CallState>> pending;
    {
        std::lock_guard<std::mutex> lk(impl_->m);
        impl_->cancelled = true;
        pending.swap(impl_->calls);
    }
    for (auto& c : pending) c->finish(CallState::Cancelled);
}

void CancelToken::reset() {
    std::lock_guard<std::mutex> lk(impl_->m);
    impl_->cancelled = false;
}

bool CancelToken::cancelled() const {
    std::lock_guard<std::mutex> lk(impl_->m);
    return impl_->cancelled;
}

const char* sendStatusName(SendStatus s) {
    switch (s) {
    case SendStatus::Done: return "done";
    case SendStatus::TimedOut: return "timed out";
    case SendStatus::Cancelled: return "cancelled";
    case SendStatus::InvalidWindow: return "invalid window";
    }
    return "?";
}

// Sends already running keep the source they copied at their start. An empty source means the
// steady clock. The source is also called with this lock held when a send starts, so it must not
// call functions here that take the same lock.
void setSendTimeSource(TimeSource now) {
    std::lock_guard<std::mutex> lk(calls().m);
    calls().now = std::move(now);
}

// Ends the waiting cross-thread sends and makes new ones return Cancelled until resetShutdown.
// Posts and sends on the receiver's own thread do not look at the flag and go on working.
void beginShutdown() {
    std::unordered_set<std::shared_ptr<CallState>> pending;
    {
        std::lock_guard<std::mutex> lk(calls().m);
        calls().shutdown = true;
        pending.swap(calls().pending);
    }
    for (auto& c : pending) c->finish(CallState::Cancelled);
}

bool shuttingDown() {
    std::lock_guard<std::mutex> lk(calls().m);
    return calls().shutdown;
}

void resetShutdown() {
    std::lock_guard<std::mutex> lk(calls().m);
    calls().shutdown = false;
}

int pendingSendCount() {
    std::lock_guard<std::mutex> lk(calls().m);
    return static_cast<int>(calls().pending.size());
}

// Blocks until the call is settled, and marks it TimedOut itself when time runs out. It writes the
// status directly because it holds the call's lock at that point and finish would lock it again.
static void waitForAnswer(CallState& call, std::uint32_t timeoutMs, const TimeSource& now, std::uint64_t start) {
    std::unique_lock<std::mutex> lk(call.m);
    auto answered = [&] { return call.status != CallState::Pending; };
    if (timeoutMs == kInfinite) {
        call.cv.wait(lk, answered);
        return;
    }
    if (!now) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!call.cv.wait_until(lk, deadline, answered)) call.status = CallState::TimedOut;
        return;
    }
    // A test clock: poll it, so advancing virtual time ends the wait.
    while (!answered()) {
        // With start 5000 and a time-out of 200, the wait goes on at 5199 and ends at 5200. A
        // time-out of 0 ends here on the first pass unless an answer is already there.
        if (now() - start >= timeoutMs) {
            call.status = CallState::TimedOut;
            return;
        }
        call.cv.wait_for(lk, std::chrono::milliseconds(1));
    }
}

// Writes *result only when the status is Done. The target is copied out and the table lock
// released before anything is called on it, since a direct dispatch runs the receiver's code and a
// cross-thread wait must leave the table free for the receiver.
SendStatus sendMessage(HWND hwnd, WndMessage m, const SendOptions& options, LRESULT* result) {
    auto& t = WindowTable::get();
    std::shared_ptr<WindowTarget> target;
    {
        std::lock_guard<std::recursive_mutex> lk(t.m);
        auto e = t.find(hwnd);
        if (!e) return SendStatus::InvalidWindow;
        target = e->target;
    }
    if (target->onReceiverThread()) {
        // Windows runs a same-thread send as a plain call; a posted call
        // would wait for a loop that this very wait is blocking.
        spy(SpyRecord::SendDirect, hwnd, m);
        LRESULT r = target->dispatchDirect(m);
        if (result) *result = r;
        return SendStatus::Done;
    }
    auto call = std::make_shared<CallState>();
    TimeSource now;
    std::uint64_t start = 0;
    {
        // The time-out counts from the moment the send is seen as pending:
        // a test clock moved after that point counts against it even when
        // this thread has not reached its wait yet.
        std::lock_guard<std::mutex> lk(calls().m);
        // Checking the flag and joining the pending set under one lock means beginShutdown either
        // refuses this send or finds and cancels it.
        if (calls().shutdown) return SendStatus::Cancelled;
        now = calls().now;
        if (now) start = now();
        calls().pending.insert(call);
    }
    WindowTable::registerCall(options.cancel, call);
    WndMessage copy = m;
    if (!call->cancelled()) {
        if (t.post(hwnd, std::move(m), call)) spy(SpyRecord::Send, hwnd, copy);
        else call->finish(CallState::Cancelled);  // destroyed between the look-up and the post
    }
    // After a time-out the posted copy stays in the receiver's queue; it shares ownership of the
    // call, so a late answer still has a valid place to go.
    waitForAnswer(*call, options.timeoutMs, now, start);
    WindowTable::unregisterCall(options.cancel, call);
    {
        std::lock_guard<std::mutex> lk(calls().m);
        calls().pending.erase(call);
    }
    std::lock_guard<std::mutex> lk(call->m);
    switch (call->status) {
    case CallState::Done:
        if (result) *result = call->result;
        return SendStatus::Done;
    case CallState::TimedOut: return SendStatus::TimedOut;
    default: return SendStatus::Cancelled;
    }
}

// Returns the previous spy, or an empty one. A thread already inside spy() holds its own
// reference, so the old spy can still be running when this returns.
MessageSpy setMessageSpy(MessageSpy s) {
    std::lock_guard<std::mutex> lk(spyHolder().m);
    MessageSpy prev = spyHolder().spy ? *spyHolder().spy : MessageSpy{};
    spyHolder().spy = s ? std::make_shared<MessageSpy>(std::move(s)) : nullptr;
    return prev;
}

// ---- sinks -------------------------------------------------------------------

namespace {

// A queue read by its owner thread; guarded by the table lock.
class SinkTarget : public WindowTarget {
public:
    // The thread that creates the sink becomes its owner: a send from that thread runs the
    // callback directly, one from any other thread is queued.
    explicit SinkTarget(SinkCallback cb) : cb_(std::move(cb)), owner_(threadId()) {
        fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~SinkTarget() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // The message is in the queue before the eventfd is raised, so a failed write loses only the
    // wake-up. Each write adds one to the counter, and the descriptor stays readable until drainFd
    // empties it.
    void enqueue(std::unique_ptr<QueuedMessage> m) override {
        q_.push_back(std::move(m));
        std::uint64_t one = 1;
        if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
        }
    }
    bool onReceiverThread() const override { return threadId() == owner_; }
    LRESULT dispatchDirect(const WndMessage& m) override { return cb_ ? cb_(self_, m) : 0; }

    // Table lock held. Takes the next live copy; dropped ones are discarded.
    std::unique_ptr<QueuedMessage> take(bool remove, std::vector<std::unique_ptr<QueuedMessage>>* dead) {
        while (!q_.empty()) {
            if (!q_.front()->stillQueued()) {
                dead->push_back(std::move(q_.front()));
                q_.pop_front();
                continue;
            }
            if (!remove) return nullptr;
            auto m = std::move(q_.front());
            q_.pop_front();
            drainFd();
            return m;
        }
        drainFd();
        return nullptr;
    }
    const QueuedMessage* front() const { return q_.empty() ? nullptr : q_.front().get(); }
    // Reads only once the queue is empty, so the descriptor stays readable while messages remain.
    // One read resets the whole counter: after three posts it returns 3 and leaves 0.
    void drainFd() {
        if (!q_.empty() || fd_ < 0) return;
        std::uint64_t v;
        if (::read(fd_, &v, sizeof v) < 0) {
        }
    }
    std::deque<std::unique_ptr<QueuedMessage>> clear() { return std::move(q_); }

    SinkCallback cb_;
    std::uint64_t owner_;
    int fd_ = -1;
    HWND self_ = nullptr;
    std::deque<std::unique_ptr<QueuedMessage>> q_;
};

// The caller holds the table lock. Windows registered with another kind of target give null, so
// the sink functions treat them like unknown handles.
std::shared_ptr<SinkTarget> sinkOf(HWND hwnd) {
    auto& t = WindowTable::get();
    auto e = t.find(hwnd);
    return e ? std::dynamic_pointer_cast<SinkTarget>(e->target) : nullptr;
}

}  // namespace

HWND createSink(SinkCallback callback) {
    auto s = std::make_shared<SinkTarget>(std::move(callback));
    if (s->fd_ < 0) return nullptr;
    auto& t = WindowTable::get();
    // Held until self_ is set, so no other thread can find the sink and run its callback with a
    // null handle.
    std::lock_guard<std::recursive_mutex> lk(t.m);
    HWND h = registerWindow(s, nullptr);
    s->self_ = h;
    return h;
}

void destroySink(HWND hwnd) {
    // Moved out under the lock and destroyed after it, because destroying a copy can wake a sender
    // and call the spy.
    std::deque<std::unique_ptr<QueuedMessage>> undelivered;
    std::shared_ptr<SinkTarget> s;
    {
        auto& t = WindowTable::get();
        std::lock_guard<std::recursive_mutex> lk(t.m);
        s = sinkOf(hwnd);
        if (!s) return;
        unregisterWindow(hwnd);
        undelivered = s->clear();
    }
    undelivered.clear();  // cancels the sends among them
}

int sinkFd(HWND hwnd) {
    auto& t = WindowTable::get();
    std::lock_guard<std::recursive_mutex> lk(t.m);
    auto s = sinkOf(hwnd);
    return s ? s->fd_ : -1;
}

// Loops until it has a posted message to return or the queue is empty. Copies dropped or cancelled
// after take() fail the claim and are passed over.
bool peekMessage(HWND hwnd, WndMessage* out, bool remove) {
    for (;;) {
        std::unique_ptr<QueuedMessage> m;
        std::vector<std::unique_ptr<QueuedMessage>> dead;
        std::shared_ptr<SinkTarget> s;
        {
            auto& t = WindowTable::get();
            std::lock_guard<std::recursive_mutex> lk(t.m);
            s = sinkOf(hwnd);
            if (!s) return false;
            m = s->take(remove, &dead);
            if (!remove) {
                const QueuedMessage* f = s->front();
                // Copied under the lock, since the copy stays in the queue, where another call
                // could remove it.
                if (f && out) *out = f->message();
                return f != nullptr;
            }
        }
        dead.clear();
        if (!m) return false;
        if (!m->claim()) continue;
        if (m->isSend()) {
            // as Windows does: sent messages are answered inside the peek
            m->complete(s->dispatchDirect(m->message()));
            continue;
        }
        if (out) *out = m->message();
        return true;
    }
}

// Runs the callback for each message it can claim, posts and sends alike, and returns how many.
// Messages the callback posts to the same sink are handled in the same call. The reference in s
// keeps the target alive if the callback destroys its own sink; the next look-up then fails and
// the loop ends.
int dispatchSink(HWND hwnd) {
    int n = 0;
    for (;;) {
        std::unique_ptr<QueuedMessage> m;
        std::vector<std::unique_ptr<QueuedMessage>> dead;
        std::shared_ptr<SinkTarget> s;
        {
            auto& t = WindowTable::get();
            std::lock_guard<std::recursive_mutex> lk(t.m);
            s = sinkOf(hwnd);
            if (!s) return n;
            m = s->take(true, &dead);
        }
        dead.clear();
        if (!m) return n;
        if (!m->claim()) continue;
        m->complete(s->dispatchDirect(m->message()));
        ++n;
    }
}

}  // namespace nyx::os

// ---- C surface -----------------------------------------------------------------

using namespace nyx::os;

extern "C" {

HWND nyx_wnd_create_sink(NYX_WNDPROC proc, void* ctx) {
    // ctx is stored as a bare pointer and handed back unchanged, so what it points to must live as
    // long as proc may use it.
    return createSink([proc, ctx](HWND h, const WndMessage& m) -> LRESULT {
        return proc ? proc(h, m.msg, m.wParam, m.lParam, ctx) : 0;
    });
}
void nyx_wnd_destroy(HWND hwnd) { destroySink(hwnd); }
int nyx_wnd_fd(HWND hwnd) { return sinkFd(hwnd); }
BOOL nyx_IsWindow(HWND hwnd) { return isWindow(hwnd) ? TRUE : FALSE; }
BOOL nyx_PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return postMessage(hwnd, msg, w, l) ? TRUE : FALSE; }

BOOL nyx_PostMessageData(HWND hwnd, UINT msg, WPARAM w, LPARAM l, const void* data, UINT size) {
    if (!data && size) return FALSE;
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns. Null data
    // is accepted only with size 0 and gives an empty payload.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
    if (size) std::memcpy(bytes->data(), data, size);
    return postMessage(hwnd, msg, w, l, bytes) ? TRUE : FALSE;
}

// Returns 1 only for an answered send; time-out, cancel and unknown window all give 0. The
// receiver's own value goes to *result, since it may itself be 0.
LRESULT nyx_SendMessageTimeout(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT timeoutMs, LRESULT* result) {
    WndMessage m;
    m.msg = msg;
    m.wParam = w;
    m.lParam = l;
    SendOptions o;
    o.timeoutMs = timeoutMs;
    return sendMessage(hwnd, std::move(m), o, result) == SendStatus::Done ? 1 : 0;
}

BOOL nyx_PeekMessage(HWND hwnd, UINT* msg, WPARAM* w, LPARAM* l, BOOL remove) {
    WndMessage m;
    if (!peekMessage(hwnd, &m, remove != 0)) return FALSE;
    if (msg) *msg = m.msg;
    if (w) *w = m.wParam;
    if (l) *l = m.lParam;
    return TRUE;
}

int nyx_DispatchSink(HWND hwnd) { return dispatchSink(hwnd); }
HWND nyx_GetMainWindow(void) { return mainWindow(); }

}  // extern "C"
