#include "sim/profile.h"

#include "sim/hdsdi_output.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

// Interline CCD camera with camera memory, double image, IR mode, cooling
// range, hot pixels, metadata, HW I/O signals and the second description.
Profile ccdProfile()
{
    Profile p;
    p.kind = "ccd";
    p.cameraType = 0x0100;
    p.cameraSubType = 0x0001;
    p.serialNumber = 1001;
    p.hardwareVersion = 0x00010002;
    p.firmwareVersion = 0x00020105;
    p.interfaceCode = 2;
    p.errorDevice = 0x03;
    p.cameraName = "nyx.camera CCD 1400";
    p.infoStrings = {{1, "nyx.camera CCD 1400"}, {2, "Sony ICX285AL"}};
    p.hardware = {{"Main board", 3, 2, 0}, {"Head board", 1, 4, 0}, {"Power unit", 2, 1, 0}};
    p.firmware = {{"Main uP", 5, 2, 0}, {"Main FPGA", 9, 1, 0}, {"Head FPGA", 3, 1, 0}, {"Power CPLD", 1, 1, 0}};
    Description& d = p.desc;
    d.sensorType = 0x0010;
    d.maxWidthStd = 1392;
    d.maxHeightStd = 1040;
    d.maxWidthExt = 1392;
    d.maxHeightExt = 1040;
    d.dynBits = 14;
    d.maxBinH = 4;
    d.binStepH = 1;
    d.maxBinV = 8;
    d.binStepV = 1;
    d.roiStepH = 8;
    d.roiStepV = 1;
    d.numAdcs = 2;
    d.pixelRates = {10000000, 40000000, 0, 0};
    d.convFactors = {100, 150, 0, 0};
    d.irSensitivity = 1;
    d.minDelayNs = 0;
    d.maxDelayMs = 1000000;
    d.delayStepNs = 100;
    d.minExposureNs = 500;
    d.maxExposureMs = 2000000;
    d.exposureStepNs = 100;
    d.minDelayIrNs = 0;
    d.maxDelayIrMs = 1000000;
    d.minExposureIrNs = 1000;
    d.maxExposureIrMs = 2000000;
    d.doubleImage = 1;
    d.minCoolSet = -15;
    d.maxCoolSet = 5;
    d.defaultCoolSet = -12;
    d.powerDown = 1;
    d.offsetRegulation = 1;
    d.caps = caps::kNoiseFilter | caps::kTimestampAscii | caps::kRecordStop | caps::kHotPixel |
             caps::kMetadata | caps::kAcquireModeEx | caps::kHwIo | caps::kDescription2;
    p.desc2[0] = 10000;     // modulation: shortest periodical time, ns
    p.desc2[1] = 100;       // longest periodical time, ms
    p.desc2[2] = 1000;      // periodical condition, ns
    p.desc2[3] = 100;       // most exposures per period run
    p.desc2[4] = static_cast<uint32_t>(-5000);  // monitor offset from -5 us
    p.desc2[5] = 10000;     // ... to 10 us
    p.desc2[6] = 1000;      // periodical time step, ns
    p.desc2[7] = 1000;      // monitor margin, ns
    p.desc2[8] = 100;       // monitor offset step, ns
    p.desc2[9] = 100;       // modulation: shortest delay, ns
    p.desc2[10] = 1000;     // longest delay, ms
    p.desc2[11] = 100;      // delay step, ns
    p.desc2[12] = 1000;     // shortest exposure, ns
    p.desc2[13] = 1000;     // longest exposure, ms
    p.desc2[14] = 100;      // exposure step, ns
    p.desc2[15] = 0x0001;   // modulation mode exists
    p.sensorTemp = 235;     // 23.5 degrees until the cooling pulls it down
    p.cameraTemp = 31;
    p.powerTemp = 35;
    p.ramPages = 1u << 20;
    p.pageSize = 2048;  // pixels: 2 G pixels of camera memory
    // An older Camera Link head with a fixed 1x16 set-up: no configuration commands.
    p.unsupported = {GET_CL_CONFIGURATION, SET_CL_CONFIGURATION, GET_INTERFACE_OUTPUT_FORMAT,
                     SET_INTERFACE_OUTPUT_FORMAT};
    return p;
}

// Rolling-shutter sCMOS camera: streams, no recorder memory, a list of
// cooling set points, symmetric ROI, frame-rate timing.
Profile scmosRollingProfile()
{
    Profile p;
    p.kind = "scmos_rs";
    p.cameraType = 0x1300;
    p.cameraSubType = 0x0000;
    p.serialNumber = 2001;
    p.hardwareVersion = 0x00020001;
    p.firmwareVersion = 0x00030201;
    p.interfaceCode = 2;
    p.errorDevice = 0x09;
    p.cameraName = "nyx.camera sCMOS RS";
    p.infoStrings = {{1, "nyx.camera sCMOS RS"}, {2, "CMOSIS CMV12000 BW"}};
    p.hardware = {{"Main board", 7, 3, 1}, {"Sensor board", 2, 2, 0}};
    p.firmware = {{"Main uP", 14, 1, 0}, {"Main FPGA", 10, 2, 0}, {"Sensor FPGA", 4, 1, 0}};
    Description& d = p.desc;
    d.sensorType = 0x3100;
    d.maxWidthStd = 2560;
    d.maxHeightStd = 2160;
    d.maxWidthExt = 2560;
    d.maxHeightExt = 2160;
    d.dynBits = 16;
    d.maxBinH = 4;
    d.binStepH = 0;
    d.maxBinV = 4;
    d.binStepV = 0;
    d.roiStepH = 4;
    d.roiStepV = 1;
    d.numAdcs = 1;
    d.pixelRates = {95333333, 272250000, 0, 0};
    d.convFactors = {46, 0, 0, 0};
    d.minDelayNs = 0;
    d.maxDelayMs = 1000;
    d.delayStepNs = 10;
    d.minExposureNs = 10000;
    d.maxExposureMs = 10000;
    d.exposureStepNs = 10;
    d.minExposureIrNs = 10000;
    d.maxExposureIrMs = 10000;
    d.minCoolSet = -30;
    d.maxCoolSet = 20;
    d.defaultCoolSet = 5;
    d.caps = caps::kNoiseFilter | caps::kTimestampAscii | caps::kHotPixel | caps::k4x16 |
             caps::k5x16 | caps::kNoMemory | caps::kMetadata | caps::kSymmetricV | caps::kSymmetricH |
             caps::kCoolingList | caps::kHwIo;
    p.sensorTemp = 250;
    p.cameraTemp = 38;
    p.powerTemp = 41;
    p.coolingSetpoints = {-30, -25, -20, -15, -10, 0, 5};
    p.frameRateControl = true;
    p.setup = {1, 0, 0, 0};  // rolling shutter
    p.unsupported = {GET_CAMERA_DESCRIPTION_EX, GET_DOUBLE_IMAGE_MODE, SET_DOUBLE_IMAGE_MODE,
                     GET_IR_SENSITIVITY, SET_IR_SENSITIVITY, GET_OFFSET_MODE, SET_OFFSET_MODE};
    return p;
}

// Global-shutter sCMOS camera: no recorder memory, double image, frame rate.
Profile scmosGlobalProfile()
{
    Profile p;
    p.kind = "scmos_gs";
    p.cameraType = 0x1310;
    p.cameraSubType = 0x0000;
    p.serialNumber = 3001;
    p.hardwareVersion = 0x00020003;
    p.firmwareVersion = 0x00030400;
    p.interfaceCode = 2;
    p.errorDevice = 0x05;
    p.cameraName = "nyx.camera sCMOS GS";
    p.infoStrings = {{1, "nyx.camera sCMOS GS"}};
    p.hardware = {{"Main board", 8, 1, 0}, {"Sensor board", 3, 1, 0}};
    p.firmware = {{"Main uP", 13, 1, 0}, {"Main FPGA", 12, 3, 0}};
    Description& d = p.desc;
    d.sensorType = 0x2000;
    // The only transfer format the grabber takes for this camera type is
    // 5x12, whose lines need a width that divides by 5: 2080 does, on the
    // ROI grid of 16, and so does the binned 1040.
    d.maxWidthStd = 2080;
    d.maxHeightStd = 2048;
    d.maxWidthExt = 2080;
    d.maxHeightExt = 2048;
    d.dynBits = 12;
    d.maxBinH = 2;
    d.binStepH = 0;
    d.maxBinV = 2;
    d.binStepV = 0;
    d.roiStepH = 16;
    d.roiStepV = 2;
    d.numAdcs = 1;
    d.pixelRates = {100000000, 0, 0, 0};
    d.convFactors = {90, 0, 0, 0};
    d.minDelayNs = 0;
    d.maxDelayMs = 1000;
    d.delayStepNs = 100;
    d.minExposureNs = 1000;
    d.maxExposureMs = 2000;
    d.exposureStepNs = 100;
    d.doubleImage = 1;
    d.minCoolSet = 15;
    d.maxCoolSet = 15;
    d.defaultCoolSet = 15;
    d.caps = caps::kNoiseFilter | caps::k5x16 | caps::kNoMemory | caps::kMetadata | caps::kHwIo;
    p.sensorTemp = 280;
    p.cameraTemp = 40;
    p.powerTemp = 44;
    p.frameRateControl = true;
    p.setup = {2, 0, 0, 0};  // global shutter
    p.unsupported = {GET_CAMERA_DESCRIPTION_EX, GET_COOLING_SETPOINTS};
    return p;
}

// Colour camera with an HD-SDI video output beside its Camera Link port:
// camera memory that replays onto the output, frame-rate timing and the
// colour settings of the output's conversion.
Profile hdsdiProfile()
{
    Profile p = ccdProfile();
    p.kind = "hdsdi";
    p.cameraType = 0x1000;
    p.cameraSubType = 0x0000;
    p.serialNumber = 4001;
    p.hardwareVersion = 0x00010001;
    p.firmwareVersion = 0x00010203;
    p.errorDevice = 0x04;
    p.cameraName = "nyx.camera HD";
    p.infoStrings = {{1, "nyx.camera HD"}};
    p.hardware = {{"Main board", 4, 1, 0}, {"HDSDI board", 2, 1, 0}, {"Power unit", 2, 1, 0}};
    p.firmware = {{"Main uP", 6, 1, 0}, {"Main FPGA", 7, 2, 0}, {"HDSDI FPGA", 2, 0, 0}};
    Description& d = p.desc;
    d.sensorType = 0x0001;  // colour
    d.maxWidthStd = 1920;
    d.maxHeightStd = 1080;
    d.maxWidthExt = 1920;
    d.maxHeightExt = 1080;
    d.dynBits = 12;
    d.doubleImage = 0;
    d.irSensitivity = 0;
    d.numAdcs = 1;
    d.caps = caps::kNoiseFilter | caps::kTimestampAscii | caps::kRecordStop | caps::kMetadata;
    p.desc2 = {};
    p.frameRateControl = true;
    p.ramPages = 1u << 18;
    p.pageSize = 2048;
    for (uint16_t f = 1; f <= kHdSdiModes; ++f) p.hdsdiFormats.insert(f);  // every mode of the output
    // a Camera Link camera of the frame-rate kind: the program sets its cable to 2x12
    p.unsupported = {GET_CAMERA_DESCRIPTION_EX, GET_DOUBLE_IMAGE_MODE, SET_DOUBLE_IMAGE_MODE, GET_IR_SENSITIVITY,
                     SET_IR_SENSITIVITY};
    return p;
}

}  // namespace

std::optional<Profile> builtinProfile(const std::string& kind)
{
    if (kind == "ccd") return ccdProfile();
    if (kind == "scmos_rs") return scmosRollingProfile();
    if (kind == "scmos_gs") return scmosGlobalProfile();
    if (kind == "hdsdi") return hdsdiProfile();
    return std::nullopt;
}

std::vector<std::string> builtinProfileNames()
{
    return {"ccd", "scmos_rs", "scmos_gs", "hdsdi"};
}

}  // namespace nyx::sim
