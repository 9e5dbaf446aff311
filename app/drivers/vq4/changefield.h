// CChangeField: the change-field writer of a VQ4 camera. Whoever changes a
// setting in the camera object's settings copy marks it here (sheet and
// field, the numbers the settings dialog reports); SetValues then sends only
// the marked settings to the camera, sheet by sheet in a fixed order, reads
// back what the camera corrected and, on request, arms it.
//
// Sheets: 1 timing, 2 size, 3 sensor, 4 camera memory, 5 recording,
// 6 Camera Link (nothing is written), 7 hardware I/O. Field 0 stands for all
// fields of its sheet, sheet 0 for sheets 1 to 5.
#pragma once

#include "drivers/vq4/sdkfunctions.h"
#include "nyx_structures.h"

#include <string>

// Result codes of the writer.
constexpr NYX_ErrorCode CF_ERR_RANGE = 0xA0004001u;       // sheet or field out of range
constexpr NYX_ErrorCode CF_ERR_NO_CAMERA = 0xA0004002u;   // SetCamera not called yet
constexpr NYX_ErrorCode CF_ERR_NOT_BOUND = 0x80104003u;   // a required entry point is missing

class CChangeField {
public:
    static constexpr int kSheets = 10;
    static constexpr int kFields = 10;

    CChangeField();
    ~CChangeField() {}

    NYX_ErrorCode BindSDK(void* module);
    int SetCamera(HANDLE camera, NYX_Camera* settings, bool exact);
    NYX_ErrorCode MarkChanged(int sheet, int field);
    NYX_ErrorCode SetValues(bool arm, bool option);
    int WriteAll(const NYX_Camera* next);
    NYX_ErrorCode ReadSegmentSizes();

    // One sheet each: with a structure they only mark what differs from the
    // settings copy, without one they write the marked fields.
    NYX_ErrorCode WriteSheet1(bool option, const NYX_Camera* next = nullptr);
    NYX_ErrorCode WriteSheet2(bool option, const NYX_Camera* next = nullptr);
    NYX_ErrorCode WriteSheet3(bool option, const NYX_Camera* next = nullptr);
    NYX_ErrorCode WriteSheet4(bool option, const NYX_Camera* next = nullptr);
    NYX_ErrorCode WriteSheet5(bool option, const NYX_Camera* next = nullptr);
    NYX_ErrorCode WriteSheet7(bool option, const NYX_Camera* next = nullptr);

    void LogError(NYX_ErrorCode code, const char* message);
    static bool IsDifferent(DWORD a, DWORD b, double tolerance);

    bool IsMarked(int sheet, int field = 0) const;
    bool IsSheetMarked(int sheet) const;

    // Flags the camera class reads and clears after SetValues.
    bool bSegmentSizesReloaded = false;
    bool bRecordedImagesDeleted = false;
    bool bValuesCorrected = false;
    bool bForceArm = false;

    void* hModule = nullptr;
    ChangeFieldFunctions fn;

private:
    // The firmware's "not supported" answer, from any device, counts as success.
    static NYX_ErrorCode forgive(NYX_ErrorCode r);
    void clearMarks();
    void markSheetFields(int sheet, int last);
    void markIf(int sheet, int field, bool differs);
    bool frameRateCamera() const;
    bool frameRateMode() const;
    double tolerance() const { return bExact ? 0.0 : 0.01; }
    DWORD caps() const;

    bool bSheet[kSheets] = {};
    bool bField[kSheets][kFields] = {};
    NYX_Camera* pCam = nullptr;
    HANDLE hCamera = nullptr;
    bool bExact = false;
};
