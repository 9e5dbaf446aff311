// The camera settings overview over the real chain: View Settings fills the
// grid from the cameras, a second one replaces the window, a disabled camera
// is left out, and the window as a user sees it.
#include "frame_scan_fixture.h"

#include "qt/mdi.h"
#include "windows/propview.h"

#include <QMdiSubWindow>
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

class Overview : public FrameWindows {};

}  // namespace

TEST_F(Overview, TwoCamerasShowTheirSettingsAndADisabledOneIsLeftOut) {
    ASSERT_NO_FATAL_FAILURE(scan(kTwoCcd, 2));
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    CPropViewWindow* view = frame->settingsView;
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->subWindow(), nullptr);
    EXPECT_EQ(view->subWindow()->windowTitle(), QStringLiteral("Camera Settings Overview"));
    std::vector<std::string> r = rows(view);
    EXPECT_TRUE(has(r, "Camera 1=")) << ::testing::PrintToString(r);
    EXPECT_TRUE(has(r, "Camera 2="));
    char name[200] = {};
    int model = 0, variant = 0, serial = 0;
    frame->camSlots[0]->GetCameraName(name, sizeof name, &model, &variant, &serial);
    EXPECT_TRUE(has(r, "Serial No.=" + std::to_string(serial))) << ::testing::PrintToString(r);
    EXPECT_TRUE(has(r, "Triggermode=auto") || has(r, "Triggermode=software") ||
                has(r, "Triggermode=external exp. start") || has(r, "Triggermode=external exp. control"));
    const int w = frame->camSlots[0]->GetWidth();
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](const std::string& s) {
        return s.rfind("Image Size (" + std::to_string(w) + ",", 0) == 0;
    })) << ::testing::PrintToString(r);
    view->subWindow()->resize(360, 460);
    pump();
    const QImage shot = grab(view->subWindow());
    EXPECT_FALSE(shot.isNull());
    if (const char* d = std::getenv("NYX_SCREENSHOT_DIR"); d && *d)
        shot.save(QString::fromStdString(std::string(d) + "/settings_overview.png"));

    // a second View Settings replaces the window; a disabled camera is left out
    frame->camEnabled[1] = 0;
    ASSERT_TRUE(run(ID_CAMERA_VIEW_SETTINGS));
    ASSERT_NE(frame->settingsView, nullptr);
    EXPECT_EQ(frame->mdiArea()->subWindowList().count(frame->settingsView->subWindow()), 1);
    r = rows(frame->settingsView);
    EXPECT_TRUE(has(r, "Camera 1="));
    EXPECT_FALSE(has(r, "Camera 2="));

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
