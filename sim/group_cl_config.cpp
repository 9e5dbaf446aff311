// Group 0x16 (interface), Camera Link part: the pixel clock, CC line, transfer
// format and transmit mode of the cable, and the sCMOS readout order (the
// interface output format, selector 2). The `ccd` profile lacks all four.
// Selector 1 is the HD-SDI video output of the cameras that have one.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

namespace nyx::sim {

namespace {

constexpr uint16_t kSelectorHdSdi = 1;
constexpr uint16_t kSelectorCameraLink = 2;

bool hasHdSdi(const Camera& c) { return !c.profile().hdsdiFormats.empty(); }

bool isScmos(const Camera& c) { return (c.profile().cameraType & 0xFF00) == 0x1300; }

// Transfer formats this camera can put on the cable.
bool formatOk(const Camera& c, uint8_t f)
{
    switch (f) {
    case 1:
    case 2: return true;
    case 4: return (c.profile().desc.caps & caps::k4x16) != 0;
    case 5: return (c.profile().desc.caps & caps::k5x16) != 0;
    case 7:
    case 8:
    case 9:
    case 10: return isScmos(c);
    default: return false;
    }
}

void writeConfig(const ClLink& cl, ReplyWriter& w)
{
    w.u32(4, cl.clockFrequency);
    w.u8(8, cl.ccLine);
    w.u8(9, cl.dataFormat);
    w.u8(10, cl.transmit);
}

}  // namespace

void registerClConfigGroup(CommandTable& t)
{
    t.add(GET_CL_CONFIGURATION, 5, 12, [](Camera& c, const Request&, ReplyWriter& w) {
        writeConfig(c.internal().cl, w);
        return 0u;
    });

    t.add(SET_CL_CONFIGURATION, 12, 12, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint32_t clock = rq.u32(4);
        const uint8_t format = rq.u8(9);
        if (clock < 20000000u || clock > 85000000u || !formatOk(c, format)) return fw::kValueRange;
        ClLink& cl = c.internal().cl;
        cl.clockFrequency = clock;
        cl.ccLine = rq.u8(8);
        cl.dataFormat = format;
        cl.transmit = rq.u8(10);
        writeConfig(cl, w);
        return 0u;
    });

    t.add(GET_INTERFACE_OUTPUT_FORMAT, 7, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (rq.u16(4) == kSelectorHdSdi && hasHdSdi(c)) {
            w.u16(4, kSelectorHdSdi);
            w.u16(6, c.internal().hdsdiFormat);
            return 0u;
        }
        if (rq.u16(4) != kSelectorCameraLink) return fw::kValueRange;
        if (!isScmos(c)) return fw::kNotSupported;
        w.u16(4, kSelectorCameraLink);
        w.u16(6, c.internal().cl.outputFormat);
        w.u16(8, c.internal().cl.lutFormat);
        return 0u;
    });

    t.add(SET_INTERFACE_OUTPUT_FORMAT, 13, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (rq.u16(4) == kSelectorHdSdi && hasHdSdi(c)) {
            const uint16_t f = rq.u16(6);
            if (f != 0 && !c.profile().hdsdiFormats.count(f)) return fw::kValueRange;
            c.internal().hdsdiFormat = f;
            c.internal().settingChanged();
            w.echo(rq);
            return 0u;
        }
        if (rq.u16(4) != kSelectorCameraLink) return fw::kValueRange;
        if (!isScmos(c)) return fw::kNotSupported;
        const uint16_t f = rq.u16(6);
        if ((f & 0x00FF) != 0 || (f >> 8) > 4) return fw::kValueRange;
        c.internal().cl.outputFormat = f;
        w.echo(rq);
        return 0u;
    });
}

}  // namespace nyx::sim
