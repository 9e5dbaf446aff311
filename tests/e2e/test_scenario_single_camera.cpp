// A person's whole session with one simulated CCD camera with camera memory
// on the simulated microEnable IV board: the program finds it, a live
// preview shows its images, 500 images are recorded (into the camera's
// memory: a camera with memory of its own records there) and replayed
// forward and backward, saved as numbered b16 files and as a BigTIFF raw sequence,
// both opened again, one image exported as TIFF and the sequence as AVI, the
// image printed with its parameter page; the program closes, and at the next
// start its windows, zooms and settings come back.
#include "e2e_sandbox.h"

#include "camera/memdistribution.h"
#include "frame/camwinaccess.h"
#include "qt/bitmap_paint.h"
#include "windows/camwinanz.h"
#include "windows/camwinbase.h"
#include "qt/mdi.h"
#include "qt/printing.h"

#include <QComboBox>
#include <QDialog>
#include <QMdiSubWindow>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Small images keep 500 of them in seconds; the camera's clock runs 20 times faster.
constexpr const char* kCcd = "[Camera.cam0]\nProfile=ccd\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr int kZoom2 = 4;  // the zoom table's 2.0
constexpr int kWidth = 128, kHeight = 64, kImages = 500;

// The numbered b16 files: header, size and picture of each, and how many pictures differ.
constexpr const char* kB16Check =
    "import sys,struct,glob\n"
    "files=sorted(glob.glob(sys.argv[1]+'/run_*.b16'))\n"
    "seen=set();sizes=set()\n"
    "for f in files:\n"
    "  d=open(f,'rb').read()\n"
    "  size,hdr,w,h=struct.unpack_from('<IIII',d,4)\n"
    "  assert d[:4]==b'NYX-' and size==len(d)==hdr+2*w*h, f\n"
    "  sizes.add((w,h));seen.add(d[hdr:])\n"
    "print(len(files),'files','%dx%d'%sizes.pop() if len(sizes)==1 else sizes,',',len(seen),'distinct')\n";
// The BigTIFF file: its kind, pages, their shape and type, and how many pictures differ.
constexpr const char* kTiffCheck =
    "import sys,tifffile\n"
    "t=tifffile.TiffFile(sys.argv[1])\n"
    "a=[p.asarray() for p in t.pages]\n"
    "print(t.is_bigtiff,len(a),a[0].shape,a[0].dtype,len({x.tobytes() for x in a}))\n";

// The BigTIFF's pages against the b16 files: the same images, or each page the file before.
constexpr const char* kSameOrder =
    "import sys,glob,struct,tifffile\n"
    "b=[]\n"
    "for f in sorted(glob.glob(sys.argv[1]+'/run_*.b16')):\n"
    "  d=open(f,'rb').read();b.append(d[struct.unpack_from('<I',d,8)[0]:])\n"
    "r=[p.asarray().tobytes() for p in tifffile.TiffFile(sys.argv[1]+'/run.nyxraw').pages]\n"
    "print('same' if r==b else 'late by one' if r[1:]==b[:-1] else 'other')\n";

class OneCameraSession : public e2e::Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        // this session answers no "Last record is not saved!" question
        camscan::setRegistry("PreserveLastRecord", 0);
        for (const char* name : {"Window", "W00", "WZ00", "WC00", "WCZ00"}) camscan::setRegistry(name, std::nullopt);
        dir = nyx::test::makeTempDir("session");
    }
    void TearDown() override {
        endRuns();
        Scenario::TearDown();
    }
    void smallImages() {
        ASSERT_NO_FATAL_FAILURE(smallRoi(0));
        ASSERT_EQ(frame->camSlots[0]->GetWidth(), kWidth);
        ASSERT_EQ(frame->camSlots[0]->GetHeight(), kHeight);
    }
    static void rearmWatchdog(int seconds) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        nyx::qt::testing::armWatchdog(seconds, std::string(info->test_suite_name()) + "." + info->name());
    }
    int recorded() {
        frame->UpdateStatusBar(true);
        return frame->memDistribution->iCamRange[0];
    }
    // Replays the range forward, then backward, each to its end; the image numbers the frame received.
    std::pair<std::vector<int>, std::vector<int>> replayBothWays() {
        std::pair<std::vector<int>, std::vector<int>> out;
        for (bool reverse : {false, true}) {
            frame->playStopAtEnd = 1;
            frame->replaySpeedBar = 0;
            frame->replayReverse = reverse ? 1 : 0;
            frame->shownRecImage[0] = reverse ? kImages - 1 : 0;
            e2e::ReplayLog log(frame.get());
            EXPECT_TRUE(run(ID_PLAY_RECORD));
            const bool ended = waitUntil([&] { return !frame->replaying; }, 30000);
            if (!ended) run(ID_PLAY_RECORD);  // stopped by the person
            std::vector<int>& images = reverse ? out.second : out.first;
            for (const auto& [camera, number] : log.images) images.push_back(number);
        }
        frame->replayReverse = 0;
        return out;
    }
    // Every image of the range once, in the direction's order.
    static void expectReplayed(const std::vector<int>& images, int first, int last, bool reverse) {
        std::vector<int> want;
        for (int i = first; i <= last; ++i) want.push_back(i);
        if (reverse) std::reverse(want.begin(), want.end());
        EXPECT_EQ(images, want) << (reverse ? "backward" : "forward");
    }
    // A value that tells the recorder's images apart: a sum over the picture.
    int pictureOf(int index) {
        CKamSlot* slot = frame->camSlots[0];
        EXPECT_EQ(slot->GetRecorderImage(index, kWidth * kHeight * 2, 0), 0) << index;
        int sum = 0;
        for (int y = 0; y < kHeight; y += 7)
            for (int x = 0; x < kWidth; x += 5) sum += slot->GetPixelValue(x, y, 0);
        return sum;
    }
    static void setCheck(nyx::qt::Dialog& p, int id, bool on) {
        if ((p.isButtonChecked(id) != 0) != on) p.itemAs<QAbstractButton>(id)->click();
    }
    static std::function<void(QWidget*)> comment(const char* text) {
        return [text](QWidget* w) {
            auto* d = static_cast<nyx::qt::Dialog*>(w);
            d->setItemText(2006, QString::fromLatin1(text));
            static_cast<QAbstractButton*>(d->item(1))->click();
        };
    }
    std::string python(const std::string& code, const std::string& args) {
        const std::string file = dir + "/check.py";
        EXPECT_TRUE(nyx::test::writeFile(file, code));
        return nyx::test::runCommand("/usr/bin/python3 " + file + " " + args + " 2>&1");
    }
    static constexpr int kSaveAll = 2027;
    std::string dir;
};

}  // namespace

TEST_F(OneCameraSession, FromTheFirstStartToTheRestart) {
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    ASSERT_NO_FATAL_FAILURE(scan(kCcd, 1));
    rearmWatchdog(240);
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_TRUE(frame->camPresent[0]);
    ASSERT_NO_FATAL_FAILURE(smallImages());

    // live preview into the camera's window
    ASSERT_TRUE(run(ID_VIEW_BW_WINDOW));
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    const auto cam = simCamera();
    cam->clearTranscript();
    ASSERT_TRUE(run(ID_LIVE_PREVIEW));
    ASSERT_TRUE(frame->previewRunning);
    auto shownSize = [&] { return nyx::qt::wrapBitmap(*slot->GetBitmapBW(0, 0)).size(); };
    EXPECT_TRUE(waitUntil([&] { return camscan::imagesIn(cam) >= 5 && shownSize() == QSize(kWidth, kHeight); }, 60000));
    ASSERT_TRUE(run(ID_LIVE_PREVIEW));
    EXPECT_FALSE(frame->previewRunning);

    // 500 images into the recorder: a camera with camera memory records into its own memory
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    auto taken = [&] {
        int valid = 0, maximum = 0, segment = 0, state = 0;
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        return valid;
    };
    EXPECT_TRUE(waitUntil([&] { return taken() >= kImages; }, 60000)) << taken();
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
    MemDistribution& mem = *frame->memDistribution;
    ASSERT_GE(mem.iCamRange[0], kImages);
    EXPECT_EQ(mem.iCamOwnRecorder[0] & 1, 0);  // the camera's memory, not a ring in PC memory
    mem.iCamFirst[0] = 0;
    mem.iCamLast[0] = kImages - 1;

    // replayed forward and backward from the camera
    const auto fromCamera = replayBothWays();
    expectReplayed(fromCamera.first, 0, kImages - 1, false);
    expectReplayed(fromCamera.second, 0, kImages - 1, true);

    // the pictures as the camera's memory holds them, each read by itself
    std::vector<int> inCamera;
    for (int i : {0, 250, 499}) inCamera.push_back(pictureOf(i));

    // saved as numbered b16 files: one file per image, read by a reader of our own format's layout
    // (the range of 500: the camera took a few more before it stopped)
    const auto theRange = [](nyx::qt::Dialog& p) { setCheck(p, kSaveAll, false); };
    script().expectFile({dir + "/run_0001.b16"}, "Save Recorder", e2e::pickType(0, theRange));
    script().expectDialog("Comment for record", 1, comment("session"));
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    const std::vector<std::string> b16 = e2e::filesStartingWith(dir, "run_");
    ASSERT_EQ(b16.size(), static_cast<std::size_t>(kImages));
    EXPECT_EQ(std::filesystem::path(b16.back()).filename(), "run_0500.b16");
    if (e2e::haveTool("/usr/bin/python3")) {
        EXPECT_EQ(python(kB16Check, dir), "500 files 128x64 , 500 distinct\n");
    } else {
        std::printf("[ skipped ] no /usr/bin/python3: the b16 files are not read back independently\n");
    }

    // and as one BigTIFF raw sequence
    script().expectFile({dir + "/run.nyxraw"}, "Save Recorder", e2e::pickType(2, theRange));
    script().expectDialog("Comment for record", 1, comment("raw"));
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    if (e2e::haveTifffile()) {
        EXPECT_EQ(python(kTiffCheck, dir + "/run.nyxraw"), "True 500 (64, 128) uint16 500\n");
    } else {
        std::printf("[ skipped ] no tifffile: the BigTIFF file is not read back independently\n");
    }
    if (e2e::haveTool("tiffinfo")) {
        EXPECT_EQ(nyx::test::runCommand("tiffinfo " + dir + "/run.nyxraw 2>/dev/null | grep -c 'TIFF Directory at offset'"),
                  "500\n");
    } else {
        std::printf("[ skipped ] no tiffinfo\n");
    }

    // both opened again: the camera works from the files, which replay like a recording
    std::vector<int> fromB16, fromRaw;
    script().expectFile({dir + "/run_0001.b16"}, "Import Recorder");
    script().expectMessageBox("500 images available! First image is 1.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamRange[0], kImages);
    EXPECT_EQ(frame->windowFileTitle[0], " - run");
    for (int i : {0, 250, 499}) fromB16.push_back(pictureOf(i));
    script().expectFile({dir + "/run.nyxraw"}, "Import Recorder");
    script().expectMessageBox("500 images available! Last image ignored.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamRange[0], kImages);
    for (int i : {0, 250, 499}) fromRaw.push_back(pictureOf(i));
    EXPECT_EQ(fromB16, inCamera);  // the camera's images, either way
    EXPECT_EQ(fromRaw, inCamera);
    if (e2e::haveTifffile()) {
        // the raw save right after the b16 save of the same range: the same images in the same order
        EXPECT_EQ(python(kSameOrder, dir), "same\n");
    }
    EXPECT_NE(fromB16[0], fromB16[1]);
    const auto fromFile = replayBothWays();
    expectReplayed(fromFile.first, 0, kImages - 1, false);
    expectReplayed(fromFile.second, 0, kImages - 1, true);

    // one image exported as TIFF, the sequence as AVI
    frame->shownRecImage[0] = 10;
    script().expectFile({dir + "/one.tif"}, "Export Image", e2e::pickType(1));
    frame->OnExportFile();
    ASSERT_EQ(script().remaining(), 0);
    if (e2e::haveTool("tiffinfo")) {
        const std::string info = nyx::test::runCommand("tiffinfo " + dir + "/one.tif 2>&1");
        EXPECT_NE(info.find("Image Width: 128 Image Length: 64"), std::string::npos) << info;
    } else {
        std::printf("[ skipped ] no tiffinfo\n");
    }
    SetRegistryDword("AVIMPGXRes", 128);
    SetRegistryDword("AVIMPGYRes", 64);
    script().expectFile({dir + "/movie.avi"}, "Export Recorder", e2e::pickType(4, [](nyx::qt::Dialog& p) { setCheck(p, kSaveAll, true); }));
    script().expectMessageBox("Saving 8bit data", nyx::os::IDYES);
    script().expectDialog("Codec Setup", nyx::os::IDOK);
    frame->OnExportRecorderSequence();
    pump();
    ASSERT_EQ(script().remaining(), 0);
    if (e2e::haveTool("ffprobe")) {
        EXPECT_EQ(nyx::test::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames,codec_type -of csv=p=0 " + dir + "/movie.avi 2>&1"),
                  "video,500\n");
    } else {
        std::printf("[ skipped ] no ffprobe: the AVI file is not read back independently\n");
    }

    // the image printed with its parameter page, from its window
    nyx::qt::PdfPrinterProvider pdf(QString::fromStdString(dir + "/print.pdf"), 300);
    nyx::qt::setPrinterProvider(&pdf);
    frame->mdiArea()->activate(camwinaccess::Sub(frame->bwWindows[0][0]));
    pump();
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    EXPECT_TRUE(run(ID_FILE_PRINT));
    nyx::qt::setPrinterProvider(nullptr);
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(std::filesystem::exists(dir + "/print.pdf"));
    if (e2e::haveTool("pdftotext")) {
        std::string text;  // runs of blanks collapsed: the page's columns compare as words
        for (char c : nyx::test::runCommand("pdftotext -layout " + dir + "/print.pdf -"))
            if (!(c == ' ' && !text.empty() && text.back() == ' ')) text += c;
        for (const char* line : {"Velmora - Print Of Image\n", "Camera Type : nyx.camera CCD 1400\n",
                                 "Picture size horz./vert.: 128/64\n", "ROI horz./vert. : 1-128/1-64\n",
                                 "Exposure / Delay : 10.000000 ms / 0.000000 ms\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    } else {
        std::printf("[ skipped ] no pdftotext: the printed page is not read back\n");
    }

    // the window placed and zoomed as a person leaves it; the program closes
    CCamWinAnz* bw = frame->bwWindows[0][0];
    const QRect placed(40, 30, 400, 300);
    bw->subWindow()->setGeometry(placed);
    frame->mdiArea()->activate(bw->subWindow());
    pump();
    bw->view().ZoomTo(kZoom2);  // as the window's zoom command does it
    pump();
    ASSERT_EQ(bw->view().zoom(), 2.0);
    const nyx::qt::PlacementRect left = frame->mdiArea()->placement(bw->subWindow()).rcNormalPosition;
    frame->recordUnsaved = 0;
    ASSERT_TRUE(frame->close());
    frame.reset();

    // the next start: the window, its zoom and the camera's settings come back
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 0));
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    bw = frame->bwWindows[0][0];
    ASSERT_TRUE(bw && bw->subWindow());
    const nyx::qt::PlacementRect r = frame->mdiArea()->placement(bw->subWindow()).rcNormalPosition;
    EXPECT_EQ(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)), QRect(QPoint(left.left, left.top), QPoint(left.right, left.bottom)));
    EXPECT_EQ(QPoint(r.left, r.top), placed.topLeft());
    EXPECT_EQ(bw->view().zoom(), 2.0);
    EXPECT_EQ(frame->camSlots[0]->GetWidth(), kWidth);
    EXPECT_EQ(frame->camSlots[0]->GetHeight(), kHeight);
    if (const char* shots = std::getenv("NYX_SCREENSHOT_DIR"); shots && *shots)
        grab(frame.get()).save(QString(shots) + "/e2e_session_restart.png");
}
