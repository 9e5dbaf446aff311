// The "Camera Scanner" in a Qt widget application that knows nothing of it:
// a scanning open called on the GUI thread, with a microEnable IV board
// found (a scan of weight 2), shows the window with "Scanning <interface>"
// and a progress bar that moves, while the GUI thread goes on handling its
// timers, centred on the host's window whether that window is active or
// not; the window is gone when the open returns.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sim/simulation.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

QWidget* scannerWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("nyxTemplateId").toInt() == 101 && w->findChild<QProgressBar*>() != nullptr) return w;
    return nullptr;
}

QString itemText(QWidget* window, int id) {
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->property("nyxCtrlId").toInt() == id) return l->text();
    return {};
}

// What the window showed: every bar position with the text beside it.
struct Seen {
    bool shown = false;
    QString caption;
    QRect geometry;
    std::vector<std::pair<int, QString>> steps;
};

// Connects to the window the moment it is shown, before any step reaches it.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(Seen& seen) : seen_(seen) { qApp->installEventFilter(this); }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w->isWindow() && w == scannerWindow() && !seen_.shown) {
            seen_.shown = true;
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->text().startsWith("Camera Scanner")) seen_.caption = l->text();
            seen_.geometry = w->frameGeometry();
            seen_.steps.emplace_back(w->findChild<QProgressBar*>()->value(), itemText(w, 1001));
            QObject::connect(w->findChild<QProgressBar*>(), &QProgressBar::valueChanged, this,
                             [this, w](int v) { seen_.steps.emplace_back(v, itemText(w, 1001)); });
        }
        return false;
    }

private:
    Seen& seen_;
};

TEST(ScanWindow, QtHostShowsTheCameraScannerWhileAScanningOpenRuns) {
    int argc = 1;
    char name[] = "test_sdk_scan_window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget main;
    main.setGeometry(200, 150, 640, 480);
    // shown, but not made the active window: the scanner is placed over the
    // calling thread's first window all the same
    main.setAttribute(Qt::WA_ShowWithoutActivating);
    main.show();
    QApplication::processEvents();

    // the camera answers at 115200 Bd only, so the open searches the rate for a while
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nBaudRate=115200\n[Board.0]\nType=me4\nPort0=c\n"));
    Seen seen;
    ShowWatch watch(seen);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    EXPECT_EQ(static_cast<NYX_Camera*>(h)->strAPIManager.wInterfaceType, NYX_INTERFACE_CAMERALINK_ME4);
    timer.stop();

    ASSERT_TRUE(seen.shown) << "no Camera Scanner window";
    EXPECT_EQ(seen.caption.trimmed(), "Camera Scanner");
    // every step names the interface it scans; the bar only moves forward
    ASSERT_GE(seen.steps.size(), 2u);
    EXPECT_EQ(seen.steps.front().second, "Scanning interfaces");
    int distinct = 0;
    for (size_t i = 1; i < seen.steps.size(); ++i) {
        EXPECT_TRUE(seen.steps[i].second.startsWith("Scanning VQ4_")) << seen.steps[i].second.toStdString();
        EXPECT_GE(seen.steps[i].first, seen.steps[i - 1].first);
        distinct += seen.steps[i].first != seen.steps[i - 1].first;
    }
    EXPECT_GE(distinct, 1) << "the bar never moved";
    EXPECT_EQ(seen.steps.back().second, "Scanning VQ4_CL_ME4");
    // centred on the calling thread's window
    EXPECT_LE(std::abs(seen.geometry.center().x() - main.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(seen.geometry.center().y() - main.frameGeometry().center().y()), 2);
    // the GUI thread went on with its own work during the open
    EXPECT_GT(ticks, 10);
    // and the window is gone when the open returns
    QWidget* after = scannerWindow();
    EXPECT_TRUE(after == nullptr || !after->isVisible());
}

}  // namespace
