// A file handed over by a second start while another child of the frame is
// the active one (the recorder browser here): the image window of the camera
// that is open shows the file and stays open, and the Window menu with it.
#include "program_fixture.h"

#include "drivers/board/kamslot.h"
#include "frame/camwinaccess.h"
#include "frame/mainframe.h"
#include "qt/mdi.h"
#include "test_env.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <string>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

using FileWindow = ProgramTest;

bool windowMenuShown(CMainFrame* f) {
    for (QAction* a : f->menuBar()->actions())
        if (a->isVisible() && a->text().remove(QLatin1Char('&')) == QStringLiteral("Window")) return true;
    return false;
}

}  // namespace

TEST_F(FileWindow, AFileHandedOverWithAnotherChildActiveShowsInTheOpenWindow) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    QWidget* bw = openBwWindow();
    ASSERT_NE(bw, nullptr);
    ASSERT_TRUE(windowMenuShown(f));
    command(ID_VIEW_BROWSER);
    ASSERT_TRUE(waitUntil([f] { return f->browserRecWindow != nullptr; }, 10000));
    in::settle();
    QMdiSubWindow* active = f->mdiArea() ? f->mdiArea()->activeChild() : nullptr;
    ASSERT_TRUE(active == nullptr || active->widget() != bw) << "the image window is still the active child";

    const int w = f->camSlots[0]->GetWidth(), h = f->camSlots[0]->GetHeight();
    const std::string file = makeTempDir("filewindow") + "/handed.tif";
    int status = -1;
    const std::string out = runCommand("/usr/bin/python3 -c \"import numpy, tifffile, sys; tifffile.imwrite(sys.argv[1], "
                                       "numpy.full((" + std::to_string(h) + ", " + std::to_string(w) +
                                           "), 1234, numpy.uint16))\" " + file + " 2>&1",
                                       &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(f->OnOpenFileRequest("tif", file), 1);  // what the running program does with a second start's file
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(f->bwWindowOpen[0][0]) << "the open image window was closed by the file";
    EXPECT_TRUE(bw->isVisible());
    EXPECT_TRUE(windowMenuShown(f)) << "no Window menu";
    savePicture(f, "file-handed-over-with-browser-active");
}
