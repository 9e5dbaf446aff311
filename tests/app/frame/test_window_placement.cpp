// Windows that open at a remembered or default corner, opened with nothing
// remembered yet: with the frame at the screen's origin, moved into the
// screen and maximised, none of them lies over the frame's menu bar or its
// tool bars, and each stays on the desktop.
#include "frame_scan_fixture.h"

#include "frame/servicewords.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QToolBar>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

enum class FramePlace { Origin, Inside, Maximised };

const char* nameOf(FramePlace p) {
    switch (p) {
    case FramePlace::Origin: return "origin";
    case FramePlace::Inside: return "at_240_135";
    case FramePlace::Maximised: return "maximised";
    }
    return "";
}

std::set<QWidget*> shownTopLevels() {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.insert(w);
    return out;
}

class WindowPlacement : public FrameWindows, public testing::WithParamInterface<FramePlace> {
protected:
    // The menu bar and every shown tool bar of the frame, in screen coordinates.
    std::vector<std::pair<std::string, QRect>> bars() const {
        std::vector<std::pair<std::string, QRect>> out;
        QMenuBar* menu = frame->menuBar();
        out.emplace_back("menu bar", QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()));
        for (QToolBar* bar : frame->findChildren<QToolBar*>())
            if (bar->isVisible())
                out.emplace_back("tool bar " + bar->windowTitle().toStdString(),
                                 QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()));
        return out;
    }
};

TEST_P(WindowPlacement, WindowsOpenOffTheFramesBarsWithTheirRealSize) {
    // a colour camera: it has both conversion dialogs
    ASSERT_NO_FATAL_FAILURE(scan("[Camera.cam0]\nProfile=ccd\nSensorType=1\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    switch (GetParam()) {
    case FramePlace::Origin: frame->move(0, 0); break;
    case FramePlace::Inside: frame->move(240, 135); break;
    case FramePlace::Maximised: frame->showMaximized(); break;
    }
    pump();
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();

    struct Window {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Window> windows = {
        {"B/W conversion", [this] { run(ID_CONVERT_BW); }},
        {"colour conversion",
         [this] {
             run(ID_VIEW_COLOR_WINDOW);  // with the colour window active, Convert Control opens the colour dialog
             run(ID_CONVERT_BW);
         }},
        {"live measurement", [this] { frame->RunServiceWord(servicewords::kLiveMeasurement); pump(); }},
        {"area noise", [this] { frame->RunServiceWord(servicewords::kAreaMeasurement); pump(); }},
        {"histogram", [this] { run(ID_OPEN_HISTOGRAM); }},
        {"camera settings", [this] { run(ID_CAMERA_CONTROL); }},
        {"browser control", [this] { run(41083); }},
        {"help", [this] { run(ID_HELP_CONTENTS); }},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        const std::set<QWidget*> before = shownTopLevels();
        w.open();
        std::vector<QWidget*> opened;
        for (QWidget* t : shownTopLevels())
            if (!before.count(t) && t != frame.get()) opened.push_back(t);
        ASSERT_EQ(opened.size(), 1u);
        QWidget* window = opened.front();
        const QRect r = window->frameGeometry();
        for (const auto& [bar, rect] : bars()) EXPECT_FALSE(r.intersects(rect)) << bar << " " << r.x() << "," << r.y();
        EXPECT_TRUE(work.contains(r.topLeft())) << r.x() << "," << r.y();
        // the image browser's panel belongs to the frame: it lies within the frame's width
        if (std::string(w.name) == "browser control") {
            EXPECT_GE(r.left(), frame->frameGeometry().left()) << r.x();
            EXPECT_LE(r.right(), frame->frameGeometry().right()) << r.right();
        }
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) {
            // the frame's top with the window as they lie on the screen
            const QRect both = frame->frameGeometry().united(r);
            QImage shot(both.size(), QImage::Format_RGB32);
            shot.fill(Qt::darkGray);
            {
                QPainter p(&shot);
                p.drawPixmap(frame->frameGeometry().topLeft() - both.topLeft(), frame->grab());
                p.drawPixmap(r.topLeft() - both.topLeft(), window->grab());
            }
            std::string file = std::string("placement_") + nameOf(GetParam()) + "_" + w.name;
            for (char& c : file)
                if (c == ' ' || c == '/') c = '_';
            shot.save(QString::fromStdString(std::string(dir) + "/" + file + ".png"));
        }
        window->close();
        pump();
    }
}

INSTANTIATE_TEST_SUITE_P(FramePlaces, WindowPlacement,
                         testing::Values(FramePlace::Origin, FramePlace::Inside, FramePlace::Maximised),
                         [](const testing::TestParamInfo<FramePlace>& info) { return std::string(nameOf(info.param)); });

}  // namespace
