// The change-field writer over the real chain: what reaches the simulated
// camera, in which order, and what the writer does with the answers.
#include "vq4_fixture.h"

#include "nyx_telegram.h"
#include "os/prompt.h"

#include <algorithm>
#include <cstring>

using vq4test::Vq4Test;

namespace {

// Most tests follow one path: alter the camera copy in CamStruct, mark a sheet and field, call
// SetValues, then check the requests sent, the settings read back, the log and the writer's flags.
// SetValues writes marked fields in its own order and, when its first argument is true, asks for
// the health status and arms if needed. Its return code is not the whole story, since some refused
// settings still end in 0 and show only in the log or the flags. WriteAll only sets marks.
constexpr DWORD kValueRange = 0x80031016u;  // firmware (device 3): value out of range

// The codes of interest, in the order sent.
std::vector<WORD> only(const std::vector<WORD>& codes, std::initializer_list<WORD> wanted) {
    // Repeats are kept, so a request sent twice also fails a comparison with the expected list.
    std::vector<WORD> out;
    for (WORD c : codes)
        if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) out.push_back(c);
    return out;
}

}  // namespace

// The pairs lie on both sides of the limits: sheet 7 takes field 4 but not 5, and sheet 6 takes
// only field 0 of the two tried.
TEST_F(Vq4Test, MarkChangedChecksSheetAndField) {
    CChangeField cf;
    const struct {
        int sheet, field;
        NYX_ErrorCode result;
    } cases[] = {{0, 1, CF_ERR_RANGE}, {6, 1, CF_ERR_RANGE}, {8, 0, CF_ERR_RANGE}, {3, 10, CF_ERR_RANGE},
                 {1, -1, CF_ERR_RANGE}, {1, 9, 0},          {2, 4, 0},           {6, 0, 0},
                 {7, 4, 0},             {7, 5, CF_ERR_RANGE}, {4, 3, CF_ERR_RANGE}, {5, 7, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(cf.MarkChanged(c.sheet, c.field), c.result) << c.sheet << "," << c.field;
        // A refused pair must read as unmarked too. One object serves all rows, so the accepted
        // marks pile up and (2,4) is still there for the check below.
        EXPECT_EQ(cf.IsMarked(c.sheet, c.field), c.result == 0);
    }
    EXPECT_FALSE(cf.IsSheetMarked(8));
    // Not given a camera yet: nothing is written and the marks stay.
    EXPECT_EQ(cf.SetValues(true, false), CF_ERR_NO_CAMERA);
    EXPECT_TRUE(cf.IsMarked(2, 4));
    // The tolerance scales with the value: the difference of 1 is 0.00001 of 100000 and so passes
    // at 0.01, although 1 is far more than 0.01 as a plain distance.
    EXPECT_TRUE(CChangeField::IsDifferent(100000, 99999, 0.0));
    EXPECT_FALSE(CChangeField::IsDifferent(100000, 99999, 0.01));
    EXPECT_FALSE(CChangeField::IsDifferent(5, 5, 0.0));
}

TEST_F(Vq4Test, OnlyMarkedSettingsReachTheCameraInSheetOrderThenArm) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    NYX_Camera& c = cam_->CamStruct;
    c.strSensor.wRoiX0 = 97;  // symmetric, on the ROI step
    // Columns count from 1, so starting at 97 drops 96 on the left, and ending at the width less
    // 96 drops as many on the right.
    c.strSensor.wRoiX1 = static_cast<WORD>(c.strSensor.strDescription.wMaxWidthStdDESC - 96);
    c.strTiming.wTriggerMode = 2;
    c.strRecording.wTimeStampMode = 2;
    // Marked in the order 5, 2, 1 on purpose: the requests must still go out by sheet, 1, 2, 5.
    ASSERT_EQ(cf.MarkChanged(5, 4), 0u);
    ASSERT_EQ(cf.MarkChanged(2, 4), 0u);
    ASSERT_EQ(cf.MarkChanged(1, 1), 0u);
    ASSERT_EQ(cf.MarkChanged(6, 0), 0u);  // sheet 6 writes nothing
    ASSERT_EQ(cf.SetValues(true, false), 0u);
    const std::vector<WORD> codes = sent();
    const std::vector<WORD> expected = {SET_TRIGGER_MODE, SET_ROI, SET_TIMESTAMP_MODE, GET_CAMERA_HEALTH_STATUS,
                                        ARM_CAMERA};
    // The last three codes belong to settings that were not marked; they are in the filter so that
    // sending one of them breaks the match.
    EXPECT_EQ(only(codes, {SET_TRIGGER_MODE, SET_ROI, SET_TIMESTAMP_MODE, GET_CAMERA_HEALTH_STATUS, ARM_CAMERA,
                           SET_DELAY_EXPOSURE_TIME, SET_BINNING, SET_PIXELRATE}),
              expected);
    EXPECT_FALSE(cf.IsSheetMarked(1));
    // The mark goes even though sheet 6 sent nothing.
    EXPECT_FALSE(cf.IsSheetMarked(6));
    const NYX_Camera back = readBack();
    EXPECT_EQ(back.strSensor.wRoiX0, 97);
    EXPECT_EQ(back.strTiming.wTriggerMode, 2);

    // Armed and unchanged since (status bit 1 set): no second arm.
    sim()->clearTranscript();
    // With no marks left the pass still asks for the health status, and the answer alone decides
    // about arming.
    ASSERT_EQ(cf.SetValues(true, false), 0u);
    EXPECT_EQ(only(sent(), {GET_CAMERA_HEALTH_STATUS, ARM_CAMERA}), (std::vector<WORD>{GET_CAMERA_HEALTH_STATUS}));
    // The force-arm flag arms whatever the status says.
    sim()->clearTranscript();
    cf.bForceArm = true;
    ASSERT_EQ(cf.SetValues(true, false), 0u);
    EXPECT_TRUE(wasSent(ARM_CAMERA));
    // The flag serves one arming and is then cleared.
    EXPECT_FALSE(cf.bForceArm);

    // Sheet 0 stands for sheets 1 to 5: every field of them goes out.
    sim()->clearTranscript();
    ASSERT_EQ(cf.MarkChanged(0, 0), 0u);
    ASSERT_EQ(cf.SetValues(false, true), 0u);
    for (WORD code : {SET_TRIGGER_MODE, SET_DELAY_EXPOSURE_TIME, SET_BINNING, SET_SENSOR_FORMAT, SET_ROI,
                      SET_PIXELRATE, SET_STORAGE_MODE, SET_TIMESTAMP_MODE})
        EXPECT_TRUE(wasSent(code)) << std::hex << code;
    // Sheet 7 is not covered by the mark on sheet 0 and has to be marked itself.
    EXPECT_FALSE(wasSent(SET_HW_IO_SIGNAL));
    EXPECT_FALSE(wasSent(ARM_CAMERA));
}

TEST_F(Vq4Test, RefusedModulationIsFollowedByTheTriggerWrite) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    cam_->CamStruct.strTiming.wTriggerMode = 1;
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_MODULATION_MODE, kValueRange, 1});
    cf.MarkChanged(1, 5);
    cf.MarkChanged(1, 1);
    // The refused modulation does not stop the run: the trigger mode is still written and the
    // result is 0, so the log and bForceArm are what tell of the refusal.
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    EXPECT_EQ(only(sent(), {SET_MODULATION_MODE, SET_TRIGGER_MODE}),
              (std::vector<WORD>{SET_MODULATION_MODE, SET_TRIGGER_MODE}));
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "NYX Lorvanta II Ser.Nr. 3e9:\r\n")) << log;
    EXPECT_TRUE(has(log, "\r\n  Error in ChangeField/Sheet1/NYX_SetModulationMode!\r\n\r\n"));
    EXPECT_EQ(readBack().strTiming.wTriggerMode, 1);
    EXPECT_TRUE(cf.bForceArm);  // the next arming pass arms whatever the status says
}

TEST_F(Vq4Test, RejectedRoiIsMaskedByTheFpsReadBack) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    // With this mode on, the ROI write is followed by a read of GET_FPS_EXPOSURE_MODE, whose
    // success replaces the ROI's error in the result.
    cam_->CamStruct.strTiming.wFPSExposureMode = 1;
    cam_->CamStruct.strSensor.wRoiX1 = 640;
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_ROI, kValueRange, 1});
    cf.MarkChanged(2, 4);
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    EXPECT_EQ(only(sent(), {SET_ROI, GET_FPS_EXPOSURE_MODE}), (std::vector<WORD>{SET_ROI, GET_FPS_EXPOSURE_MODE}));
    EXPECT_TRUE(has(newLog(), "Error in ChangeField/Sheet2/NYX_SetROI!\r\n"));
    EXPECT_TRUE(cf.bValuesCorrected);
    // The camera kept its old ROI despite the return value of 0.
    EXPECT_NE(readBack().strSensor.wRoiX1, 640);
}

TEST_F(Vq4Test, FailedSetterEndsTheRunButClearsTheMarks) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, SET_BINNING, kValueRange, 1});
    // Binning comes first, so its refusal must hold back a later field of the same sheet, a field
    // of a later sheet, and the arming.
    cf.MarkChanged(2, 1);
    cf.MarkChanged(2, 3);
    cf.MarkChanged(3, 5);
    EXPECT_EQ(cf.SetValues(true, false), kValueRange);
    EXPECT_FALSE(wasSent(SET_SENSOR_FORMAT));
    EXPECT_FALSE(wasSent(SET_PIXELRATE));
    EXPECT_FALSE(wasSent(ARM_CAMERA));
    // The unsent settings lose their marks as well, so a later SetValues will not send them unless
    // they are marked again.
    EXPECT_FALSE(cf.IsSheetMarked(2));
    EXPECT_FALSE(cf.IsSheetMarked(3));
}

TEST_F(Vq4Test, FailedHealthCheckKeepsTheMarks) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_CAMERA_HEALTH_STATUS, kValueRange, 1});
    cf.MarkChanged(1, 1);
    EXPECT_EQ(cf.SetValues(true, false), kValueRange);
    EXPECT_FALSE(wasSent(ARM_CAMERA));
    // Unlike a refused setter, a failed health check leaves the marks, so simply calling again
    // repeats the write.
    EXPECT_TRUE(cf.IsMarked(1, 1));
    // Makes sure the trigger write found below belongs to the second call.
    sim()->clearTranscript();
    EXPECT_EQ(cf.SetValues(true, false), 0u);
    EXPECT_TRUE(wasSent(SET_TRIGGER_MODE));
    EXPECT_TRUE(wasSent(ARM_CAMERA));
}

TEST_F(Vq4Test, FrameRateCorrectionHonoursTheExactFlag) {
    for (bool exact : {false, true}) {
        SCOPED_TRACE(exact);
        openCamera("scmos_rs", "CameraType=0x1000\n", exact);
        NYX_Timing& t = cam_->CamStruct.strTiming;
        // The camera's fastest rate: ask for far more and read what it took.
        WORD status = 0;
        // Rate and exposure are passed by pointer and come back as the values the camera took. The
        // exposure must not start at 0, hence the fallback.
        DWORD rate = 4000000000u, exposure = t.dwFrameRateExposure ? t.dwFrameRateExposure : 1000000;
        ASSERT_EQ(cam_->SdkFunctions.NYX_SetFrameRate(h_, &status, 0, &rate, &exposure), 0u);
        ASSERT_GT(rate, 1000u);
        // Mode 1 makes the writer send the frame rate instead of the delay and exposure times, as
        // the two request checks below confirm.
        t.wTimingControlMode = 1;
        t.wFrameRateMode = 0;
        t.dwFrameRate = rate + 1;  // answered with one mHz less
        t.dwFrameRateExposure = exposure;
        cam_->ChangeField.MarkChanged(1, 2);
        EXPECT_EQ(cam_->ChangeField.SetValues(false, false), 0u);
        EXPECT_TRUE(wasSent(SET_FRAMERATE));
        EXPECT_FALSE(wasSent(SET_DELAY_EXPOSURE_TIME));
        // The camera answers rate to a request for rate + 1. With the exact flag that difference
        // of 1 is a correction and the copy takes the answer; without it the difference is
        // tolerated and the copy keeps rate + 1.
        EXPECT_EQ(cam_->ChangeField.bValuesCorrected, exact);
        EXPECT_EQ(t.dwFrameRate, exact ? rate : rate + 1);
        closeCamera();
        cam_.reset();
    }
}

TEST_F(Vq4Test, NewSegmentSizesAskFirstAndNoKeepsTheCamerasSizes) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    NYX_Storage& st = cam_->CamStruct.strStorage;
    const NYX_Storage before = readBack().strStorage;
    // Large enough that halving gives a size that is really different and not zero.
    ASSERT_GT(before.dwRamSegSize[0], 8u);
    st.dwRamSegSize[0] = before.dwRamSegSize[0] / 2;
    // Segment 1 takes what segment 0 gives up, so the total stays the same: sizes 1000 and 200
    // would become 500 and 700.
    st.dwRamSegSize[1] = before.dwRamSegSize[1] + before.dwRamSegSize[0] - st.dwRamSegSize[0];
    // The answer must be queued before SetValues, which asks while it runs.
    nyx::os::scriptHeadlessAnswers({nyx::os::PromptAnswer{nyx::os::IDNO, {}, false}});
    cf.MarkChanged(4, 1);
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    const auto boxes = nyx::os::headlessHistory();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "RecBank changed!\r\nDeleting all recorded images.");
    EXPECT_EQ(boxes[0].style & (nyx::os::MB_TYPEMASK | nyx::os::MB_ICONMASK),
              nyx::os::MB_YESNO | nyx::os::MB_ICONINFORMATION);
    EXPECT_FALSE(wasSent(SET_CAMERA_RAM_SEGMENT_SIZE));
    // After No the writer puts the camera's sizes back into the copy, so the sizes the user
    // entered are gone.
    EXPECT_EQ(std::memcmp(st.dwRamSegSize, before.dwRamSegSize, sizeof st.dwRamSegSize), 0);
    EXPECT_TRUE(cf.bSegmentSizesReloaded);
    EXPECT_FALSE(cf.bRecordedImagesDeleted);

    // Yes writes the copy's sizes.
    st.dwRamSegSize[0] = before.dwRamSegSize[0] / 2;
    // The No above reset the copy, so the new sizes have to be entered and marked again.
    st.dwRamSegSize[1] = before.dwRamSegSize[1] + before.dwRamSegSize[0] - st.dwRamSegSize[0];
    nyx::os::scriptHeadlessAnswers({nyx::os::PromptAnswer{nyx::os::IDYES, {}, false}});
    cf.MarkChanged(4, 1);
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    EXPECT_TRUE(wasSent(SET_CAMERA_RAM_SEGMENT_SIZE));
    EXPECT_EQ(readBack().strStorage.dwRamSegSize[0], st.dwRamSegSize[0]);
    EXPECT_TRUE(cf.bRecordedImagesDeleted);
    EXPECT_FALSE(cf.bSegmentSizesReloaded);
}

TEST_F(Vq4Test, SheetSevenNeedsTheSignalCapability) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    // Clears the bit in the program's copy of the description only; the writer looks there and
    // does not ask the camera.
    cam_->CamStruct.strSensor.strDescription.dwGeneralCapsDESC1 &= ~NYX_CAPS_HW_IO_SIGNALS;
    cf.MarkChanged(7, 0);
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    EXPECT_TRUE(sent().empty());

    cam_->CamStruct.strSensor.strDescription.dwGeneralCapsDESC1 |= NYX_CAPS_HW_IO_SIGNALS;
    cf.MarkChanged(7, 2);
    EXPECT_EQ(cf.SetValues(false, false), 0u);
    EXPECT_EQ(only(sent(), {SET_HW_IO_SIGNAL}).size(), 1u);
}

TEST_F(Vq4Test, WriteAllMarksWhatDiffers) {
    openCamera();
    CChangeField& cf = cam_->ChangeField;
    NYX_Camera next = cam_->CamStruct;
    next.strSensor.wBinVert = 2;
    next.strTiming.dwDelayTable[0] += 1;
    next.strRecording.wAcquMode = 1;
    next.strTiming.wPowerDownMode = 1;  // not compared
    // Compares the given structure with the camera's copy and marks the differing fields; sending
    // them takes a later SetValues.
    EXPECT_EQ(cf.WriteAll(&next), 0);
    EXPECT_TRUE(cf.IsMarked(2, 2));
    // The neighbouring binning field is unchanged and must stay unmarked, so the comparison works
    // field by field and not by sheet.
    EXPECT_FALSE(cf.IsMarked(2, 1));
    EXPECT_TRUE(cf.IsMarked(1, 3));
    EXPECT_TRUE(cf.IsMarked(5, 3));
    EXPECT_FALSE(cf.IsSheetMarked(3));
    EXPECT_FALSE(cf.IsSheetMarked(4));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Vq4Test, OlderSdkWritesThePlainAcquireMode) {
    // This library lacks NYX_SetAcquireModeEx, so the writer has only the plain call to use.
    makeCamera("v1_15_0_200");
    ASSERT_TRUE(cam_->bSdkBound);
    openCamera();
    // The camera itself offers the extended mode; without that, the plain write below would prove
    // nothing about the library.
    ASSERT_TRUE(cam_->CamStruct.strSensor.strDescription.dwGeneralCapsDESC1 & NYX_CAPS_EXT_ACQUIRE);
    cam_->CamStruct.strRecording.wAcquMode = 1;
    cam_->ChangeField.MarkChanged(5, 3);
    EXPECT_EQ(cam_->ChangeField.SetValues(false, false), 0u);
    EXPECT_TRUE(wasSent(SET_ACQUIRE_MODE));
    EXPECT_FALSE(wasSent(SET_ACQUIRE_MODE_EX));
}
