// Work run on the GUI thread on behalf of another thread, with the result
// handed back by value.
//
// On the GUI thread the work runs at once. From any other thread it is posted
// to the GUI thread and waited for as a send is (os::sendMessage): with the
// time-out, ended early by the cancel token, by program shut-down or when no
// GUI thread runs any more. A result that comes after the caller gave up is
// dropped inside the call: it never reaches the caller's variables. Work whose
// caller gave up before the GUI thread came to it does not run at all.
//
// The caller must not hold a lock the GUI thread may take while it waits.
#pragma once

#include "os/hwnd.h"
#include "qt/export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace nyx::qt {

// Runs work on the GUI thread and waits for it (InvalidWindow: there is no
// application object to run it on).
NYXQT_API os::SendStatus runOnGuiThread(std::function<void()> work, std::uint32_t timeoutMs,
                                        os::CancelToken* cancel = nullptr);

template <class T>
struct GuiResult {
    os::SendStatus status = os::SendStatus::Cancelled;
    std::optional<T> value;  // set only when the work finished in time
    bool ok() const { return status == os::SendStatus::Done && value.has_value(); }
};

// fn() -> T runs on the GUI thread; its result comes back by value.
template <class F>
auto callOnGuiThread(F fn, std::uint32_t timeoutMs, os::CancelToken* cancel = nullptr)
    -> GuiResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<T> && !std::is_reference_v<T>, "use runOnGuiThread for work without a result");
    // the result lives here until the caller takes it; a late one dies with it
    struct Box {
        std::mutex m;
        bool abandoned = false;
        std::optional<T> value;
    };
    auto box = std::make_shared<Box>();
    const os::SendStatus status = runOnGuiThread(
        [box, fn = std::move(fn)]() mutable {
            {
                std::lock_guard<std::mutex> lk(box->m);
                if (box->abandoned) return;
            }
            T v = fn();
            std::lock_guard<std::mutex> lk(box->m);
            if (!box->abandoned) box->value.emplace(std::move(v));
        },
        timeoutMs, cancel);
    GuiResult<T> r;
    r.status = status;
    std::lock_guard<std::mutex> lk(box->m);
    if (status == os::SendStatus::Done) r.value = std::move(box->value);
    else box->abandoned = true;
    return r;
}

}  // namespace nyx::qt
