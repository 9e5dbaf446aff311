// The dialog library in a C++ program without any Qt application object:
// the library runs its own GUI thread. Over the real libvq4_cam.so, the USB
// 3.0 stand-in and a simulated camera.
#include "dlg_test_util.h"

#include "nyx_telegram.h"

#include <QImage>
#include <QPixmap>

#include <cstring>
#include <vector>

namespace {

using namespace nyx::test;

class OwnHost : public ::testing::Test {
protected:
    void SetUp() override { cam_ = openSimCamera(); }
    // The dialog goes before the camera it works on. A test that closes either one itself sets the
    // member to nullptr, so that it is not closed a second time here.
    void TearDown() override {
        if (dlg_) NYX_CloseDialogCam(dlg_);
        if (cam_) NYX_CloseCamera(cam_);
    }
    // Overwrites dlg_, so an earlier dialog has to be closed before the next call or its handle is
    // lost.
    NYX_ErrorCode open(DWORD flags = 0, const char* title = nullptr) {
        return NYX_OpenDialogCam(&dlg_, cam_, nullptr, flags, 0, 0, 20, 20, title);
    }
    HANDLE cam_ = nullptr;
    HANDLE dlg_ = nullptr;
};

TEST_F(OwnHost, TimeOutsWhileTheGuiThreadIsBusy) {
    ASSERT_EQ(open(), 0u);
    {
        // The clock is declared before the block so that it is destroyed after it: the GUI thread
        // is released and joined while the virtual time source is still in place.
        VirtualSendClock clock;
        GuiThreadBlock block;
        auto enable = std::async(std::launch::async, [&] { return NYX_EnableDialogCam(dlg_, 0); });
        // Waiting for the send before moving the clock matters, since the time-out can only be
        // measured once the send has begun. The block's own call waits without limit and stays
        // pending throughout.
        ASSERT_TRUE(waitForPendingSends(2));  // the block's own call and the enable
        // 2499 ms must not be enough and one more must be, which pins the limit at 2500 ms. The
        // close further down has twice that, 4999 + 1.
        clock.advance(2499);
        EXPECT_TRUE(stillRunning(enable));
        clock.advance(1);
        EXPECT_EQ(enable.get(), NYX_ERROR_SDK_TIMEOUT);

        // A marker value that is not a real status, so that any write by the timed-out query would
        // show.
        DWORD status = 0xDEADBEEF;
        auto query = std::async(std::launch::async, [&] { return NYX_GetStatusDialogCam(dlg_, &status); });
        ASSERT_TRUE(waitForPendingSends(2));
        clock.advance(2500);
        EXPECT_EQ(query.get(), NYX_ERROR_SDK_TIMEOUT);

        auto close = std::async(std::launch::async, [&] { return NYX_CloseDialogCam(dlg_); });
        ASSERT_TRUE(waitForPendingSends(2));
        clock.advance(4999);
        EXPECT_TRUE(stillRunning(close));
        clock.advance(1);
        EXPECT_EQ(close.get(), NYX_ERROR_SDK_TIMEOUT);

        block.release();  // the late answers run now, the close among them
        // Polls up to 500 times, 10 ms apart, until the late close has made the handle invalid.
        // The virtual clock stands still meanwhile, so these queries do not run into their
        // time-out.
        for (int i = 0; i < 500 && NYX_GetStatusDialogCam(dlg_, &status) != NYX_ERROR_SDK_INVALIDHANDLE; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(status, 0xDEADBEEFu) << "a late answer never reaches the caller's variable";
    }
    // The dialog is already gone, yet the null pointer is what gets reported: the pointer is
    // checked before the handle.
    EXPECT_EQ(NYX_GetStatusDialogCam(dlg_, nullptr), NYX_ERROR_SDK_BADMEMORY);
    DWORD status = 0;
    EXPECT_EQ(NYX_GetStatusDialogCam(dlg_, &status), NYX_ERROR_SDK_INVALIDHANDLE);
    dlg_ = nullptr;
    // the library goes on working
    ASSERT_EQ(open(), 0u);
    EXPECT_EQ(NYX_GetStatusDialogCam(dlg_, &status), 0u);
    EXPECT_EQ(status, 3u);
}

TEST_F(OwnHost, HealthCheckAtOpen) {
    using nyx::sim::Fault;
    using nyx::sim::FaultKind;
    simCamera()->injectFault(Fault{FaultKind::ErrorReply, GET_CAMERA_HEALTH_STATUS, 0x80031001u, 1});
    // The caller sees an invalid handle, not the error code the camera replied with.
    EXPECT_EQ(open(), NYX_ERROR_SDK_INVALIDHANDLE);
    // nothing was registered: the camera is free for the next open
    simCamera()->injectFault(Fault{FaultKind::ErrorReply, GET_CAMERA_HEALTH_STATUS, 0x80031001u, 1});
    // The fault is armed again just before this open, so the success is owed to the flag and not
    // to a camera that answers well.
    ASSERT_EQ(open(NYX_DLGFLAG_NO_HEALTH), 0u);
    DWORD status = 0;
    EXPECT_EQ(NYX_GetStatusDialogCam(dlg_, &status), 0u);
    EXPECT_EQ(status, 3u);
}

TEST_F(OwnHost, ReloadFromTheCameraObjectChecksTheHandle) {
    ASSERT_EQ(open(), 0u);
    // Binning is changed through the camera handle, behind the dialog's back. The dialog's copy
    // therefore still says 1 until the null structure below makes it reload from the camera
    // object.
    ASSERT_EQ(NYX_SetBinning(cam_, 2, 2), 0u);
    NYX_Camera copy{};
    // The size word tells the library which layout to fill, so it has to be set before the first
    // call.
    copy.wSize = NYX_DLG_LAYOUT_CURRENT;
    ASSERT_EQ(NYX_GetDialogCam(dlg_, &copy), 0u);
    EXPECT_EQ(copy.strSensor.wBinHorz, 1);
    ASSERT_EQ(NYX_SetDialogCam(dlg_, nullptr), 0u);
    ASSERT_EQ(NYX_GetDialogCam(dlg_, &copy), 0u);
    EXPECT_EQ(copy.strSensor.wBinHorz, 2);
    EXPECT_EQ(copy.strSensor.wBinVert, 2);

    // a closed camera's object is never read again (ASan watches)
    ASSERT_EQ(NYX_CloseCamera(cam_), 0u);
    // Keeps the stale value for the reopening attempt, while cam_ is cleared so that TearDown does
    // not close the camera twice.
    const HANDLE closed = cam_;
    cam_ = nullptr;
    EXPECT_EQ(NYX_SetDialogCam(dlg_, nullptr), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(NYX_GetDialogCam(dlg_, &copy), 0u) << "the dialog's own copy stays readable";
    EXPECT_EQ(NYX_CloseDialogCam(dlg_), 0u);
    dlg_ = nullptr;
    HANDLE again = nullptr;
    // A failed health check also answers with an invalid handle, so it is switched off here: the
    // refusal must come from the closed camera handle itself.
    EXPECT_EQ(NYX_OpenDialogCam(&again, closed, nullptr, NYX_DLGFLAG_NO_HEALTH, 0, 0, -1, -1, nullptr),
              NYX_ERROR_SDK_INVALIDHANDLE);
}

TEST_F(OwnHost, RefusalsBeforeAnythingIsSent) {
    ASSERT_EQ(open(), 0u);
    std::vector<std::uint8_t> bad(17616, 0);
    const WORD size = 17616, revision = 101;
    std::memcpy(bad.data(), &size, 2);
    std::memcpy(bad.data() + 2, &revision, 2);
    EXPECT_EQ(NYX_SetDialogCam(dlg_, bad.data()), NYX_ERROR_SDK_STRUCTSIZE);
    // Both arguments are bad, and the handle's error wins over the structure's.
    EXPECT_EQ(NYX_SetDialogCam(reinterpret_cast<HANDLE>(0x1234), bad.data()), NYX_ERROR_SDK_INVALIDHANDLE);
    // Creating and destroying a window gives a handle that was once valid, not just an arbitrary
    // number.
    HWND gone = nyx::os::createSink({});
    nyx::os::destroySink(gone);
    HANDLE other = nullptr;
    EXPECT_EQ(NYX_OpenDialogCam(&other, nullptr, nullptr, 0, 0, 0, -1, -1, nullptr), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(NYX_OpenDialogCam(&other, cam_, nullptr, 0, 0, 0, -1, -1, nullptr), NYX_ERROR_DLG_ALREADYOPEN);
    // With the dialog still open, the next call could be refused as already open and would say
    // nothing about the parent.
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);
    dlg_ = nullptr;
    EXPECT_EQ(NYX_OpenDialogCam(&other, cam_, gone, 0, 0, 0, -1, -1, nullptr), NYX_ERROR_SDK_INVALIDHANDLE)
        << "a parent that is no window";
}

TEST_F(OwnHost, Titles) {
    // "UNI\0" and a UTF-16 title
    const char16_t wide[] = u"Kamera \u03A9";
    // sizeof counts the terminating zero, so the buffer is 4 + 9 * 2 = 22 bytes.
    std::vector<char> uni(4 + sizeof wide);
    std::memcpy(uni.data(), "UNI", 4);
    std::memcpy(uni.data() + 4, wide, sizeof wide);
    ASSERT_EQ(open(0, uni.data()), 0u);
    EXPECT_EQ(cameraDialogTitle(), QString::fromUtf16(u"Kamera \u03A9"));
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);

    // an unterminated one ends at 260 characters, inside its buffer
    std::vector<char> endless(4 + 2 * 260);
    std::memcpy(endless.data(), "UNI", 4);
    // Only the low byte of each unit is set; the vector's zeros supply the high byte. All 260
    // units are used, so there is no terminator, and reading a 261st would leave the buffer.
    for (std::size_t i = 0; i < 260; ++i) endless[4 + 2 * i] = 'A';
    ASSERT_EQ(open(0, endless.data()), 0u);
    EXPECT_EQ(cameraDialogTitle(), QString(260, 'A'));
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);

    // no title: the translated default
    ASSERT_EQ(open(0, nullptr), 0u);
    EXPECT_EQ(cameraDialogTitle(), "Camera Control Dialog");
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);
    // The language is chosen while no dialog is open and shows in the next one's default title.
    ASSERT_EQ(NYX_SetLanguageDialogCam("German"), 0u);
    ASSERT_EQ(open(0, nullptr), 0u);
    EXPECT_EQ(cameraDialogTitle(), "Kamerasteuerung");
    ASSERT_EQ(NYX_CloseDialogCam(dlg_), 0u);
    ASSERT_EQ(open(0, "Titel \xC3\xBC"), 0u);
    EXPECT_EQ(cameraDialogTitle(), QString::fromUtf8("Titel \xC3\xBC"));

    EXPECT_EQ(NYX_SetLanguageDialogCam("Klingon"), NYX_ERROR_SDK_NOTAVAILABLE);
    EXPECT_EQ(NYX_SetLanguageDialogCam("../x"), NYX_ERROR_SDK_NOTAVAILABLE);
    // The pointer is the number 101, not an address, so it has to be refused without being read as
    // a string.
    EXPECT_EQ(NYX_SetLanguageDialogCam(reinterpret_cast<const char*>(std::uintptr_t{101})), NYX_ERROR_SDK_NOTAVAILABLE);
}

// A picture of the dialog for the eye (NYX_DLG_SHOT=<file>).
TEST_F(OwnHost, Screenshot) {
    ASSERT_EQ(open(0, nullptr), 0u);
    // Widgets may only be touched on the GUI thread, so the grab runs there. It is turned into a
    // QImage before it is handed over, because a QPixmap belongs to the GUI thread while a QImage
    // can be used on this one.
    auto r = nyx::qt::callOnGuiThread(
        [] {
            QWidget* w = cameraDialogHere();
            return w ? w->grab().toImage() : QImage();
        },
        5000);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->isNull());
    // Without the variable the test still checks that the picture is not empty, but writes no
    // file.
    if (const char* path = std::getenv("NYX_DLG_SHOT")) r.value->save(path);
}

}  // namespace
