// The camera settings overview over the real chain: View Settings fills the
// grid from the cameras, a second one replaces the window, a disabled camera
// is left out, and the window as a user sees it.
#include "../frame/frame_scan_fixture.h"

#include "nyx_telegram.h"
#include "qt/mdi.h"
#include "sim/camera.h"
#include "windows/propview.h"

#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>

namespace {

// "name=value" of every row of the grid, depth first.
std::vector<std::string> rows(CPropViewWindow* view) {
    std::vector<std::string> out;
    auto* tree = view->findChild<QTreeWidget*>();
    if (!tree) return out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        out.push_back((i->text(0) + "=" + i->text(1)).toStdString());
        for (int k = 0; k < i->childCount(); ++k) walk(i->child(k));
    };
    for (int k = 0; k < tree->topLevelItemCount(); ++k) walk(tree->topLevelItem(k));
    return out;
}

bool has(const std::vector<std::string>& rows, const std::string& row) {
    return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Every group open, so that a grab shows each value.
void expandAll(CPropViewWindow* view) {
    if (auto* tree = view->findChild<QTreeWidget*>()) tree->expandAll();
}

void saveShot(const QImage& shot, const char* name) {
    if (const char* d = std::getenv("NYX_SCREENSHOT_DIR"); d && *d)
        shot.save(QString::fromStdString(std::string(d) + "/" + name));
}

std::string commentOf(CKamSlot* slot) {
    char text[260] = {};
    slot->GetComment(text, sizeof text);
    return text;
}

class Overview : public FrameWindows {
protected:
    // The settings a camera has, with another timing text, written through its slot.
    // Rows y1 .. y2 when given.
    void setTiming(int c, const char* timing, int y1 = 0, int y2 = 0) {
        int v[8] = {}, a[3] = {};
        char t[400] = {};
        CKamSlot* slot = frame->camSlots[c];
        ASSERT_EQ(slot->getsettings(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], t, &a[0], &a[1], &a[2]), 0);
        if (y1 > 0) v[4] = y1, v[5] = y2;
        ASSERT_EQ(slot->setcoc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], timing, a[0], a[1], a[2]), 0);
    }
    // Types into camera c's name row and ends the edit with Return.
    void rename(CPropViewWindow* view, int c, const char* name) {
        auto* tree = view->findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem* item = nullptr;
        QTreeWidgetItem* camera = tree->topLevelItem(c);
        for (int g = 0; camera && g < camera->childCount() && !item; ++g)
            for (int k = 0; k < camera->child(g)->childCount(); ++k)
                if (camera->child(g)->child(k)->text(0) == "CameraName") item = camera->child(g)->child(k);
        ASSERT_NE(item, nullptr);
        tree->setFocus();
        tree->setCurrentItem(item, 1);
        QTest::keyClick(tree, Qt::Key_F2);
        auto* editor = tree->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        pump();
    }
};

}  // namespace

TEST_F(Overview, TwoCamerasShowTheirSettingsAndADisabledOneIsLeftOut) {
    // camera 2 has no info strings and names itself by the bare family name: its type text comes
    // from the model table (model code 0x100)
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\nName=nyx.camera\nSerialNumber=1002\n"
        "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"));
    simCamera(0, 1)->injectFault({nyx::sim::FaultKind::ErrorReply, GET_INFO_STRING, 0x80031020u, -1});
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 2));
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    CPropViewWindow* view = frame->settingsView;
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->subWindow(), nullptr);
    EXPECT_EQ(view->subWindow()->windowTitle(), QStringLiteral("Camera Settings Overview"));
    std::vector<std::string> r = rows(view);
    EXPECT_TRUE(has(r, "Camera 1=")) << ::testing::PrintToString(r);
    EXPECT_TRUE(has(r, "Camera 2="));
    EXPECT_TRUE(has(r, "Cameratype=nyx.camera CCD 1400"));
    EXPECT_TRUE(has(r, "Cameratype=nyx.3100 hs")) << ::testing::PrintToString(r);
    char name[200] = {};
    int model = 0, variant = 0, serial = 0;
    frame->camSlots[0]->GetCameraName(name, sizeof name, &model, &variant, &serial);
    EXPECT_TRUE(has(r, "Serial No.=" + std::to_string(serial))) << ::testing::PrintToString(r);
    EXPECT_TRUE(has(r, "Serial No.=1002"));
    EXPECT_TRUE(has(r, "Triggermode=auto") || has(r, "Triggermode=software") ||
                has(r, "Triggermode=external exp. start") || has(r, "Triggermode=external exp. control"));
    const int w = frame->camSlots[0]->GetWidth();
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](const std::string& s) {
        return s.rfind("Image Size (" + std::to_string(w) + ",", 0) == 0;
    })) << ::testing::PrintToString(r);
    expandAll(view);
    view->subWindow()->resize(380, 820);
    pump();
    const QImage shot = grab(view->subWindow());
    EXPECT_FALSE(shot.isNull());
    saveShot(shot, "settings_overview.png");

    // a second View Settings replaces the window; a disabled camera is left out
    frame->camEnabled[1] = 0;
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    ASSERT_NE(frame->settingsView, nullptr);
    EXPECT_EQ(frame->mdiArea()->subWindowList().count(frame->settingsView->subWindow()), 1);
    r = rows(frame->settingsView);
    EXPECT_TRUE(has(r, "Camera 1="));
    EXPECT_FALSE(has(r, "Camera 2="));

    // a name typed in the window reaches its camera when the window closes; the camera the window
    // does not list keeps its own
    const std::string second = commentOf(frame->camSlots[1]);
    ASSERT_NO_FATAL_FAILURE(rename(frame->settingsView, 0, "Left bench"));
    frame->settingsView->subWindow()->close();
    pump();
    EXPECT_EQ(frame->settingsView, nullptr);
    EXPECT_EQ(commentOf(frame->camSlots[0]), "Left bench");
    EXPECT_EQ(commentOf(frame->camSlots[1]), second);
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    EXPECT_TRUE(has(rows(frame->settingsView), "CameraName=Left bench"));

    // the refresh after a change of the settings; an empty list with no camera in use
    frame->camEnabled[0] = 0;
    frame->RefreshSettingsView();
    EXPECT_TRUE(rows(frame->settingsView).empty());
    frame->camEnabled[0] = frame->camEnabled[1] = 1;

    // closed by the user: the pointer goes, a refresh does nothing
    frame->settingsView->subWindow()->close();
    pump();
    EXPECT_EQ(frame->settingsView, nullptr);
    frame->RefreshSettingsView();
    EXPECT_EQ(frame->settingsView, nullptr);
}

// A camera in frame-rate mode: the rate from its timing text, the delay row gives way to it.
TEST_F(Overview, FrameRateModeFromTheCamera) {
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=cam0\n", 0));
    // half the rows, so that the camera reaches 25 frames per second
    ASSERT_NO_FATAL_FAILURE(setTiming(0, "25fps, 10, -1, -1", 541, 1620));
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    CPropViewWindow* view = frame->settingsView;
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> r = rows(view);
    EXPECT_TRUE(has(r, "Fps=25")) << ::testing::PrintToString(r);
    EXPECT_TRUE(has(r, "Exposure=10"));
    EXPECT_FALSE(std::any_of(r.begin(), r.end(), [](const std::string& s) { return s.rfind("Delay=", 0) == 0; }));
    EXPECT_TRUE(has(r, "Image Size (2560, 1080)="));
    expandAll(view);
    view->subWindow()->resize(380, 520);
    pump();
    saveShot(grab(view->subWindow()), "settings_overview_fps.png");

    // a name typed while the program closes with the window open is kept: the next start shows it
    ASSERT_NO_FATAL_FAILURE(rename(view, 0, "Bench A"));
    frame->close();
    pump();
    frame.reset();
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 0));
    EXPECT_EQ(commentOf(frame->camSlots[0]), "Bench A");
}

// Two Lorvanta boards: long exposure (simultaneous, exposure out) with its two timing values, and the
// 200 ns double shutter, which has none.
TEST_F(Overview, LorvantaModesFromTheBoards) {
    ASSERT_NO_FATAL_FAILURE(scan("[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"
                                 "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n",
                                 0));
    ASSERT_EQ(frame->camSlots[0]->setcoc(0x30000, 257, 1, 20, 1, 15, 1, 1, "5,20,-1,-1", 0, 0, 0), 0);
    ASSERT_EQ(frame->camSlots[1]->setcoc(0x10001, 2, 1, 20, 1, 15, 1, 1, "5,20,-1,-1", 0, 0, 0), 0);
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    CPropViewWindow* view = frame->settingsView;
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> r = rows(view);
    // "name=value" rows of each camera, in order
    const auto from = std::find(r.begin(), r.end(), "Camera 2=");
    ASSERT_NE(from, r.end()) << ::testing::PrintToString(r);
    const std::vector<std::string> first(r.begin(), from), second(from, r.end());
    for (const char* row : {"Cameratype=Lorvanta Long Exposure", "Mode=Long Exposure (simultaneous, exposure out)",
                            "Triggermode=seq. + frame start, with ext. rising edge", "Exposure=20", "Delay=5"})
        EXPECT_TRUE(has(first, row)) << row << " in " << ::testing::PrintToString(first);
    for (const char* row : {"Cameratype=Lorvanta Fast Shutter", "Mode=Double Shutter 200 nS",
                            "Triggermode=external falling edge", "Exposure=0", "Delay=0"})
        EXPECT_TRUE(has(second, row)) << row << " in " << ::testing::PrintToString(second);
    expandAll(view);
    view->subWindow()->resize(400, 640);
    pump();
    saveShot(grab(view->subWindow()), "settings_overview_lorvanta.png");
}
