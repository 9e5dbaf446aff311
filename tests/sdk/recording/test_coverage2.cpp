// Every export of the camera memory, recording, image settings and FLIM
// families against every simulated profile: none crashes, and each returns
// 0 or the code its family gives a camera without the function.
#include "family_fixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace nyx::test;

namespace {

// Passes success, whatever NYX_IS_NOTSUPPORTED matches, and NYX_ERROR_SDK_NOTAVAILABLE. A
// wrong-value or time-out code fails, so a call added to the list needs arguments that a camera
// with the function accepts.
bool acceptable(NYX_ErrorCode r) {
    return r == NYX_NOERROR || NYX_IS_NOTSUPPORTED(r) || r == NYX_ERROR_SDK_NOTAVAILABLE;
}

// The parameter is the profile name, handed to bind() before the body runs; gtest builds a new
// fixture object for each profile.
class Coverage2 : public FamilyTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { bind(GetParam()); }
};

// Runs the list from top to bottom on one handle. Getters fill the locals and later setters send
// the same values back, so the order of the entries is part of the test: a setter moved before its
// getter would send zeros or leftovers.
TEST_P(Coverage2, EveryExportAnswers) {
    // The call is held as a function so that its arguments are read when it runs, after earlier
    // entries have filled them, and not while the list is being built.
    struct Call {
        const char* name;
        std::function<NYX_ErrorCode()> run;
    };
    HANDLE h = ph();
    // Each structure carries its own size in wSize, which has to be set before the first call; the
    // recording tests show a structure with a wrong size being refused.
    NYX_Storage storage{};
    storage.wSize = sizeof storage;
    NYX_Recording rec{};
    rec.wSize = sizeof rec;
    NYX_ColorSet color{};
    color.wSize = sizeof color;
    // Scratch words shared by several families: a getter overwrites slots that an earlier family
    // used. xs and ys hold 70 entries because the hot pixel calls below pass a count of 70.
    WORD w[10] = {}, xs[70] = {}, ys[70] = {};
    DWORD d1 = 0, d2 = 0, sizes[4] = {}, reserved[4] = {};
    WORD wb[4] = {1, 2, 3, 4};

    // The lambdas capture the locals by reference, so these must outlive the loop. Arming comes
    // before the recording start, and the recording is switched off again before the whole
    // structure is written.
    const std::vector<Call> calls = {
        {"GetStorageStruct", [&] { return NYX_GetStorageStruct(h, &storage); }},
        {"SetStorageStruct", [&] { return NYX_SetStorageStruct(h, &storage); }},
        {"GetCameraRamSegmentSize", [&] { return NYX_GetCameraRamSegmentSize(h, sizes); }},
        {"SetCameraRamSegmentSize", [&] { return NYX_SetCameraRamSegmentSize(h, sizes); }},
        {"SetActiveRamSegment", [&] { return NYX_SetActiveRamSegment(h, 1); }},
        {"ClearRamSegment", [&] { return NYX_ClearRamSegment(h); }},
        {"GetRecordingStruct", [&] { return NYX_GetRecordingStruct(h, &rec); }},
        {"SetStorageMode", [&] { return NYX_SetStorageMode(h, rec.wStorageMode); }},
        {"SetRecorderSubmode", [&] { return NYX_SetRecorderSubmode(h, rec.wRecSubmode); }},
        {"SetAcquireMode", [&] { return NYX_SetAcquireMode(h, rec.wAcquMode); }},
        {"SetAcquireModeEx", [&] { return NYX_SetAcquireModeEx(h, 0, 0, reserved); }},
        {"SetTimestampMode", [&] { return NYX_SetTimestampMode(h, 1); }},
        {"SetRecordStopEvent", [&] { return NYX_SetRecordStopEvent(h, 1, 0); }},
        {"ArmCamera", [&] { return NYX_ArmCamera(h); }},
        {"SetRecordingState on", [&] { return NYX_SetRecordingState(h, 1); }},
        {"StopRecord", [&] { return NYX_StopRecord(h, nullptr, nullptr); }},
        {"SetRecordingState off", [&] { return NYX_SetRecordingState(h, 0); }},
        {"SetRecordingStruct",
         [&] {
             // The modes in rec are still those GetRecordingStruct read; the state is forced to 0
             // so that writing the structure does not start a recording.
             rec.wRecState = 0;
             rec.ucDay = 1;  // the clock is not read back
             rec.ucMonth = 1;
             rec.wYear = 2025;
             return NYX_SetRecordingStruct(h, &rec);
         }},
        {"SetBitAlignment", [&] { return NYX_SetBitAlignment(h, 1); }},
        {"SetHotPixelCorrectionMode", [&] { return NYX_SetHotPixelCorrectionMode(h, 0x0101); }},
        {"WriteHotPixelList", [&] { return NYX_WriteHotPixelList(h, 0, 70, xs, ys); }},
        {"ReadHotPixelList", [&] { return NYX_ReadHotPixelList(h, 0, 70, &w[0], &w[1], xs, ys); }},
        {"ClearHotPixelList", [&] { return NYX_ClearHotPixelList(h, 0, 0, 0); }},
        {"DoWhiteBalance", [&] { return NYX_DoWhiteBalance(h, 1, wb, 4); }},
        {"GetColorSettings", [&] { return NYX_GetColorSettings(h, &color); }},
        {"SetColorSettings", [&] { return NYX_SetColorSettings(h, &color); }},
        {"GetInterfaceOutputFormat", [&] { w[0] = 2; return NYX_GetInterfaceOutputFormat(h, &w[0], &w[1], &w[2], &w[3]); }},
        {"SetInterfaceOutputFormat", [&] { return NYX_SetInterfaceOutputFormat(h, 2, w[1], 0, 0); }},
        {"PlayImagesFromSegmentHDSDI", [&] { return NYX_PlayImagesFromSegmentHDSDI(h, 1, 1, 1, 1, 1, 2, 1); }},
        {"GetPlayPositionHDSDI", [&] { return NYX_GetPlayPositionHDSDI(h, &w[0], &d1); }},
        {"GetFlimModulationParameter", [&] { return NYX_GetFlimModulationParameter(h, &w[0], &w[1], &w[2], &w[3]); }},
        {"SetFlimModulationParameter", [&] { return NYX_SetFlimModulationParameter(h, w[0], w[1], w[2], w[3]); }},
        {"GetFlimPhaseSequenceParameter",
         [&] { return NYX_GetFlimPhaseSequenceParameter(h, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]); }},
        {"SetFlimPhaseSequenceParameter", [&] { return NYX_SetFlimPhaseSequenceParameter(h, w[0], w[1], w[2], w[3]); }},
        {"GetFlimImageProcessingFlow",
         [&] { return NYX_GetFlimImageProcessingFlow(h, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8], &w[9]); }},
        {"SetFlimImageProcessingFlow",
         [&] { return NYX_SetFlimImageProcessingFlow(h, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]); }},
        {"GetFlimMasterModulationFrequency", [&] { return NYX_GetFlimMasterModulationFrequency(h, &d1); }},
        {"SetFlimMasterModulationFrequency", [&] { return NYX_SetFlimMasterModulationFrequency(h, d1); }},
        {"GetFlimRelativePhase", [&] { return NYX_GetFlimRelativePhase(h, &d2); }},
        {"SetFlimRelativePhase", [&] { return NYX_SetFlimRelativePhase(h, d2); }},
    };
    // EXPECT lets the loop go on after a bad code, so one run reports each failing export with its
    // profile, name and hexadecimal result.
    for (const Call& c : calls) {
        const NYX_ErrorCode r = c.run();
        EXPECT_TRUE(acceptable(r)) << GetParam() << " " << c.name << " returned 0x" << std::hex << r;
    }
    // Stricter than the loop: this read must succeed, which shows that the camera still answers
    // after the whole sequence.
    WORD mode = 0;
    EXPECT_EQ(NYX_GetTriggerMode(h, &mode), 0u);
}

// A profile added here gets the full list without other changes; the name must be one that bind()
// knows.
INSTANTIATE_TEST_SUITE_P(Profiles, Coverage2, ::testing::Values("ccd", "scmos_rs", "scmos_gs"));

}  // namespace
