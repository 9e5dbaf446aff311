// CChangeField: binding, marks, SetValues and the error log block. The sheet
// writers are in changefield_sheets.cpp.
#include "drivers/vq4/changefield.h"

#include "error_text.h"
#include "drivers/vq4/vq4_rules.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Largest field number of sheets 0 to 7.
constexpr int kLastField[8] = {0, 9, 4, 9, 2, 7, 0, 4};

}  // namespace

CChangeField::CChangeField() { clearMarks(); }

// A null module or one absent required name makes the result CF_ERR_NOT_BOUND, but a miss does not
// end the lookups. A name bound as optional or unchecked does not affect the result, so code that
// can do without it tests the pointer first, as SetValues does with NYX_GetFrameRate.
NYX_ErrorCode CChangeField::BindSDK(void* module) {
    hModule = module;
    // Every name is looked up; the required ones decide the result.
    bool missing = false;
    auto required = [&](bool bound) { missing = missing || !bound; };
    auto optional = [](bool) {};
    auto unchecked = [](bool) {};
// The rule argument is one of the three lambdas above and receives the lookup's answer. Making an
// entry mandatory for the whole writer means changing only its rule in the list.
#define NYX_CF_BIND(n, rule) rule(vq4::bindEntry(module, "NYX_" #n, fn.NYX_##n));
    NYX_CF_BIND(SetTriggerMode, required)
    NYX_CF_BIND(SetCameraSynchMode, required)
    NYX_CF_BIND(SetDelayExposureTime, required)
    NYX_CF_BIND(SetBinning, required)
    NYX_CF_BIND(SetSensorFormat, required)
    NYX_CF_BIND(SetROI, required)
    NYX_CF_BIND(SetPowerDownMode, optional)
    NYX_CF_BIND(SetUserPowerDownTime, optional)
    NYX_CF_BIND(SetADCOperation, required)
    NYX_CF_BIND(SetDoubleImageMode, required)
    NYX_CF_BIND(SetIRSensitivity, required)
    NYX_CF_BIND(SetOffsetMode, required)
    NYX_CF_BIND(SetNoiseFilterMode, required)
    NYX_CF_BIND(SetPixelRate, required)
    NYX_CF_BIND(SetConversionFactor, required)
    NYX_CF_BIND(SetCoolingSetpointTemperature, required)
    NYX_CF_BIND(SetCameraRamSegmentSize, required)
    NYX_CF_BIND(GetCameraRamSegmentSize, required)
    NYX_CF_BIND(SetActiveRamSegment, required)
    NYX_CF_BIND(SetStorageMode, required)
    NYX_CF_BIND(SetRecorderSubmode, required)
    NYX_CF_BIND(SetAcquireMode, required)
    NYX_CF_BIND(SetAcquireModeEx, optional)
    NYX_CF_BIND(SetTimestampMode, required)
    NYX_CF_BIND(ArmCamera, required)
    NYX_CF_BIND(GetFPSExposureMode, required)
    NYX_CF_BIND(SetFPSExposureMode, required)
    NYX_CF_BIND(GetRecordStopEvent, unchecked)
    NYX_CF_BIND(SetRecordStopEvent, unchecked)
    NYX_CF_BIND(StopRecord, unchecked)
    NYX_CF_BIND(SetModulationMode, unchecked)
    NYX_CF_BIND(GetModulationMode, unchecked)
    NYX_CF_BIND(SetHWIOSignal, unchecked)
    NYX_CF_BIND(GetHWIOSignal, unchecked)
    NYX_CF_BIND(GetFrameRate, unchecked)
    NYX_CF_BIND(SetFrameRate, unchecked)
    NYX_CF_BIND(SetFastTimingMode, required)
    NYX_CF_BIND(GetCameraHealthStatus, required)
    NYX_CF_BIND(SetCDIMode, required)
#undef NYX_CF_BIND
    return (!module || missing) ? CF_ERR_NOT_BOUND : 0;
}

// Only the pointers are kept, so the settings must outlive their use here. The writers read their
// values from this structure and store the camera's corrections in it. With exact set, tolerance()
// is 0 and the smallest deviation counts as a correction; otherwise 1 percent is allowed.
int CChangeField::SetCamera(HANDLE camera, NYX_Camera* settings, bool exact) {
    hCamera = camera;
    pCam = settings;
    bExact = exact;
    return 0;
}

// The sheet is tested before kLastField is indexed with it. The upper field limit depends on the
// sheet: for sheet 2 field 4 is accepted and field 5 gives CF_ERR_RANGE, while sheets 0 and 6 take
// field 0 alone. A refused call leaves the marks as they were.
NYX_ErrorCode CChangeField::MarkChanged(int sheet, int field) {
    if (sheet < 0 || sheet > 7 || field < 0 || field > kLastField[sheet]) return CF_ERR_RANGE;
    bField[sheet][field] = true;
    bSheet[sheet] = true;
    return 0;
}

// Bounded by the array sizes, not by kLastField, so a field its sheet does not use reads as
// unmarked instead of as an error.
bool CChangeField::IsMarked(int sheet, int field) const {
    return sheet >= 0 && sheet < kSheets && field >= 0 && field < kFields && bField[sheet][field];
}

bool CChangeField::IsSheetMarked(int sheet) const { return sheet >= 0 && sheet < kSheets && bSheet[sheet]; }

void CChangeField::clearMarks() {
    std::memset(bSheet, 0, sizeof bSheet);
    std::memset(bField, 0, sizeof bField);
}

// Turns a mark on field 0 into marks on fields 1 to last, so the writers need to test just the
// single fields. Without field 0 the individual marks stay as they are.
void CChangeField::markSheetFields(int sheet, int last) {
    if (!bField[sheet][0]) return;
    for (int f = 1; f <= last; ++f) bField[sheet][f] = true;
}

// Sets marks but never clears one, so several calls for the same field add up: WriteSheet1 tests
// field 2 against the exposure table and, on frame-rate cameras, against the frame-rate exposure
// too. There is no range check; callers pass valid numbers.
void CChangeField::markIf(int sheet, int field, bool differs) {
    if (!differs) return;
    bField[sheet][field] = true;
    bSheet[sheet] = true;
}

NYX_ErrorCode CChangeField::forgive(NYX_ErrorCode r) { return vq4::notSupported(r) ? 0 : r; }

DWORD CChangeField::caps() const { return vq4::caps(*pCam); }

bool CChangeField::frameRateCamera() const { return vq4::hasFrameRateTiming(*pCam); }

bool CChangeField::frameRateMode() const { return frameRateCamera() && pCam->strTiming.wTimingControlMode == 1; }

// The smaller value is subtracted from the larger because DWORD differences would wrap below zero.
// The limit is relative to b, so the argument order matters. With b = 1000 and tolerance 0.01, a =
// 1005 is the same and a = 1011 is different; with b = 0 every other value differs.
bool CChangeField::IsDifferent(DWORD a, DWORD b, double tolerance) {
    const double diff = a > b ? static_cast<double>(a - b) : static_cast<double>(b - a);
    return diff > static_cast<double>(b) * tolerance;
}

void CChangeField::LogError(NYX_ErrorCode code, const char* message) {
    char text[101] = {};
    nyx::sdk::formatErrorText(code, text, sizeof text);
    text[100] = '\0';
    char head[64];
    std::snprintf(head, sizeof head, "NYX Lorvanta II Ser.Nr. %x:\r\n",
                  pCam ? pCam->strGeneral.strCamType.dwSerialNumber : 0u);
    g_LogFile.WriteText(std::string(head) + text + "\r\n  " + (message ? message : "") + "\r\n");
}

// Drops a pending change of the segment sizes: the camera's sizes overwrite those in the settings
// copy and the mark goes, so a later SetValues does not write them. Without that mark nothing is
// read.
NYX_ErrorCode CChangeField::ReadSegmentSizes() {
    if (!bField[4][1]) return 0;
    NYX_ErrorCode r = fn.NYX_GetCameraRamSegmentSize(hCamera, pCam->strStorage.dwRamSegSize);
    bSegmentSizesReloaded = true;
    bRecordedImagesDeleted = false;
    bField[4][1] = false;
    return forgive(r);
}

NYX_ErrorCode CChangeField::SetValues(bool arm, bool option) {
    if (!hCamera || !pCam) return CF_ERR_NO_CAMERA;
    // Sheet 0 is spread out before the writers run; each of them then expands its own field 0.
    // Sheet 7 is not included and needs its own mark.
    if (bSheet[0]) {
        for (int s = 1; s <= 5; ++s) {
            bSheet[s] = true;
            bField[s][0] = true;
        }
    }
    NYX_ErrorCode r = 0;
    // The first sheet that fails keeps the later ones from being written, and its code becomes the
    // result.
    if (bSheet[1] && r == 0) r = forgive(WriteSheet1(option));
    if (bSheet[2] && r == 0) r = forgive(WriteSheet2(option));
    if (bSheet[3] && r == 0) r = forgive(WriteSheet3(option));
    if (bSheet[4] && r == 0) r = forgive(WriteSheet4(option));
    if (bSheet[5] && r == 0) r = forgive(WriteSheet5(option));
    if (bSheet[7] && r == 0) r = forgive(WriteSheet7(option));

    if (arm) {
        if (r == 0) {
            DWORD warnings = 0, errors = 0, status = 0;
            const NYX_ErrorCode health = fn.NYX_GetCameraHealthStatus(hCamera, &warnings, &errors, &status);
            if (health != 0) return health;  // the marks stay for the next call
            // Status bit 0x2 makes the arm call unnecessary here, unless a writer set bForceArm,
            // as WriteSheet1 does for modulation. The request is used up by this one pass.
            if ((status & 0x2u) == 0 || bForceArm) r = fn.NYX_ArmCamera(hCamera);
            bForceArm = false;
        }
        if (frameRateMode() && fn.NYX_GetFrameRate) {
            NYX_Timing& t = pCam->strTiming;
            WORD status = 0;
            DWORD rate = 0, exposure = 0;
            fn.NYX_GetFrameRate(hCamera, &status, &rate, &exposure);
            // The settings copy takes the camera's value only beyond the tolerance, so small
            // rounding by the camera does not replace what was asked for.
            if (IsDifferent(rate, t.dwFrameRate, tolerance())) {
                t.dwFrameRate = rate;
                bValuesCorrected = true;
            }
            if (IsDifferent(exposure, t.dwFrameRateExposure, tolerance())) {
                t.dwFrameRateExposure = exposure;
                bValuesCorrected = true;
            }
            t.wFrameRateStatus = status;
        }
    }
    // Marks go after a failed write as well, so a setting that was refused has to be marked again
    // before it is sent again.
    clearMarks();
    return r;
}

// Sends nothing: it compares and marks, and SetValues does the writing. Since the writers send
// from the settings copy, call this while the copy still holds the old values, then put the new
// ones into it before SetValues.
int CChangeField::WriteAll(const NYX_Camera* next) {
    if (!next || !pCam) return 0;
    WriteSheet1(false, next);
    WriteSheet2(false, next);
    WriteSheet3(false, next);
    WriteSheet4(false, next);
    WriteSheet5(false, next);
    WriteSheet7(false, next);
    return 0;
}
