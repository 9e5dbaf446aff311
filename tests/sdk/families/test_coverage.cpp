// Every export of the description, sensor, timing, hardware I/O and
// structure families against every simulated profile, with the values the
// camera reported written back: none crashes, and each returns 0 or the code
// its family gives a camera without the function.
#include "family_fixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace nyx::test;

namespace {

// Results that mean "this camera lacks the function".
bool acceptable(NYX_ErrorCode r) {
    // Success is accepted as well, because the same list of calls runs on profiles that have a
    // function and on profiles that lack it.
    return r == NYX_NOERROR || NYX_IS_NOTSUPPORTED(r) || r == NYX_ERROR_SDK_NOTAVAILABLE;
}

// The parameter is the profile name handed to the simulated camera. TearDown comes from FamilyTest
// and releases the bound camera after each run.
class Coverage : public FamilyTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Replaces the base SetUp, so "ccd" is not bound first. bind also reads the camera type and
    // descriptions, which puts them in place before the first call of the list.
    void SetUp() override { bind(GetParam()); }
};

// Getters fill shared local variables and the setters after them send those values back, so the
// order of the list is part of the test. A call placed between a getter and its setter can change
// what is written.
TEST_P(Coverage, EveryExportAnswers) {
    struct Call {
        const char* name;
        // Takes no arguments; the closure reaches handle and variables by reference and sees their
        // values at the time it runs, not when the list is built.
        std::function<NYX_ErrorCode()> run;
    };
    // One handle serves the whole list, so nothing in the test may call bind again, which would
    // release the camera behind it.
    HANDLE h = ph();
    // values read first and written back
    NYX_Description desc{};
    // Each structure states its own size in wSize, and this has to be filled in before the
    // structure is passed to the SDK.
    desc.wSize = sizeof desc;
    NYX_Description2 desc2{};
    desc2.wSize = sizeof desc2;
    // Static storage lasts across the runs for the different profiles, so without the memset the
    // values of the previous camera would still be here.
    static NYX_Sensor sensor;
    std::memset(&sensor, 0, sizeof sensor);
    // Set after the memset, which would otherwise wipe it back to 0.
    sensor.wSize = sizeof sensor;
    static NYX_Timing timing;
    // Cleared for the same reason as the sensor structure: it is static and still holds the last
    // profile's timing.
    std::memset(&timing, 0, sizeof timing);
    timing.wSize = sizeof timing;
    NYX_Recording rec{};
    rec.wSize = sizeof rec;
    NYX_Storage storage{};
    storage.wSize = sizeof storage;
    // Static like sensor and timing, so it too is cleared and given its size again on each run.
    static NYX_Image image;
    std::memset(&image, 0, sizeof image);
    image.wSize = sizeof image;
    // The nested segments carry sizes of their own, which the size of the outer structure does not
    // cover.
    for (NYX_Segment& s : image.strSegment) s.wSize = sizeof s;
    // These words are reused all through the list. GetSizes fills w1 to w4, then GetSensorFormat
    // gets w1 and SetSensorFormat passes it on. Where a getter leaves its variable alone, the
    // setter sends what an earlier call left there.
    WORD w1 = 0, w2 = 0, w3 = 0, w4 = 0, w5 = 0, w6 = 0, w7 = 0, w8 = 0;
    // d1 is shared in the same way, with one exception: SetCmosLineExposureDelay turns a 0 into 1
    // before the call, while a value such as 250 goes through as it is.
    DWORD d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    // The ten entries match the 10 that GetCoolingSetpoints puts in w1 just before its call;
    // change both together.
    SHORT sh = 0, points[10] = {};
    WORD mul[4] = {};
    double matrix[9] = {};
    // Passed with its sizeof, so GetLookupTableInfo is told the real room of 32 characters.
    char text[32] = {};
    // b1 and b2 only receive results of GetLookupTableInfo, while lut is the data LoadLookupTable
    // sends.
    BYTE b1 = 0, b2 = 0, lut[16] = {};
    // Row 0 holds the delays and row 1 the exposures, with 16 entries each to match the count of
    // 16 given to the table calls. GetCameraRamSegmentSize later writes over row 0, which is
    // harmless only because the table has been set by then.
    DWORD table[2][16] = {};
    DWORD reserved[4] = {};
    NYX_ImageTiming imageTiming{};
    imageTiming.wSize = sizeof imageTiming;
    NYX_SignalDescriptor sigDesc{};
    sigDesc.wSize = sizeof sigDesc;
    NYX_Signal sig{};
    sig.wSize = sizeof sig;
    NYX_Segment seg{};
    seg.wSize = sizeof seg;
    // The length goes along as sizeof, so the array can change size without touching the call.
    BYTE transfer[20] = {};

    // Building the list runs nothing, as the entries are closures. They capture by reference,
    // which is valid because the list and the variables live in the same function.
    const std::vector<Call> calls = {
        {"GetCameraDescription", [&] { return NYX_GetCameraDescription(h, &desc); }},
        {"GetCameraDescriptionEx", [&] { return NYX_GetCameraDescriptionEx(h, &desc2, 1); }},
        {"GetSensorStruct", [&] { return NYX_GetSensorStruct(h, &sensor); }},
        {"SetSensorStruct", [&] { return NYX_SetSensorStruct(h, &sensor); }},
        {"GetSizes", [&] { return NYX_GetSizes(h, &w1, &w2, &w3, &w4); }},
        {"GetSensorFormat", [&] { return NYX_GetSensorFormat(h, &w1); }},
        {"SetSensorFormat", [&] { return NYX_SetSensorFormat(h, w1); }},
        {"GetROI", [&] { return NYX_GetROI(h, &w1, &w2, &w3, &w4); }},
        {"SetROI", [&] { return NYX_SetROI(h, w1, w2, w3, w4); }},
        {"GetBinning", [&] { return NYX_GetBinning(h, &w1, &w2); }},
        {"SetBinning", [&] { return NYX_SetBinning(h, w1, w2); }},
        {"GetPixelRate", [&] { return NYX_GetPixelRate(h, &d1); }},
        {"SetPixelRate", [&] { return NYX_SetPixelRate(h, d1); }},
        {"GetConversionFactor", [&] { return NYX_GetConversionFactor(h, &w1); }},
        {"SetConversionFactor", [&] { return NYX_SetConversionFactor(h, w1); }},
        {"GetDoubleImageMode", [&] { return NYX_GetDoubleImageMode(h, &w1); }},
        {"SetDoubleImageMode", [&] { return NYX_SetDoubleImageMode(h, w1); }},
        {"GetADCOperation", [&] { return NYX_GetADCOperation(h, &w1); }},
        {"SetADCOperation", [&] { return NYX_SetADCOperation(h, w1); }},
        {"GetIRSensitivity", [&] { return NYX_GetIRSensitivity(h, &w1); }},
        {"SetIRSensitivity", [&] { return NYX_SetIRSensitivity(h, w1); }},
        {"GetCoolingSetpointTemperature", [&] { return NYX_GetCoolingSetpointTemperature(h, &sh); }},
        // a camera that did not tell its set point gets its default
        {"SetCoolingSetpointTemperature", [&] {
             // The test looks at the camera object's own field, not at sh. When that field is 0
             // the default replaces whatever the getter left in sh, so a set point that really is
             // 0 is replaced as well.
             if (cam().strSensor.sCoolSet == 0) sh = cam().strSensor.strDescription.sDefaultCoolSetDESC;
             return NYX_SetCoolingSetpointTemperature(h, sh);
         }},
        {"GetCoolingSetpoints", [&] { w1 = 10; return NYX_GetCoolingSetpoints(h, 0, &w1, points); }},
        {"GetOffsetMode", [&] { return NYX_GetOffsetMode(h, &w1); }},
        {"SetOffsetMode", [&] { return NYX_SetOffsetMode(h, w1); }},
        {"GetNoiseFilterMode", [&] { return NYX_GetNoiseFilterMode(h, &w1); }},
        {"SetNoiseFilterMode", [&] { return NYX_SetNoiseFilterMode(h, w1); }},
        {"GetCDIMode", [&] { return NYX_GetCDIMode(h, &w1); }},
        {"SetCDIMode", [&] { return NYX_SetCDIMode(h, w1); }},
        {"GetDSNUAdjustMode", [&] { return NYX_GetDSNUAdjustMode(h, &w1, &w2); }},
        {"SetDSNUAdjustMode", [&] { return NYX_SetDSNUAdjustMode(h, w1, 0); }},
        {"InitDSNUAdjustment", [&] { return NYX_InitDSNUAdjustment(h, w1, 0); }},
        {"GetLookupTableInfo", [&] { return NYX_GetLookupTableInfo(h, 0, &w1, text, sizeof text, &w2, &b1, &b2, &w3); }},
        {"GetActiveLookupTable", [&] { return NYX_GetActiveLookupTable(h, &w1, &w2); }},
        {"SetActiveLookupTable", [&] { return NYX_SetActiveLookupTable(h, &w1, &w2); }},
        {"LoadLookupTable", [&] { w1 = 0x1612; w2 = 0; w3 = 0; w4 = sizeof lut;
                                  // The assignments belong to the closure and run right before the
                                  // call, replacing what earlier entries left in the words. w4 is
                                  // the size of lut, 16, so the length sent matches the data.
                                  return NYX_LoadLookupTable(h, &w1, &w2, &w3, &w4, lut); }},
        {"GetBayerMultiplier", [&] { return NYX_GetBayerMultiplier(h, &w1, mul); }},
        {"SetBayerMultiplier", [&] { return NYX_SetBayerMultiplier(h, w1, mul); }},
        {"GetColorCorrectionMatrix", [&] { return NYX_GetColorCorrectionMatrix(h, matrix); }},
        {"GetDelayExposureTime", [&] { return NYX_GetDelayExposureTime(h, &d1, &d2, &w1, &w2); }},
        {"SetDelayExposureTime", [&] { return NYX_SetDelayExposureTime(h, d1, d2, w1, w2); }},
        {"GetDelayExposureTimeTable", [&] { return NYX_GetDelayExposureTimeTable(h, table[0], table[1], &w1, &w2, 16); }},
        {"SetDelayExposureTimeTable", [&] { return NYX_SetDelayExposureTimeTable(h, table[0], table[1], w1, w2, 16); }},
        {"SetTriggerMode", [&] { return NYX_SetTriggerMode(h, 0); }},
        {"ForceTrigger", [&] { return NYX_ForceTrigger(h, &w1); }},
        {"GetCameraBusyStatus", [&] { return NYX_GetCameraBusyStatus(h, &w1); }},
        {"GetPowerDownMode", [&] { return NYX_GetPowerDownMode(h, &w1); }},
        {"SetPowerDownMode", [&] { return NYX_SetPowerDownMode(h, w1); }},
        {"GetUserPowerDownTime", [&] { return NYX_GetUserPowerDownTime(h, &d1); }},
        {"SetUserPowerDownTime", [&] { return NYX_SetUserPowerDownTime(h, d1); }},
        {"GetExpTrigSignalStatus", [&] { return NYX_GetExpTrigSignalStatus(h, &w1); }},
        {"GetCOCRuntime", [&] { return NYX_GetCOCRuntime(h, &d1, &d2); }},
        {"GetFPSExposureMode", [&] { return NYX_GetFPSExposureMode(h, &w1, &d1); }},
        {"SetFPSExposureMode", [&] { return NYX_SetFPSExposureMode(h, w1, &d1); }},
        {"GetModulationMode", [&] { return NYX_GetModulationMode(h, &w1, &d1, &w2, &d2, &d3); }},
        {"SetModulationMode", [&] { return NYX_SetModulationMode(h, w1, d1, w2, d2, d3); }},
        {"GetFrameRate", [&] { return NYX_GetFrameRate(h, &w1, &d1, &d2); }},
        {"SetFrameRate", [&] { return NYX_SetFrameRate(h, &w1, 0, &d1, &d2); }},
        {"GetCameraSynchMode", [&] { return NYX_GetCameraSynchMode(h, &w1); }},
        {"SetCameraSynchMode", [&] { return NYX_SetCameraSynchMode(h, w1); }},
        {"GetFastTimingMode", [&] { return NYX_GetFastTimingMode(h, &w1); }},
        {"SetFastTimingMode", [&] { return NYX_SetFastTimingMode(h, w1); }},
        {"GetCmosLineTiming", [&] { return NYX_GetCmosLineTiming(h, &w1, &w2, &d1); }},
        {"SetCmosLineTiming", [&] { return NYX_SetCmosLineTiming(h, w1, w2, d1); }},
        {"GetCmosLineExposureDelay", [&] { return NYX_GetCmosLineExposureDelay(h, &d1, &d2); }},
        {"SetCmosLineExposureDelay", [&] { d1 = d1 ? d1 : 1; return NYX_SetCmosLineExposureDelay(h, d1, d2); }},
        {"GetImageTiming", [&] { return NYX_GetImageTiming(h, &imageTiming); }},
        {"GetSensorSignalStatus", [&] { return NYX_GetSensorSignalStatus(h, &d1, &d2, &d3, &d4); }},
        {"GetTimingStruct", [&] { return NYX_GetTimingStruct(h, &timing); }},
        {"SetTimingStruct", [&] { return NYX_SetTimingStruct(h, &timing); }},
        {"GetHWIOSignalCount", [&] { return NYX_GetHWIOSignalCount(h, &w1); }},
        {"GetHWIOSignalDescriptor", [&] { return NYX_GetHWIOSignalDescriptor(h, 0, &sigDesc); }},
        {"GetHWIOSignal", [&] { return NYX_GetHWIOSignal(h, 0, &sig); }},
        {"SetHWIOSignal", [&] { return NYX_SetHWIOSignal(h, 0, &sig); }},
        {"GetHWLEDSignal", [&] { return NYX_GetHWLEDSignal(h, &d1); }},
        {"SetHWLEDSignal", [&] { return NYX_SetHWLEDSignal(h, d1); }},
        {"GetRecordingState", [&] { return NYX_GetRecordingState(h, &w1); }},
        {"GetStorageMode", [&] { return NYX_GetStorageMode(h, &w1); }},
        {"GetRecorderSubmode", [&] { return NYX_GetRecorderSubmode(h, &w1); }},
        {"GetAcquireMode", [&] { return NYX_GetAcquireMode(h, &w1); }},
        {"GetAcquireModeEx", [&] { return NYX_GetAcquireModeEx(h, &w1, &d1, reserved); }},
        {"GetAcqEnblSignalStatus", [&] { return NYX_GetAcqEnblSignalStatus(h, &w1); }},
        {"GetRecordStopEvent", [&] { return NYX_GetRecordStopEvent(h, &w1, &d1); }},
        {"GetTimestampMode", [&] { return NYX_GetTimestampMode(h, &w1); }},
        {"SetDateTime", [&] { return NYX_SetDateTime(h, 14, 12, 2026, 6, 30, 0); }},
        {"GetRecordingStruct", [&] { return NYX_GetRecordingStruct(h, &rec); }},
        {"GetCameraRamSize", [&] { return NYX_GetCameraRamSize(h, &d1, &w1); }},
        {"GetCameraRamSegmentSize", [&] { return NYX_GetCameraRamSegmentSize(h, table[0]); }},
        {"GetActiveRamSegment", [&] { return NYX_GetActiveRamSegment(h, &w1); }},
        {"GetStorageStruct", [&] { return NYX_GetStorageStruct(h, &storage); }},
        {"GetSegmentImageSettings", [&] { return NYX_GetSegmentImageSettings(h, 1, &w1, &w2, &w3, &w4, &w5, &w6, &w7, &w8); }},
        {"GetNumberOfImagesInSegment", [&] { return NYX_GetNumberOfImagesInSegment(h, 1, &d1, &d2); }},
        {"GetSegmentStruct", [&] { return NYX_GetSegmentStruct(h, 1, &seg); }},
        {"GetBitAlignment", [&] { return NYX_GetBitAlignment(h, &w1); }},
        {"GetHotPixelCorrectionMode", [&] { return NYX_GetHotPixelCorrectionMode(h, &w1); }},
        {"GetMetaDataMode", [&] { return NYX_GetMetaDataMode(h, &w1, &w2, &w3); }},
        {"GetImageStruct", [&] { return NYX_GetImageStruct(h, &image); }},
        {"GetTransferParameter", [&] { return NYX_GetTransferParameter(h, transfer, sizeof transfer); }},
    };
    // Runs strictly in list order, since later entries rely on values the earlier ones read.
    for (const Call& c : calls) {
        // The result is kept because a closure may change the camera and the shared variables;
        // calling it again for the message could give another answer.
        const NYX_ErrorCode r = c.run();
        // EXPECT lets the loop go on after a bad result, so one run reports all failing exports
        // with profile, name and code.
        EXPECT_TRUE(acceptable(r)) << GetParam() << " " << c.name << " returned 0x" << std::hex << r;
    }
    // the camera is still there and answering
    EXPECT_EQ(NYX_GetTriggerMode(h, &w1), 0u);
}

// Each profile becomes a test of its own with a freshly bound camera, so settings written to one
// do not reach the next. A further profile name added here runs through the whole list without
// other changes.
INSTANTIATE_TEST_SUITE_P(Profiles, Coverage, ::testing::Values("ccd", "scmos_rs", "scmos_gs"));

}  // namespace
