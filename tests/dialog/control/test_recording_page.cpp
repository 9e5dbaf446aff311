// The recording page over the real chain: what each choice writes and reports,
// the corrections the refresh makes, and the refusals with their balloons.
#include "camera_dialog_fixture.h"

#include "recording_page.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/controls.h"

#include <QAbstractButton>

namespace {

using namespace nyx::test;
using nyx::dlg::PageSlot;

// Bits of dwGeneralCapsDESC1 that the tests clear. Without kCapsExtAcquire the page is built from
// template 150, with radios for the acquire mode, instead of 156 with its list.
constexpr DWORD kCapsAsciiStamp = 0x8, kCapsExtAcquire = 0x200000;

class RecordingPage : public CameraDialogTest {
protected:
    // Several tests count the live balloons or expect none, so one left over would spoil them.
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        CameraDialogTest::TearDown();
    }
    nyx::dlg::COptionsDlgRecording* page() const {
        return dynamic_cast<nyx::dlg::COptionsDlgRecording*>(dlg_->page(PageSlot::Recording));
    }
    nyx::qt::ComboBox* combo(int id) const { return page()->itemAs<nyx::qt::ComboBox>(id); }
    // A choice in a list as the user makes it.
    void choose(int id, int index) {
        // setCurrentIndex() alone does not emit activated(), which Qt keeps for choices by the
        // user, so the signal is emitted by hand.
        combo(id)->setCurrentIndex(index);
        emit combo(id)->activated(index);
        pump();
    }
    void click(int id) {
        page()->itemAs<QAbstractButton>(id)->click();
        pump();
    }
    // lParam is the page number in the second byte and the item in the lowest, so 0x503 is item 3
    // of page 5; reports of other pages are left out. The posted messages are not cleared, so the
    // list covers everything since they were last emptied.
    std::vector<int> reportedItems() const {
        std::vector<int> out;
        for (const auto& m : postedOf(kMsgChange))
            if (((m.lParam >> 8) & 0xFF) == 5) out.push_back(static_cast<int>(m.lParam & 0xFF));
        return out;
    }
    // Keeps the order of sending, as the tests compare whole sequences. Telegrams other than these
    // six setters are left out, so they can't disturb the comparison.
    std::vector<WORD> recordingSetters() const {
        std::vector<WORD> out;
        for (WORD c : codes())
            if (c == SET_STORAGE_MODE || c == SET_RECORDER_SUBMODE || c == SET_ACQUIRE_MODE || c == SET_TIMESTAMP_MODE ||
                c == SET_BIT_ALIGNMENT || c == SET_RECORD_STOP_EVENT)
                out.push_back(c);
        return out;
    }
    NYX_Recording& rec() { return dlg_->copy().strRecording; }
    bool enabled(int id) const { return page()->item(id)->isEnabled(); }
    bool checked(int id) const { return page()->isButtonChecked(id) == 1; }
};

// 200 images fit into the active segment: one pixel per page, 200 images' pages.
void twoHundredImages(NYX_Camera& c) {
    const NYX_Sensor& s = c.strSensor;
    // ROI edges are inclusive, hence the + 1 on each axis.
    const DWORD pixels = DWORD(s.wRoiX1 - s.wRoiX0 + 1) * DWORD(s.wRoiY1 - s.wRoiY0 + 1);
    c.strStorage.wPageSize = 1;
    // With one pixel per page an image takes as many pages as it has pixels, so the segment below
    // holds exactly 200.
    c.strStorage.wActSeg = 2;
    // wActSeg counts from 1 and the array from 0: active segment 2 is entry 1.
    c.strStorage.dwRamSegSize[1] = pixels * 200;
    c.strSensor.wDoubleImage = 0;
    // 50 of 200 images, which the page shows as 25 percent.
    c.strRecording.dwRecordStopDelayImages = 50;
}

// Starts from external acquire and submode 0, the two settings a software stop event can't be
// combined with, so that one choice must change three settings.
TEST_F(RecordingPage, SoftwareEventForcesAutoAndRingBufferAndReportsInOrder) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        c.strRecording.wAcquMode = 1;
        c.strRecording.wRecSubmode = 0;
        c.strRecording.wRecordStopEventMode = 0;
    });
    ASSERT_EQ(page()->GetTemplateId(), 156);
    ASSERT_TRUE(page()->item(1106)->isVisibleTo(page()));
    EXPECT_EQ(combo(1116)->currentText(), "External");
    choose(1106, 1);
    // Items 2, 3 and 6 are the submode, the acquire mode and the stop event. The forced settings
    // come before the choice itself, both here and in the telegrams, so the camera is in its new
    // submode and in auto when the event mode arrives.
    EXPECT_EQ(reportedItems(), (std::vector<int>{2, 3, 6}));
    EXPECT_EQ(recordingSetters(), (std::vector<WORD>{SET_RECORDER_SUBMODE, SET_ACQUIRE_MODE, SET_RECORD_STOP_EVENT}));
    EXPECT_EQ(combo(1116)->currentText(), "Auto");
    EXPECT_TRUE(checked(1099));
    EXPECT_EQ(rec().wRecordStopEventMode, 1);
    EXPECT_EQ(rec().wAcquMode, 0);
    // an active stop event leaves no acquire choice on the list template
    EXPECT_FALSE(enabled(1116));
    EXPECT_FALSE(enabled(1120));
}

// Two fields show one delay and each must follow the other: 10 percent of 200 images is 20, and
// 150 images are 75 percent. Only the image count is stored.
TEST_F(RecordingPage, DelayInImagesAndPercentOfTheActiveSegment) {
    openCamera("ccd");
    makeDialog(0, twoHundredImages);
    ASSERT_EQ(page()->activeImages(), 200);
    EXPECT_EQ(page()->itemText(1107), "50");
    EXPECT_EQ(page()->itemText(1114), "25");
    page()->setItemText(1114, "10");
    pump();
    EXPECT_EQ(rec().dwRecordStopDelayImages, 20u);
    EXPECT_EQ(page()->itemText(1107), "20");
    // Updating the image field from the percent field must not count as a second change, hence one
    // report and one telegram.
    EXPECT_EQ(reportedItems(), (std::vector<int>{6}));
    EXPECT_EQ(recordingSetters(), (std::vector<WORD>{SET_RECORD_STOP_EVENT}));
    page()->setItemText(1107, "150");
    pump();
    EXPECT_EQ(page()->itemText(1114), "75");
}

TEST_F(RecordingPage, NoImageInTheActiveSegmentShowsZeroPercent) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        twoHundredImages(c);
        // Set after twoHundredImages(), which would overwrite it. A page size of 0 leaves no image
        // in the segment, so the percentage has nothing to divide by.
        c.strStorage.wPageSize = 0;
    });
    EXPECT_EQ(page()->activeImages(), 0);
    EXPECT_EQ(page()->itemText(1114), "0");
    page()->setItemText(1107, "30");
    pump();
    EXPECT_EQ(page()->itemText(1114), "0");
    // The typed delay is kept even though no percentage can be worked out for it.
    EXPECT_EQ(rec().dwRecordStopDelayImages, 30u);
}

TEST_F(RecordingPage, AsciiStampWithoutItsCapabilityFallsBackToNoStamp) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        c.strSensor.strDescription.dwGeneralCapsDESC1 &= ~kCapsAsciiStamp;
        c.strRecording.wTimeStampMode = 3;
    });
    // The fallback changes the dialog's copy and the radio while the camera hears nothing; only
    // the click further down sends a setter.
    EXPECT_EQ(rec().wTimeStampMode, 0);
    EXPECT_TRUE(checked(1095));
    EXPECT_FALSE(enabled(1097));
    EXPECT_TRUE(enabled(1098));
    EXPECT_TRUE(codes().empty());  // the refresh's corrections are not written
    click(1096);
    EXPECT_EQ(rec().wTimeStampMode, 1);
    EXPECT_EQ(recordingSetters(), (std::vector<WORD>{SET_TIMESTAMP_MODE}));
}

TEST_F(RecordingPage, RecorderChoiceOnACameraWithoutRecorderNeedsOpenFlagBit2) {
    // 0x4 is bit 2 of the flags given to makeDialog(); the second pass, without it, expects the
    // same two radios disabled.
    for (DWORD flags : {0x4u, 0x0u}) {
        SCOPED_TRACE(flags);
        openCamera("scmos_rs");
        makeDialog(flags);
        ASSERT_NE(page(), nullptr);
        EXPECT_EQ(enabled(1100), flags != 0);
        EXPECT_EQ(enabled(1099), flags != 0);
        // a refresh and a disable/enable cycle keep the rule
        dlg_->refreshFromCopy();
        // Enabling the page as a whole must not switch on radios that the rule keeps off.
        page()->EnablePage(true);
        EXPECT_EQ(enabled(1099), flags != 0);
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

// Switches off the line whose first name is "Acquire Enable", or renames it.
void acquireLineOff(NYX_Camera& c, bool renamed) {
    // The name decides the line, not its position, so all four are searched by the first name of
    // each.
    for (int i = 0; i < 4; ++i) {
        char* name = c.strSensor.strSignalDesc.strSingleSignalDesc[i].szSignalName[0];
        // The limit of 25 runs past the end of "Acquire Enable", so the terminator is compared too
        // and a longer name with the same start doesn't match.
        if (std::strncmp(name, "Acquire Enable", 25) != 0) continue;
        c.strTiming.strSignal[i].wSelector = 0;
        c.strTiming.strSignal[i].wEnable = 0;
        // The new name is shorter than the old one, so it fits where that stood. The page then
        // finds no acquire line at all.
        if (renamed) std::strcpy(name, "Gate Enable");
    }
}

TEST_F(RecordingPage, ExternalAcquireIsRefusedWhileTheAcquireSignalIsOff) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        acquireLineOff(c, false);
        // An active stop event would disable the acquire list, and the choice could not be made.
        c.strRecording.wRecordStopEventMode = 0;
    });
    choose(1116, 1);
    const auto live = nyx::qt::Balloon::live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->title(), "Acquire signal info!");
    EXPECT_EQ(live[0]->text(), "Acquire mode not possible,\r\nbecause acquire input is disabled.\r\n"
                               "Please enable acquire signal under I/O signals.");
    EXPECT_EQ(live[0]->timeoutMs(), 5500u);
    EXPECT_EQ(combo(1116)->currentText(), "Auto");
    EXPECT_EQ(rec().wAcquMode, 0);
    // The refusal is still reported and sent: the mode goes back to 0 and the camera is given that
    // value, so list, copy and camera agree.
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
    EXPECT_EQ(recordingSetters(), (std::vector<WORD>{SET_ACQUIRE_MODE}));
}

// The line is switched off here as well, but under another name. Only a line known as the acquire
// signal can cause the refusal, so mode 1 is taken without a balloon.
TEST_F(RecordingPage, ExternalAcquireIsTakenWithoutAnAcquireSignal) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        acquireLineOff(c, true);
        c.strRecording.wRecordStopEventMode = 0;
    });
    choose(1116, 1);
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    EXPECT_EQ(rec().wAcquMode, 1);
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
}

// Template 150: the camera without the extended acquire mode.
void radioTemplate(NYX_Camera& c) {
    // Clearing the bit must happen before the page is built, since it picks the template;
    // makeDialog() runs this as its edit of the copy.
    c.strSensor.strDescription.dwGeneralCapsDESC1 &= ~kCapsExtAcquire;
    c.strRecording.wRecordStopEventMode = 0;
}

TEST_F(RecordingPage, ModulationOffForcesAutoFromFrameTrigger) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        radioTemplate(c);
        // With bits 0x1 and 0x8 set, acquire mode 2 is offered; the table of the next test shows
        // it refused without them.
        c.strSensor.strDescription2.dwValuesDESC2[15] |= 0x9;
        c.strTiming.wModulationMode = 1;
        c.strRecording.wAcquMode = 2;
    });
    ASSERT_EQ(page()->GetTemplateId(), 150);
    EXPECT_TRUE(checked(1110));
    EXPECT_TRUE(checked(1095));  // the other groups keep their choice
    EXPECT_TRUE(enabled(1110));
    dlg_->copy().strTiming.wModulationMode = 0;
    // Page 1, item 5 is the modulation mode of the timing page. The copy already holds the new
    // value, because the page reads it from there and not from the call.
    page()->OnOtherPageChanged(1, 5);
    pump();
    EXPECT_TRUE(checked(1091));
    EXPECT_TRUE(checked(1095));
    EXPECT_FALSE(enabled(1110));
    EXPECT_EQ(rec().wAcquMode, 0);
    const auto live = nyx::qt::Balloon::live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->title(), "Acquire mode info!");
    EXPECT_EQ(live[0]->timeoutMs(), 3500u);
    // One report although no one touched this page: the forced change to auto has to reach the
    // dialog like a user's choice.
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
}

TEST_F(RecordingPage, AcquireModesOutsideTheOfferedOnes) {
    struct Case {
        bool list;
        WORD mode;
        DWORD caps2;
        int selection;  // list: the selected row; radios: the mode after the refresh
    };
    // The two templates treat a mode they don't offer differently. The list shows no selection
    // (-1) and leaves the mode in the copy, while the radios fall back to 0. Rows are not modes:
    // without the frame trigger entry, mode 4 sits in row 2.
    const Case cases[] = {
        {true, 3, 0x9, -1},  // no text for mode 3
        {true, 2, 0x0, -1},  // no frame trigger entry
        {true, 4, 0x0, 2},   // "Sequence trig." after Auto and External
        {false, 2, 0x0, 0},  // radios: above the highest mode
        {false, 2, 0x9, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.list << " mode " << k.mode);
        openCamera("ccd");
        makeDialog(0, [&](NYX_Camera& c) {
            // radioTemplate() touches only the capability bit and the stop event, so the mode and
            // caps2 of the case are set independently of it.
            if (!k.list) radioTemplate(c);
            c.strRecording.wRecordStopEventMode = 0;
            c.strSensor.strDescription2.dwValuesDESC2[15] = k.caps2;
            c.strRecording.wAcquMode = k.mode;
        });
        if (k.list) {
            EXPECT_EQ(combo(1116)->currentIndex(), k.selection);
            // The copy keeps the mode even when the list can't show it, so opening the dialog
            // alone doesn't alter the setting.
            EXPECT_EQ(rec().wAcquMode, k.mode);
            if (k.selection < 0) {
                // a list without a selection reports nothing and breaks nothing
                emit combo(1116)->activated(-1);
                pump();
                EXPECT_TRUE(reportedItems().empty());
            }
        } else {
            EXPECT_EQ(rec().wAcquMode, k.selection);
        }
        closeDialog();
        NYX_CloseCamera(cam_);
        cam_ = nullptr;
    }
}

TEST_F(RecordingPage, StopEventAndNoExternalAcquireDisableTheAcquireList) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        // The bit that marks external acquire as not available. The stop event is off here, so the
        // disabled list can only come from this bit.
        c.strSensor.strDescription.dwGeneralCapsDESC1 |= 0x200;
        c.strRecording.wRecordStopEventMode = 0;
        c.strRecording.wAcquMode = 4;
    });
    EXPECT_FALSE(enabled(1116));
    EXPECT_FALSE(enabled(1120));
    // Enabling the page again must not bring the list back.
    page()->EnablePage(true);
    EXPECT_FALSE(enabled(1116));
}

TEST_F(RecordingPage, AnAcquireLineSwitchedOffOnTheSignalPageForcesAuto) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        c.strRecording.wRecordStopEventMode = 0;
        c.strRecording.wAcquMode = 1;
    });
    // Stays -1 when no name begins with "Acquire", and the assertion then stops the test before it
    // is used as an index.
    int line = -1;
    for (int i = 0; i < 4; ++i)
        if (std::strncmp(dlg_->copy().strSensor.strSignalDesc.strSingleSignalDesc[i].szSignalName[0], "Acquire", 7) == 0)
            line = i;
    ASSERT_GE(line, 0);
    dlg_->copy().strTiming.strSignal[line].wSelector = 0;
    dlg_->copy().strTiming.strSignal[line].wEnable = 0;
    // Page 7 numbers its items from 1, so the line at index 0 is reported as item 1.
    page()->OnOtherPageChanged(7, line + 1);
    pump();
    EXPECT_EQ(rec().wAcquMode, 0);
    EXPECT_EQ(combo(1116)->currentText(), "Auto");
    EXPECT_EQ(reportedItems(), (std::vector<int>{3}));
}

// One camera serves all four combinations; only the dialog is built anew, as both the language and
// the template are settled when it is made.
TEST_F(RecordingPage, BothTemplatesInEveryLanguage) {
    openCamera("ccd");
    for (const char16_t* language : {u"english", u"german"}) {
        nyx::dlg::languageTable().setLanguage(language);
        for (bool list : {true, false}) {
            makeDialog(0, [&](NYX_Camera& c) {
                if (!list) radioTemplate(c);
                c.strAPIManager.wInterfaceType = 10;  // shows the storage and alignment groups
            });
            EXPECT_EQ(page()->GetTemplateId(), list ? 156 : 150);
            EXPECT_TRUE(page()->item(1103)->isVisibleTo(page()));
            screenshotOfPage(PageSlot::Recording, std::string("vq4_dlg_") + (list ? "156_" : "150_") +
                                                      (language[0] == u'g' ? "german" : "english"));
            closeDialog();
        }
    }
    // The language table is shared by the whole program, and other tests compare English texts, so
    // it is set back.
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
