// The program on a machine without a camera, as a person meets it: the scan
// finds nothing, the demo dialog takes a 640 x 480 camera of 12 bits, the
// main frame shows the demo camera's window with its tool bars and status
// bar, the image exported in an image set as TIFF reads back in an independent reader with the
// demo's size and pattern, and the program closes cleanly.
#include "e2e_sandbox.h"

#include "frame/cameraapp.h"
#include "frame/camwinaccess.h"
#include "frame/demodlg.h"
#include "qt/status_bar.h"
#include "windows/camwinbase.h"

#include <QCheckBox>
#include <QMdiSubWindow>
#include <QToolBar>

namespace {

void setDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

class DemoProgram : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        nyx::os::makeDirs(nyx::os::nyxDataPath());
        g_LogFile.Recreate();
        setDword("Info", 0);
        setDword("Window", 0);
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Board.0]\nType=me4\n"));  // a board, no camera
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    }
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        CRecorderMemory::SetMemoryFiguresRoot("");
        nyx::qt::setClock(&clock_);
        GuiTest::TearDown();
    }
};

TEST_F(DemoProgram, WindowsAndAnExportedImageOfTheDemoCamera) {
    nyx::qt::setClock(nullptr);
    setDword("DemoXRes", 640);
    setDword("DemoYRes", 480);
    setDword("DemoBits", 12);
    setDword("DemoCol", 0);
    CCameraApp app;
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
    script().expectDialog("Demo Mode Setup", nyx::os::IDOK);
    app.SetProgramFolder(nyx::test::binDir() + "/");
    ASSERT_TRUE(app.InitInstance({"/nosplash"}, "/"));
    ASSERT_TRUE(waitUntil([] { return g_LogFile.Contains("Recorder allocated. Ready to run...\r\n"); }, 20000));
    pump();
    CMainFrame* f = app.mainFrame();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->demoMode);
    EXPECT_EQ(script().remaining(), 0);

    // the whole frame: visible, its tool bars and status bar up, the demo camera's window open
    EXPECT_TRUE(f->isVisible());
    int bars = 0;
    for (QToolBar* b : f->findChildren<QToolBar*>()) bars += b->isVisible() ? 1 : 0;
    EXPECT_GE(bars, 1);
    ASSERT_NE(f->statusBarPanes(), nullptr);
    EXPECT_TRUE(f->statusBarPanes()->isVisible());
    if (!f->bwWindowOpen[0][0]) {
        nyx::os::postMessage(nyx::qt::handleOf(f), nyx::os::WM_COMMAND, ID_VIEW_BW_WINDOW, 0);
        pump();
    }
    ASSERT_TRUE(f->bwWindowOpen[0][0]);
    EXPECT_TRUE(camwinaccess::Sub(f->bwWindows[0][0])->isVisible());
    CKamSlot* slot = f->camSlots[0];
    ASSERT_EQ(slot->GetWidth(), 640);
    ASSERT_EQ(slot->GetHeight(), 480);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) grab(f).save(QString(dir) + "/e2e_demo_program.png");

    // File > Export Set with TIFF images: the image files read back by tifffile with the demo's size and
    // its grey levels rising along a row (a saved single image needs a recording first)
    const std::string dir = nyx::test::makeTempDir("demo");
    script().expectFile({dir + "/demo.set"}, "Export Set", [](QWidget* w) {
        for (auto* box : w->findChildren<QCheckBox*>())
            if (box->text() == "Use TIFF file to save images.") box->setChecked(true);
    });
    script().expectDialog("Comment for set", 1);
    f->OnSaveRawFileSet();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const std::string py = dir + "/check.py";
    ASSERT_TRUE(nyx::test::writeFile(py,
                                     "import sys,glob,tifffile\n"
                                     "for n in sorted(glob.glob(sys.argv[1]+'/*.tif')):\n"
                                     "  a=tifffile.imread(n)\n"
                                     "  print(a.dtype,a.shape,int(a[50,60])<int(a[50,300])<int(a[50,580]))\n"));
    EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + py + " " + dir), "uint16 (480, 640) True\n");

    f->close();
    pump();
    EXPECT_EQ(app.ExitInstance(0), 0);
    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
}
