// "Codec Setup" during File > Export Recorder Sequence as AVI, worked as a
// user does: typed keys reach its fields and Esc cancels it while the export
// loop waits for it; "Codec Dlg." opens the media library's codec choice,
// whose pick writes the video (read back by ffprobe) and comes back with the
// next export; a codec that cannot write the chosen size is refused in the
// codec dialog itself.
#include "recording_test.h"

#include "frame/mainframe.h"
#include "mcl.h"
#include "qt/dialog.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include <filesystem>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr int kCodecDlgButton = 1003, kBitRateInputCodec = 1001, kXResInputCodec = 1021, kOk = 1;

std::string probeCodec(const std::string& path) {
    return runCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string,width,height "
                      "-of csv=p=0 '" + path + "' 2>&1");
}

class CodecExport : public RecordingTest {
protected:
    // A short recording, started and stopped with Enter in the image window.
    void record() {
        ASSERT_NO_FATAL_FAILURE(recordWithEnter(600));
        frame()->recordUnsaved = 0;
    }
    // The export's file dialog with the AVI type and the 8-bit question.
    void expectAviFile(const std::string& path) {
        script().expectFile({path}, "Export Recorder", [](QWidget* w) {
            auto* type = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(type, nullptr);
            for (int i = 0; i < type->count(); ++i)
                if (type->itemText(i).contains(QStringLiteral("avi"), Qt::CaseInsensitive)) type->setCurrentIndex(i);
        });
        script().expectMessageBox("Saving 8bit data", nyx::os::IDYES);
    }
    static QPushButton* button(QWidget* d, QDialogButtonBox::StandardButton which) {
        auto* box = d->findChild<QDialogButtonBox*>();
        return box ? box->button(which) : nullptr;
    }
    // Selects a codec of the list (it has the focus once the dialog is the
    // active window) by typing the start of its name.
    QListWidgetItem* typeCodec(QWidget* d, const QString& name) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("codecList"));
        if (!list) return nullptr;
        EXPECT_TRUE(waitUntil([d] { return QApplication::activeWindow() == d; }, 60000));
        EXPECT_EQ(QApplication::focusWidget(), list);
        in::type(name);
        return list->currentItem();
    }
};

}  // namespace

TEST_F(CodecExport, TypedKeysReachCodecSetupAndEscCancelsIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record());
    CMainFrame* f = frame();
    const std::string dir = makeTempDir("codecesc");
    expectAviFile(dir + "/movie.avi");
    bool sawDialog = false;
    inModal("Codec Setup", [&](QWidget* d) {
        sawDialog = true;
        auto* dlg = qobject_cast<nyx::qt::Dialog*>(d);
        ASSERT_NE(dlg, nullptr);
        for (const auto& [id, text] : {std::pair{kXResInputCodec, "640"}, std::pair{kBitRateInputCodec, "2500"}}) {
            in::click(dlg->item(id));
            in::key(Qt::Key_A, Qt::ControlModifier);
            in::type(QString::fromLatin1(text));
            EXPECT_EQ(dlg->itemText(id).toStdString(), text) << id;
        }
        EXPECT_EQ(dlg->itemText(1002).toStdString(), "Custom");
        in::key(Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible()) << "Esc cancels the dialog";
        EXPECT_EQ(f->fileLoopState, 1) << "the export loop did not see the Esc";
    });
    script().expectMessageBox("Error saving file", nyx::os::IDOK);  // what a cancelled codec set-up ends with
    command(ID_FILE_EXPORT_SEQUENCE);
    EXPECT_TRUE(sawDialog);
    EXPECT_FALSE(std::filesystem::exists(dir + "/movie.avi"));
    EXPECT_EQ(f->sequenceOutputRunning, 0);
}

TEST_F(CodecExport, TheChosenCodecWritesTheVideoAndComesBack) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record());
    SetRegistryDword("AVIMPGXRes", 320);  // small videos
    SetRegistryDword("AVIMPGYRes", 240);
    const std::string dir = makeTempDir("codecpick");

    // Codec Dlg., "MJPEG" typed in the list, OK, then OK in Codec Setup
    expectAviFile(dir + "/first.avi");
    inModal("Codec Setup", [](QWidget* d) {
        auto* dlg = qobject_cast<nyx::qt::Dialog*>(d);
        ASSERT_NE(dlg, nullptr);
        ASSERT_TRUE(dlg->item(kCodecDlgButton)->isEnabled());
        in::click(dlg->item(kCodecDlgButton));
        EXPECT_TRUE(d->isVisible());
        in::click(dlg->item(kOk));
    });
    inModal("AVI Codec", [this](QWidget* d) {
        QListWidgetItem* item = typeCodec(d, QStringLiteral("MJPEG"));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->text().endsWith(QStringLiteral("[MJPG]"))) << item->text().toStdString();
        savePicture(d, "codec-dialog");
        in::click(button(d, QDialogButtonBox::Ok));
    });
    command(ID_FILE_EXPORT_SEQUENCE);
    EXPECT_EQ(probeCodec(dir + "/first.avi"), "mjpeg,MJPG,320,240\n");
    EXPECT_EQ(static_cast<std::uint32_t>(GetRegistryDword("AVICodec")), MclFourCC("MJPG"));

    // the next export offers the codec again; H.261 cannot write 320 x 240 and
    // is refused in the dialog, Esc leaves the choice as it was
    expectAviFile(dir + "/second.avi");
    inModal("Codec Setup", [](QWidget* d) {
        auto* dlg = qobject_cast<nyx::qt::Dialog*>(d);
        ASSERT_NE(dlg, nullptr);
        in::click(dlg->item(kCodecDlgButton));
        in::click(dlg->item(kOk));
    });
    inModal("AVI Codec", [this](QWidget* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("codecList"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_TRUE(list->currentItem()->text().endsWith(QStringLiteral("[MJPG]")));
        QListWidgetItem* item = typeCodec(d, QStringLiteral("H.261"));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->text().startsWith(QStringLiteral("H.261"))) << item->text().toStdString();
        in::click(button(d, QDialogButtonBox::Ok));
        EXPECT_TRUE(d->isVisible());
        auto* problem = d->findChild<QLabel*>(QStringLiteral("codecProblem"));
        ASSERT_NE(problem, nullptr);
        EXPECT_TRUE(problem->isVisible());
        EXPECT_TRUE(problem->text().contains(QStringLiteral("320 x 240"))) << problem->text().toStdString();
        savePicture(d, "codec-refused");
        in::key(Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
    command(ID_FILE_EXPORT_SEQUENCE);
    EXPECT_EQ(probeCodec(dir + "/second.avi"), "mjpeg,MJPG,320,240\n");
    EXPECT_EQ(static_cast<std::uint32_t>(GetRegistryDword("AVICodec")), MclFourCC("MJPG"));
}
