/*
 * Builds the properties text by appending one formatted piece after another to a single string.
 * Whether the image carries valid metadata decides the path: without it the text ends after the
 * capture date and time, with it the image counter and microseconds are added. The short form
 * stops there, while the long form goes on with the camera's settings.
 */
#include "windows/anzinfo.h"

#include "camera/timestamp.h"

#include <cstdio>

namespace {

// Each piece is cut at 159 characters. The arguments go on to snprintf, so they must be plain
// numbers or C strings that match the format.
template <class... A>
void add(std::string& out, const char* fmt, A... args) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    out += buffer;
}

const char* timeSource(int value) {
    switch (value) {
    case 0: return "internal osc";
    case 1: return "synced by IRIG";
    case 2: return "synced by master";
    default: return "unknown";
    }
}

const char* exposureUnit(int value) {
    switch (value) {
    case 0: return "[ns]";
    case 1: return "[us]";
    case 2: return "[ms]";
    default: return "[?]";
    }
}

}  // namespace

std::string ImageInfoText(const ImageInfo& info, bool longForm) {
    std::string out;
    const CameraMetaData& m = info.stMeta;
    const ImageTime& t = info.stCaptureTime;
    const bool meta = m.wMetaValid == 1;
    add(out, "Resolution: %d * %d\r\n", info.iWidth, info.iHeight);
    if (longForm) {
        if (meta) add(out, "Binning: %d horz. %d vert.\r\n", m.bBinningX, m.bBinningY);
        add(out, "Bit/Pixel: %d\r\n", info.iBitDepth);
        out += info.bAlignUpper ? "Alignment: upper\r\n" : "Alignment: lower\r\n";
        out += info.iColor ? "Sensor: color\r\n" : "Sensor: b/w\r\n";
    }
    if (!meta) {
        add(out, "%02d.%02d.%d", t.wDay, t.wMonth, t.wYear);
        add(out, " %02d:%02d:%02d\r\n", t.wHour, t.wMinute, t.wSecond);
        return out;
    }
    add(out, "Image cnt: %d\r\n", static_cast<int>(BcdToInt(m.bImageCounterBcd, 4)));
    add(out, "%02d.%02d.%d", t.wDay, t.wMonth, t.wYear);
    // The microseconds are padded to six digits, so 1234 prints as 001234 and reads correctly as a
    // fraction.
    add(out, " %02d:%02d:%02d:%06d\r\n", t.wHour, t.wMinute, t.wSecond,
        static_cast<int>(BcdToInt(m.bTimeMicroBcd, 3)));
    if (!longForm) return out;
    add(out, "Image time: %s\r\n", timeSource(m.bTimeStatus));
    add(out, "Exposure time: %d %s\r\n", static_cast<int>(m.dwExposure), exposureUnit(m.wExposureTimebase));
    add(out, "Frame rate: %d mHz\r\n", static_cast<int>(m.dwFrameRateMilliHz));
    add(out, "Trigger: %d\r\n", m.bTriggerMode);
    add(out, "Cam.synch.: %d\r\n", m.bCameraSyncMode);
    // From here on one reserved number per field means that there is no value, and the line is
    // left out. A temperature or dark offset of 0 is a real reading and is printed.
    if (m.sSensorTemp != -32768) add(out, "Sensor temp: %d\r\n", m.sSensorTemp);
    if (m.dwReadoutFrequency != 0) add(out, "Readout frequ.: %d\r\n", static_cast<int>(m.dwReadoutFrequency));
    if (m.wConvFactor != 0) add(out, "Conv.factor: %d\r\n", m.wConvFactor);
    if (m.wDarkOffset != 65535) add(out, "Dark offset: %d\r\n", m.wDarkOffset);
    return out;
}
