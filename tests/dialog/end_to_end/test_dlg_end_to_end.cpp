// The dialog library as an outside program uses it: loaded by name through
// the platform loader, a ccd camera opened through VQ4_Cam on the USB 3.0
// stand-in, the dialog opened with a parent window, and one edit made on each
// of its pages by control id. Written through, the camera receives every
// setting in order and reads it back; notified only, the parent hears of each
// change and the camera receives nothing.
#include "dlg_program.h"

namespace {

using namespace nyx::test;

// The telegrams of the edits below, in the order the camera must receive them.
const std::vector<WORD> kEditTelegrams = {
    SET_DELAY_EXPOSURE_TIME, SET_MODULATION_MODE, SET_BINNING, SET_ROI, SET_PIXELRATE,
    SET_COOLING_SETPOINT_TEMPERATURE, SET_CAMERA_RAM_SEGMENT_SIZE, SET_RECORDER_SUBMODE, SET_HW_IO_SIGNAL, ARM_CAMERA};

TEST_F(DialogProgram, WrittenThroughTheCameraReceivesEveryPageInOrder) {
    openDialog(0, 0);
    const NYX_Camera before = dialogCopy();
    editEveryPage();

    // the edits' telegrams arrive in the order of the pages
    const std::vector<WORD> sent = codes();
    auto at = sent.begin();
    for (WORD code : kEditTelegrams) {
        at = std::find(at, sent.end(), code);
        ASSERT_NE(at, sent.end()) << std::hex << "0x" << code << " missing or out of order";
    }
    EXPECT_TRUE(std::none_of(posted_.begin(), posted_.end(), [](const auto& m) { return m.msg == kProgramAccept; }));

    // what the dialog holds is what the camera reads back
    const NYX_Camera c = dialogCopy();
    const NYX_Timing& t = c.strTiming;
    const NYX_Sensor& s = c.strSensor;
    EXPECT_EQ(t.wTimeBaseExposure, 1);
    EXPECT_EQ(t.dwExposureTable[0], 30000u);
    EXPECT_EQ(t.wModulationMode, 1);
    EXPECT_EQ(s.wBinHorz, 2);
    EXPECT_EQ(s.dwPixelRate, 40000000u);
    EXPECT_EQ(s.sCoolSet, -10);
    EXPECT_NE(c.strStorage.dwRamSegSize[0], before.strStorage.dwRamSegSize[0]);
    EXPECT_EQ(c.strRecording.wRecSubmode, 1);
    EXPECT_NE(t.strSignal[2].wPolarity, before.strTiming.strSignal[2].wPolarity);

    DWORD delay = 0, exposure = 0;
    WORD delayBase = 0, exposureBase = 0;
    ASSERT_EQ(NYX_GetDelayExposureTime(cam_, &delay, &exposure, &delayBase, &exposureBase), 0u);
    EXPECT_EQ(std::make_pair(exposure, exposureBase), std::make_pair(t.dwExposureTable[0], t.wTimeBaseExposure));
    WORD mode = 0, periodBase = 0;
    DWORD period = 0, exposures = 0;
    DWORD offset = 0;
    ASSERT_EQ(NYX_GetModulationMode(cam_, &mode, &period, &periodBase, &exposures, &offset), 0u);
    EXPECT_EQ(mode, t.wModulationMode);
    EXPECT_EQ(period, t.dwPeriodicalTime);
    EXPECT_EQ(exposures, t.dwNumberOfExposures);
    WORD bh = 0, bv = 0;
    ASSERT_EQ(NYX_GetBinning(cam_, &bh, &bv), 0u);
    EXPECT_EQ(bh, s.wBinHorz);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(cam_, &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(std::vector<WORD>({x0, y0, x1, y1}), std::vector<WORD>({s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1}));
    DWORD rate = 0;
    ASSERT_EQ(NYX_GetPixelRate(cam_, &rate), 0u);
    EXPECT_EQ(rate, s.dwPixelRate);
    SHORT setPoint = 0;
    ASSERT_EQ(NYX_GetCoolingSetpointTemperature(cam_, &setPoint), 0u);
    EXPECT_EQ(setPoint, s.sCoolSet);
    DWORD segments[4] = {};
    ASSERT_EQ(NYX_GetCameraRamSegmentSize(cam_, segments), 0u);
    EXPECT_TRUE(std::equal(segments, segments + 4, c.strStorage.dwRamSegSize));
    WORD submode = 0;
    ASSERT_EQ(NYX_GetRecorderSubmode(cam_, &submode), 0u);
    EXPECT_EQ(submode, c.strRecording.wRecSubmode);
    NYX_Signal line{};
    line.wSize = sizeof line;
    ASSERT_EQ(NYX_GetHWIOSignal(cam_, 2, &line), 0u);
    EXPECT_EQ(line.wPolarity, t.strSignal[2].wPolarity);

    screenshots("vq4_dlg_end_to_end");
}

TEST_F(DialogProgram, NotifiedOnlyTheParentHearsOfEveryChange) {
    openDialog(NYX_DLGFLAG_NOTIFY_ONLY | NYX_DLGFLAG_RECORDER, kProgramAccept);
    editEveryPage();
    pump();

    const std::vector<WORD> sent = codes();
    for (WORD code : kEditTelegrams) EXPECT_EQ(std::count(sent.begin(), sent.end(), code), 0) << std::hex << code;
    const std::vector<LPARAM> heard = changes();
    for (LPARAM item : {0x0102, 0x0105, 0x0201, 0x0204, 0x0305, 0x0307, 0x0401, 0x0502, 0x0703})
        EXPECT_NE(std::find(heard.begin(), heard.end(), item), heard.end()) << std::hex << item;
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back().msg, kProgramAccept);

    const NYX_Camera c = dialogCopy();
    EXPECT_EQ(c.strTiming.dwExposureTable[0], 30000u);
    EXPECT_EQ(c.strTiming.wModulationMode, 1);
    EXPECT_EQ(c.strSensor.wBinHorz, 2);
    EXPECT_EQ(c.strSensor.dwPixelRate, 40000000u);
    EXPECT_EQ(c.strRecording.wRecSubmode, 1);

    // the user closes the window: the parent hears of it, and the program lets the library go
    posted_.clear();
    dialog_->close();
    pump();
    ASSERT_FALSE(posted_.empty());
    EXPECT_EQ(posted_.back().msg, kProgramChange);
    EXPECT_EQ(posted_.back().lParam, LPARAM(0xFFFFFFFF));
    dlg_ = nullptr;
    EXPECT_TRUE(nyx::os::freeLibrary(lib_.handle));
    lib_ = {};
}

}  // namespace
