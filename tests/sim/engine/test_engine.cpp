// The simulated camera firmware: framing, exact reply sizes, error replies,
// settings state, faults, transcript, time scale and the image source.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/grabber_link.h"
#include "sim/image_source.h"
#include "sim/profile.h"
#include "telegram_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace nyx::sim;
using namespace nyx::simtest;

namespace {

// Builds a camera from its own copy of a built-in profile. An errorDevice of 0 or more replaces
// the device byte that the camera puts into its error codes; the default -1 keeps the profile's,
// because 0 is a valid device.
std::unique_ptr<Camera> makeCamera(const std::string& kind, int errorDevice = -1)
{
    auto p = builtinProfile(kind);
    EXPECT_TRUE(p.has_value());
    if (errorDevice >= 0) p->errorDevice = static_cast<uint8_t>(errorDevice);
    return std::make_unique<Camera>(kind, *p);
}

// Sends one telegram and expects an answer. Without one it records a failure and returns an empty
// vector, which errorOf() turns into 0xFFFFFFFF, so a caller that checks for 0 fails as well.
// Tests that expect silence call exchange() directly.
std::vector<uint8_t> send(Camera& c, const std::vector<uint8_t>& t)
{
    auto r = c.exchange(t.data(), t.size());
    EXPECT_TRUE(r.has_value()) << "no answer to code " << std::hex << get16(t, 0);
    return r.value_or(std::vector<uint8_t>{});
}

// The camera's error code of an error reply, 0 for a normal reply.
uint32_t errorOf(const std::vector<uint8_t>& r)
{
    // The shortest telegram has 5 bytes: two for the code, two for the size and one for the
    // checksum.
    if (r.size() < 5) return 0xFFFFFFFF;
    if (!NYX_TelegramIsErrorReply(get16(r, 0))) return 0;
    // An error reply is 4 bytes of header, the 32-bit error code and the checksum, 9 in all;
    // another length counts as malformed, not as success.
    return r.size() == 9 ? get32(r, 4) : 0xFFFFFFFF;
}

// Builds the error code expected from the camera: fwErr(3, 32) gives 0x80031020, with the device
// in bits 16 and up and the number added to 0x1000.
uint32_t fwErr(uint8_t device, uint32_t number) { return 0x80000000u | (uint32_t(device) << 16) | 0x1000u | number; }

}  // namespace

TEST(SimEngine, GetTemperatureAnswersElevenBytesWithValidChecksum)
{
    auto cam = makeCamera("ccd");
    auto t = telegram(GET_TEMPERATURE);
    // Code 0x0610 and size 5, both low byte first, then the checksum, which is the low byte of the
    // sum: 0x10 + 0x06 + 0x05 = 0x1B.
    ASSERT_EQ(t, (std::vector<uint8_t>{0x10, 0x06, 0x05, 0x00, 0x1B}));
    auto r = send(*cam, t);
    ASSERT_EQ(r.size(), 11u);
    // A normal reply carries the request's code with bit 7 set: 0x0610 becomes 0x0690.
    EXPECT_EQ(get16(r, 0), 0x0690);
    EXPECT_EQ(get16(r, 2), 11);
    EXPECT_TRUE(checksumOk(r));
    EXPECT_EQ(gets16(r, 6), cam->profile().cameraTemp);
    EXPECT_EQ(gets16(r, 8), cam->profile().powerTemp);
}

// Every row of the table answers exactly its reply size, in every profile,
// unless that profile answers "not supported".
TEST(SimEngine, ReplySizesOfTheOpenSequenceAreExact)
{
    // req and reply are whole telegram lengths in bytes, header and checksum included.
    struct Row { uint16_t code; uint16_t req; uint16_t reply; };
    const Row rows[] = {
        {GET_CAMERA_TYPE, 5, 23}, {GET_CAMERA_HEALTH_STATUS, 5, 17}, {RESET_SETTINGS_TO_DEFAULT, 5, 5},
        {INITIATE_SELFTEST_PROCEDURE, 5, 13}, {GET_TEMPERATURE, 5, 11}, {GET_HARDWARE_VERSIONS, 5, 227},
        {GET_FIRMWARE_VERSIONS, 5, 207}, {GET_FIRMWARE_VERSIONS_EXT, 6, 207}, {GET_CAMERA_NAME, 5, 45},
        {GET_CAMERA_SETUP, 23, 23}, {GET_POWERSAVE_MODE, 5, 9}, {GET_BATTERY_STATUS, 5, 17},
        {GET_CAMERA_DESCRIPTION, 5, 153}, {GET_ROI, 5, 13}, {GET_BINNING, 5, 9}, {GET_PIXELRATE, 5, 9},
        {GET_CONVERSION_FACTOR, 5, 7}, {GET_ADC_OPERATION, 5, 7}, {GET_SENSOR_FORMAT, 5, 7},
        {GET_TIMEBASE, 5, 9}, {GET_DELAY_EXPOSURE_TIME, 5, 13}, {GET_TRIGGER_MODE, 5, 7},
        {GET_COC_RUNTIME, 5, 13}, {GET_IMAGE_TIMING, 5, 53}, {GET_STORAGE_MODE, 5, 7},
        {GET_RECORDER_SUBMODE, 5, 7}, {GET_RECORDING_STATE, 5, 7}, {GET_ACQUIRE_MODE, 5, 7},
        {GET_TIMESTAMP_MODE, 5, 7}, {GET_BIT_ALIGNMENT, 5, 7}, {GET_METADATA_MODE, 5, 15},
        {NYX_TG_READ_HEAD_EEPROM, 7, 8},
    };
    for (const std::string& kind : builtinProfileNames()) {
        auto cam = makeCamera(kind);
        for (const Row& row : rows) {
            auto r = send(*cam, sized(row.code, row.req));
            ASSERT_FALSE(r.empty());
            EXPECT_TRUE(checksumOk(r)) << kind << " " << std::hex << row.code;
            if (errorOf(r) != 0) {
                // The only error allowed is number 32, "not supported", from the profile's own
                // device; any other refusal of a listed code fails the test.
                EXPECT_EQ(errorOf(r), fwErr(cam->profile().errorDevice, 32)) << kind << " " << std::hex << row.code;
                continue;
            }
            EXPECT_EQ(r.size(), row.reply) << kind << " " << std::hex << row.code;
            EXPECT_EQ(get16(r, 0), row.code | 0x80);
            // The size announced in the header is checked apart from the number of bytes that
            // arrived, since the two could differ.
            EXPECT_EQ(get16(r, 2), row.reply);
        }
    }
}

TEST(SimEngine, GeneralFamilyAndDescriptionComeFromTheProfile)
{
    for (const std::string& kind : builtinProfileNames()) {
        auto cam = makeCamera(kind);
        const Profile& p = cam->profile();
        auto type = send(*cam, telegram(GET_CAMERA_TYPE));
        EXPECT_EQ(get16(type, 4), p.cameraType);
        EXPECT_EQ(get32(type, 8), p.serialNumber);
        EXPECT_EQ(get32(type, 12), p.hardwareVersion);
        EXPECT_EQ(get32(type, 16), p.firmwareVersion);
        EXPECT_EQ(get16(type, 20), p.interfaceCode);

        auto fwv = send(*cam, telegram(GET_FIRMWARE_VERSIONS_EXT, {0}));
        ASSERT_EQ(fwv.size(), 207u);
        // The reply holds a device count at offset 4 and then 20-byte entries from offset 6: the
        // name comes first, the minor version is at byte 16 and the major version at byte 17 of
        // the entry.
        EXPECT_EQ(get16(fwv, 4), p.firmware.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&fwv[6])), "Main uP");
        EXPECT_EQ(fwv[6 + 16], p.firmware[0].minor);
        EXPECT_EQ(fwv[6 + 17], p.firmware[0].major);

        auto name = send(*cam, telegram(GET_CAMERA_NAME));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&name[4])), p.cameraName);

        auto d = send(*cam, telegram(GET_CAMERA_DESCRIPTION));
        ASSERT_EQ(d.size(), 153u);
        EXPECT_EQ(get16(d, 4), p.desc.sensorType);
        EXPECT_EQ(get16(d, 8), p.desc.maxWidthStd);
        EXPECT_EQ(get16(d, 10), p.desc.maxHeightStd);
        EXPECT_EQ(get16(d, 16), p.desc.dynBits);
        EXPECT_EQ(get32(d, 32), p.desc.pixelRates[0]);
        EXPECT_EQ(get32(d, 70), p.desc.minExposureNs);
        EXPECT_EQ(gets16(d, 106), p.desc.defaultCoolSet);
        EXPECT_EQ(get32(d, 118), p.desc.caps);

        auto d2 = send(*cam, telegram(GET_CAMERA_DESCRIPTION_EX, {1, 0}));
        // The capability bit decides which answer is right, so a profile with the bit set must
        // deliver the second description and one without it must refuse.
        if (p.desc.caps & caps::kDescription2) {
            ASSERT_EQ(d2.size(), 133u);
            // The values start after the 4-byte header, so entry 15 is at offset 4 + 60 = 64.
            EXPECT_EQ(get32(d2, 4 + 4 * 15), p.desc2[15]);
        } else {
            EXPECT_EQ(errorOf(d2), fwErr(p.errorDevice, 32));
        }
    }
    // the CCD-like camera has camera memory, the sCMOS cameras do not
    auto ccd = makeCamera("ccd");
    EXPECT_EQ(send(*ccd, telegram(GET_CAMERA_RAM_SIZE)).size(), 11u);
    auto rs = makeCamera("scmos_rs");
    // The device byte is written out as 0x09 here instead of being read from the profile, which
    // pins the value for this camera.
    EXPECT_EQ(errorOf(send(*rs, telegram(GET_CAMERA_RAM_SIZE))), fwErr(0x09, 32));
}

TEST(SimEngine, FirmwareBlocksBeyondTenDevices)
{
    auto p = *builtinProfile("ccd");
    p.firmware.clear();
    // Fourteen devices do not fit into one block of ten, so block 1 has to begin with Dev10.
    for (int i = 0; i < 14; ++i) p.firmware.push_back({"Dev" + std::to_string(i), uint8_t(i), 1, 0});
    Camera cam("big", p);
    auto b1 = send(cam, telegram(GET_FIRMWARE_VERSIONS_EXT, {1}));
    // The count is the total of 14 in this block too, not the 4 devices that the block holds.
    EXPECT_EQ(get16(b1, 4), 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[6])), "Dev10");
    // Entry 3 of the block is device 10 + 3 and starts at offset 6 + 60 = 66.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b1[6 + 3 * 20])), "Dev13");
    EXPECT_EQ(b1[6 + 4 * 20], 0);  // past the last device
}

// Unknown and unsupported codes, and damaged telegrams, get error replies
// with the camera's own device byte; device 0 and a non-zero one.
TEST(SimEngine, ErrorRepliesCarryTheCameraError)
{
    // Two device values show that the byte comes from the profile and is not a constant in the
    // error path.
    for (int device : {0, 3}) {
        auto cam = makeCamera("ccd", device);
        const uint8_t dev = static_cast<uint8_t>(device);
        struct Case { std::vector<uint8_t> t; uint32_t number; uint16_t code; };
        auto badSum = telegram(GET_TEMPERATURE);
        // Flipping all bits of the last byte gives a checksum that is certain to differ.
        badSum.back() ^= 0xFF;
        auto longSize = telegram(GET_TEMPERATURE);
        // Only the size field changes and the telegram is not sealed again, so its checksum is
        // stale as well. The errors expected for the three damaged sizes are 1 and 4, not 2, which
        // means the length must be judged before the checksum.
        put16(longSize, 2, 9);  // announces 9, 5 arrive
        auto extra = telegram(GET_TEMPERATURE, {1, 2});
        put16(extra, 2, 5);  // announces 5, 7 arrive
        auto tooSmall = telegram(GET_TEMPERATURE);
        put16(tooSmall, 2, 3);
        const Case cases[] = {
            {telegram(0x7710), 6, 0x7710},                     // no such command
            {telegram(0x0120), 6, 0x0120},                     // no such group
            {telegram(GET_FAN_CONTROL_STATUS), 32, GET_FAN_CONTROL_STATUS},  // named, not in this camera
            {badSum, 2, GET_TEMPERATURE},
            {longSize, 1, GET_TEMPERATURE},
            {extra, 4, GET_TEMPERATURE},
            {tooSmall, 4, GET_TEMPERATURE},
            {telegram(GET_TEMPERATURE, {0, 0}), 4, GET_TEMPERATURE},  // wrong size for the command
        };
        for (const Case& c : cases) {
            auto r = send(*cam, c.t);
            ASSERT_EQ(r.size(), 9u);
            EXPECT_TRUE(checksumOk(r));
            // Error replies set bits 6 and 7 of the request's code, so 0x0610 comes back as
            // 0x06D0, even when the code itself is unknown.
            EXPECT_EQ(get16(r, 0), c.code | 0xC0);
            EXPECT_EQ(get16(r, 2), 9);
            EXPECT_EQ(errorOf(r), fwErr(dev, c.number)) << std::hex << c.code << " device " << device;
        }
    }
}

TEST(SimEngine, SettersChangeWhatGettersReturn)
{
    auto cam = makeCamera("ccd");
    // delay 20 us, exposure 5000 us in the default microsecond time base
    auto set = sized(SET_DELAY_EXPOSURE_TIME, 13);
    // The delay is at offset 4 and the exposure at offset 8. seal() has to come after the last
    // change, because the checksum covers these bytes.
    put32(set, 4, 20);
    put32(set, 8, 5000);
    seal(set);
    auto r = send(*cam, set);
    ASSERT_EQ(errorOf(r), 0u);
    // The setter's own reply already carries the accepted exposure; the getter below must then
    // agree with it.
    EXPECT_EQ(get32(r, 8), 5000u);
    auto g = send(*cam, telegram(GET_DELAY_EXPOSURE_TIME));
    EXPECT_EQ(get32(g, 4), 20u);
    EXPECT_EQ(get32(g, 8), 5000u);

    auto roi = sized(SET_ROI, 13);
    put16(roi, 4, 97);
    put16(roi, 6, 11);
    put16(roi, 8, 1296);  // symmetric about the dual-ADC centre: 96 on each side
    put16(roi, 10, 500);
    seal(roi);
    ASSERT_EQ(errorOf(send(*cam, roi)), 0u);
    auto gr = send(*cam, telegram(GET_ROI));
    EXPECT_EQ(get16(gr, 4), 97);
    EXPECT_EQ(get16(gr, 6), 11);
    EXPECT_EQ(get16(gr, 8), 1296);
    EXPECT_EQ(get16(gr, 10), 500);
    uint16_t w = 0, h = 0;
    cam->imageSize(w, h);
    // Both ends of the ROI are included: 1296 - 97 + 1 = 1200 columns and 500 - 11 + 1 = 490
    // lines.
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 490);

    ASSERT_EQ(errorOf(send(*cam, telegram(SET_TRIGGER_MODE, {2, 0}))), 0u);
    EXPECT_EQ(get16(send(*cam, telegram(GET_TRIGGER_MODE)), 4), 2);

    // 0xFFF6, low byte first, is -10 as a signed 16-bit value.
    auto cool = telegram(SET_COOLING_SETPOINT_TEMPERATURE, {0xF6, 0xFF});  // -10
    ASSERT_EQ(errorOf(send(*cam, cool)), 0u);
    EXPECT_EQ(gets16(send(*cam, telegram(GET_COOLING_SETPOINT_TEMPERATURE)), 4), -10);

    ASSERT_EQ(errorOf(send(*cam, telegram(SET_BINNING, {2, 0, 4, 0}))), 0u);
    auto gb = send(*cam, telegram(GET_BINNING));
    EXPECT_EQ(get16(gb, 4), 2);
    EXPECT_EQ(get16(gb, 6), 4);
    // a new binning makes the ROI the whole binned sensor
    auto gr2 = send(*cam, telegram(GET_ROI));
    // The ROI of 97 to 1296 set above is gone; the right and lower ends are now 696 and 260.
    EXPECT_EQ(get16(gr2, 8), 1392 / 2);
    EXPECT_EQ(get16(gr2, 10), 1040 / 4);

    // a reset brings the profile's defaults back
    ASSERT_EQ(errorOf(send(*cam, telegram(RESET_SETTINGS_TO_DEFAULT))), 0u);
    EXPECT_EQ(get16(send(*cam, telegram(GET_TRIGGER_MODE)), 4), 0);
    EXPECT_EQ(get16(send(*cam, telegram(GET_BINNING)), 4), 1);
}

TEST(SimEngine, OutOfRangeValuesGetTheCameraRangeError)
{
    auto cam = makeCamera("ccd");
    const uint8_t dev = cam->profile().errorDevice;
    auto exposure = sized(SET_DELAY_EXPOSURE_TIME, 13);
    put32(exposure, 8, 0);  // below the shortest exposure
    seal(exposure);
    auto delay = sized(SET_DELAY_EXPOSURE_TIME, 13);
    put32(delay, 4, 0xFFFFFFFF);  // past the longest delay
    // The exposure is a usable one, so the delay is the only value that can be refused.
    put32(delay, 8, 1000);
    seal(delay);
    auto roiStep = sized(SET_ROI, 13);
    // Columns 2 to 1391 leave one pixel free on each side of the 1392, so the ROI is inside the
    // sensor and symmetric; only the grid rule is broken.
    put16(roiStep, 4, 2);  // not on the 8-pixel grid
    put16(roiStep, 6, 1);
    put16(roiStep, 8, 1391);
    put16(roiStep, 10, 1040);
    seal(roiStep);
    auto roiOutside = sized(SET_ROI, 13);
    put16(roiOutside, 4, 1);
    put16(roiOutside, 6, 1);
    put16(roiOutside, 8, 1392);
    // One line more than the sensor's 1040, with every other edge at its limit.
    put16(roiOutside, 10, 1041);
    seal(roiOutside);
    auto rate = sized(SET_PIXELRATE, 9);
    put32(rate, 4, 12345);
    seal(rate);
    // Each telegram is paired with the error number expected for it, which fwErr() completes with
    // the device byte. The telegrams are well formed, so the value check must be what refuses
    // them.
    const std::pair<std::vector<uint8_t>, uint32_t> cases[] = {
        {telegram(SET_TRIGGER_MODE, {5, 0}), 22},
        {telegram(SET_BINNING, {5, 0, 1, 0}), 22},
        {telegram(SET_BINNING, {1, 0, 16, 0}), 22},
        {telegram(SET_COOLING_SETPOINT_TEMPERATURE, {20, 0}), 22},
        {telegram(SET_TIMEBASE, {3, 0, 1, 0}), 57},
        {exposure, 56},
        {delay, 55},
        {roiStep, 61},
        {roiOutside, 60},
        {rate, 22},
        {telegram(SET_ACTIVE_RAM_SEGMENT, {5, 0}), 29},
        {telegram(NYX_TG_READ_HEAD_EEPROM, {0x00, 0x02}), 14},
    };
    // A copy taken before the refused telegrams, to compare with the settings after them.
    const auto before = cam->settings();
    for (const auto& [t, number] : cases)
        EXPECT_EQ(errorOf(send(*cam, t)), fwErr(dev, number)) << std::hex << get16(t, 0);
    // nothing was taken
    const auto after = cam->settings();
    EXPECT_EQ(after.triggerMode, before.triggerMode);
    EXPECT_EQ(after.binH, before.binH);
    EXPECT_EQ(after.exposure, before.exposure);
    EXPECT_EQ(after.roiX0, before.roiX0);
    EXPECT_EQ(after.roiY1, before.roiY1);
}

TEST(SimEngine, ArmAndRecordingFollowTheHealthStatus)
{
    auto cam = makeCamera("ccd");
    const uint8_t dev = cam->profile().errorDevice;
    // Reads the status bits at offset 12. The checks below rely on three of them: bit 0 for
    // default settings, bit 1 for settings made valid by arming, bit 2 for recording.
    auto status = [&] { return get32(send(*cam, telegram(GET_CAMERA_HEALTH_STATUS)), 12); };
    EXPECT_EQ(status() & 0x7u, 0x1u);  // default state, not valid
    // Recording needs armed settings; until then the camera answers with error 33.
    EXPECT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {1, 0}))), fwErr(dev, 33));
    ASSERT_EQ(errorOf(send(*cam, telegram(ARM_CAMERA))), 0u);
    // Arming sets the valid bit and also clears the default bit, which the mask 0x7 brings out.
    EXPECT_EQ(status() & 0x7u, 0x2u);
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {1, 0}))), 0u);
    EXPECT_EQ(status() & 0x4u, 0x4u);
    EXPECT_EQ(get16(send(*cam, telegram(GET_RECORDING_STATE)), 4), 1);
    // The reverse rule: arming is refused with error 34 while the camera records.
    EXPECT_EQ(errorOf(send(*cam, telegram(ARM_CAMERA))), fwErr(dev, 34));
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {0, 0}))), 0u);
    // any setting change makes the armed settings invalid again
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_TRIGGER_MODE, {1, 0}))), 0u);
    EXPECT_EQ(status() & 0x2u, 0u);
}

TEST(SimEngine, EachFaultKind)
{
    auto cam = makeCamera("scmos_rs");
    const auto t = telegram(GET_TEMPERATURE);

    // The fields are the kind, the telegram code to hit (0 for any), the error code for
    // ErrorReply, and how many telegrams are hit.
    cam->injectFault({FaultKind::NoAnswer, 0, 0, 1});
    EXPECT_FALSE(cam->exchange(t.data(), t.size()).has_value());
    EXPECT_TRUE(cam->exchange(t.data(), t.size()).has_value());  // one telegram only

    cam->injectFault({FaultKind::WrongChecksum, GET_TEMPERATURE, 0, 1});
    // A telegram with another code must not use up the fault's count of 1 either, or the next line
    // would get a good reply.
    auto other = send(*cam, telegram(GET_CAMERA_NAME));  // another code is not hit
    EXPECT_TRUE(checksumOk(other));
    auto bad = send(*cam, t);
    // The reply keeps its full length; only the checksum is damaged.
    ASSERT_EQ(bad.size(), 11u);
    EXPECT_FALSE(checksumOk(bad));

    cam->injectFault({FaultKind::ErrorReply, GET_TEMPERATURE, 0x80091023, 2});
    EXPECT_EQ(errorOf(send(*cam, t)), 0x80091023u);
    EXPECT_EQ(errorOf(send(*cam, t)), 0x80091023u);
    // The count of 2 is used up, so the third telegram gets a normal reply.
    EXPECT_EQ(errorOf(send(*cam, t)), 0u);

    // The camera has to be recording first; otherwise the missing frame further down would prove
    // nothing about the disconnect.
    ASSERT_EQ(errorOf(send(*cam, telegram(ARM_CAMERA))), 0u);
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {1, 0}))), 0u);
    cam->injectFault({FaultKind::Disconnect, 0, 0, 1});
    EXPECT_FALSE(cam->exchange(t.data(), t.size()).has_value());
    EXPECT_FALSE(cam->connected());
    EXPECT_FALSE(cam->exchange(t.data(), t.size()).has_value());  // stays gone
    Camera::FrameSlot slot;
    EXPECT_FALSE(cam->nextFrame(0, slot));  // and sends no images
    cam->reconnect();
    EXPECT_EQ(send(*cam, t).size(), 11u);

    // A count of -1 does not run out; the fault stays until clearFaults().
    cam->injectFault({FaultKind::NoAnswer, 0, 0, -1});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(cam->exchange(t.data(), t.size()).has_value());
    cam->clearFaults();
    EXPECT_TRUE(cam->exchange(t.data(), t.size()).has_value());
}

TEST(SimEngine, TranscriptKeepsEveryExchangeInOrder)
{
    auto cam = makeCamera("ccd");
    cam->clearTranscript();
    const std::vector<std::vector<uint8_t>> sent = {telegram(GET_CAMERA_TYPE), telegram(0x7710),
                                                    telegram(GET_TEMPERATURE)};
    // Hits only the last of the three telegrams, whose entry must then keep the request and have
    // no reply.
    cam->injectFault({FaultKind::NoAnswer, GET_TEMPERATURE, 0, 1});
    // Uses exchange() because send() would report the missing third answer as a failure.
    for (const auto& t : sent) cam->exchange(t.data(), t.size());
    auto tr = cam->transcript();
    ASSERT_EQ(tr.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tr[i].request, sent[i]);
        if (i > 0) {
            // Sequence numbers must rise strictly, while two quick exchanges may share one camera
            // time.
            EXPECT_GT(tr[i].sequence, tr[i - 1].sequence);
            EXPECT_GE(tr[i].cameraTimeNs, tr[i - 1].cameraTimeNs);
        }
    }
    ASSERT_TRUE(tr[0].reply.has_value());
    EXPECT_EQ(tr[0].reply->size(), 23u);
    ASSERT_TRUE(tr[1].reply.has_value());
    // An error reply is recorded like any other: 0x7710 with bits 6 and 7 set is 0x77D0.
    EXPECT_EQ(get16(*tr[1].reply, 0), 0x77D0);
    EXPECT_FALSE(tr[2].reply.has_value());
}

TEST(SimEngine, TimeScaleDrivesTheCoolingAndTheFrameClock)
{
    auto cam = makeCamera("ccd");
    cam->setTimeScale(20000.0);  // 1 ms real = 20 s camera time
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_COOLING_SETPOINT_TEMPERATURE, {0xF6, 0xFF}))), 0u);
    // Offset 4 holds the sensor temperature in tenths of a degree, while the setpoint above is in
    // whole degrees, so the target reads as -100.
    const int16_t start = gets16(send(*cam, telegram(GET_TEMPERATURE)), 4);
    // 50 ms at a scale of 20000 are 1000 s of camera time.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // > 15 camera minutes
    const int16_t later = gets16(send(*cam, telegram(GET_TEMPERATURE)), 4);
    // The setpoint must not take effect at once: right after setting it, the sensor is still
    // warmer than -5.0 degrees.
    EXPECT_GT(start, -50);
    EXPECT_LE(later, -95);  // within half a degree of -10.0
    EXPECT_GE(later, -100);

    // frame period = delay + exposure (10 ms); frames complete on the period grid
    ASSERT_EQ(errorOf(send(*cam, telegram(ARM_CAMERA))), 0u);
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {1, 0}))), 0u);
    const FrameTiming ft = cam->timing();
    EXPECT_EQ(ft.exposureNs, 10000000u);
    // The period cannot be shorter than the readout, so the longer of the two counts.
    EXPECT_EQ(ft.periodNs, std::max<uint64_t>(10000000u, ft.readoutNs));
    Camera::FrameSlot a, b;
    const uint64_t now = cam->nowNs();
    ASSERT_TRUE(cam->nextFrame(now, a));
    // nextFrame() looks for a frame that completes after the given time, so passing the completion
    // time of a yields the frame that follows it.
    ASSERT_TRUE(cam->nextFrame(a.completeNs, b));
    EXPECT_GT(a.completeNs, now);
    EXPECT_EQ(b.number, a.number + 1);
    // Frames follow each other at the slower of the frame period and linkNs(); the run time the
    // camera reports below must match this gap.
    EXPECT_EQ(b.completeNs - a.completeNs, std::max(ft.periodNs, cam->linkNs()));
    auto coc = send(*cam, telegram(GET_COC_RUNTIME));
    // The reply splits the time into whole seconds at offset 4 and nanoseconds at offset 8.
    EXPECT_EQ(uint64_t(get32(coc, 4)) * 1000000000ull + get32(coc, 8), std::max(ft.periodNs, cam->linkNs()));
}

TEST(SimEngine, PatternEncodesFrameAndPosition)
{
    PatternGeometry g;
    g.width = 64;
    g.height = 32;
    g.originX = 8;
    g.originY = 4;
    g.bits = 14;
    std::vector<uint16_t> f1(64 * 32), f2(64 * 32);
    ASSERT_TRUE(renderPattern(g, 1, f1.data(), f1.size() * 2));
    ASSERT_TRUE(renderPattern(g, 2, f2.data(), f2.size() * 2));
    // The last argument is the buffer size in bytes; one byte short of 64 * 32 * 2 = 4096 must be
    // refused.
    EXPECT_FALSE(renderPattern(g, 1, f1.data(), f1.size() * 2 - 1));
    // MSB-aligned 14-bit values: low two bits clear
    for (uint16_t v : f1) EXPECT_EQ(v & 3, 0);
    // The first pixel takes the ROI's origin (8, 4) as its position, and 14 bits are moved up by
    // 16 - 14 = 2 to reach the top of the word.
    EXPECT_EQ(f1[0], patternValue(8, 4, 1, 14) << 2);
    // rows, columns and frames all differ
    std::set<std::vector<uint16_t>> rows, cols;
    // A set drops duplicates, so 32 distinct rows, and below 64 distinct columns, mean that no two
    // are alike.
    for (int y = 0; y < 32; ++y) rows.insert(std::vector<uint16_t>(f1.begin() + y * 64, f1.begin() + (y + 1) * 64));
    for (int x = 0; x < 64; ++x) {
        std::vector<uint16_t> c;
        for (int y = 0; y < 32; ++y) c.push_back(f1[y * 64 + x]);
        cols.insert(c);
    }
    EXPECT_EQ(rows.size(), 32u);
    EXPECT_EQ(cols.size(), 64u);
    EXPECT_NE(f1, f2);
    // Alignment 1 leaves the value in the low bits, so no shift is expected. Pixel (3, 5) plus the
    // origin (8, 4) gives position (11, 9).
    g.alignment = 1;
    EXPECT_EQ(patternPixel(g, 3, 5, 7), patternValue(11, 9, 7, 14));
}

// The camera renders from a precomputed pattern; every geometry, alignment
// and frame number (across the wrap of the dynamic range) must give what the
// formula gives pixel by pixel.
TEST(SimEngine, FastPatternEqualsFormula)
{
    // The odd widths leave a remainder for code that works on groups of pixels, and the large
    // origins move the pattern far from its start.
    struct Case {
        uint16_t w, h, ox, oy, bits, alignment;
    } cases[] = {{64, 32, 8, 4, 14, 0}, {64, 32, 8, 4, 14, 1}, {33, 7, 0, 0, 16, 0}, {33, 7, 0, 0, 16, 1},
                 {17, 9, 100, 200, 12, 0}, {17, 9, 100, 200, 12, 1}, {5, 3, 0, 0, 11, 0},
                 {9, 5, 2551, 2155, 16, 0}, {9, 5, 2551, 2155, 16, 1}};
    for (const Case& c : cases) {
        PatternGeometry g;
        g.width = c.w;
        g.height = c.h;
        g.originX = c.ox;
        g.originY = c.oy;
        g.bits = c.bits;
        g.alignment = c.alignment;
        const size_t px = size_t{c.w} * c.h;
        std::vector<uint16_t> ref(px), fast(px);
        // Frame numbers from 0 up to the largest 32-bit value; 70000 is already beyond the 16 bits
        // of a pixel.
        for (uint32_t n : {0u, 1u, 2u, 65u, 66u, 4095u, 70000u, 0xFFFFFFFFu}) {
            ASSERT_TRUE(renderPattern(g, n, ref.data(), ref.size() * 2));
            ASSERT_TRUE(renderPatternFast(g, n, fast.data(), fast.size() * 2));
            EXPECT_EQ(fast, ref) << c.w << "x" << c.h << " bits " << c.bits << " align " << c.alignment << " n " << n;
        }
        EXPECT_FALSE(renderPatternFast(g, 1, fast.data(), fast.size() * 2 - 1));
    }
}

// Four 12-bit values fill three little-endian words, most significant bits
// first; any width round-trips, whole groups and the tail alike.
TEST(SimEngine, Pack12LayoutAndRoundTrip)
{
    // The digits run on as ABCD EF12 3456; each word is then stored low byte first, which gives CD
    // AB 12 EF 56 34.
    const uint16_t four[4] = {0xABC, 0xDEF, 0x123, 0x456};
    uint8_t out[6] = {};
    nyx::sim::pack12(four, 4, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xCD, 0xAB, 0x12, 0xEF, 0x56, 0x34}));
    // Widths 1 to 13 cover every remainder after groups of four, both without a whole group and
    // after one or more.
    for (uint32_t w = 1; w <= 13; ++w) {
        std::vector<uint16_t> v(w), back(w);
        // The mask keeps each value within 12 bits; higher bits could not survive the packing and
        // would break the comparison.
        for (uint32_t i = 0; i < w; ++i) v[i] = static_cast<uint16_t>((i * 2741u + w * 977u) & 0xFFF);
        // Two spare bytes filled with 0xEE follow the computed line length, and the last of them
        // must still be there after packing.
        std::vector<uint8_t> bytes(nyx::sim::cableLineBytes(w, 7) + 2, 0xEE);
        nyx::sim::pack12(v.data(), w, bytes.data());
        EXPECT_EQ(bytes[bytes.size() - 1], 0xEE) << "wrote past the line, width " << w;
        nyx::sim::unpack12(bytes.data(), w, back.data());
        EXPECT_EQ(back, v) << "width " << w;
    }
}

// Trigger mode 1: while recording, a frame only for each software trigger the
// camera takes, complete one period after it; a trigger during that frame is
// refused and the camera says it is busy.
TEST(SimEngine, SoftwareTriggerTakesOneFramePerTrigger)
{
    auto cam = makeCamera("ccd");
    auto set = sized(SET_DELAY_EXPOSURE_TIME, 13);
    put32(set, 4, 0);
    put32(set, 8, 2000000);  // 2 s in microseconds: the second trigger surely comes during the frame
    seal(set);
    ASSERT_EQ(errorOf(send(*cam, set)), 0u);
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_TRIGGER_MODE, {1, 0}))), 0u);
    ASSERT_EQ(errorOf(send(*cam, telegram(ARM_CAMERA))), 0u);
    ASSERT_EQ(errorOf(send(*cam, telegram(SET_RECORDING_STATE, {1, 0}))), 0u);
    // Taken before the trigger, so the frame can complete no earlier than start + period.
    const uint64_t start = cam->nowNs();
    const uint64_t period = cam->framePeriodNs();
    Camera::FrameSlot slot;
    EXPECT_FALSE(cam->nextFrame(start, slot));  // no trigger, no frame

    EXPECT_EQ(get16(send(*cam, telegram(FORCE_TRIGGER)), 4), 1);
    ASSERT_TRUE(cam->nextFrame(start, slot));
    const uint32_t first = slot.number;
    const uint64_t done = slot.completeNs;
    EXPECT_GE(done, start + period);
    // The reply's value tells whether the trigger was taken: 1 for yes, 0 for no. A refusal is not
    // an error reply.
    EXPECT_EQ(get16(send(*cam, telegram(FORCE_TRIGGER)), 4), 0);  // still taking the frame
    EXPECT_EQ(get16(send(*cam, telegram(GET_CAMERA_BUSY_STATUS)), 4), 1);
    // The refused trigger must not be kept for later: no second frame follows the first.
    EXPECT_FALSE(cam->nextFrame(done, slot));

    // At this scale two seconds of camera time last 20 microseconds, but the loop still waits
    // until the camera's clock has passed the end of the frame.
    cam->setTimeScale(100000);  // the frame's two seconds pass at once
    while (cam->nowNs() < done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(get16(send(*cam, telegram(GET_CAMERA_BUSY_STATUS)), 4), 0);
    EXPECT_EQ(get16(send(*cam, telegram(FORCE_TRIGGER)), 4), 1);
    ASSERT_TRUE(cam->nextFrame(done, slot));
    // The refused trigger must not use up a frame number, so the next frame follows the first
    // directly.
    EXPECT_EQ(slot.number, first + 1);
    EXPECT_FALSE(cam->nextFrame(slot.completeNs, slot));
}
