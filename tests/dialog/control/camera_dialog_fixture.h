// The camera control dialog over the real VQ4_Cam: a simulated camera on the
// USB 3.0 stand-in, the dialog built on the fixture's GUI thread from a copy
// of the camera object (edited where a profile lacks a case), a caller's
// window that records what the dialog posts, and the camera's transcript.
#pragma once

#include "gui_fixture.h"
#include "options_dlg.h"
#include "option_page.h"
#include "page_choice.h"
#include "sdk_open.h"

#include "nyx_telegram.h"
#include "vq4_cam.h"

#include "os/hwnd.h"
#include "os/registry.h"
#include "qt/message.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <QApplication>
#include <QTabBar>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nyx::test {

constexpr DWORD kMsgAccept = 0x8101, kMsgChange = 0x8102;

class CameraDialogTest : public nyx::qt::testing::GuiTest {
protected:
    using Edit = std::function<void(NYX_Camera&)>;

    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::regDeleteTree(nyx::os::HKEY_CURRENT_USER, "Software\\NYX");
        parent_ = std::make_unique<QWidget>();
        for (std::uint32_t m : {kMsgAccept, kMsgChange, std::uint32_t(nyx::os::WM_KEYDOWN), std::uint32_t(nyx::os::WM_KEYUP)})
            nyx::qt::onMessage(parent_.get(), m, [this](const nyx::os::WndMessage& msg) {
                posted_.push_back(msg);
                return LRESULT{0};
            });
    }
    void TearDown() override {
        closeDialog();
        if (cam_) NYX_CloseCamera(cam_);
        cam_ = nullptr;
        nyx::dlg::setPageFactory({});
        parent_.reset();
        GuiTest::TearDown();
    }

    // Opens the simulated camera: a profile and further lines of its section.
    void openCamera(const std::string& profile, const std::string& extra = {}) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile +
                                                              "\nSerialNumber=4711\n" + extra +
                                                              "\n[Interface.USB3]\nPort0=cam0\n"));
        ASSERT_EQ(nyx::test::openCamera(&cam_, NYX_INTERFACE_USB3), 0u);
    }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }

    // Builds and shows the dialog on a copy of the camera object.
    nyx::dlg::CVQ4OptionsDlg* makeDialog(DWORD flags = 0, Edit edit = {}, bool withParent = true, DWORD msgAccept = kMsgAccept,
                                         int x = 30, int y = 30) {
        nyx::dlg::CVQ4OptionsDlg::Setup s;
        s.handle = 0x1234500000042ull;
        s.camera = cam_;
        s.parent = withParent ? nyx::qt::handleOf(parent_.get()) : nullptr;
        s.flags = flags;
        s.msgAccept = msgAccept;
        s.msgChange = kMsgChange;
        s.x = x, s.y = y;
        s.title = QStringLiteral("Camera 4711");
        s.settings.assign(sizeof(NYX_Camera), 0);
        std::memcpy(s.settings.data(), cam_, sizeof(NYX_Camera));
        if (edit) edit(*reinterpret_cast<NYX_Camera*>(s.settings.data()));
        dlg_ = new nyx::dlg::CVQ4OptionsDlg(std::move(s), nullptr);
        dlg_->createModeless();
        dlg_->setEnabled(true);
        pump();
        sim()->clearTranscript();
        posted_.clear();
        return dlg_;
    }
    void closeDialog() {
        if (!dlg_) return;
        dlg_->closeDialog();
        dlg_ = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pump();
    }

    // Telegram codes the camera received since the transcript was cleared.
    std::vector<WORD> codes() const {
        std::vector<WORD> out;
        for (const auto& e : sim()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
                out.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
        return out;
    }
    std::vector<nyx::os::WndMessage> postedOf(std::uint32_t msg) const {
        std::vector<nyx::os::WndMessage> out;
        for (const auto& m : posted_)
            if (m.msg == msg) out.push_back(m);
        return out;
    }
    // Advances the virtual clock second by second; each periodic read is applied before the next tick.
    void runSeconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advance(1000);
            ASSERT_TRUE(waitUntil([this] { return !dlg_->readPending(); }, 60000));
        }
    }

    // Shows the page's tab and keeps a picture of the dialog in NYX_SCREENSHOT_DIR, when set.
    void screenshotOfPage(nyx::dlg::PageSlot slot, const std::string& name) {
        auto* p = dlg_->page(slot);
        auto* tab = dlg_->itemAs<nyx::qt::TabControl>(1002);
        if (!p || !tab) return;
        tab->tabBar()->setCurrentIndex(p->GetTabIndex());
        pump();
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        if (dir && *dir) grab(dlg_).save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }

    HANDLE cam_ = nullptr;
    nyx::dlg::CVQ4OptionsDlg* dlg_ = nullptr;
    std::unique_ptr<QWidget> parent_;
    std::vector<nyx::os::WndMessage> posted_;
};

}  // namespace nyx::test
