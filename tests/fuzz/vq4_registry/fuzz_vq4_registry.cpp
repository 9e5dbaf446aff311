// Per-camera registry settings: whatever the stored values (any size, any
// bytes) and whatever steps and limits the camera describes, the loaded
// settings keep within the camera's limits.
//
// Input: the tag byte 'V', 12 bytes of description (ROI steps, minimum ROI
// size, maximum binning, ADC count, capability switches), then records of
// {value index, length, bytes} stored as REG_BINARY before the load. Every
// load costs some sixty registry round trips, so untagged inputs (most of
// the replay's random ones) are skipped to keep the corpus run short.
#include "drivers/vq4/kamvq4.h"
#include "formats/textmodule.h"
#include "os/registry.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Value {
    const char* sub;
    const char* name;
};
constexpr Value kValues[] = {
    {"Timing", "TriggerMode"},        {"Timing", "TimeBaseExposure"},  {"Timing", "TimeBaseDelay"},
    {"Timing", "PowerDownMode"},      {"Timing", "PowerDownTime"},     {"Timing", "CameraSynchMode"},
    {"Timing", "Exposure"},           {"Timing", "Delay"},             {"Timing", "ExposureTable"},
    {"Timing", "DelayTable"},         {"Timing", "ModulationMode"},    {"Timing", "TimebasePeriodical"},
    {"Timing", "PeriodicalTime"},     {"Timing", "NumberOfExposures"}, {"Timing", "MonitorOffset"},
    {"Timing", "TimingControlMode"},  {"Timing", "FrameRate"},         {"Timing", "FrameRateExposure"},
    {"Timing", "FastTimingMode"},     {"Sensor", "IR"},                {"Sensor", "CDIMode"},
    {"Sensor", "ADCOperation"},       {"Sensor", "BinHorz"},           {"Sensor", "BinVert"},
    {"Sensor", "ConvFact"},           {"Sensor", "DoubleImage"},       {"Sensor", "OffsetRegulation"},
    {"Sensor", "NoiseFilterMode"},    {"Sensor", "Sensorformat"},      {"Sensor", "RoiX0"},
    {"Sensor", "RoiX1"},              {"Sensor", "RoiY0"},             {"Sensor", "RoiY1"},
    {"Sensor", "CoolSet"},            {"Sensor", "PixelRate"},         {"Recorder", "StorageMode"},
    {"Recorder", "RecSubmode"},       {"Recorder", "AcquMode"},        {"Recorder", "AcquModeNumImages"},
    {"Recorder", "TimeStampMode"},    {"Recorder", "RecordStopEventMode"}, {"Recorder", "RecordStopDelayImages"},
    {"Storage", "ActSeg"},            {"Storage", "ActSegSize"},
};
constexpr int kValueCount = sizeof kValues / sizeof kValues[0];
constexpr DWORD kSerial = 0x1234;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_vq4_registry: %s\n", what);
    std::abort();
}

CKamVQ4& camera() {
    // Never destroyed: unloading VQ4_Cam at exit would drop state it keeps.
    static CKamVQ4* const cam = [] {
        // Registry and folders live in a sandbox of their own, never in the real home.
        char root[] = "/tmp/fuzz_vq4_registry-XXXXXX";
        if (!::mkdtemp(root)) fail("no sandbox");
        nyx::test::setupSandbox(root);
        static const std::string sandbox = root;
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(sandbox, ec); });
        InitLib(TEXTMODULE_ROW_VELMORA);
        return new CKamVQ4(0);
    }();
    return *cam;
}

// A CCD-like camera: 1392 x 1040, two pixel rates and conversion factors.
void describe(NYX_Camera& c, const std::uint8_t* d) {
    c = NYX_Camera{};
    c.strGeneral.strCamType.dwSerialNumber = kSerial;
    c.strGeneral.strCamType.wCameraType = (d[11] & 0x1) ? 0x1000 : 0x0100;
    NYX_Description& s = c.strSensor.strDescription;
    s.wMaxWidthStdDESC = s.wMaxWidthExtDESC = 1392;
    s.wMaxHeightStdDESC = s.wMaxHeightExtDESC = 1040;
    s.wRoiHorzStepDESC = d[0];
    s.wRoiVertStepDESC = d[1];
    s.wMinRoiWidthDESC = static_cast<WORD>(d[2] | (d[3] << 8));
    s.wMinRoiHeightDESC = static_cast<WORD>(d[4] | (d[5] << 8));
    s.wMaxBinHorzDESC = d[6];
    s.wMaxBinVertDESC = d[7];
    s.wNumADCsDESC = d[8];
    s.dwPixelRateDESC[0] = 10000000;
    s.dwPixelRateDESC[1] = 40000000;
    s.wConvFactDESC[0] = 100;
    s.wConvFactDESC[1] = 150;
    s.dwMinExposureDESC = 500;
    s.dwMaxExposureDESC = 2000;
    s.dwMaxDelayDESC = 1000;
    s.dwMinExposureIRDESC = 1000;
    s.dwMaxExposureIRDESC = 2000;
    s.dwMaxDelayIRDESC = 1000;
    s.wIRSensitivityDESC = 1;
    s.sMinCoolSetDESC = -15;
    s.sMaxCoolSetDESC = 5;
    s.sDefaultCoolSetDESC = -12;
    s.wPowerDownModeDESC = d[9] & 1;
    const std::uint8_t sw = d[10];
    DWORD caps = 0;
    if (sw & 0x01) caps |= 0x1000000u;
    if (sw & 0x02) caps |= 0x800000u;
    if (sw & 0x04) caps |= 0x200000u;
    if (sw & 0x08) caps |= 0x8u;
    if (sw & 0x10) caps |= 0x8000u | 0x2000u;
    if (sw & 0x20) caps |= 0x20u | 0x1u | 0x10000u;
    if (sw & 0x40) caps |= 0x80000000u;
    s.dwGeneralCapsDESC1 = caps;
    DWORD* d2 = c.strSensor.strDescription2.dwValuesDESC2;
    d2[0] = 1000;      // shortest period, ns
    d2[1] = 10;        // longest period, ms
    d2[2] = 1000;      // margin, ns
    d2[4] = static_cast<DWORD>(-5000);
    d2[5] = 5000;
    d2[6] = (sw & 0x80) ? 0 : 100;
    d2[7] = 200;
    d2[8] = (sw & 0x80) ? 0 : 100;
    d2[15] = 1;
    if (sw & 0x80) c.strAPIManager.wAPIFlags = 1;  // software ROI
}

void checkAxis(int first, int last, int limit, const char* what) {
    if (first < 1 || last < first || last > limit) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 13 || data[0] != 'V') return 0;
    ++data;
    --size;
    CKamVQ4& cam = camera();
    char key[32];
    std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", kSerial);
    nyx::os::regDeleteTree(nyx::os::HKEY_CURRENT_USER, key);
    describe(cam.CamStruct, data);
    for (std::size_t i = 12; i + 2 <= size;) {
        const Value& v = kValues[data[i] % kValueCount];
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        char sub[48];
        std::snprintf(sub, sizeof sub, "VQ4 %x\\%s", kSerial, v.sub);
        WriteRegistryValue(sub, v.name, nyx::os::REG_BINARY, data + i + 2, static_cast<unsigned>(length),
                           nyx::os::HKEY_CURRENT_USER);
        i += 2 + length;
    }
    if (cam.LoadRegistry() != 0) fail("load failed without a signal read");

    const NYX_Camera& c = cam.CamStruct;
    const NYX_Description& d = c.strSensor.strDescription;
    const NYX_Timing& t = c.strTiming;
    if (!(t.wTriggerMode <= 6 || t.wTriggerMode == 258)) fail("trigger mode");
    if (t.wTimeBaseExposure > 2 || t.wTimeBaseDelay > 2) fail("time base");
    if (c.strSensor.wBinHorz < 1 || (d.wMaxBinHorzDESC && c.strSensor.wBinHorz > d.wMaxBinHorzDESC)) fail("binning");
    if (c.strSensor.wSensorFormat > 1) fail("sensor format");
    if (c.strStorage.wActSeg < 1 || c.strStorage.wActSeg > 3) fail("active segment");
    const std::uint64_t factor[3] = {1, 1000, 1000000};
    const std::uint64_t maxExposureMs = c.strSensor.wIRSensitivity ? d.dwMaxExposureIRDESC : d.dwMaxExposureDESC;
    if (t.dwExposureTable[0] * factor[t.wTimeBaseExposure] > maxExposureMs * 1000000ull) fail("exposure");
    checkAxis(c.strSensor.wRoiX0, c.strSensor.wRoiX1, 1392 / c.strSensor.wBinHorz, "horizontal ROI");
    checkAxis(c.strSensor.wRoiY0, c.strSensor.wRoiY1, 1040 / c.strSensor.wBinVert, "vertical ROI");
    return 0;
}
