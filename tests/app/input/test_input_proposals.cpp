// The names the file commands propose, as a user meets them in the whole
// program: every numbered save and export proposes a plain name of its kind
// in the documents folder (or the folder used last), never a name glued to a
// Windows folder. A program of its own: the commands keep their last names
// and folders for the process's life.
#include "recording_test.h"

#include "commands/filevalues.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QWindow>

#include <filesystem>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

class Proposals : public RecordingTest {
protected:
    // A recording of about `ms`, started and stopped with Enter in the image window.
    void record(int ms) {
        ASSERT_NO_FATAL_FAILURE(recordWithEnter(ms, ClickAt::Uncovered));
        frame()->recordUnsaved = 0;
    }
};

}  // namespace

// The first proposal of every numbered file command, through the keys a user
// presses: Insert answered No (File Export) and Yes (File Save), Just Insert
// declined and taken, Ctrl+E and File Save afterwards, without and with a
// folder kept in the settings. Each proposal is the kind's name and extension
// in the documents folder (or the folder used last), and Enter writes there.
TEST_F(Proposals, EveryNumberedFileCommandProposesAPlainNameInTheDocumentsFolder) {
    const std::string documents = nyx::os::documentsDir();
    std::filesystem::create_directories(documents);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    const auto canonical = [](const std::string& path) { return QDir(QString::fromStdString(path)).canonicalPath(); };
    // the dialog's folder and name as the user reads them; Enter takes them, Esc cancels
    const auto proposed = [&](const char* title, const std::string& folder, const std::string& name, bool take) {
        inModal(title, [=, this](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 2000);
            EXPECT_EQ(dlg->directory().canonicalPath(), canonical(folder)) << title << " " << name;
            EXPECT_EQ(edit->text().toStdString(), name) << title;
            savePicture(w, "proposal-" + name);
            in::click(edit);
            in::key(take ? Qt::Key_Return : Qt::Key_Escape);
        });
    };
    const auto live = [&](bool on) {
        if ((f->previewRunning != 0) == on) return;
        in::click(toolButton(ID_LIVE_PREVIEW));
        ASSERT_TRUE(waitUntil([f, on] { return (f->previewRunning != 0) == on; }, 60000));
    };
    const auto insert = [&] {
        in::clickLocal(openBwWindow(), in::uncoveredPointOf(openBwWindow()));
        in::key(Qt::Key_Insert);
        pump();
    };
    const auto exists = [](const std::string& path) { return std::filesystem::is_regular_file(path); };

    // Insert, No: File Export's dialog, FITS first
    ASSERT_NO_FATAL_FAILURE(live(true));
    script().expectMessageBox("Do a 'File Save' (YES) or a 'File Export' (NO)?", nyx::os::IDNO);
    proposed("Export Image", documents, "NYX0001.fts", true);
    script().expectMessageBox("Enable 'Just Insert' mode?", nyx::os::IDNO);
    insert();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(exists(documents + "/NYX0001.fts"));
    ASSERT_NO_FATAL_FAILURE(live(false));
    // a recording (which starts the quick save's questions afresh); Ctrl+E
    // then: the next number, in the same folder
    ASSERT_NO_FATAL_FAILURE(record(300));
    ASSERT_EQ(f->quickSaveMode, 0);
    proposed("Export Image", documents, "NYX0002.fts", false);
    command(ID_FILE_EXPORT);
    EXPECT_EQ(script().remaining(), 0);

    // a folder kept in the settings: File Save proposes there, numbering on
    // from the name saved last
    const std::string kept = makeTempDir("proposals-kept");
    velmora_file::WriteStringValue("Path", kept);
    proposed("Save Image", kept, "NYX0002.tif", true);
    command(ID_FILE_SAVE_RAW);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(exists(kept + "/NYX0002.tif"));

    // Insert, Yes: File Save's dialog in the folder used last, then Just
    // Insert saves at once
    velmora_file::WriteStringValue("Path", "");
    ASSERT_NO_FATAL_FAILURE(live(true));
    script().expectMessageBox("Do a 'File Save' (YES) or a 'File Export' (NO)?", nyx::os::IDYES);
    proposed("Save Image", kept, "NYX0003.tif", true);
    script().expectMessageBox("Enable 'Just Insert' mode?", nyx::os::IDYES);
    insert();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(exists(kept + "/NYX0003.tif"));
    insert();  // no question, no dialog
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(exists(kept + "/NYX0004.tif"));
    ASSERT_NO_FATAL_FAILURE(live(false));

    // nothing was written under a Windows name, here or in the working folder
    for (const std::string& folder : {documents, kept, std::filesystem::current_path().string()})
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(e.path().filename().string().find("windows"), std::string::npos) << e.path();
}
