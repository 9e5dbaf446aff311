// Pictures of what a user sees, saved as the build's artifacts
// (artifacts/screens/input-*.png): the frame with the Recorder and the Math.
// Tool bars both whole. On an X server (the _xvfb run) the screen itself is
// captured. (The camera settings dialog during live view is pictured by the
// routing test that switches its tabs.)
#include "program_fixture.h"

#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QToolButton>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

QString folder() { return QString::fromStdString(binDir() + "/../artifacts/screens"); }

// The screen under an X server, else the window rendered.
QImage picture(QWidget* w) {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (QScreen* s = QGuiApplication::primaryScreen()) return s->grabWindow(0).toImage();
    return w->grab().toImage();
}

void save(const QImage& img, const QString& name) {
    QDir().mkpath(folder());
    const QString suffix = QGuiApplication::platformName() == QLatin1String("xcb") ? "-xvfb" : "";
    EXPECT_TRUE(img.save(folder() + "/input-" + name + suffix + ".png"));
}

bool whole(QToolBar* bar) {
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->objectName() == QLatin1String("qt_toolbar_ext_button") && b->isVisible()) return false;
    return bar->isVisible() && bar->width() >= bar->sizeHint().width();
}

class Screens : public ProgramTest {};

}  // namespace

TEST_F(Screens, RecorderAndMathBarsBothWhole) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    if (QScreen* s = QGuiApplication::primaryScreen()) f->setGeometry(s->availableGeometry().adjusted(0, 30, 0, 0));
    if (!f->mathBar->isVisible()) command(ID_VIEW_MATH_BAR);
    if (!f->recorderBar->isVisible()) command(ID_OPEN_RECORDER);
    ASSERT_NE(openBwWindow(), nullptr);
    pump();
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(whole(f->recorderBar));
    EXPECT_TRUE(whole(f->mathBar));
    save(picture(f), "toolbars");
}
