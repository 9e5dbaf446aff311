// Nothing the user made is lost, in the whole program worked as a user works
// it:
// - a save of a user's file that fails (a read-only file, a folder that
//   refuses writes, a full disk) tells the user and leaves the file that was
//   there byte for byte as it was, for every writer of such files;
// - the close asks while any camera's last recording has not been saved by a
//   save of that camera's own sequence, with one camera and with two;
// - a request to end the program while a start-up notice waits ends the
//   start, and the next start comes up by itself.
#include "program_fixture.h"
#include "file_size_limit.h"
#include "ordinary_user.h"

#include "drivers/board/kamslot.h"
#include "frame/cameraapp.h"
#include "frame/camwinaccess.h"
#include "frame/mainframe.h"
#include "os/registry_state.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QMessageBox>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

// Raises SIGTERM in this process when a message box with `text` is shown.
class TermAtNotice : public QObject {
public:
    explicit TermAtNotice(const char* text) : text_(QString::fromLatin1(text)) { qApp->installEventFilter(this); }
    ~TermAtNotice() override { qApp->removeEventFilter(this); }
    bool raised = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!raised && e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o); box && box->text().contains(text_)) raised = ::raise(SIGTERM) == 0;
        return false;
    }

private:
    QString text_;
};

void setKeptDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Kept : public ProgramTest {
protected:
    // The image window of a camera (opened through View > B/W Window, and
    // the camera chosen in its menu when there are several).
    QWidget* imageWindow(int camera) {
        CMainFrame* f = frame();
        if (!f->bwWindowOpen[camera][0]) {
            if (f->numSlots > 1) script().expectMenu("Camera &" + std::to_string(camera + 1));
            command(ID_VIEW_BW_WINDOW);
            EXPECT_EQ(script().remaining(), 0);
        }
        QMdiSubWindow* sub = f->bwWindowOpen[camera][0] ? camwinaccess::Sub(f->bwWindows[camera][0]) : nullptr;
        return sub ? sub->widget() : nullptr;
    }
    // A click on the top edge of a camera's image window, which the windows
    // opened after it (cascaded below it) leave free: the window comes to the front.
    void activate(int camera) {
        QWidget* image = imageWindow(camera);
        ASSERT_NE(image, nullptr);
        QMdiSubWindow* sub = camwinaccess::Sub(frame()->bwWindows[camera][0]);
        ASSERT_NE(sub, nullptr);
        in::clickLocal(sub, QPoint(sub->width() / 2, 4));
        in::click(image);
        EXPECT_EQ(frame()->mdiArea()->activeChild(), sub);
    }

    // A recording of about `ms`, started and stopped with Enter in camera 1's
    // image window; `startQuestion`: the answer the start's question about
    // the last recording gets (0: no question expected).
    void record(int ms, int startQuestion = 0) {
        CMainFrame* f = frame();
        QWidget* image = imageWindow(0);
        ASSERT_NE(image, nullptr);
        in::click(image);
        if (startQuestion) script().expectMessageBox("Last record is not saved! Really start new one?", startQuestion);
        in::key(Qt::Key_Return);
        if (startQuestion == nyx::os::IDNO) {
            in::settle();
            EXPECT_EQ(f->recording, 0);
            return;
        }
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        EXPECT_EQ(script().remaining(), 0);
        waitUntil([] { return false; }, ms);
        in::click(image);  // the image window again, after the question's box
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
    }

    // Saves a camera's whole recording as b16 files, from its image window.
    void saveSequence(int camera, const std::string& dir) {
        ASSERT_NO_FATAL_FAILURE(activate(camera));
        SetRegistryDword("SaveRecInd", 1);
        const std::string title =
            frame()->numSlots > 1 ? "Save Recorder Camera " + std::to_string(camera + 1) : std::string("Save Recorder");
        script().expectFile({dir + "/cam" + std::to_string(camera + 1) + ".b16"}, title);
        script().expectDialog("Comment for record", nyx::os::IDOK);
        command(ID_FILE_SAVE_REC_SEQUENCE);
        ASSERT_EQ(script().remaining(), 0);
    }

    // The close box: true when the program asked about the last recording
    // (answered No, so the frame stays).
    bool closeAsks() {
        CMainFrame* f = frame();
        script().expectMessageBox("Last record is not saved! Really close?", nyx::os::IDNO);
        f->close();
        pump();
        const bool asked = script().remaining() == 0;
        if (!asked) script().reset();
        if (f->isVisible()) {  // the user's frame again, after the box
            f->activateWindow();
            waitUntil([f] { return QApplication::activeWindow() == f; }, 2000);
            in::settle();
        }
        return asked;
    }
};

}  // namespace

// Every writer of a file the user names, over a file that is there already:
// a write that cannot happen is told, and the old file stays as it was, byte
// for byte and mode for mode, with nothing left beside it.
TEST_F(Kept, AFailedSaveTellsAndLeavesTheOldFileWhole) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record(400));  // images to save
    SetRegistryDword("SaveInd", 1);  // "b16", chosen last time

    enum Fault { None, ReadOnlyFile, ReadOnlyFolder, DiskFull };
    const char* faultNames[] = {"none", "read-only file", "folder that refuses writes", "full disk"};
    // What a save shows, from its file dialog to its end, scripted: `exists`
    // the file is there already, `fault` what hinders the write.
    struct Writer {
        const char* what;
        const char* name;
        int command;
        std::function<void(const std::string& path, bool exists, Fault fault)> prompts;
    };
    const Writer writers[] = {
        {"camera settings", "cam.ncs", ID_CAMERA_SAVE_SETTINGS,
         [this](const std::string& path, bool exists, Fault fault) {
             script().expectFile({path}, "Save Settings");
             if (exists) script().expectMessageBox("already exists!", nyx::os::IDYES);
             if (fault != None) script().expectMessageBox("Error writing " + path + "!", nyx::os::IDOK);
         }},
        {"image", "frame.b16", ID_FILE_SAVE_RAW,
         [this](const std::string& path, bool exists, Fault fault) {
             script().expectFile({path}, "Save Image");
             if (exists) script().expectMessageBox("already exists!", nyx::os::IDYES);
             // one box, the command's, with the writer's reason
             if (fault != None) script().expectMessageBox("Error saving File!", nyx::os::IDOK);
         }},
        {"image set", "run.set", ID_FILE_SAVE_RAW_SET,
         [this](const std::string& path, bool, Fault fault) {
             script().expectFile({path}, "Export Set");
             // the set's image is a new file beside it: where that cannot be written either, the
             // one box after the comment names it too
             script().expectDialog("Comment for set", nyx::os::IDOK);
             if (fault != None) script().expectMessageBox("Error writing " + path + "!", nyx::os::IDOK);
         }},
    };

    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        // image sets are for a program without recorder memory: the recorder closed
        if (w.command == ID_FILE_SAVE_RAW_SET && frame()->RecorderAllocated()) command(ID_OPEN_RECORDER);
        // written whole where nothing hinders it: the size of a save
        const std::string fine = makeTempDir("kept-fine") + "/" + w.name;
        w.prompts(fine, false, None);
        command(w.command);
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(std::filesystem::exists(fine));
        const std::uint64_t size = std::filesystem::file_size(fine);
        ASSERT_GT(size, 16u);

        for (Fault fault : {ReadOnlyFile, ReadOnlyFolder, DiskFull}) {
            SCOPED_TRACE(faultNames[fault]);
            const std::string dir = makeTempDir("kept");
            const std::string path = dir + "/" + w.name;
            std::string old;
            for (int i = 0; old.size() < size / 3 + 8; ++i) old += "what the user saved before, line " + std::to_string(i) + "\n";
            ASSERT_TRUE(writeFile(path, old));
            ASSERT_EQ(::chmod(path.c_str(), fault == ReadOnlyFile ? 0444 : 0644), 0);
            if (fault == ReadOnlyFolder) {
                ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
            }
            const std::vector<std::string> before = folderEntries(dir);
            w.prompts(path, true, fault);
            {
                OrdinaryUser user(dir);
                std::optional<FileSizeLimit> disk;
                if (fault == DiskFull) {
                    disk.emplace(size / 2);
                    ASSERT_TRUE(disk->set());
                }
                command(w.command);
            }
            EXPECT_EQ(script().remaining(), 0) << "no error shown";
            script().reset();
            ::chmod(dir.c_str(), 0755);
            EXPECT_EQ(readFile(path), old);
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, fault == ReadOnlyFile ? 0444u : 0644u);
            // nothing begun and left beside it (an image set's images are files of their own)
            for (const std::string& n : folderEntries(dir))
                EXPECT_TRUE(n == w.name || std::find(before.begin(), before.end(), n) != before.end() ||
                            n.rfind(std::string(w.name) + ".", 0) != 0)
                    << n;
        }
    }
}

// The question at the close (and before a new recording) stands while any
// camera's last recording is unsaved: with two cameras, the save of camera
// 2's sequence leaves camera 1's images unsaved; with both saved, or the one
// camera's, the program closes without asking.
TEST_F(Kept, TheCloseAsksWhileAnyCamerasRecordingIsUnsaved) {
    struct Machine {
        int cameras;
        const char* simulation;
    };
    const Machine machines[] = {
        {1, nullptr},
        {2, "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n"},
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(std::to_string(m.cameras) + " camera(s)");
        if (m.simulation) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(m.simulation));
        }
        setKeptDword("PreserveLastRecord", 1);
        if (frame()) {
            ASSERT_NO_FATAL_FAILURE(restartProgram());
        } else {
            ASSERT_NO_FATAL_FAILURE(startProgram());
        }
        CMainFrame* f = frame();
        ASSERT_EQ(std::count(f->camPresent, f->camPresent + 8, 1), m.cameras);
        for (int c = 0; c < m.cameras; ++c) ASSERT_NE(imageWindow(c), nullptr);
        const std::string dir = makeTempDir("kept-seq");

        // none saved
        ASSERT_NO_FATAL_FAILURE(record(300));
        EXPECT_TRUE(closeAsks()) << "nothing saved";
        ASSERT_TRUE(f->isVisible());
        if (m.cameras == 2) {
            // the last camera's saved, the first camera's not: both questions stand
            ASSERT_NO_FATAL_FAILURE(record(300, nyx::os::IDYES));
            ASSERT_NO_FATAL_FAILURE(saveSequence(1, dir));
            EXPECT_TRUE(closeAsks()) << "camera 1's recording unsaved";
            ASSERT_NO_FATAL_FAILURE(record(300, nyx::os::IDNO));
            ASSERT_NO_FATAL_FAILURE(saveSequence(0, dir));
        } else {
            ASSERT_NO_FATAL_FAILURE(saveSequence(0, dir));
        }
        // all saved: no question, the program closes
        EXPECT_FALSE(closeAsks()) << "every recording saved";
        EXPECT_FALSE(f->isVisible());
    }
}

// SIGTERM (a log-out) while the start's notice about a damaged settings file
// waits: the start ends, the program's instance entry goes, and the next
// start comes up by itself (no "Already running" question).
TEST_F(Kept, ATerminationDuringAStartUpNoticeEndsTheStart) {
    const std::string store = nyx::os::regHivePath(nyx::os::HKEY_CURRENT_USER);
    nyx::os::regCloseHives();
    std::string junk(8192, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xff);
    ASSERT_TRUE(writeFile(store, junk));
    nyx::os::regCloseHives();

    auto app = std::make_unique<CCameraApp>();
    app->InstallSignalHandlers();
    app->SetProgramFolder(binDir() + "/");
    script().expectMessageBox("is damaged and cannot be read", nyx::os::IDOK);
    // the log-out comes as the notice shows
    TermAtNotice term("is damaged and cannot be read");
    const bool started = app->InitInstance({"/nosplash"}, "/");
    EXPECT_TRUE(term.raised);
    EXPECT_FALSE(started) << "the start went on after the request to end";
    EXPECT_EQ(app->ExitInstance(0), 0);
    app.reset();
    pump();
    script().reset();

    // the settings file mended, a new start: no question about a running instance
    std::filesystem::remove(store);
    nyx::os::regCloseHives();
    setKeptDword("Info", 0);
    setKeptDword("Window", 0);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_TRUE(frame()->isVisible());
}
