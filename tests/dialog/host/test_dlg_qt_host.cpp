// The dialog library in a Qt Widgets program: the dialogs live on the
// program's GUI thread, where calls go straight through; other threads wait
// for it with the time-outs (on the fixture's virtual clock).
#include "dlg_test_util.h"
#include "gui_fixture.h"

#include "qt/message.h"

#include <memory>
#include <vector>

namespace {

using namespace nyx::test;

constexpr DWORD kMsgAccept = 0x8101, kMsgChange = 0x8102;

class QtHost : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        cam_ = openSimCamera();
        frame_ = std::make_unique<QWidget>();
        nyx::qt::onMessage(frame_.get(), kMsgChange, [this](const nyx::os::WndMessage& m) {
            changes_.push_back(m);
            return LRESULT{0};
        });
    }
    void TearDown() override {
        if (dlg_) NYX_CloseDialogCam(dlg_);
        if (cam_) NYX_CloseCamera(cam_);
        pump();
        frame_.reset();
        GuiTest::TearDown();
    }
    NYX_ErrorCode open() {
        return NYX_OpenDialogCam(&dlg_, cam_, nyx::qt::handleOf(frame_.get()), NYX_DLGFLAG_NOTIFY_ONLY, kMsgAccept,
                                 kMsgChange, 30, 30, "Qt host");
    }
    WPARAM low32() const { return reinterpret_cast<std::uintptr_t>(dlg_) & 0xFFFFFFFFu; }

    std::unique_ptr<QWidget> frame_;
    HANDLE cam_ = nullptr;
    HANDLE dlg_ = nullptr;
    std::vector<nyx::os::WndMessage> changes_;
};

TEST_F(QtHost, GuiThreadCallsGoStraightThrough) {
    // no event is processed between these calls
    ASSERT_EQ(open(), 0u);
    DWORD status = 0;
    ASSERT_EQ(NYX_GetStatusDialogCam(dlg_, &status), 0u);
    EXPECT_EQ(status, 3u);
    ASSERT_EQ(NYX_EnableDialogCam(dlg_, 0), 0u);
    ASSERT_EQ(NYX_GetStatusDialogCam(dlg_, &status), 0u);
    EXPECT_EQ(status, 1u);
    EXPECT_TRUE(cameraDialogHere()->isEnabled());  // only the pages lock: the tabs and status stay usable
    NYX_Camera copy{};
    copy.wSize = NYX_DLG_LAYOUT_CURRENT;
    ASSERT_EQ(NYX_GetDialogCam(dlg_, &copy), 0u);
    copy.strTiming.wTriggerMode = 1;
    ASSERT_EQ(NYX_SetDialogCam(dlg_, &copy), 0u);
    NYX_Camera back{};
    back.wSize = NYX_DLG_LAYOUT_CURRENT;
    ASSERT_EQ(NYX_GetDialogCam(dlg_, &back), 0u);
    EXPECT_EQ(back.strTiming.wTriggerMode, 1);
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);
    EXPECT_EQ(cameraDialogHere(), nullptr);
    pump();
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0].wParam, low32());
    EXPECT_EQ(changes_[0].lParam, LPARAM{0xFFFFFFFF});
    EXPECT_EQ(NYX_GetStatusDialogCam(dlg_, &status), NYX_ERROR_SDK_INVALIDHANDLE);
    dlg_ = nullptr;
}

TEST_F(QtHost, WorkerTimesOutWhileTheGuiThreadIsBusy) {
    ASSERT_EQ(open(), 0u);
    DWORD status = 0xDEADBEEF;
    auto query = std::async(std::launch::async, [&] { return NYX_GetStatusDialogCam(dlg_, &status); });
    ASSERT_TRUE(waitForPendingSends(1));  // this thread does not pump: it is "busy"
    clock_.sleepMs(2499);  // time passes, nothing is pumped
    EXPECT_TRUE(stillRunning(query));
    clock_.sleepMs(1);
    EXPECT_EQ(query.get(), NYX_ERROR_SDK_TIMEOUT);
    pump();  // the late answer runs here
    EXPECT_EQ(status, 0xDEADBEEFu);
    ASSERT_EQ(NYX_GetStatusDialogCam(dlg_, &status), 0u);
    EXPECT_EQ(status, 3u);
}

TEST_F(QtHost, UserClosesDuringAnotherThreadsQuery) {
    ASSERT_EQ(open(), 0u);
    DWORD status = 0xDEADBEEF;
    auto query = std::async(std::launch::async, [&] { return NYX_GetStatusDialogCam(dlg_, &status); });
    ASSERT_TRUE(waitForPendingSends(1));
    QWidget* w = cameraDialogHere();
    ASSERT_NE(w, nullptr);
    w->close();  // the close box
    EXPECT_TRUE(waitUntil([&] { return query.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(query.get(), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(status, 0xDEADBEEFu);
    pump();
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0].lParam, LPARAM{0xFFFFFFFF});
    EXPECT_EQ(NYX_CloseDialogCam(dlg_), NYX_ERROR_SDK_INVALIDHANDLE);
    dlg_ = nullptr;
    // the camera is free again
    ASSERT_EQ(open(), 0u);
}

}  // namespace
