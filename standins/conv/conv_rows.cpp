// NYX_Conv: a frame's rows shared between the calling thread and two helper
// threads. A display conversion of a large frame is more than one core does
// in the time a fast camera leaves between two images.
//
// The rows go out in small ranges that each thread takes as it comes free,
// the calling thread too: a helper that the system does not run in time
// leaves its ranges to the others instead of holding up the frame.
#include "conv_internal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <sched.h>

namespace nyxconv {

namespace {

// Frames smaller than this are converted on the calling thread alone: the
// hand-over costs more than it saves.
constexpr std::size_t kSplitPixels = 512 * 1024;
constexpr int kHelpers = 2;
// Ranges per thread and frame.
constexpr int kRangesPerThread = 8;

// The cores this process may run on: a program pinned to one core gains
// nothing from helpers that only take turns with it.
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

class RowPool {
public:
    ~RowPool() {
        {
            std::lock_guard<std::mutex> lk(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

    // false when another conversion holds the pool or no helper runs (the
    // caller then converts alone).
    bool run(int rows, const std::function<void(int, int)>& body) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        const int helpers = start();
        if (helpers <= 0) return false;
        {
            std::lock_guard<std::mutex> lk(lock_);
            body_ = &body;
            rows_ = rows;
            ranges_ = std::min(rows, (helpers + 1) * kRangesPerThread);
            next_.store(0);
            open_ = true;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lk(lock_);
        open_ = false;  // a helper that wakes only now finds nothing to do
        done_.wait(lk, [&] { return active_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    // Starts the helpers on first use; the number running.
    int start() {
        std::lock_guard<std::mutex> lk(lock_);
        if (!started_) {
            started_ = true;
            const unsigned cores = usableCores();
            const int count = cores > 1 ? std::min<int>(kHelpers, static_cast<int>(cores) - 1) : 0;
            for (int i = 0; i < count; ++i) {
                try {
                    threads_.emplace_back([this] { help(); });
                } catch (...) {
                    break;
                }
            }
        }
        return static_cast<int>(threads_.size());
    }

    // Takes ranges until none is left.
    void work() {
        for (;;) {
            const int k = next_.fetch_add(1);
            if (k >= ranges_) return;
            const int first = static_cast<int>(static_cast<long long>(rows_) * k / ranges_);
            const int last = static_cast<int>(static_cast<long long>(rows_) * (k + 1) / ranges_);
            (*body_)(first, last);
        }
    }

    void help() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            wake_.wait(lk, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (!open_) continue;
            ++active_;
            lk.unlock();
            work();
            lk.lock();
            if (--active_ == 0) done_.notify_one();
        }
    }

    std::mutex busy_;  // one frame at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    bool started_ = false, stop_ = false, open_ = false;
    const std::function<void(int, int)>* body_ = nullptr;
    int rows_ = 0, ranges_ = 0, active_ = 0;
    std::atomic<int> next_{0};
    std::uint64_t generation_ = 0;
};

RowPool& pool() {
    static RowPool p;
    return p;
}

}  // namespace

void forRows(int rows, std::size_t pixels, const std::function<void(int, int)>& body) {
    if (pixels >= kSplitPixels && rows >= 2 * (kHelpers + 1) && pool().run(rows, body)) return;
    body(0, rows);
}

}  // namespace nyxconv
