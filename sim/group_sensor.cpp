// Group 0x11 (sensor): the descriptions and the sensor settings.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <algorithm>

namespace nyx::sim {

namespace {

// Describes the sensor to the host and keeps its settings consistent with that description. The
// limits come from the camera's profile, the current values from its Settings, and a set handler
// refuses a value the profile does not allow before it stores anything. The ROI depends on other
// settings: binning and sensor format fix the size it must fit in, so a change of either replaces
// it with the full area. Plain word settings go through the shared helper with a check of their
// own where a simple maximum is not enough.
void writeDescription(const Description& d, ReplyWriter& w)
{
    w.u16(4, d.sensorType);
    w.u16(6, d.sensorSubType);
    w.u16(8, d.maxWidthStd);
    w.u16(10, d.maxHeightStd);
    w.u16(12, d.maxWidthExt);
    w.u16(14, d.maxHeightExt);
    w.u16(16, d.dynBits);
    w.u16(18, d.maxBinH);
    w.u16(20, d.binStepH);
    w.u16(22, d.maxBinV);
    w.u16(24, d.binStepV);
    w.u16(26, d.roiStepH);
    w.u16(28, d.roiStepV);
    w.u16(30, d.numAdcs);
    // The four pixel rates take bytes 32 to 47 and the four conversion factors bytes 48 to 55, so
    // the next field starts at 56. A longer array here would shift the offsets of the fields that
    // follow.
    for (int i = 0; i < 4; ++i) w.u32(32 + 4 * i, d.pixelRates[i]);
    for (int i = 0; i < 4; ++i) w.u16(48 + 2 * i, d.convFactors[i]);
    w.u16(56, d.irSensitivity);
    w.u32(58, d.minDelayNs);
    w.u32(62, d.maxDelayMs);
    w.u32(66, d.delayStepNs);
    w.u32(70, d.minExposureNs);
    w.u32(74, d.maxExposureMs);
    w.u32(78, d.exposureStepNs);
    w.u32(82, d.minDelayIrNs);
    w.u32(86, d.maxDelayIrMs);
    w.u32(90, d.minExposureIrNs);
    w.u32(94, d.maxExposureIrMs);
    w.u16(98, d.value1);
    w.u16(100, d.doubleImage);
    // The cooling limits can lie below zero, hence the signed writes.
    w.s16(102, d.minCoolSet);
    w.s16(104, d.maxCoolSet);
    w.s16(106, d.defaultCoolSet);
    w.u16(108, d.powerDown);
    w.u16(110, d.offsetRegulation);
    w.u16(112, d.value2);
    w.u16(114, d.value3);
    w.u16(116, d.value4);
    w.u32(118, d.caps);
    w.u32(122, d.value5);
    w.u32(126, d.value6);
    w.u32(130, d.value7);
}

// Size of the binned sensor in the current format.
void sensorLimits(const Profile& p, const Settings& s, uint16_t& w, uint16_t& h)
{
    const Description& d = p.desc;
    const uint16_t fw = s.sensorFormat ? d.maxWidthExt : d.maxWidthStd;
    const uint16_t fh = s.sensorFormat ? d.maxHeightExt : d.maxHeightStd;
    // A binning of 0 counts as 1, which avoids a division by zero. The division rounds down: a
    // width of 1001 with binning 2 gives 500 columns.
    w = static_cast<uint16_t>(fw / std::max<uint16_t>(1, s.binH));
    h = static_cast<uint16_t>(fh / std::max<uint16_t>(1, s.binV));
}

// Reads binning and format from the same settings it changes, so the caller has to store the new
// binning or format first. ROI coordinates start at 1 and include the end, which is why the end
// equals the width and height.
void fullRoi(const Profile& p, Settings& s)
{
    uint16_t w = 0, h = 0;
    sensorLimits(p, s, w, h);
    s.roiX0 = 1;
    s.roiY0 = 1;
    s.roiX1 = w;
    s.roiY1 = h;
}

// Tells whether the ROI must have equal margins left and right. Besides the profile, ADC operation
// 2 demands this, so the answer can change while the camera is in use; the vertical rule depends
// on the profile alone.
bool symmetricH(const Profile& p, const Settings& s)
{
    const uint16_t t = p.cameraType;
    return s.adcOperation == 2 || (p.desc.caps & caps::kSymmetricH) || t == 0x1000 || t == 0x1010 || t == 0x1020;
}

bool symmetricV(const Profile& p)
{
    const uint16_t t = p.cameraType;
    return (p.desc.caps & caps::kSymmetricV) || t == 0x1000 || t == 0x1010 || t == 0x1020 || t == 0x1300 ||
           t == 0x1302 || t == 0x1310;
}

// Returns 0 for a valid ROI or the firmware error code. Range is tested before steps and symmetry,
// so the later subtractions work on coordinates known to lie inside the sensor.
uint32_t checkRoi(const Profile& p, const Settings& s, uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    uint16_t w = 0, h = 0;
    sensorLimits(p, s, w, h);
    if (x0 < 1 || y0 < 1 || x1 < x0 || y1 < y0 || x1 > w || y1 > h) return fw::kRoiWrong;
    // A step of 0 in the description is treated as 1, since the remainder below would otherwise
    // divide by zero. With a step of 4, a start of 5 and an end of 8 fit the grid, while a start
    // of 4 does not.
    const uint16_t hs = std::max<uint16_t>(1, p.desc.roiStepH);
    const uint16_t vs = std::max<uint16_t>(1, p.desc.roiStepV);
    // The full binned sensor is what the camera sets itself after a binning
    // change; its end is accepted back even when it is off the step grid.
    if ((x0 - 1) % hs != 0 || (x1 % hs != 0 && x1 != w) || (y0 - 1) % vs != 0 || (y1 % vs != 0 && y1 != h))
        return fw::kRoiSteps;
    // Compares the columns cut off on both sides. On a width of 2000, a start of 101 leaves out
    // 100 columns, so the end has to be 1900.
    if (symmetricH(p, s) && x0 - 1 != w - x1) return fw::kRoiWrong;
    if (symmetricV(p) && y0 - 1 != h - y1) return fw::kRoiWrong;
    return 0;
}

bool inList(const auto& list, uint32_t v)
{
    // Zero is refused even when the list contains it, so an empty slot in a list of rates or
    // factors cannot be selected.
    return v != 0 && std::find(list.begin(), list.end(), v) != list.end();
}

bool cooled(const Profile& p)
{
    // The limits must lie more than one step apart to count as a cooling range: 0 and 0 or 0 and 1
    // do not, -30 and 20 do. A camera with a list of set points qualifies regardless of its
    // limits.
    return p.desc.minCoolSet + 1 < p.desc.maxCoolSet || (p.desc.caps & caps::kCoolingList);
}

}  // namespace

void registerSensorGroup(CommandTable& t)
{
    t.add(GET_CAMERA_DESCRIPTION, 5, 153, [](Camera& c, const Request&, ReplyWriter& w) {
        writeDescription(c.profile().desc, w);
        return 0u;
    });

    t.add(GET_CAMERA_DESCRIPTION_EX, 7, 133, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kDescription2)) return fw::kNotSupported;
        // The host names the description it wants, and 1 is the only number answered here.
        if (rq.u16(4) != 1) return fw::kValueRange;
        for (int i = 0; i < 16; ++i) w.u32(4 + 4 * i, c.profile().desc2[i]);
        return 0u;
    });

    t.add(GET_ROI, 5, 13, [](Camera& c, const Request&, ReplyWriter& w) {
        const Settings& s = c.internal().settings;
        w.u16(4, s.roiX0);
        w.u16(6, s.roiY0);
        w.u16(8, s.roiX1);
        w.u16(10, s.roiY1);
        return 0u;
    });

    t.add(SET_ROI, 13, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        Settings& s = c.internal().settings;
        const uint16_t x0 = rq.u16(4), y0 = rq.u16(6), x1 = rq.u16(8), y1 = rq.u16(10);
        // The check uses the binning, format and ADC operation in force now, so a host changing
        // those as well has to send them before the ROI.
        if (const uint32_t e = checkRoi(c.profile(), s, x0, y0, x1, y1)) return e;
        s.roiX0 = x0;
        s.roiY0 = y0;
        s.roiX1 = x1;
        s.roiY1 = y1;
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(GET_BINNING, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().settings.binH);
        w.u16(6, c.internal().settings.binV);
        return 0u;
    });

    // A new binning changes the sensor's pixel grid: the ROI becomes the full
    // binned sensor.
    t.add(SET_BINNING, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const Description& d = c.profile().desc;
        const uint16_t h = rq.u16(4), v = rq.u16(6);
        if (h < 1 || v < 1 || h > d.maxBinH || v > d.maxBinV) return fw::kValueRange;
        // With a step of 0, odd factors above 1 are refused: 3 fails while 1, 2 and 4 pass. With
        // any other step, each factor up to the maximum is accepted.
        if ((h > 1 && d.binStepH == 0 && (h & 1)) || (v > 1 && d.binStepV == 0 && (v & 1))) return fw::kValueRange;
        Settings& s = c.internal().settings;
        // Sending the current binning again keeps the host's ROI; only a real change resets it.
        if (s.binH != h || s.binV != v) {
            s.binH = h;
            s.binV = v;
            fullRoi(c.profile(), s);
        }
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    t.add(GET_PIXELRATE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u32(4, c.internal().settings.pixelRate);
        return 0u;
    });

    t.add(SET_PIXELRATE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint32_t rate = rq.u32(4);
        if (!inList(c.profile().desc.pixelRates, rate)) return fw::kValueRange;
        c.internal().settings.pixelRate = rate;
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    // The maximum of 0xFFFF excludes no 16-bit value; the profile's list of factors is the actual
    // limit.
    addWordSetting(t, GET_CONVERSION_FACTOR, SET_CONVERSION_FACTOR, &Settings::convFactor, 0xFFFF, {},
                   [](const Camera& c, uint16_t v) {
                       return inList(c.profile().desc.convFactors, v) ? 0u : fw::kValueRange;
                   });
    addWordSetting(t, GET_DOUBLE_IMAGE_MODE, SET_DOUBLE_IMAGE_MODE, &Settings::doubleImage, 1,
                   [](const Profile& p) { return p.desc.doubleImage != 0; });
    addWordSetting(t, GET_ADC_OPERATION, SET_ADC_OPERATION, &Settings::adcOperation, 0xFFFF, {},
                   [](const Camera& c, uint16_t v) {
                       // Operation 1 is accepted even if the profile gives 0 converters. Choosing
                       // 2 also makes the horizontal ROI check require symmetry.
                       return v >= 1 && v <= std::max<uint16_t>(1, c.profile().desc.numAdcs) ? 0u : fw::kValueRange;
                   });
    addWordSetting(t, GET_IR_SENSITIVITY, SET_IR_SENSITIVITY, &Settings::irSensitivity, 1,
                   [](const Profile& p) { return p.desc.irSensitivity != 0; });
    addWordSetting(t, GET_OFFSET_MODE, SET_OFFSET_MODE, &Settings::offsetMode, 1,
                   [](const Profile& p) { return p.desc.offsetRegulation != 0; });
    // Only bits 0 and 8 may be set, so 0, 1, 0x0100 and 0x0101 pass. The maximum alone would let 2
    // through, which the mask refuses.
    addWordSetting(t, GET_NOISE_FILTER_MODE, SET_NOISE_FILTER_MODE, &Settings::noiseFilter, 0x0101,
                   hasCap(caps::kNoiseFilter),
                   [](const Camera&, uint16_t v) { return (v & ~0x0101u) == 0 ? 0u : fw::kValueRange; });
    addWordSetting(t, GET_HOT_PIXEL_CORRECTION_MODE, SET_HOT_PIXEL_CORRECTION_MODE, &Settings::hotPixelMode, 0x0101,
                   hasCap(caps::kHotPixel),
                   [](const Camera&, uint16_t v) { return (v & ~0x0101u) == 0 ? 0u : fw::kValueRange; });

    t.add(GET_SENSOR_FORMAT, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().settings.sensorFormat);
        return 0u;
    });

    t.add(SET_SENSOR_FORMAT, 7, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t v = rq.u16(4);
        if (v > 1) return fw::kValueRange;
        Settings& s = c.internal().settings;
        // As with binning, the ROI is reset only if the format changes. The binning stays, and the
        // new full area is computed with it.
        if (s.sensorFormat != v) {
            s.sensorFormat = v;
            fullRoi(c.profile(), s);
        }
        c.internal().settingChanged();
        w.u16(4, v);
        return 0u;
    });

    t.add(GET_COOLING_SETPOINT_TEMPERATURE, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!cooled(c.profile())) return fw::kNotSupported;
        w.s16(4, c.internal().settings.coolSet);
        return 0u;
    });

    t.add(SET_COOLING_SETPOINT_TEMPERATURE, 7, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const Profile& p = c.profile();
        if (!cooled(p)) return fw::kNotSupported;
        const int16_t v = rq.s16(4);
        if (p.desc.caps & caps::kCoolingList) {
            // A camera with a set point list takes exact list values only; one without takes any
            // whole value between the limits, both included.
            if (std::find(p.coolingSetpoints.begin(), p.coolingSetpoints.end(), v) == p.coolingSetpoints.end())
                return fw::kValueRange;
        } else if (v < p.desc.minCoolSet || v > p.desc.maxCoolSet) {
            return fw::kValueRange;
        }
        auto& in = c.internal();
        // the sensor starts moving towards the new set point from where it is
        const uint64_t now = in.now();
        // The temperature has to be sampled before the set point and start time are overwritten,
        // because the calculation is given the same state. Using one time for both values makes
        // the new curve begin exactly at the sampled point.
        in.sensorTempStart = sensorTemperature(p, in, now);
        in.coolStartNs = now;
        in.settings.coolSet = v;
        in.settingChanged();
        w.s16(4, v);
        return 0u;
    });

    t.add(GET_COOLING_SETPOINTS, 7, 29, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const Profile& p = c.profile();
        if (!(p.desc.caps & caps::kCoolingList)) return fw::kNotSupported;
        const uint16_t block = rq.u16(4);
        const size_t n = p.coolingSetpoints.size();
        w.u16(4, block);
        w.u16(6, static_cast<uint16_t>(n));
        // Set points travel in blocks of ten. With 23 of them, block 2 carries entries 20 to 22,
        // and block 3 carries none but still reports the total of 23.
        for (size_t i = 0; i < 10 && block * 10u + i < n; ++i) w.s16(8 + 2 * i, p.coolingSetpoints[block * 10u + i]);
        return 0u;
    });
}

}  // namespace nyx::sim
