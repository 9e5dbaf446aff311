// Camera profiles: everything a simulated camera says about itself, as data.
// Built-in kinds are named ("ccd", "scmos_rs", "scmos_gs"); the simulation
// file may override single values per camera (see sim/README.md).
#pragma once

#include "sim/export.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nyx::sim {

struct HardwareVersion {
    std::string name;  // at most 16 characters
    uint16_t batch = 0, revision = 0, variant = 0;
};

struct FirmwareVersion {
    std::string name;  // at most 16 characters
    uint8_t minor = 0, major = 0;
    uint16_t variant = 0;
};

// The camera description as the firmware answers GET_CAMERA_DESCRIPTION.
struct Description {
    uint16_t sensorType = 0, sensorSubType = 0;
    uint16_t maxWidthStd = 0, maxHeightStd = 0, maxWidthExt = 0, maxHeightExt = 0;
    uint16_t dynBits = 16;
    uint16_t maxBinH = 1, binStepH = 1, maxBinV = 1, binStepV = 1;
    uint16_t roiStepH = 1, roiStepV = 1;
    uint16_t numAdcs = 1;
    std::array<uint32_t, 4> pixelRates{};
    std::array<uint16_t, 4> convFactors{};
    uint16_t irSensitivity = 0;
    uint32_t minDelayNs = 0, maxDelayMs = 0, delayStepNs = 0;
    uint32_t minExposureNs = 0, maxExposureMs = 0, exposureStepNs = 0;
    uint32_t minDelayIrNs = 0, maxDelayIrMs = 0, minExposureIrNs = 0, maxExposureIrMs = 0;
    uint16_t value1 = 1;
    uint16_t doubleImage = 0;
    int16_t minCoolSet = 0, maxCoolSet = 0, defaultCoolSet = 0;
    uint16_t powerDown = 0;
    uint16_t offsetRegulation = 0;
    uint16_t value2 = 0, value3 = 0, value4 = 0;
    uint32_t caps = 0;
    uint32_t value5 = 0, value6 = 0, value7 = 0;
};

// Capability bits of Description::caps.
namespace caps {
constexpr uint32_t kNoiseFilter = 0x00000001;
constexpr uint32_t kTimestampAscii = 0x00000008;
constexpr uint32_t kRecordStop = 0x00000020;
constexpr uint32_t kHotPixel = 0x00000040;
constexpr uint32_t k4x16 = 0x00000400;
constexpr uint32_t k5x16 = 0x00000800;
constexpr uint32_t kNoMemory = 0x00001000;
constexpr uint32_t kMetadata = 0x00004000;
constexpr uint32_t kCdi = 0x00010000;
constexpr uint32_t kAcquireModeEx = 0x00200000;
constexpr uint32_t kSymmetricV = 0x00800000;
constexpr uint32_t kSymmetricH = 0x01000000;
constexpr uint32_t kCoolingList = 0x02000000;
constexpr uint32_t kHwIo = 0x40000000;
constexpr uint32_t kDescription2 = 0x80000000;
}  // namespace caps

struct Profile {
    std::string kind;  // built-in kind it was made from
    uint16_t cameraType = 0, cameraSubType = 0;
    uint32_t serialNumber = 0, hardwareVersion = 0, firmwareVersion = 0;
    uint16_t interfaceCode = 2;  // the camera's own: 1 FireWire, 2 Camera Link, 4 GigE
    uint8_t errorDevice = 0x03;  // device byte of the camera's error codes
    uint8_t macAddress[6] = {};  // network address of a GigE camera, first byte first
    std::string cameraName;
    std::map<uint32_t, std::string> infoStrings;  // GET_INFO_STRING by type
    std::vector<HardwareVersion> hardware;
    std::vector<FirmwareVersion> firmware;
    Description desc;
    std::array<uint32_t, 16> desc2{};
    // temperatures at power-up: sensor in tenths of a degree, the others in degrees
    int16_t sensorTemp = 0, cameraTemp = 0, powerTemp = 0;
    std::vector<int16_t> coolingSetpoints;  // with caps::kCoolingList
    uint32_t ramPages = 0;      // camera memory; 0 = none
    uint16_t pageSize = 0;      // pixels per page
    bool frameRateControl = false;  // SET_FRAMERATE exists
    // The setup words in the camera's flash as it leaves the factory (word 0
    // of an sCMOS camera: its shutter mode, 1 rolling, 2 global, 4 global
    // reset).
    std::array<uint32_t, 4> setup{};
    std::set<uint16_t> unsupported;  // codes this camera answers "not supported"
    uint32_t clBaudRate = 9600;  // Camera Link serial line rate at power-up
    // An HD-SDI video output (interface output format, selector 1): the
    // formats it takes besides 0 (off), each a mode of hdsdi_output.h.
    std::set<uint16_t> hdsdiFormats;
    // Hot pixels of the sensor (0-based sensor column and row): they read at
    // full scale in every image while the camera's own hot-pixel correction is off.
    std::vector<std::pair<uint16_t, uint16_t>> hotPixels;
    // A closed aperture (0: off): every pixel reads its pattern value modulo
    // this, so the images stay distinct but dark.
    uint16_t darkRange = 0;
};

// The built-in kinds; nullopt for an unknown name.
NYXSIM_API std::optional<Profile> builtinProfile(const std::string& kind);
NYXSIM_API std::vector<std::string> builtinProfileNames();

}  // namespace nyx::sim
