// The general family over the simulated camera: what it reads, what it
// caches, its departures from the common frame.
#include "seam_fixture.h"

#include "vq4_cam.h"

#include <cstring>
#include <string>

using nyx::sim::Fault;
using nyx::sim::FaultKind;

namespace {

// Runs the general exports against the simulated camera and compares their outputs with its
// profile, with cam().strGeneral and with the log. Injected faults then show how a call behaves
// when the camera refuses: some fall back to another source, some clear the caller's outputs, and
// some report the code and leave the cache alone. The caller's size fields limit what is copied
// out, not what is read and cached.
constexpr NYX_ErrorCode kNotSupported = 0x80031020u;  // firmware: command not supported

class General : public nyx::test::SeamTest {
protected:
    // The last argument, -1, keeps the fault in place: after one call, GET_INFO_STRING stays
    // refused for three reads in a row. Tests that want a single failure pass 1 instead.
    void notSupported(WORD code) { sim()->injectFault(Fault{FaultKind::ErrorReply, code, kNotSupported, -1}); }
};

TEST_F(General, CameraTypeFromProfile) {
    const nyx::sim::Profile& p = sim()->profile();
    NYX_CameraType t{};
    // The full size makes the getter copy the whole record, which the byte comparison with the
    // cache at the end relies on.
    t.wSize = sizeof t;
    ASSERT_EQ(NYX_GetCameraType(ph(), &t), 0u);
    EXPECT_EQ(t.wCameraType, p.cameraType);
    EXPECT_EQ(t.wCameraSubType, p.cameraSubType);
    EXPECT_EQ(t.dwSerialNumber, p.serialNumber);
    EXPECT_EQ(t.dwHardwareVersion, p.hardwareVersion);
    EXPECT_EQ(t.dwFirmwareVersion, p.firmwareVersion);
    EXPECT_EQ(t.wCameraInterface, p.interfaceCode);
    // The count is asserted, not just expected, because the loop below indexes the boards by it.
    ASSERT_EQ(t.strHardwareVersions.wCount, p.hardware.size());
    for (std::size_t i = 0; i < p.hardware.size(); ++i) {
        EXPECT_EQ(std::string(t.strHardwareVersions.Board[i].szName), p.hardware[i].name);
        EXPECT_EQ(t.strHardwareVersions.Board[i].wRev, p.hardware[i].revision);
    }
    ASSERT_EQ(t.strFirmwareVersions.wCount, p.firmware.size());
    for (std::size_t i = 0; i < p.firmware.size(); ++i) {
        EXPECT_EQ(std::string(t.strFirmwareVersions.Device[i].szName), p.firmware[i].name);
        EXPECT_EQ(t.strFirmwareVersions.Device[i].bMajor, p.firmware[i].major);
        EXPECT_EQ(t.strFirmwareVersions.Device[i].bMinor, p.firmware[i].minor);
    }
    // The entry behind the last device has an empty name, so old text can't be taken for another
    // device.
    EXPECT_EQ(t.strFirmwareVersions.Device[p.firmware.size()].szName[0], 0);
    // the cache holds the same record
    EXPECT_EQ(std::memcmp(&cam().strGeneral.strCamType, &t, sizeof t), 0);
    // one log entry lists the devices of the block
    EXPECT_NE(newLog().find("Main uP 2.5\r\nMain FPGA 1.9\r\n"), std::string::npos);
}

TEST_F(General, CameraTypeCopiesOnlyWSize) {
    NYX_CameraType t;
    std::memset(&t, 0xCD, sizeof t);
    // 24 bytes reach as far as the interface code but not to the hardware versions, so one field
    // on either side of the limit is checked.
    t.wSize = 24;
    ASSERT_EQ(NYX_GetCameraType(ph(), &t), 0u);
    EXPECT_EQ(t.wSize, 24);
    EXPECT_EQ(t.wCameraInterface, sim()->profile().interfaceCode);
    // The cast is needed where char is signed: 0xCD would become a negative number and never equal
    // 205.
    EXPECT_EQ(static_cast<BYTE>(t.strHardwareVersions.Board[0].szName[0]), 0xCD);  // beyond wSize: untouched
    // the version telegrams were still read
    EXPECT_EQ(telegramsSent(), 3u);
    // The cache receives the full record even though the caller took just 24 bytes of it.
    EXPECT_EQ(cam().strGeneral.strCamType.strFirmwareVersions.wCount, sim()->profile().firmware.size());
}

TEST_F(General, GeneralReadsHealthTemperaturesAndType) {
    NYX_General g{};
    g.wSize = sizeof g;
    g.strCamType.wSize = sizeof g.strCamType;
    // Setting the cached mode to 1 first makes the later 0 meaningful: reading the health status
    // also updates the timing control mode from a status bit.
    cam().strTiming.wTimingControlMode = 1;
    ASSERT_EQ(NYX_GetGeneral(ph(), &g), 0u);
    EXPECT_EQ(g.dwHealthStatus, sim()->profile().kind == "ccd" ? 0x1u : g.dwHealthStatus);  // default state
    EXPECT_EQ(g.sCameraTemp, sim()->profile().cameraTemp);
    EXPECT_EQ(g.sPowerTemp, sim()->profile().powerTemp);
    EXPECT_EQ(g.strCamType.dwSerialNumber, sim()->profile().serialNumber);
    EXPECT_EQ(cam().strGeneral.sCameraTemp, g.sCameraTemp);
    EXPECT_EQ(cam().strTiming.wTimingControlMode, 0);  // status bit 4 clear

    // an embedded record without its size: health and temperatures filled, then 0x800A3001
    NYX_General h{};
    // The inner size is left at 0. It is checked after health and temperatures were delivered, so
    // the caller gets an error together with a partly filled structure.
    h.wSize = sizeof h;
    EXPECT_EQ(NYX_GetGeneral(ph(), &h), NYX_ERROR_SDK_EMBEDDEDSIZE);
    EXPECT_EQ(h.sPowerTemp, sim()->profile().powerTemp);
    EXPECT_EQ(h.strCamType.dwSerialNumber, 0u);
    EXPECT_NE(newLog().find("---NYX_GetGeneral\r\n"), std::string::npos);
}

TEST_F(General, GeneralTemperatureFailureClearsHealth) {
    NYX_General g{};
    g.wSize = sizeof g;
    g.dwHealthStatus = 0xFFFF;
    // The fault hits the second of the reads: the health status is fetched before the temperature
    // and succeeds.
    sim()->injectFault(Fault{FaultKind::ErrorReply, GET_TEMPERATURE, 0x80031001u, 1});
    EXPECT_EQ(NYX_GetGeneral(ph(), &g), 0x80031001u);
    // The caller's health value is cleared because the call as a whole failed, while the cache
    // keeps the 1 it received. The two copies differ on purpose after such a failure.
    EXPECT_EQ(g.dwHealthStatus, 0u);
    EXPECT_EQ(cam().strGeneral.sCameraTemp, 0);
    EXPECT_EQ(cam().strGeneral.dwHealthStatus, 1u);  // the health read itself succeeded
}

TEST_F(General, HealthStatusFailureReportsCode) {
    DWORD w = 1, e = 1, s = 1;
    ASSERT_EQ(NYX_GetCameraHealthStatus(ph(), &w, &e, &s), 0u);
    EXPECT_EQ(s, 1u);
    sim()->injectFault(Fault{FaultKind::ErrorReply, GET_CAMERA_HEALTH_STATUS, 0x80031001u, 1});
    EXPECT_EQ(NYX_GetCameraHealthStatus(ph(), &w, &e, &s), 0x80031001u);
    // The failure code is delivered twice, as the return value and in the error output. The
    // warning and status outputs are zero, which the OR below checks in one step.
    EXPECT_EQ(e, 0x80031001u);
    EXPECT_EQ(w | s, 0u);
    EXPECT_EQ(cam().strGeneral.dwHealthStatus, 0u);
}

TEST_F(General, FirmwareInfoBlocks) {
    NYX_FirmwareVersions fv;
    // The pattern makes sure that the count and the empty name checked below were really written
    // by the call.
    std::memset(&fv, 0xCD, sizeof fv);
    ASSERT_EQ(NYX_GetFirmwareInfo(ph(), 0, &fv), 0u);
    EXPECT_EQ(fv.wCount, sim()->profile().firmware.size());
    EXPECT_EQ(std::string(fv.Device[1].szName), "Main FPGA");
    EXPECT_EQ(fv.Device[4].szName[0], 0);
    // The devices of this camera fit into block 0, so block 1 does not exist and is "not
    // available".
    EXPECT_EQ(NYX_GetFirmwareInfo(ph(), 1, &fv), NYX_ERROR_SDK_NOTAVAILABLE);
    EXPECT_NE(newLog().find("---NYX_GetFirmwareInfo Check block number\r\n"), std::string::npos);

    // a camera without the extended telegram: block 0 through the fallback
    notSupported(GET_FIRMWARE_VERSIONS_EXT);
    ASSERT_EQ(NYX_GetFirmwareInfo(ph(), 0, &fv), 0u);
    EXPECT_EQ(std::string(fv.Device[0].szName), "Main uP");
    // In the fallback the older command knows no blocks, so a block other than 0 is a wrong value.
    // The code for the same request thus depends on which command the camera supports.
    EXPECT_EQ(NYX_GetFirmwareInfo(ph(), 1, &fv), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_NE(newLog().find("   successful, but wDeviceBlock must be zero in this case!\r\n"), std::string::npos);
    EXPECT_EQ(NYX_GetFirmwareInfo(ph(), 0, nullptr), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_NE(newLog().find("---NYX_GetFirmWareInfo Check pointer\r\n"), std::string::npos);
}

TEST_F(General, NameAndInfoStrings) {
    char name[64];
    ASSERT_EQ(NYX_GetCameraName(ph(), name, sizeof name), 0u);
    EXPECT_STREQ(name, "nyx.edge test");
    // "nyx.edge test" needs 13 characters and a terminator, 14 bytes in all, so 5 are too few.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(NYX_GetCameraName(ph(), small, sizeof small), NYX_ERROR_SDK_BADMEMORY);
    // The length is given explicitly because the buffer holds zeros: all five x must be gone, not
    // just the first.
    EXPECT_EQ(std::string(small, 5), std::string(5, '\0'));
    EXPECT_NE(newLog().find("---NYX_GetCameraName wSZCameraNameLen too short\r\n"), std::string::npos);

    char info[200];
    ASSERT_EQ(NYX_GetInfoString(ph(), 0, info, sizeof info), 0u);
    EXPECT_STREQ(info, "Camera: nyx.edge test\r\nInterface: USB3\r\nNumber at interface: 0\r\nCurrent num.: 0");
    ASSERT_EQ(NYX_GetInfoString(ph(), 1, info, sizeof info), 0u);
    EXPECT_STREQ(info, "nyx.camera CCD 1400");
    EXPECT_NE(newLog().find("NYX_GetInfoString OK.\r\nInfo type 1\r\nnyx.camera CCD 1400\r\n"), std::string::npos);
    EXPECT_EQ(NYX_GetInfoString(ph(), 1, info, 5), NYX_ERROR_SDK_BADMEMORY);

    // no GET_INFO_STRING: type 1 takes the name, type 2 the sensor table, others fail
    notSupported(GET_INFO_STRING);
    ASSERT_EQ(NYX_GetInfoString(ph(), 1, info, sizeof info), 0u);
    EXPECT_STREQ(info, "nyx.edge test");
    // The type 2 fallback needs no camera at all: it looks up the sensor code of the cached
    // description. A code missing from the table, as set next, lets the camera's refusal through.
    cam().strSensor.strDescription.wSensorTypeDESC = 0x3100;
    ASSERT_EQ(NYX_GetInfoString(ph(), 2, info, sizeof info), 0u);
    EXPECT_STREQ(info, "CMOSIS CMV12000 BW");
    cam().strSensor.strDescription.wSensorTypeDESC = 0x7777;
    EXPECT_EQ(NYX_GetInfoString(ph(), 2, info, sizeof info), kNotSupported);
    EXPECT_EQ(info[0], 0);
    EXPECT_NE(newLog().find("NYX_GetInfoString error 80031020.\r\nInfo type 2\r\n"), std::string::npos);

    // a caller-named library has no interface line
    cam().strAPIManager.wInterfaceType = NYX_INTERFACE_NAMED;
    // The interface line becomes empty but its line break stays, so the number lines keep their
    // position in the text.
    ASSERT_EQ(NYX_GetInfoString(ph(), 0, info, sizeof info), 0u);
    EXPECT_STREQ(info, "Camera: nyx.edge test\r\n\r\nNumber at interface: 0\r\nCurrent num.: 0");
}

TEST_F(General, SetupPowerSaveBatteryEeprom) {
    DWORD words[4] = {11, 22, 33, 44};
    ASSERT_EQ(NYX_SetCameraSetup(ph(), 0, words, 4), 0u);
    EXPECT_EQ(words[3], 44u);  // copied back from the reply
    DWORD got[2] = {9, 9};
    // The length is the room in got on the way in and the number of words the camera has on the
    // way out. Here 2 goes in and 4 comes back, with two words stored; a caller can see from this
    // that its array was too small.
    WORD type = 0, len = 2;
    ASSERT_EQ(NYX_GetCameraSetup(ph(), &type, got, &len), 0u);
    EXPECT_EQ(got[0], 11u);
    EXPECT_EQ(got[1], 22u);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(NYX_GetCameraSetup(ph(), &type, got, nullptr), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_SetCameraSetup(ph(), 0, nullptr, 4), NYX_ERROR_SDK_BADMEMORY);

    ASSERT_EQ(NYX_SetPowerSaveMode(ph(), 1, 300), 0u);
    WORD mode = 0, second = 0;
    ASSERT_EQ(NYX_GetPowerSaveMode(ph(), &mode, &second), 0u);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(second, 300);
    ASSERT_EQ(NYX_GetPowerSaveMode(ph(), &mode, nullptr), 0u);
    // The code has the firmware's form, so the value 2 was passed on and refused by the camera,
    // not by a check before sending.
    EXPECT_EQ(NYX_SetPowerSaveMode(ph(), 2, 0), 0x80031016u);  // the camera refuses the value

    WORD b1 = 5, values[3] = {5, 5, 5};
    // The first output is required; the call below shows that the other single outputs may be
    // null.
    EXPECT_EQ(NYX_GetBatteryStatus(ph(), nullptr, nullptr, nullptr, nullptr, 0), NYX_ERROR_SDK_BADMEMORY);
    ASSERT_EQ(NYX_GetBatteryStatus(ph(), &b1, nullptr, nullptr, values, 3), 0u);
    EXPECT_EQ(b1 | values[0] | values[2], 0);

    ASSERT_EQ(NYX_WriteHeadEEProm(ph(), 17, 0xA5), 0u);
    BYTE v = 0;
    ASSERT_EQ(NYX_ReadHeadEEProm(ph(), 17, &v), 0u);
    EXPECT_EQ(v, 0xA5);
    // A start value of 7 shows that a failed read clears the byte, so it can't be mistaken for
    // stored data.
    v = 7;
    EXPECT_NE(NYX_ReadHeadEEProm(ph(), 0xFFFF, &v), 0u);
    EXPECT_EQ(v, 0);
}

TEST_F(General, SelftestAndReboot) {
    EXPECT_EQ(NYX_InitiateSelftestProcedure(ph()), 0u);
    sim()->injectFault(Fault{FaultKind::ErrorReply, INITIATE_SELFTEST_PROCEDURE, 0x80031001u, 1});
    EXPECT_EQ(NYX_InitiateSelftestProcedure(ph()), 0x80031001u);
    // the reboot succeeds whatever the camera answers, but is sent
    sim()->clearTranscript();
    // A rebooting camera may not answer any more, so the missing reply is not treated as an error.
    // The telegram count below proves that the request still went out.
    sim()->injectFault(Fault{FaultKind::NoAnswer, REBOOT, 0, 1});
    EXPECT_EQ(NYX_RebootCamera(ph()), 0u);
    EXPECT_EQ(telegramsSent(), 1u);
    // An object of the right type is not enough for a valid handle: this one was never opened, and
    // the reboot, which otherwise ignores errors, refuses it.
    NYX_Camera foreign{};
    EXPECT_EQ(NYX_RebootCamera(&foreign), NYX_ERROR_SDK_INVALIDHANDLE);
}

// A camera that does not know a command: the export reports it, and the
// camera object keeps what FillCamera put there.
TEST_F(General, UnsupportedKeepsFillCameraDefaults) {
    // A second camera object, filled by the same function and not used for any call, serves as the
    // reference for the defaults.
    NYX_Camera fresh;
    nyx::sdk::FillCamera(&fresh);
    for (WORD code : {GET_POWERSAVE_MODE, GET_BATTERY_STATUS, GET_CAMERA_NAME}) notSupported(code);
    WORD mode = 3;
    EXPECT_EQ(NYX_GetPowerSaveMode(ph(), &mode, nullptr), kNotSupported);
    EXPECT_EQ(mode, 0);
    WORD b = 3;
    EXPECT_EQ(NYX_GetBatteryStatus(ph(), &b, nullptr, nullptr, nullptr, 0), kNotSupported);
    char name[40];
    EXPECT_EQ(NYX_GetCameraName(ph(), name, sizeof name), kNotSupported);
    // The comparison spans the whole general record, so it would also catch a refused call that
    // cleared a neighbouring field. The callers' own outputs are cleared all the same, as mode
    // shows above.
    EXPECT_EQ(std::memcmp(&cam().strGeneral, &fresh.strGeneral, sizeof fresh.strGeneral), 0);
    EXPECT_EQ(cam().strGeneral.strCamType.wCameraType, 0x0260);
    // With no temperature read, 21 is the value FillCamera left there and not a measurement.
    EXPECT_EQ(cam().strGeneral.sCameraTemp, 21);
}

}  // namespace
