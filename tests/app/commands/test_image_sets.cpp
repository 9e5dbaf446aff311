// Image sets on a simulated VQ4 camera: the set file (read by a python3
// struct reader), reading it back into the same windows, places and zooms
// with the comment shown, TIFF images, and damaged sets refused.
#include "../frame/camera_scan_fixture.h"

#include "../camera/recorder_test_util.h"
#include "drivers/board/kamslot.h"
#include "commands/viewwindow.h"
#include "qt/dialog.h"
#include "qt/mdi.h"
#include "windows/camwinanz.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cstring>

using namespace camscan;

namespace {

// scan() has to run first: it creates the frame, finds the simulated camera and makes the folder
// that save() writes into. Its ASSERT macros only return from scan() itself, so the tests wrap the
// call in ASSERT_NO_FATAL_FAILURE to stop as well.
class ImageSets : public CameraScan {
protected:
    void scan() {
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        // The scan runs without the fixture's clock, which is put back before the rest of the
        // test.
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        dir = nyx::test::makeTempDir("sets");
    }
    CCamWinAnz* open(bool color) {
        frame->pendingCommand = frame->cameraChoiceButton = color ? 41066 : 41065;
        frame->DoCameraCommand(0, 1);
        pump();
        return (color ? frame->colorWindows : frame->bwWindows)[0][0];
    }
    void save(const std::string& name, const std::string& comment, bool tiff) {
        // Both answers are queued before OnSaveRawFileSet, which brings up the dialogs itself. The
        // check box is found by its label, so a changed label would leave the dialog's own default
        // in force without an error here.
        script().expectFile({dir + "/" + name}, "Export Set", [tiff](QWidget* w) {
            for (auto* box : w->findChildren<QCheckBox*>())
                if (box->text() == "Use TIFF file to save images.") box->setChecked(tiff);
        });
        script().expectDialog("Comment for set", 1, [comment](QWidget* w) {
            auto* d = static_cast<nyx::qt::Dialog*>(w);
            d->setItemText(2006, QString::fromStdString(comment));
            static_cast<QAbstractButton*>(d->item(1))->click();  // OK takes the text over
        });
        frame->OnSaveRawFileSet();
        pump();
    }
    std::string dir;
};

}  // namespace

TEST_F(ImageSets, SaveAndReadBackWindowsZoomsAndComment) {
    ASSERT_NO_FATAL_FAILURE(scan());
    CCamWinAnz* bw = open(false);
    CCamWinAnz* col = open(true);
    ASSERT_TRUE(bw && col);
    // Qt takes x, y, width and height, while the set stores left, top, right and bottom: 10, 20,
    // 300, 240 is written as 10, 20, 310, 260.
    bw->subWindow()->setGeometry(10, 20, 300, 240);
    bw->SetZoom(0.5);
    col->subWindow()->setGeometry(330, 40, 260, 200);
    col->SetZoom(2.0);
    pump();
    save("My.set", "it's a comment\n\nwith a blank line", false);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_GT(nyx::test::readFile(dir + "/My1.b16").size(), 1024u);

    const std::string py = dir + "/read.py";
    // The marker with its line ends is 39 bytes and "0\r\nSettings:" another 12, then comes the
    // mask, read here as one digit. Each record is 53 bytes: a tag of three characters, one byte
    // skipped, eleven little-endian 32-bit integers (44 bytes) and five characters of zoom.
    ASSERT_TRUE(nyx::test::writeFile(py,
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "assert d.startswith(b'NYX - Velmora File Set\\r\\n\\r\\nRecord Date: ')\n"
        "assert b'\\r\\nComment:\\r\\n\\r\\nit\\'s a comment\\r\\n\\r\\nwith a blank line\\r\\nDo not change' in d\n"
        "m=d.index(b'\\r\\nDo not change the following lines!!\\r\\n')+39\n"
        "i=m+12\n"
        "print(d[m:i]==b'0\\r\\nSettings:',d[i:i+1].decode(),(len(d)-i-1)//53,(len(d)-i-1)%53)\n"
        "i+=1\n"
        "while i<len(d):\n"
        "  r=d[i:i+53];v=struct.unpack('<11i',r[4:48]);print(r[0:3].decode(),v[0],v[7:],r[48:53].decode());i+=53\n"));
    // The first line says mask 0, two records and no bytes left over. In each record 44 is the
    // byte size of the eleven integers, and the last four of them are the rectangle, for colour
    // 330 + 260 = 590 and 40 + 200 = 240.
    EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + py + " " + dir + "/My.set"),
              "True 0 2 0\n"
              "N00 44 (10, 20, 310, 260) Z0.50\n"
              "C00 44 (330, 40, 590, 240) Z2.00\n");

    // elsewhere and other zooms; reading the set puts them back
    bw->subWindow()->setGeometry(200, 200, 200, 200);
    bw->SetZoom(1.0);
    script().expectFile({dir + "/My.set"}, "Import Set");
    frame->OnOpenRawFileSet();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->colorWindowOpen[0][0]);
    // The pointers are taken from the frame again, so the checks do not depend on the import
    // keeping the old window objects.
    bw = frame->bwWindows[0][0];
    col = frame->colorWindows[0][0];
    EXPECT_EQ(frame->mdiArea()->normalRect(bw->subWindow()), QRect(10, 20, 300, 240));
    EXPECT_EQ(frame->mdiArea()->normalRect(col->subWindow()), QRect(330, 40, 260, 200));
    EXPECT_DOUBLE_EQ(bw->view().zoom(), 0.5);
    EXPECT_DOUBLE_EQ(col->view().zoom(), 2.0);
    ASSERT_NE(frame->commentWindow, nullptr);
    const std::string shown(frame->commentWindow->GetText(), frame->commentWindow->GetTextLength());
    // The comment was entered with plain "\n" and comes back with "\r\n", the blank line included.
    EXPECT_NE(shown.find("it's a comment\r\n\r\nwith a blank line"), std::string::npos);
    EXPECT_EQ(frame->commentWindow->Owner(), -1);
    EXPECT_TRUE(frame->imageSetShown);
    EXPECT_EQ(frame->windowFileTitle[0], " - My.set");

    // leaving the set's display (a picture taken), or Close All: its comment window goes with it
    const auto commentShown = [this] {
        // Counts the windows really in the MDI area by title, because a null commentWindow alone
        // would not show that the window itself has gone.
        int n = 0;
        for (QMdiSubWindow* w : frame->mdiArea()->zOrder())
            if (w->windowTitle() == QLatin1String("Comment")) ++n;
        return n;
    };
    EXPECT_EQ(commentShown(), 1);
    frame->LeaveImageSetView();  // what a picture, the preview or a recording start with
    pump();
    EXPECT_EQ(frame->commentWindow, nullptr);
    EXPECT_FALSE(frame->imageSetShown);
    EXPECT_EQ(commentShown(), 0);

    // A second import brings the comment window back, so that Close All starts from the same state
    // as LeaveImageSetView did.
    script().expectFile({dir + "/My.set"}, "Import Set");
    frame->OnOpenRawFileSet();
    pump();
    EXPECT_EQ(commentShown(), 1);
    frame->OnCloseAll();
    pump();
    EXPECT_EQ(frame->commentWindow, nullptr);
    EXPECT_EQ(commentShown(), 0);
}

TEST_F(ImageSets, TiffImagesAndDamagedSets) {
    ASSERT_NO_FATAL_FAILURE(scan());
    ASSERT_NE(open(false), nullptr);
    save("T.set", "", true);
    EXPECT_GT(nyx::test::readFile(dir + "/T1.tif").size(), 1024u);
    // An empty string from readFile stands for "no such image written": with the box checked only
    // the TIFF may exist.
    EXPECT_EQ(nyx::test::readFile(dir + "/T1.b16"), "");
    // no b16 beside the set: the TIFF is read
    script().expectFile({dir + "/T.set"}, "Import Set");
    frame->OnOpenRawFileSet();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->windowFileTitle[0], " - T.set");

    // One window was open, so the set ends in a single 53-byte record and the damage below can be
    // placed by counting back from the end.
    const std::string good = nyx::test::readFile(dir + "/T.set");
    const std::size_t settings = good.find("Settings:");
    // Counted from the end, the camera digit is at 52, the half digit at 51 and the four zoom
    // digits at 4. The first case stops after "Sett"; the others keep the file's length and change
    // one field to a zoom of 9.00, half 2 or camera 7.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut.set", good.substr(0, settings + 4), "Error in file!"},
        {"zoom.set", good.substr(0, good.size() - 4) + "9.00", "Error in file!"},
        {"half.set", good.substr(0, good.size() - 51) + "2" + good.substr(good.size() - 50), "Error in file!"},
        {"cam.set", good.substr(0, good.size() - 52) + "7" + good.substr(good.size() - 51), "more pictures than supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + c.name, c.bytes));
        // Each set gets a valid image under its own name ("cut.set" needs "cut1.tif"), so that a
        // missing picture is not what makes the import fail.
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + std::string(c.name).substr(0, std::strlen(c.name) - 4) + "1.tif",
                                         nyx::test::readFile(dir + "/T1.tif")));
        script().expectFile({dir + "/" + c.name}, "Import Set");
        script().expectMessageBox(c.message, nyx::os::IDOK);
        frame->OnOpenRawFileSet();
        pump();
        // Nothing left in the script means that the expected message box did come up.
        EXPECT_EQ(script().remaining(), 0);
    }
}
