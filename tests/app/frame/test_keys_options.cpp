// The frame's keyboard commands, Options and Load Lookup Table over one
// simulated VQ4 camera (frame -> slot -> VQ4 class -> SDK -> interface
// library -> simulated camera), keys sent as a user types them.
#include "camera_scan_fixture.h"
#include "options_dialog_driver.h"

#include "camera/memdistribution.h"
#include "controls/dialogs/optionsdlg.h"
#include "controls/dialogs/treectrl.h"
#include "controls/editxp.h"
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"
#include "service/eepromservice.h"
#include "frame/servicewords.h"
#include "nyx_telegram.h"
#include "qt/keys.h"
#include "os/bitmap.h"
#include "os/files.h"
#include "windows/measure.h"
#include "windows/measure2.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QTest>
#include <QTreeWidgetItem>

#include <filesystem>

using namespace camscan;

namespace {

std::uint16_t codeOfKeysOptions(const nyx::sim::TranscriptEntry& e) {
    return e.request.size() >= 2 ? static_cast<std::uint16_t>(e.request[0] | (e.request[1] << 8)) : 0;
}

class FrameKeys : public CameraScan {
protected:
    void scan() {
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test_fake());
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camPresent[0]);
    }
    static void recorder_test_fake();
    // A word of the table typed into the frame.
    void typeWord(int entry) {
        for (int i = 0; i < servicewords::WordLength(entry); ++i)
            QTest::keyClick(frame.get(), static_cast<char>(servicewords::WordTable()[entry][i]));
        pump();
    }
    int key(int vk) {
        const int r = frame->HandleKey(vk);
        pump();
        return r;
    }
    template <class W> static int visible() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && dynamic_cast<W*>(w)) ++n;
        return n;
    }
};

}  // namespace

#include "../camera/recorder_test_util.h"

void FrameKeys::recorder_test_fake() { recorder_test::FakeMemory(300000000, 150000000); }

namespace {

TEST_F(FrameKeys, ServiceWordsOpenTheirWindowsOnce) {
    ASSERT_NO_FATAL_FAILURE(scan());
    typeWord(1);
    typeWord(1);
    ASSERT_NE(frame->measureWindow, nullptr);
    auto* live = static_cast<CMeasure*>(frame->measureWindow);
    EXPECT_TRUE(frame->measureWindowOn);
    EXPECT_EQ(live->templateId(), IDD_MEASURE);
    EXPECT_EQ(live->windowTitle(), "Live Measurement of RMS, Mean, e/count");
    EXPECT_EQ(visible<CMeasure>(), 1);

    typeWord(4);
    typeWord(4);
    ASSERT_NE(frame->measure2Window, nullptr);
    EXPECT_EQ(visible<CMeasure2>(), 1);

    // word 5 while the live window is open: the frame feeds one window, the live one goes
    QPointer<QWidget> oldLive = live;
    typeWord(5);
    EXPECT_TRUE(oldLive.isNull());
    ASSERT_NE(frame->measureWindow, nullptr);
    EXPECT_EQ(static_cast<CMeasure*>(frame->measureWindow)->templateId(), IDD_MEASURE_HIST);
    EXPECT_TRUE(frame->histogramMeasureOn);
    EXPECT_EQ(visible<CMeasure>(), 1);

    // a broken word opens nothing
    delete static_cast<CMeasure2*>(frame->measure2Window);
    frame->measure2Window = nullptr;
    const auto& w4 = servicewords::WordTable()[4];
    EXPECT_EQ(key(w4[0]), 1);
    EXPECT_EQ(key(w4[1]), 1);
    EXPECT_EQ(key('X'), 0);
    for (int i = 2; i < 5; ++i) key(w4[i]);
    EXPECT_EQ(frame->measure2Window, nullptr);
    for (int i = 0; i < 5; ++i) key(w4[i]);
    EXPECT_NE(frame->measure2Window, nullptr);

    // word 2: the EEPROM service tool of the camera (as the program installs it)
    nyx::service::InstallEEPromService();
    script().expectDialog("EEProm Dialog (preliminary)", nyx::os::IDOK);
    typeWord(2);
    EXPECT_EQ(script().remaining(), 0);
    CKamVQ4::EEPromDialogHook = nullptr;
}

TEST_F(FrameKeys, RangeKeysEscAndTheTriggerKey) {
    ASSERT_NO_FATAL_FAILURE(scan());
    MemDistribution& mem = *frame->memDistribution;
    mem.iCamFirst[0] = 0;
    mem.iCamLast[0] = 9;
    mem.iCamRange[0] = 20;
    frame->activeCamera = 0;
    auto* edit = frame->recorderBar->pictureNumberEdit;
    ASSERT_NE(edit, nullptr);
    edit->SetPopupMarks(-1, -1);
    struct Case {
        const char* name;
        int shown, vk;
        int first, last;
    };
    for (const Case& c : std::vector<Case>{{"I at the range end", 9, 'I', 0, 9},
                                           {"I inside", 3, 'I', 3, 9},
                                           {"O at the range start", 3, 'O', 3, 9},
                                           {"O inside", 7, 'O', 3, 7},
                                           {"F", 5, 'F', 0, 19}}) {
        SCOPED_TRACE(c.name);
        frame->shownRecImage[0] = c.shown;
        key(c.vk);
        EXPECT_EQ(mem.iCamFirst[0], c.first);
        EXPECT_EQ(mem.iCamLast[0], c.last);
    }
    // during a word I does nothing (and ends the word)
    frame->shownRecImage[0] = 4;
    key(servicewords::WordTable()[1][0]);
    key('I');
    EXPECT_EQ(mem.iCamFirst[0], 0);
    EXPECT_EQ(frame->typedWordLength, 0);

    // Space outside a recording takes a single image; Esc stops it with its timer
    // and asks a running file loop to end
    EXPECT_EQ(frame->HandleKey(nyx::qt::VK_SPACE), 1);
    EXPECT_EQ(frame->singleRunning, 1);
    EXPECT_EQ(frame->camAcquiring[0], 1);
    EXPECT_NE(frame->frameTimerId, 0u);
    frame->fileLoopState = 1;
    EXPECT_EQ(frame->HandleKey(nyx::qt::VK_ESCAPE), 1);
    EXPECT_EQ(frame->singleRunning, 0);
    EXPECT_EQ(frame->camAcquiring[0], 0);
    EXPECT_EQ(frame->frameTimerId, 0u);
    EXPECT_EQ(frame->fileLoopState, 2);
    pump();
    EXPECT_EQ(key(nyx::qt::VK_ESCAPE), 1);  // nothing running: only the focus
    // replay and Enter keys are not the frame's to use here
    frame->previewRunning = 1;
    for (int vk : {nyx::qt::VK_RETURN, nyx::qt::VK_LEFT, nyx::qt::VK_HOME, nyx::qt::VK_SPACE})
        EXPECT_EQ(key(vk), 0) << vk;
    frame->previewRunning = 0;

    // Space during a trigger-waiting recording triggers the camera; without single trigger only the focus
    auto cam = simCamera();
    frame->recording = 1;
    for (int mode : {0, 1}) {
        frame->singleTriggerMode = mode;
        cam->clearTranscript();
        EXPECT_EQ(key(nyx::qt::VK_SPACE), 1);
        int triggers = 0;
        for (const auto& e : cam->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && codeOfKeysOptions(e) == FORCE_TRIGGER) ++triggers;
        EXPECT_EQ(triggers, mode) << mode;
    }
    frame->recording = 0;
    frame->singleTriggerMode = 0;
}

using optionsdriver::Ok;
using optionsdriver::SelectPage;
using optionsdriver::SetCheck;

TEST_F(FrameKeys, OptionsTakeMarkerLogsEmbeddedTextAndBars) {
    ASSERT_NO_FATAL_FAILURE(scan());
    frame->markerColor = 0x00123456;
    frame->embeddedTextFlags = 1;
    frame->logFileMode = 1;
    const bool bars[3] = {frame->cameraToolsBar->isVisible(), frame->displayBar->isVisible(),
                          frame->mathBar->isVisible()};
    char logFolder[260] = {};
    CLogFile::GetLogFolder(logFolder, sizeof logFolder);
    const std::string driverLog = std::string(logFolder) + "VQ4_Cam.log";
    std::filesystem::remove(driverLog);

    script().expectDialog("Options", nyx::os::IDOK, [&](QWidget* w) {
        auto& d = dynamic_cast<COptionsDlg&>(*w);
        SetCheck(d, COptionsDlg::kViewSettings, 2042, false);
        SetCheck(d, COptionsDlg::kMisc, 2076, false);
        SetCheck(d, COptionsDlg::kMisc, 2080, true);
        Ok(d);
    });
    frame->OnOptions();
    pump();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->markerColor, -1);
    EXPECT_EQ(frame->logFileMode, 2);
    EXPECT_FALSE(g_LogFile.IsActive());
    EXPECT_TRUE(std::filesystem::exists(driverLog)) << driverLog;  // the camera's driver logs now
    EXPECT_EQ(frame->embeddedTextFlags & 1, 0);  // a VQ4 camera burns in no text of the program's
    EXPECT_EQ(frame->cameraToolsBar->isVisible(), bars[0]);
    EXPECT_EQ(frame->displayBar->isVisible(), bars[1]);
    EXPECT_EQ(frame->mathBar->isVisible(), bars[2]);

    // the next Options shows the marker off with the picker at colour 0
    script().expectDialog("Options", nyx::os::IDCANCEL, [&](QWidget* w) {
        auto& d = dynamic_cast<COptionsDlg&>(*w);
        EXPECT_EQ(d.m_ViewMarker, 0);
        EXPECT_EQ(d.m_MarkerColor, 0);
        EXPECT_EQ(d.m_AppLogFile, 0);
        EXPECT_EQ(d.m_DriverLogFile, 1);
    });
    frame->OnOptions();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->markerColor, -1);
}

TEST_F(FrameKeys, LookupTableKindsAndRefusal) {
    ASSERT_NO_FATAL_FAILURE(scan());
    const std::string dir = nyx::test::makeTempDir("lut");
    std::string planes;  // binary, 256 r, 256 g, 256 b: grey 0 becomes pure green
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) planes += static_cast<char>(ch == 1 ? 255 : i);
    ASSERT_TRUE(nyx::test::writeFile(dir + "/x.LT3", planes));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/x.txt", planes));
    auto pick = [&](int filterIndex) {
        return [filterIndex](QWidget* w) {
            if (auto* fd = qobject_cast<QFileDialog*>(w)) fd->selectNameFilter(fd->nameFilters().value(filterIndex - 1));
        };
    };
    // what the user sees: the program's file dialog with its captions, labels and the four table kinds
    SetRegistryDword("LoadLutInd", 2);
    script().expectFile({dir + "/x.txt"}, "Load Pseudo LUT", [&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->windowTitle(), QStringLiteral("Load Pseudo LUT ..."));
        EXPECT_EQ(fd->labelText(QFileDialog::Accept), QStringLiteral("Load"));
        EXPECT_EQ(fd->labelText(QFileDialog::Reject), QStringLiteral("Cancel"));
        EXPECT_EQ(fd->labelText(QFileDialog::FileType), QStringLiteral("Filetype:"));
        EXPECT_EQ(fd->labelText(QFileDialog::FileName), QStringLiteral("Filename:"));
        EXPECT_EQ(fd->labelText(QFileDialog::LookIn), QStringLiteral("Search in:"));
        EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(fd->nameFilters(),
                  (QStringList{"ASCII 256xr 256xg 256xb (*.LT1)", "ASCII rgb rgb ... (*.LT2)",
                               "Binary 256xr 256xg 256xb (*.LT3)", "Binary rgb rgb ... (*.LT4)", "All Files (*)"}));
        EXPECT_EQ(fd->selectedNameFilter(), QStringLiteral("ASCII rgb rgb ... (*.LT2)"));  // LoadLutInd
        pick(5)(w);
    });
    script().expectMessageBox("File type not supported!", nyx::os::IDOK);
    frame->OnLoadLookupTable();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(GetRegistryDword("LoadLutInd"), 5);  // written before the refusal

    script().expectFile({dir + "/x.LT3"}, "Load Pseudo LUT", pick(3));
    frame->OnLoadLookupTable();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(GetRegistryDword("LoadLutInd"), 3);
    char folder[200] = {};
    unsigned size = sizeof folder - 1;
    ASSERT_EQ(ReadRegistryValue("Velmora", "LoadLut", folder, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(std::string(folder), dir + "/");

    // the camera's colour picture of its black-and-white image takes the table's colours:
    // green at full strength for every grey level (read as triples it would not be)
    CKamSlot& slot = *frame->camSlots[0];
    ASSERT_EQ(slot.IsColor(0), 0);
    const nyx::Bitmap* colour = slot.GetBitmapColor(0, 1);
    ASSERT_NE(colour, nullptr);
    ASSERT_GE(colour->bytesPerPixel(), 3);
    int green = 0, samples = 0;
    for (int y = 0; y < colour->height(); y += 97)
        for (int x = 0; x < colour->width(); x += 89, ++samples) {
            const std::uint8_t* px = colour->pixel(x, y);
            if (px[1] == 255 && px[0] == px[2]) ++green;
        }
    EXPECT_GT(samples, 20);
    EXPECT_EQ(green, samples);
}

}  // namespace
