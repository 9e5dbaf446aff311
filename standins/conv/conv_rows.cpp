// NYX_Conv: a frame's rows shared between the calling thread and two helper
// threads. A display conversion of a large frame is more than one core does
// in the time a fast camera leaves between two images.
#include "conv_internal.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace nyxconv {

namespace {

// Frames smaller than this are converted on the calling thread alone: the
// hand-over costs more than it saves.
constexpr std::size_t kSplitPixels = 512 * 1024;
constexpr int kHelpers = 2;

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

    // false when another conversion holds the pool (the caller then works alone).
    bool run(int rows, int parts, const std::function<void(int, int)>& body) {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        const int helpers = std::min(parts - 1, start());
        if (helpers <= 0) return false;
        parts = helpers + 1;
        {
            std::lock_guard<std::mutex> lk(lock_);
            body_ = &body;
            rows_ = rows;
            parts_ = parts;
            nextPart_ = 1;
            open_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        body(0, rows / parts);
        std::unique_lock<std::mutex> lk(lock_);
        done_.wait(lk, [&] { return open_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    // Starts the helpers on first use; the number running.
    int start() {
        std::lock_guard<std::mutex> lk(lock_);
        if (!started_) {
            started_ = true;
            const unsigned cores = std::thread::hardware_concurrency();
            const int count = cores > 1 ? std::min<int>(kHelpers, static_cast<int>(cores) - 1) : 0;
            for (int i = 0; i < count; ++i) {
                try {
                    threads_.emplace_back([this] { work(); });
                } catch (...) {
                    break;
                }
            }
        }
        return static_cast<int>(threads_.size());
    }

    void work() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            wake_.wait(lk, [&] { return stop_ || (generation_ != seen && nextPart_ < parts_); });
            if (stop_) return;
            const int part = nextPart_++;
            if (nextPart_ >= parts_) seen = generation_;
            const std::function<void(int, int)>* body = body_;
            const int first = static_cast<int>(static_cast<long long>(rows_) * part / parts_);
            const int last = static_cast<int>(static_cast<long long>(rows_) * (part + 1) / parts_);
            lk.unlock();
            (*body)(first, last);
            lk.lock();
            if (--open_ == 0) done_.notify_one();
        }
    }

    std::mutex busy_;  // one frame at a time
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    bool started_ = false, stop_ = false;
    const std::function<void(int, int)>* body_ = nullptr;
    int rows_ = 0, parts_ = 0, nextPart_ = 0, open_ = 0;
    std::uint64_t generation_ = 0;
};

RowPool& pool() {
    static RowPool p;
    return p;
}

}  // namespace

void forRows(int rows, std::size_t pixels, const std::function<void(int, int)>& body) {
    if (pixels >= kSplitPixels && rows >= 2 * (kHelpers + 1) && pool().run(rows, kHelpers + 1, body)) return;
    body(0, rows);
}

}  // namespace nyxconv
