// The program on a machine without a camera, as a person meets it: the scan
// finds nothing, the demo dialog takes a 640 x 480 camera of 12 bits, the
// main frame shows the demo camera's window with its tool bars and status
// bar, Save Raw File writes the demo camera's image as a TIFF and as a b16
// raw file that independent readers find pixel for pixel, the image exported
// in an image set as TIFF reads back with the demo's size and pattern, and the
// program closes cleanly.
#include "e2e_sandbox.h"

#include "demo_start_fixture.h"
#include "frame/camwinaccess.h"
#include "frame/demodlg.h"
#include "qt/status_bar.h"
#include "windows/camwinbase.h"

#include <QCheckBox>
#include <QMdiSubWindow>
#include <QToolBar>

namespace {

// The raw files of the demo image, read by a reader of the b16 layout and by tifffile: type and
// shape, the pattern's first row of bands (12 bits, lower alignment: levels 300, 600, 900 times 4),
// the stamp's 1,972 values of 255, and whether the TIFF holds the same pixels aligned to the
// upper bits (the program's TIFF default: 4 bits up for 12-bit data).
constexpr const char* kRawCheck =
    "import sys,struct,numpy,tifffile\n"
    "d=open(sys.argv[1]+'/demo.b16','rb').read()\n"
    "size,hdr,w,h=struct.unpack_from('<IIII',d,4)\n"
    "assert d[:4]==b'NYX-' and size==len(d)==hdr+2*w*h\n"
    "b=numpy.frombuffer(d,dtype='<u2',offset=hdr).reshape(h,w)\n"
    "t=tifffile.imread(sys.argv[1]+'/demo.tif')\n"
    "print(b.dtype,b.shape,[int(b[50,x]) for x in (60,300,580)],int((b==255).sum()),"
    "t.dtype==b.dtype and numpy.array_equal(t,b<<4))\n";

class DemoProgram : public DemoProgramStart {
protected:
    DemoProgram() : DemoProgramStart("[Board.0]\nType=me4\n") {}  // a board, no camera
};

}  // namespace

TEST_F(DemoProgram, WindowsRawFilesAndAnExportedImageOfTheDemoCamera) {
    nyx::qt::setClock(nullptr);
    setDword("DemoXRes", 640);
    setDword("DemoYRes", 480);
    setDword("DemoBits", 12);
    setDword("DemoAlign", 0);
    setDword("DemoCol", 0);
    CCameraApp app;
    ASSERT_NO_FATAL_FAILURE(startDemo(app));
    CMainFrame* f = app.mainFrame();
    EXPECT_EQ(script().remaining(), 0);

    // the whole frame: visible, its tool bars and status bar up, the demo camera's window open
    EXPECT_TRUE(f->isVisible());
    int bars = 0;
    for (QToolBar* b : f->findChildren<QToolBar*>()) bars += b->isVisible() ? 1 : 0;
    EXPECT_GE(bars, 1);
    ASSERT_NE(f->statusBarPanes(), nullptr);
    EXPECT_TRUE(f->statusBarPanes()->isVisible());
    if (!f->bwWindowOpen[0][0]) command(f, ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(f->bwWindowOpen[0][0]);
    EXPECT_TRUE(camwinaccess::Sub(f->bwWindows[0][0])->isVisible());
    CKamSlot* slot = f->camSlots[0];
    ASSERT_EQ(slot->GetWidth(), 640);
    ASSERT_EQ(slot->GetHeight(), 480);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) grab(f).save(QString(dir) + "/e2e_demo_program.png");

    // File > Save Raw File, once as TIFF and once as b16: the demo camera's image, pixel for pixel
    const std::string raw = nyx::test::makeTempDir("demoraw");
    script().expectFile({raw + "/demo.tif"}, "Save Image", e2e::pickType(1));
    f->OnSaveRawFile();
    pump();
    script().expectFile({raw + "/demo.b16"}, "Save Image", e2e::pickType(0));
    f->OnSaveRawFile();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    if (e2e::haveTifffile()) {
        ASSERT_TRUE(nyx::test::writeFile(raw + "/check.py", kRawCheck));
        EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + raw + "/check.py " + raw + " 2>&1"),
                  "uint16 (480, 640) [1200, 2400, 3600] 1972 True\n");
    } else {
        std::printf("[ skipped ] no tifffile: the raw files are not read back independently\n");
    }

    // File > Export Set with TIFF images: the image files read back by tifffile with the demo's size and
    // its grey levels rising along a row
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

    closeProgram(app);
}
