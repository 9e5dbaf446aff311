// Every command that walks through the recorder, in the whole program worked
// with keys and clicks as a user works it, over the ways a walk ends: through,
// cut by Esc, a recorder image that cannot be read, a file name that is
// refused, a disk that takes no more. Save Raw Recorder Sequence and Export
// Recorder Sequence in each form, Export File, the image browser's page and
// Direct Record To File, on a VQ4 camera recording into its camera memory.
// Afterwards the image on screen (its pixel readout), the recorder bar's
// number and the image the next Save Raw File writes (read back by tifffile)
// are one and the same recorder image: the one shown before a walk that
// failed, the first after one that went through; and a walk that failed told
// it in exactly one box that names the cause.
#include "recording_test.h"
#include "file_size_limit.h"

#include "camera/memdistribution.h"
#include "controls/editxp.h"
#include "drivers/board/kamslot.h"
#include "frame/frametoolbars.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/status_bar.h"
#include "services/registryvalues.h"
#include "test_env.h"
#include "windows/camwinrec.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace recorder_walks {

constexpr int kIdSaveAll = 2027, kIdSaveSingle = 2057, kIdMultiTif = 2058, kIdFirst = 2023, kIdLast = 2025, kIdRecLast = 2031, kIdToStore = 2045;

std::string runPython(const std::string& script, const std::string& args) {
    const std::string file = makeTempDir("walks-py") + "/script.py";
    EXPECT_TRUE(writeFile(file, script));
    int status = -1;
    const std::string out = runCommand("/usr/bin/python3 '" + file + "' " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// For each file after the first: the page of the first file (TIFF files,
// comma-separated, of the recorder's images) whose pixel at (x, y) the file's
// pixel equals; for each value given: the page whose pixel it equals, at the
// camera's depth (-1: none).
constexpr const char* kPages = R"(import sys, tifffile
x, y, bits = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
pages = [int(p.asarray()[y, x]) for f in sys.argv[4].split(',') for p in tifffile.TiffFile(f).pages]
shift = 16 - bits if 0 < bits < 16 and all(v % (1 << (16 - bits)) == 0 for v in pages) else 0
pages = [v >> shift for v in pages]
def page(v):
    return pages.index(v) if v in pages else -1
out = []
for a in sys.argv[5:]:
    if a.startswith('v'):
        out.append(page(int(a[1:])))
    else:
        v = int(tifffile.imread(a)[y, x])
        out.append(page(v >> shift) if shift and v % (1 << shift) == 0 else page(v))
print(' '.join(str(k) for k in out))
)";

class RecorderWalks : public RecordingTest {
protected:
    void TearDown() override {
        in::setIdleWait(150);
        RecordingTest::TearDown();
    }
    // What one row left: the readout, the recorder bar's number, the next save.
    struct After {
        std::string row;
        int expected = 0;  // the recorder image (from 0) to be shown
        int readout = 0;
        int barNumber = 0;
        std::string saved;
        std::string reference;  // the recorder's images as a file, page by page
    };

    void start() {
        DWORD toolbars = 0;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &toolbars, sizeof toolbars,
                           nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        in::setIdleWait(40);  // many rows of keys and clicks: a short pause between them
        dir = makeTempDir("walks");
        // a small window of the sensor: the rows cost their images' transfers only
        CKamSlot* slot = frame()->camSlots[0];
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = 320;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = 64;
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
    }
    // A recording of at least `images` images, started and stopped with Enter in the image window.
    void record(int images) {
        CMainFrame* f = frame();
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        in::click(image);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        ASSERT_TRUE(waitUntil([f, images] {
            int act = 0;
            f->camSlots[0]->GetRecorderState(nullptr, &act, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            return act >= images;
        }, 60000));
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0 && f->stoppingCameras == 0; }, 60000));
        in::settle();
        f->recordUnsaved = 0;
    }
    int recorded() const { return frame()->memDistribution->iCamRange[0]; }
    // Recorder image `index` shown: its number typed into the recorder bar's field.
    void showImage(int index) {
        CMainFrame* f = frame();
        auto* field = f->recorderBar->pictureNumberEdit;
        in::click(field);
        if (field->popup()) in::key(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([field] { return QApplication::focusWidget() == field; }, 60000));
        in::key(Qt::Key_A, Qt::ControlModifier);
        in::type(QString::number(index + 1));
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f, index] { return f->shownRecImage[0] == index; }, 10000)) << f->shownRecImage[0];
        in::settle();
    }
    // Esc pressed as soon as the loop runs.
    void escapeInTheLoop() {
        armed.push_back(std::make_unique<QTimer>());
        QTimer* t = armed.back().get();
        QObject::connect(t, &QTimer::timeout, t, [this, t] {
            if (frame()->fileLoopState != 1) return;
            in::key(Qt::Key_Escape);
            t->stop();
        });
        t->start(2);
    }
    // The disk takes no more than `bytes` of a file while the loop runs (no
    // dialog or box of its own open): writes past them fail as on a full disk.
    void diskFullInTheLoop(std::uint64_t bytes) {
        auto limit = std::make_shared<std::unique_ptr<FileSizeLimit>>();
        armed.push_back(std::make_unique<QTimer>());
        QTimer* t = armed.back().get();
        QObject::connect(t, &QTimer::timeout, t, [this, t, limit, bytes] {
            const QWidget* modal = QApplication::activeModalWidget();
            const bool looping = frame()->fileLoopState == 1 && !(modal && modal->isVisible());
            if (looping && !*limit) *limit = std::make_unique<FileSizeLimit>(bytes);
            if (frame()->fileLoopState == 0 && *limit) {
                limit->reset();
                t->stop();
            }
        });
        t->start(1);
    }
    // A check box of the dialog's panel brought to `on` with a click.
    static void tick(QWidget* dialog, int id, bool on) {
        for (auto* panel : dialog->findChildren<nyx::qt::Dialog*>()) {
            QWidget* box = panel->item(id);
            if (box && box->isVisible() && box->isEnabled() && (panel->isButtonChecked(id) != 0) != on) in::click(box);
        }
    }
    static void tickSaveAll(QWidget* dialog) { tick(dialog, kIdSaveAll, true); }
    // What the row left, read now.
    void note(const std::string& row, int expected, const std::string& reference = {}) {
        armed.clear();
        // every row is a step of its own: the hang detector counts from here
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        nyx::qt::testing::armWatchdog(60, std::string(info->test_suite_name()) + "." + info->name());
        CMainFrame* f = frame();
        waitUntil([f, expected] { return f->shownRecImage[0] == expected; }, 5000);
        in::settle();
        After a;
        a.row = row;
        a.expected = expected;
        a.reference = reference;
        CKamSlot* slot = f->camSlots[0];
        a.readout = slot->GetPixelValue(slot->GetWidth() / 2, slot->GetHeight() / 2, 0);
        a.barNumber = f->recorderBar && f->recorderBar->pictureNumberEdit
                          ? f->recorderBar->pictureNumberEdit->text().toInt()
                          : -1;
        a.saved = dir + "/next" + std::to_string(after.size()) + ".tif";
        SetRegistryDword("SaveInd", 2);
        script().expectFile({a.saved}, "Save Image");
        ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_E));
        ASSERT_EQ(script().remaining(), 0) << row;
        after.push_back(a);
    }
    // Every row's readout and next save against the recorder's images in its
    // reference file (`whole` where the row names none).
    void check(const std::string& whole) {
        CKamSlot* slot = frame()->camSlots[0];
        std::map<std::string, std::vector<const After*>> byFile;
        for (const After& a : after) byFile[a.reference.empty() ? whole : a.reference].push_back(&a);
        for (const auto& [file, rows] : byFile) {
            std::string args = std::to_string(slot->GetWidth() / 2) + " " + std::to_string(slot->GetHeight() / 2) +
                               " " + std::to_string(slot->GetBitDepth()) + " '" + file + "'";
            for (const After* a : rows) args += " v" + std::to_string(a->readout) + " '" + a->saved + "'";
            const std::string out = runPython(kPages, args);
            std::istringstream in(out);
            for (const After* a : rows) {
                int shown = -2, saved = -2;
                in >> shown >> saved;
                SCOPED_TRACE(a->row);
                EXPECT_EQ(shown, a->expected) << "the image on screen" << out;
                EXPECT_EQ(a->barNumber, a->expected + 1) << "the recorder bar's number";
                EXPECT_EQ(saved, a->expected) << "the image the next Save Raw File writes";
            }
        }
    }

    std::string dir;
    std::vector<After> after;
    std::vector<std::unique_ptr<QTimer>> armed;  // what a row does while its loop runs
};

}  // namespace recorder_walks

using namespace recorder_walks;

TEST_F(RecorderWalks, ImageShownNumberAndNextSaveAgreeAfterEveryWalk) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(record(6));
    CMainFrame* f = frame();
    const int n = recorded();
    ASSERT_GE(n, 5);
    CKamSlot* slot = f->camSlots[0];
    const std::uint64_t image = std::uint64_t(slot->GetWidth()) * slot->GetHeight() * 2;

    // With a range set by I and O, the save's fields show what it writes:
    // all images while "Save All Images" is ticked, the range when it is not
    ASSERT_NO_FATAL_FAILURE(showImage(1));
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_I, Qt::NoModifier));
    ASSERT_NO_FATAL_FAILURE(showImage(3));
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_O, Qt::NoModifier));
    QString allFirst, allLast, rangeFirst, rangeLast;
    script().expectFile({}, "Save Recorder", [&](QWidget* w) {
        tick(w, kIdSaveAll, true);
        for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
            if (!panel->item(kIdSaveAll) || !panel->item(kIdSaveAll)->isVisible()) continue;
            allFirst = panel->itemText(kIdFirst);
            allLast = panel->itemText(kIdLast);
        }
        tick(w, kIdSaveAll, false);
        for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
            if (!panel->item(kIdSaveAll) || !panel->item(kIdSaveAll)->isVisible()) continue;
            rangeFirst = panel->itemText(kIdFirst);
            rangeLast = panel->itemText(kIdLast);
        }
        tick(w, kIdSaveAll, true);
    });
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_S));
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(allFirst.toStdString(), "1");
    EXPECT_EQ(allLast.toStdString(), std::to_string(n));
    EXPECT_EQ(rangeFirst.toStdString(), "2");
    EXPECT_EQ(rangeLast.toStdString(), "4");
    // the whole recording again
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_F, Qt::NoModifier));

    // the whole recording, as one TIFF: the pages the rows are held against
    const std::string whole = dir + "/whole.tif";
    SetRegistryDword("SaveRecInd", 2);
    SetRegistryDword("SaveSingle", 0);
    script().expectFile({whole}, "Save Recorder", tickSaveAll);
    inModal("Comment for record", [](QWidget* w) { in::click(static_cast<nyx::qt::Dialog*>(w)->item(1)); });
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_S));
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_NO_FATAL_FAILURE(note("the whole save", 0));

    // Save Raw Recorder Sequence in each form
    struct Form {
        const char* name;
        int filterIndex;
        int single;
        const char* ext;
        bool oneFile;
    };
    const Form saves[] = {{"b16", 1, 1, "b16", false},
                          {"single TIFF", 2, 1, "tif", false},
                          {"multi-image TIFF", 2, 0, "tif", true},
                          {"raw sequence", 3, 0, "nyxraw", true}};
    enum class End { Through, Esc, Refused, Full };
    const std::pair<End, const char*> ends[] = {
        {End::Through, "through"}, {End::Esc, "Esc"}, {End::Refused, "refused"}, {End::Full, "full disk"}};
    int rowNumber = 0;
    for (const Form& form : saves)
        for (const auto& [end, endName] : ends) {
            // Esc ends the walk alike for every writer: a file per image and one file
            if (end == End::Esc && form.filterIndex != 1 && form.filterIndex != 2) continue;
            const std::string row = std::string("save as ") + form.name + ", " + endName;
            SCOPED_TRACE(row);
            const int held = 1 + rowNumber++ % (n - 2);
            ASSERT_NO_FATAL_FAILURE(showImage(held));
            const std::string stem = dir + "/s" + std::to_string(rowNumber);
            const std::string name = stem + "_0001." + form.ext;
            const std::string refusedAt = form.oneFile ? stem + "." + form.ext : stem + "_0002." + form.ext;
            SetRegistryDword("SaveRecInd", static_cast<DWORD>(form.filterIndex));
            SetRegistryDword("SaveSingle", static_cast<DWORD>(form.single));
            script().expectFile({name}, "Save Recorder", [&form](QWidget* w) {
                tickSaveAll(w);
                tick(w, kIdSaveSingle, form.single != 0);
            });
            if (end == End::Refused) {
                ASSERT_EQ(::mkfifo(refusedAt.c_str(), 0644), 0);
                if (!form.oneFile) script().expectMessageBox("already exists", nyx::os::IDYES);
            }
            if (end == End::Esc) escapeInTheLoop();
            if (end == End::Refused || end == End::Full)
                script().expectMessageBox("Error saving file", nyx::os::IDOK);
            else
                inModal("Comment for record",
                        [](QWidget* w) { in::click(static_cast<nyx::qt::Dialog*>(w)->item(1)); });
            if (end == End::Full) diskFullInTheLoop(form.oneFile ? image * 5 / 2 : 0);
            ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_S));
            ASSERT_EQ(script().remaining(), 0);
            const std::vector<std::string> told = script().answered();
            if (end == End::Refused) {
                EXPECT_NE(told.back().find(refusedAt), std::string::npos) << told.back();
            }
            ASSERT_NO_FATAL_FAILURE(note(row, end == End::Through || end == End::Esc ? 0 : held));
        }

    // Export Recorder Sequence in each form
    struct Export {
        const char* name;
        int filterIndex;
        bool stack;
        const char* ext;
        bool oneFile;
        bool eightBit;  // asks before it writes 8-bit data
        bool video;     // its codec dialog comes with the first image
        std::uint64_t pageBytes;  // of one image in a one-file form
    };
    const std::uint64_t pixels = std::uint64_t(slot->GetWidth()) * slot->GetHeight();
    const Export exports[] = {{"FITS", 1, false, "fts", false, false, false, 0},
                              {"8-bit TIFF", 2, false, "tif", false, true, false, 0},
                              {"8-bit TIFF stack", 2, true, "tif", true, true, false, pixels},
                              {"bitmap", 3, false, "bmp", false, true, false, 0},
                              {"ASCII", 4, false, "asc", false, false, false, 0},
                              {"AVI", 5, false, "avi", true, true, true, 0},
                              {"MPEG", 6, false, "mpg", true, true, true, 0},
                              {"JPEG", 7, false, "jpg", false, true, false, 0},
                              {"JPEG 2000", 8, false, "jp2", false, true, false, 0},
                              {"WMV", 9, false, "wmv", true, true, true, 0},
                              {"48-bit TIFF", 10, false, "tif", false, false, false, 0},
                              {"48-bit TIFF stack", 10, true, "tif", true, false, false, pixels * 6}};
    SetRegistryDword("AVIMPGXRes", 160);  // small videos: the codec dialog's resolution
    SetRegistryDword("AVIMPGYRes", 32);
    for (const Export& form : exports)
        for (const auto& [end, endName] : ends) {
            // Esc: a file per image, a stack, a video
            if (end == End::Esc && form.filterIndex != 1 && !form.stack && form.filterIndex != 5) continue;
            const std::string row = std::string("export as ") + form.name + ", " + endName;
            SCOPED_TRACE(row);
            const int held = 1 + rowNumber++ % (n - 2);
            ASSERT_NO_FATAL_FAILURE(showImage(held));
            const std::string stem = dir + "/e" + std::to_string(rowNumber);
            const std::string name = form.oneFile ? stem + "." + form.ext : stem + "_0001." + form.ext;
            const std::string refusedAt = form.oneFile ? name : stem + "_0002." + form.ext;
            SetRegistryDword("ExportRecorderInd", static_cast<DWORD>(form.filterIndex));
            script().expectFile({name}, "Export Recorder", [&form](QWidget* w) {
                tickSaveAll(w);
                tick(w, kIdMultiTif, form.stack);
            });
            if (end == End::Refused) {
                ASSERT_EQ(::mkfifo(refusedAt.c_str(), 0644), 0);
                // the dialog asks for the name it was given, and for the numbered names of the first kinds
                if (form.oneFile || form.filterIndex != 10) script().expectMessageBox("already exists", nyx::os::IDYES);
            }
            if (form.eightBit) script().expectMessageBox("Saving 8bit data", nyx::os::IDYES);
            // a video's frames follow its codec dialog within the loop's pause:
            // the disk is full from that dialog's OK on
            std::unique_ptr<FileSizeLimit> videoDisk;
            if (form.video)
                script().expectDialog("Codec Setup", nyx::os::IDOK, [&videoDisk, full = end == End::Full](QWidget*) {
                    if (full) videoDisk = std::make_unique<FileSizeLimit>(0);
                });
            if (end == End::Esc) escapeInTheLoop();
            if (end == End::Refused || end == End::Full) script().expectMessageBox("Error saving file", nyx::os::IDOK);
            if (end == End::Full && !form.video) diskFullInTheLoop(form.oneFile ? form.pageBytes * 5 / 2 : 0);
            ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_O));
            videoDisk.reset();
            ASSERT_EQ(script().remaining(), 0);
            ASSERT_NO_FATAL_FAILURE(note(row, end == End::Through || end == End::Esc ? 0 : held));
        }

    // Export File: one recorder image, the one the recorder bar names
    SetRegistryDword("ExportInd", 1);  // FITS
    for (const auto& [end, endName] : ends) {
        if (end == End::Esc) continue;  // nothing to press Esc in
        const std::string row = std::string("Export File, ") + endName;
        SCOPED_TRACE(row);
        const int held = 1 + rowNumber++ % (n - 2);
        ASSERT_NO_FATAL_FAILURE(showImage(held));
        const std::string name = dir + "/x" + std::to_string(rowNumber) + ".fts";
        if (end == End::Refused) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }
        // the disk full from the dialog's OK on
        std::unique_ptr<FileSizeLimit> disk;
        script().expectFile({name}, "Export Image", [&disk, full = end == End::Full](QWidget*) {
            if (full) disk = std::make_unique<FileSizeLimit>(0);
        });
        if (end == End::Refused) script().expectMessageBox("already exists", nyx::os::IDYES);
        if (end != End::Through) script().expectMessageBox("Error saving File!", nyx::os::IDOK);
        ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_T));
        disk.reset();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_NO_FATAL_FAILURE(note(row, held));
    }

    // The image browser's page: a walk through the recorder's thumbnails
    {
        const std::string row = "image browser";
        SCOPED_TRACE(row);
        const int held = 1 + rowNumber++ % (n - 2);
        ASSERT_NO_FATAL_FAILURE(showImage(held));
        QWidget* browser = toolButton(ID_VIEW_BROWSER);
        ASSERT_NE(browser, nullptr);
        in::click(browser);
        ASSERT_TRUE(waitUntil([f] { return f->browserRecWindow != nullptr; }, 10000));
        in::settle();
        // closed before the image window is clicked: a click on a thumbnail would show that image
        if (QMdiSubWindow* sub = f->browserRecWindow->subWindow()) sub->close();
        in::settle();
        ASSERT_NO_FATAL_FAILURE(note(row, held));
    }

    // Direct Record To File, its images in one multi-image TIFF or one TIFF
    // per image: afterwards the recorder's images are the files', the first shown
    SetRegistryDword("DirectCount", 6);
    for (const int single : {0, 1}) {
        const std::string row = std::string("direct recording") + (single ? " per image" : "");
        SCOPED_TRACE(row);
        const std::string stem = dir + "/d" + std::to_string(++rowNumber);
        const std::string target = stem + (single ? "_0001.tif" : ".tif");
        SetRegistryDword("ImageDirectInd", single ? 4 : 3);
        ASSERT_NO_FATAL_FAILURE(fileMenu("Dire&ct Record To File", [&] {
            script().expectFile({target}, "Direct Record To File");
            script().expectMessageBox("6 images saved", nyx::os::IDOK);
        }));
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << script().remaining();
        ASSERT_TRUE(waitUntil([f] { return f->directRecording == 0 && f->recording == 0; }, 60000));
        in::settle();
        std::string files = target;
        for (int k = 2; single && k <= 6; ++k) files += "," + stem + "_000" + std::to_string(k) + ".tif";
        ASSERT_NO_FATAL_FAILURE(note(row, 0, files));
    }
    // ... stopped by the user (the command chosen again), onto a name that is
    // refused, onto a disk that fills while it runs: one box that names the
    // cause, and what it says the file holds is what the file holds
    SetRegistryDword("ImageDirectInd", 3);
    std::string heldFile;  // what the recorder holds from the row before
    for (const End end : {End::Esc, End::Full, End::Refused}) {
        const std::string row = std::string("direct recording, ") +
                                (end == End::Esc ? "stopped" : end == End::Refused ? "refused" : "full disk");
        SCOPED_TRACE(row);
        const int held = 1 + rowNumber++ % 2;  // the recorder holds the last recording's files
        ASSERT_NO_FATAL_FAILURE(showImage(held));
        const std::string target = dir + "/d" + std::to_string(rowNumber) + ".tif";
        if (end == End::Refused) { ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0); }
        const std::size_t told0 = script().answered().size();
        ASSERT_NO_FATAL_FAILURE(fileMenu("Dire&ct Record To File", [&] {
            // more images than the stop or the full disk lets it take: typed into the dialog's count
            script().expectFile({target}, "Direct Record To File", [](QWidget* w) {
                for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
                    QWidget* count = panel->item(kIdToStore);
                    if (!count || !count->isVisible()) continue;
                    in::click(count);
                    in::key(Qt::Key_A, Qt::ControlModifier);
                    in::type(QStringLiteral("1000"));
                }
            });
            if (end == End::Refused) {
                script().expectMessageBox("already exists", nyx::os::IDYES);
                script().expectMessageBox(target, nyx::os::IDOK);
            }
        }));
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << script().remaining();
        std::unique_ptr<FileSizeLimit> disk;
        if (end == End::Esc) {
            ASSERT_TRUE(waitUntil([f] { return f->directRecordCount[0] >= 3; }, 60000));
            ASSERT_NO_FATAL_FAILURE(fileMenu("Dire&ct Record To File",
                                             [&] { script().expectMessageBox("images saved", nyx::os::IDOK); }));
        } else if (end == End::Full) {
            ASSERT_TRUE(waitUntil([f] { return f->directRecording != 0; }, 60000));
            disk = std::make_unique<FileSizeLimit>(image * 7 / 2);
            script().expectMessageBox("images saved", nyx::os::IDOK);  // with the full disk named (below)
        }
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << script().remaining();
        disk.reset();
        ASSERT_TRUE(waitUntil([f] { return f->directRecording == 0 && f->recording == 0; }, 60000));
        in::settle();
        const std::vector<std::string> told = script().answered();
        if (end == End::Refused) {
            // one box, with the name and why it was refused
            EXPECT_NE(told.back().find("a FIFO"), std::string::npos) << told.back();
            int boxes = 0;
            for (std::size_t k = told0; k < told.size(); ++k)
                if (told[k].find("message box") == 0 && told[k].find("already exists") == std::string::npos) ++boxes;
            EXPECT_EQ(boxes, 1) << told.back();
            // nothing was stored: the recorder holds what it held before, from its first image
            ASSERT_FALSE(heldFile.empty());
            ASSERT_NO_FATAL_FAILURE(note(row, 0, heldFile));
            const std::string pages = runPython(
                "import sys, tifffile\nprint(len(tifffile.TiffFile(sys.argv[1]).pages))\n", "'" + heldFile + "'");
            EXPECT_EQ(f->statusBarPanes()->paneText(2).toStdString(), std::to_string(std::stoi(pages)) + " Images")
                << "the images the recorder offers";
            continue;
        }
        if (end == End::Full) {
            // the full disk named in that one box, however the writer met it
            EXPECT_TRUE(told.back().find("disk is full") != std::string::npos ||
                        told.back().find("No disk space") != std::string::npos)
                << told.back();
        }
        // the count the box tells is the file's
        const std::string pages = runPython("import sys, tifffile\nprint(len(tifffile.TiffFile(sys.argv[1]).pages))\n",
                                            "'" + target + "'");
        EXPECT_NE(told.back().find("\n" + std::to_string(std::stoi(pages)) + " images saved"), std::string::npos)
            << told.back() << " / pages: " << pages;
        ASSERT_NO_FATAL_FAILURE(note(row, 0, target));
        heldFile = target;
    }

    // A recorder image that cannot be read: the recording's b16 files opened
    // as the recorder's sequence, its third file gone since
    const std::string sequence = dir + "/s1_0001.b16";
    script().expectFile({sequence}, "Import Recorder");
    script().expectMessageBox("images available!", nyx::os::IDOK);
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_R));
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(std::filesystem::remove(dir + "/s1_0003.b16"));
    for (const bool exportIt : {false, true}) {
        const std::string row = std::string(exportIt ? "export" : "save") + ", an image not read";
        SCOPED_TRACE(row);
        ASSERT_NO_FATAL_FAILURE(showImage(1));
        const std::string name = dir + "/r" + std::to_string(++rowNumber) + "_0001." + (exportIt ? "fts" : "b16");
        SetRegistryDword("SaveRecInd", 1);
        SetRegistryDword("ExportRecorderInd", 1);
        script().expectFile({name}, exportIt ? "Export Recorder" : "Save Recorder", tickSaveAll);
        script().expectMessageBox("Camera 1:", nyx::os::IDOK);
        ASSERT_NO_FATAL_FAILURE(frameKey(exportIt ? Qt::Key_O : Qt::Key_S));
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_NO_FATAL_FAILURE(note(row, 1));
    }
    check(whole);
}

// With the Histogram Measurement open (typed 3HGRM), a live run leaves the
// camera its work image; the pixel readout (the status bar's pixel pane, the
// pointer over the image window) still reads the image the window shows:
// after a file opened, after a recorder sequence opened, after a replay.
TEST_F(RecorderWalks, TheReadoutReadsTheImageShownWithTheHistogramMeasurementOpen) {
    ASSERT_NO_FATAL_FAILURE(start());
    CMainFrame* f = frame();
    CKamSlot* slot = f->camSlots[0];
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::clickLocal(image, in::uncoveredPointOf(image));
    for (const char* c = "3HGRM"; *c; ++c) {
        if (*c >= 'A' && *c <= 'Z') in::key(static_cast<Qt::Key>(Qt::Key_A + (*c - 'A')), Qt::ShiftModifier);
        else in::key(static_cast<Qt::Key>(Qt::Key_0 + (*c - '0')));
    }
    ASSERT_TRUE(waitUntil([f] { return f->histogramMeasureOn != 0; }, 5000));
    // a live run with it
    in::click(toolButton(ID_LIVE_PREVIEW));
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 10000));
    waitUntil([] { return false; }, 500);
    in::click(toolButton(ID_LIVE_PREVIEW));
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0 && f->stoppingCameras == 0; }, 10000));
    in::settle();
    const int w = slot->GetWidth(), h = slot->GetHeight();
    // The readout of the window's point (x, y) as the pane shows it: x, y and
    // the value (x < 0: a point of the window no other window covers).
    auto readout = [&](int x, int y) {
        QWidget* view = openBwWindow();
        in::clickLocal(view, in::uncoveredPointOf(view));  // the window in front: the readout is its
        const QPoint at = view->mapToGlobal(x < 0 ? in::uncoveredPointOf(view)
                                                  : QPoint(x * view->width() / w, y * view->height() / h));
        f->statusBarPanes()->setPaneText(4, QString());
        in::moveMouse(view->mapToGlobal(QPoint(-20, -20)));  // in from outside the window
        in::moveMouse(at + QPoint(1, 0));
        in::moveMouse(at);
        waitUntil([f] { return !f->statusBarPanes()->paneText(4).isEmpty(); }, 5000);
        int px = -1, py = -1, value = -1;
        std::sscanf(f->statusBarPanes()->paneText(4).toStdString().c_str(), "B/W x:%d y:%d Value:%d", &px, &py, &value);
        return std::array<int, 3>{px, py, value};
    };

    // a 16-bit file of the camera's size: stripes 32 pixels wide, 0 and 750
    const std::string stripes = dir + "/stripes.tif";
    runPython("import sys, numpy, tifffile\nw, h = int(sys.argv[2]), int(sys.argv[3])\n"
              "row = ((numpy.arange(w) // 32) % 2) * 750\n"
              "tifffile.imwrite(sys.argv[1], numpy.tile(row, (h, 1)).astype(numpy.uint16))\n",
              "'" + stripes + "' " + std::to_string(w) + " " + std::to_string(h));
    script().expectFile({stripes}, "Import Image");
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_I));
    ASSERT_EQ(script().remaining(), 0);
    // (at the camera's depth: the readout tells a value placed in the upper bits as the camera counts)
    const int bits = slot->GetBitDepth();
    const int shift = slot->GetAlignUpper() == 1 && bits > 0 && bits < 16 ? 16 - bits : 0;
    for (const int x : {w / 2 - 16, w / 2 + 16}) {  // a dark and a bright stripe
        const auto r = readout(x, h / 2);
        ASSERT_GE(r[0], 0) << f->statusBarPanes()->paneText(4).toStdString();
        EXPECT_EQ(r[2], (((r[0] / 32) % 2) * 750) >> shift) << "the file's pixel at x " << r[0];
    }

    // a recording saved as TIFF files and opened again as the recorder's sequence
    ASSERT_NO_FATAL_FAILURE(record(6));
    const int n = recorded();
    SetRegistryDword("SaveRecInd", 2);
    script().expectFile({dir + "/seq_0001.tif"}, "Save Recorder", [](QWidget* d) {
        tickSaveAll(d);
        tick(d, kIdSaveSingle, true);
    });
    inModal("Comment for record", [](QWidget* d) { in::click(static_cast<nyx::qt::Dialog*>(d)->item(1)); });
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_S));
    ASSERT_EQ(script().remaining(), 0);
    std::string files;
    for (int k = 1; k <= n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/seq_%04d.tif", k);
        files += (k > 1 ? "," : "") + dir + name;
    }
    script().expectFile({dir + "/seq_0001.tif"}, "Import Recorder");
    script().expectMessageBox("images available!", nyx::os::IDOK);
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_R));
    ASSERT_EQ(script().remaining(), 0);
    in::settle();
    // the page of the sequence the readout's value is of, at the point it names
    auto page = [&](const std::array<int, 3>& r) {
        const std::string out = runPython(kPages, std::to_string(r[0]) + " " + std::to_string(r[1]) + " " +
                                                      std::to_string(slot->GetBitDepth()) + " '" + files + "' v" +
                                                      std::to_string(r[2]));
        return std::atoi(out.c_str());
    };
    // (its comment window open over the image window)
    EXPECT_EQ(page(readout(-1, -1)), f->shownRecImage[0]) << "after the sequence opened";

    // replayed and stopped: the image the replay stopped at
    in::click(toolButton(ID_PLAY_RECORD));
    waitUntil([] { return false; }, 400);
    in::click(toolButton(ID_STOP_RECORDER));
    ASSERT_TRUE(waitUntil([f] { return f->replaying == 0 && f->stoppingCameras == 0; }, 60000));
    in::settle();
    EXPECT_EQ(page(readout(-1, -1)), f->shownRecImage[0]) << "after a replay";
}

// Averaging set (a setting kept from an earlier session) on a camera that
// records into its camera memory: Rec is refused with a box that says why,
// nothing starts and nothing counts as unsaved; the Recorder Settings of the
// recorder that holds nothing offer a last image the dialog itself takes.
TEST_F(RecorderWalks, AveragingIntoCameraMemoryIsRefusedAtTheStart) {
    DWORD average = 2;
    WriteRegistryValue("Velmora", "RecAverage", nyx::os::REG_DWORD, &average, sizeof average,
                       nyx::os::HKEY_CURRENT_USER);
    DWORD ask = 1;
    WriteRegistryValue("Velmora", "PreserveLastRecord", nyx::os::REG_DWORD, &ask, sizeof ask, nyx::os::HKEY_CURRENT_USER);
    ASSERT_NO_FATAL_FAILURE(start());
    CMainFrame* f = frame();
    ASSERT_EQ(f->recAverage, 2);
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    script().expectMessageBox("Camera 1 records into its camera memory, which cannot store averaged images",
                              nyx::os::IDOK);
    in::click(toolButton(ID_ACQUIRE_SEQUENCE));
    ASSERT_EQ(script().remaining(), 0);
    in::settle();
    EXPECT_EQ(f->recording, 0);
    EXPECT_EQ(f->recordUnsaved, 0);

    // the Recorder Settings: a last image of 1 or more, and OK takes it
    std::string offered;
    inModal("CRecSet", [&](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        offered = d->itemText(kIdRecLast).toStdString();
        in::click(d->item(1));  // OK
    });
    in::click(toolButton(ID_RECORDER_SETTINGS));
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_GE(std::atoi(offered.c_str()), 1) << offered;
}
