// The VQ4_Cam and VQ4_Dlg entry points the VQ4 camera class calls. Velmora
// links neither library: every entry is looked up by name at run time and
// stays empty until it is bound.
#pragma once

#include "vq4_cam.h"
#include "vq4_dlg.h"

// The 117 VQ4_Cam names in binding order (without the "NYX_" prefix).
#define NYX_VQ4_SDK_NAMES(X)                                                                                 \
    X(OpenCamera) X(CloseCamera) X(RebootCamera) X(GetImageEx) X(SetRecordingState)                          \
    X(GetCameraDescription) X(GetCameraDescriptionEx) X(GetHWIOSignalCount) X(GetHWIOSignalDescriptor)       \
    X(GetColorCorrectionMatrix) X(GetCameraSetup) X(SetCameraSetup) X(GetCameraType) X(GetFirmwareInfo)      \
    X(GetCameraHealthStatus) X(ResetSettingsToDefault) X(InitiateSelftestProcedure) X(GetTemperature)        \
    X(GetCameraBusyStatus) X(GetExpTrigSignalStatus) X(GetCameraRamSize) X(GetCameraRamSegmentSize)          \
    X(SetCameraRamSegmentSize) X(ClearRamSegment) X(GetActiveRamSegment) X(SetActiveRamSegment)              \
    X(GetRecordingState) X(ArmCamera) X(GetAcqEnblSignalStatus) X(SetDateTime) X(GetTimestampMode)           \
    X(SetTimestampMode) X(GetBinning) X(SetBinning) X(GetROI) X(SetROI) X(SetDelayExposureTime)              \
    X(GetSegmentStruct) X(GetDelayExposureTime) X(GetNumberOfImagesInSegment) X(GetPendingBuffer)            \
    X(GetTriggerMode) X(SetTriggerMode) X(GetCameraSynchMode) X(SetCameraSynchMode) X(ForceTrigger)          \
    X(CancelImages) X(CheckDeviceAvailability) X(SetIRSensitivity) X(GetIRSensitivity) X(SetADCOperation)    \
    X(GetADCOperation) X(SetConversionFactor) X(GetConversionFactor) X(SetDoubleImageMode)                   \
    X(GetDoubleImageMode) X(SetOffsetMode) X(GetOffsetMode) X(SetNoiseFilterMode) X(GetNoiseFilterMode)      \
    X(SetSensorFormat) X(GetSensorFormat) X(SetCoolingSetpointTemperature) X(GetCoolingSetpointTemperature)  \
    X(SetPixelRate) X(GetPixelRate) X(SetStorageMode) X(GetStorageMode) X(SetRecorderSubmode)                \
    X(GetRecorderSubmode) X(SetAcquireMode) X(GetAcquireMode) X(SetAcquireModeEx) X(GetAcquireModeEx)        \
    X(GetSizes) X(GetCOCRuntime) X(GetDeviceStatus) X(ReadHeadEEProm) X(WriteHeadEEProm)                     \
    X(GetFPSExposureMode) X(SetFPSExposureMode) X(GetTransferParameter) X(SetTransferParameter)              \
    X(SetTransferParametersAuto) X(ControlCommandCall) X(SetImageParameters) X(SetTimeouts)                  \
    X(SetBitAlignment) X(GetBitAlignment) X(GetRecordStopEvent) X(SetRecordStopEvent) X(StopRecord)          \
    X(SetModulationMode) X(GetModulationMode) X(SetHWIOSignal) X(GetHWIOSignal) X(GetFrameRate)              \
    X(SetFrameRate) X(SetFastTimingMode) X(GetFastTimingMode) X(SetMetaDataMode) X(GetMetaDataMode)          \
    X(GetInfoString) X(SetCDIMode) X(GetCDIMode) X(GetLookupTableInfo) X(GetActiveLookupTable)               \
    X(SetActiveLookupTable) X(SetInterfaceOutputFormat) X(GetInterfaceOutputFormat)                          \
    X(PlayImagesFromSegmentHDSDI) X(SetColorSettings) X(GetColorSettings) X(DoWhiteBalance)                  \
    X(EnableSoftROI) X(GetAPIManagement) X(LogFile)

// The six VQ4_Dlg names in binding order; NYX_SetLanguageDialogCam is not bound.
#define NYX_VQ4_DLG_NAMES(X) \
    X(OpenDialogCam) X(CloseDialogCam) X(SetDialogCam) X(GetDialogCam) X(GetStatusDialogCam) X(EnableDialogCam)

// Holds the function pointers through which both SDK libraries are called without being linked.
// The name lists above generate the members, so a name added to a list becomes a member here, in
// list order. An entry is null from construction until a lookup such as vq4::bindEntry stores an
// address, and bindEntry writes null again when the name is not found. An entry must therefore be
// tested before a call unless its binding is known to have succeeded.
struct SdkFunctions {
// decltype takes the exact function type from the SDK header's declaration, and because its
// operand is never evaluated it creates no link reference. X(OpenCamera) becomes
// decltype(&::NYX_OpenCamera) NYX_OpenCamera = nullptr, where the leading :: selects the global
// function rather than the member of the same name.
#define NYX_VQ4_SDK_ENTRY(n) decltype(&::NYX_##n) NYX_##n = nullptr;
    // A name that the SDK headers do not declare stops the compilation here. The list carries the
    // names without their prefix, so code that looks them up as text has to put "NYX_" in front.
    NYX_VQ4_SDK_NAMES(NYX_VQ4_SDK_ENTRY)
#undef NYX_VQ4_SDK_ENTRY
#define NYX_VQ4_DLG_ENTRY(n) decltype(&::NYX_##n) NYX_##n = nullptr;
    NYX_VQ4_DLG_NAMES(NYX_VQ4_DLG_ENTRY)
#undef NYX_VQ4_DLG_ENTRY
};

// The setters and getters of the change-field writer, in binding order.
// Required are all but SetPowerDownMode, SetUserPowerDownTime and
// SetAcquireModeEx; names 28 to 36 are not checked here because the camera
// class requires them already.
#define NYX_VQ4_CHANGEFIELD_NAMES(X)                                                                         \
    X(SetTriggerMode) X(SetCameraSynchMode) X(SetDelayExposureTime) X(SetBinning) X(SetSensorFormat)         \
    X(SetROI) X(SetPowerDownMode) X(SetUserPowerDownTime) X(SetADCOperation) X(SetDoubleImageMode)           \
    X(SetIRSensitivity) X(SetOffsetMode) X(SetNoiseFilterMode) X(SetPixelRate) X(SetConversionFactor)        \
    X(SetCoolingSetpointTemperature) X(SetCameraRamSegmentSize) X(GetCameraRamSegmentSize)                   \
    X(SetActiveRamSegment) X(SetStorageMode) X(SetRecorderSubmode) X(SetAcquireMode) X(SetAcquireModeEx)     \
    X(SetTimestampMode) X(ArmCamera) X(GetFPSExposureMode) X(SetFPSExposureMode) X(GetRecordStopEvent)       \
    X(SetRecordStopEvent) X(StopRecord) X(SetModulationMode) X(GetModulationMode) X(SetHWIOSignal)           \
    X(GetHWIOSignal) X(GetFrameRate) X(SetFrameRate) X(SetFastTimingMode) X(GetCameraHealthStatus)           \
    X(SetCDIMode)

// Apart from SetPowerDownMode and SetUserPowerDownTime, each name in this set is also in
// NYX_VQ4_SDK_NAMES, but the two structs share no storage. Filling NYX_SetBinning in SdkFunctions
// leaves NYX_SetBinning here null, so this set needs a binding pass of its own.
struct ChangeFieldFunctions {
// The macro is undefined again right after the list is expanded, so it does not leak into the
// sources that include this header.
#define NYX_VQ4_CF_ENTRY(n) decltype(&::NYX_##n) NYX_##n = nullptr;
    // Positions in this list carry meaning: names 28 to 36 run from GetRecordStopEvent to
    // SetFrameRate. A name inserted ahead of them shifts that range.
    NYX_VQ4_CHANGEFIELD_NAMES(NYX_VQ4_CF_ENTRY)
#undef NYX_VQ4_CF_ENTRY
};
