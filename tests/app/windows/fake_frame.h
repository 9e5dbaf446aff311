// A main frame for the image window tests: records every call and every
// message that reaches it (it is the application's main window while alive).
#pragma once

#include "qt/message.h"
#include "windows/camwinbase.h"
#include "windows/camwinframe.h"

#include <QImage>
#include <QObject>

#include <cstdlib>
#include <string>
#include <vector>

class FakeFrame : public QObject, public ICamWinFrame {
public:
    FakeFrame() {
        hwnd_ = nyx::qt::handleOf(this);
        nyx::os::setMainWindow(hwnd_);
        // Messages are stored in order of arrival and answered with 0, so a sender gets no other
        // result from this frame.
        nyx::qt::onAnyMessage(this, [this](const nyx::os::WndMessage& m) -> LRESULT {
            messages.push_back(m);
            return 0;
        });
    }
    // Clears the main window instead of restoring an earlier one, so frames should not overlap in
    // a test.
    ~FakeFrame() override { nyx::os::setMainWindow(nullptr); }

    HWND FrameWindow() override { return hwnd_; }
    void SetFrameMenu(int menuId) override { menus.push_back(menuId); }
    void ChildWindowClosed(CCamWinBase* w) override { closed.push_back(w); }
    int HandleKey(int vk) override {
        keys.push_back(vk);
        return keyAnswer;
    }
    int GetToolTipText(int id, std::string& text) override {
        // For any other id the caller's text is left untouched. With the defaults, id 0 matches
        // and gives an empty text.
        if (id != toolTipId) return 0;
        text = toolTip;
        return 1;
    }
    // The overrides from here to UpdateImageBrowser do nothing and leave no record, so a test
    // cannot check through this class that they were called.
    void SyncScroll(CCamWinBase*, int, bool) override {}
    void SetActiveCamera(int, int) override {}
    void ShowHistogramWindow(int, int, int, CamWinPoint, CamWinPoint) override {}
    void ShowPixelInfo(const std::string&, CCamWinBase*) override {}
    void OpenCameraControl(CCamWinBase*, int) override {}
    void OpenConvertControlBW(CCamWinBase*) override {}
    void OpenConvertControlColor(CCamWinBase*) override {}
    void RefreshWindowCamera(CCamWinBase*) override {}
    void SyncOrientation(CCamWinBase*, bool, bool, bool, bool) override {}
    void UpdateImageBrowser(int, int) override {}
    FrameRunState RunState() const override { return {}; }

    std::vector<nyx::os::WndMessage> of(std::uint32_t msg) const {
        std::vector<nyx::os::WndMessage> out;
        for (const auto& m : messages)
            if (m.msg == msg) out.push_back(m);
        return out;
    }

    std::vector<nyx::os::WndMessage> messages;
    std::vector<int> menus;
    // Bare pointers for comparison only; this class does not follow them, and a closed window may
    // no longer exist.
    std::vector<CCamWinBase*> closed;
    std::vector<int> keys;
    // Returned by HandleKey for every key, after the key has been recorded.
    int keyAnswer = 0;
    int toolTipId = 0;
    std::string toolTip;

private:
    HWND hwnd_ = nullptr;
};

// Saves a grab where a person can look at it (NYX_SCREENSHOT_DIR, when set).
inline void keepGrab(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    // Does nothing if the variable is unset or empty. The directory has to exist, since
    // QImage::save does not create it, and a failed save does not fail the test.
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}
