// What the dialog library's tests over the real libraries share: a simulated
// camera opened through VQ4_Cam on the USB 3.0 stand-in, a virtual clock for
// the sends' time-outs, a GUI thread kept busy on purpose, and a look at the
// dialog's window.
#pragma once

#include "vq4_cam.h"
#include "vq4_dlg.h"
#include "sdk_open.h"

#include "os/hwnd.h"
#include "qt/gui_call.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace nyx::test {

inline std::shared_ptr<nyx::sim::Camera> simCamera() { return nyx::sim::Simulation::instance().camera("cam0"); }

inline HANDLE openSimCamera() {
    EXPECT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\nSerialNumber=4711\n[Interface.USB3]\nPort0=cam0\n"));
    HANDLE h = nullptr;
    EXPECT_EQ(openCamera(&h, NYX_INTERFACE_USB3), 0u);
    return h;
}

// Send time-outs counted on a clock the test moves.
class VirtualSendClock {
public:
    VirtualSendClock() {
        nyx::os::setSendTimeSource([this] { return now_.load(); });
    }
    ~VirtualSendClock() { nyx::os::setSendTimeSource({}); }
    void advance(std::uint64_t ms) { now_ += ms; }

private:
    std::atomic<std::uint64_t> now_{1000};
};

// Keeps the GUI thread busy with a job until released.
class GuiThreadBlock {
public:
    GuiThreadBlock() {
        worker_ = std::thread([this] {
            nyx::qt::runOnGuiThread(
                [this] {
                    std::unique_lock<std::mutex> lk(m_);
                    entered_ = true;
                    cv_.notify_all();
                    cv_.wait(lk, [this] { return released_; });
                },
                nyx::os::kInfinite);
        });
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [this] { return entered_; });
    }
    ~GuiThreadBlock() {
        release();
        worker_.join();
    }
    void release() {
        std::lock_guard<std::mutex> lk(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false, released_ = false;
    std::thread worker_;
};

// Waits (real time, bounded) until `n` sends from other threads wait for answers.
inline bool waitForPendingSends(int n) {
    for (int i = 0; i < 5000; ++i) {
        if (nyx::os::pendingSendCount() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

template <class T>
bool stillRunning(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
}

// The visible camera control dialog (template 145), found on the GUI thread.
inline QWidget* cameraDialogHere() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property("nyxTemplateId").toInt() == 145) return w;
    return nullptr;
}

inline QString cameraDialogTitle() {
    auto r = nyx::qt::callOnGuiThread(
        [] {
            QWidget* w = cameraDialogHere();
            return w ? w->windowTitle() : QString("<none>");
        },
        5000);
    return r.ok() ? *r.value : QString("<no answer>");
}

}  // namespace nyx::test
