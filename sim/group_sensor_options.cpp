// Group 0x11 (sensor), the optional processing settings: correlated double
// image (CDI), DSNU adjustment, the camera's lookup tables, Bayer multipliers
// and the colour correction matrix.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>
#include <string>
#include <vector>

namespace nyx::sim {

namespace {

// Serves the optional processing settings of the sensor group: CDI, DSNU, lookup tables, Bayer
// multipliers and the colour matrix. CDI and DSNU modes live in the camera's Settings; the
// remaining adjustable values sit in a state object looked up by camera. The lookup tables and the
// matrix are constants shared by the cameras, and a camera only stores the identifier of the table
// it has chosen. Lookup table telegrams are refused for camera types without tables, and other
// code learns the chosen one through an accessor that gives 0 in that case.
struct LookupTable {
    std::string description;  // at most 20 characters
    uint16_t identifier;
    uint8_t inputWidth, outputWidth;
    uint16_t format;
};

// The sCMOS cameras compress 16-bit values into 12-bit codes with a square
// root table; the others have no lookup tables.
bool hasLookupTables(const Profile& p) { return (p.cameraType & 0xFF00) == 0x1300; }

const std::vector<LookupTable>& lookupTables()
{
    static const std::vector<LookupTable> tables = {
        {"sqrt 16 to 12 bit", 0x1612, 16, 12, 0x0001},
        {"linear 16 to 12 bit", 0x1613, 16, 12, 0x0002},
    };
    return tables;
}

// Identifier 0 is not in the list and gives false, so a handler that accepts 0 as "off" has to
// test for it separately.
bool knownTable(uint16_t id)
{
    for (const LookupTable& t : lookupTables())
        if (t.identifier == id) return true;
    return false;
}

// The colour correction matrix as the firmware sends it: nine decimal texts
// of eight characters, row by row.
const std::array<const char*, 9> kColorMatrix = {" 1.5320 ", "-0.3990 ", "-0.1330 ", "-0.2120 ", " 1.4510 ",
                                                 "-0.2390 ", "-0.0410 ", "-0.4470 ", " 1.4880 "};

constexpr uint16_t kMaxBayerMultiplier = 3999;
constexpr size_t kLookupTablePacket = 256;

struct OptionsState {
    explicit OptionsState(const Profile&) {}
    uint16_t lutIdentifier = 0, lutParameter = 0;
    uint16_t bayerMode = 1;
    // The starting value of 1000 lies inside the range the set handler enforces, 0 to 3999.
    std::array<uint16_t, 4> bayer{1000, 1000, 1000, 1000};
    uint16_t dsnuReserved = 0;
};

GroupState<OptionsState>& optionsState()
{
    static GroupState<OptionsState> s;
    return s;
}

}  // namespace

uint16_t activeLookupTable(Camera& c) { return hasLookupTables(c.profile()) ? optionsState().of(c).lutIdentifier : 0; }

void registerSensorOptionsGroup(CommandTable& t)
{
    t.add(GET_CDI_MODE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kCdi)) return fw::kNotSupported;
        w.u16(4, c.internal().settings.cdiMode);
        return 0u;
    });

    t.add(SET_CDI_MODE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kCdi)) return fw::kNotSupported;
        const uint16_t mode = rq.u16(4);
        // The second word has to be 0; the reply then returns the mode alone.
        if (mode > 1 || rq.u16(6) != 0) return fw::kValueRange;
        c.internal().settings.cdiMode = mode;
        c.internal().settingChanged();
        w.u16(4, mode);
        return 0u;
    });

    t.add(GET_DSNU_ADJUST_MODE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u16(4, c.internal().settings.dsnuMode);
        w.u16(6, optionsState().of(c).dsnuReserved);
        return 0u;
    });

    // Mode 0 off, 1 automatic, 2 user adjustment.
    auto setDsnu = [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t mode = rq.u16(4);
        if (mode > 2) return fw::kValueRange;
        c.internal().settings.dsnuMode = mode;
        optionsState().of(c).dsnuReserved = rq.u16(6);
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    };
    t.add(SET_DSNU_ADJUST_MODE, 9, 9, setDsnu);
    t.add(INIT_DSNU_ADJUSTMENT, 9, 9, setDsnu);

    t.add(GET_LOOKUPTABLE_INFO, 5, 267, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasLookupTables(c.profile())) return fw::kNotSupported;
        const auto& tables = lookupTables();
        w.u16(4, static_cast<uint16_t>(tables.size()));
        // The reply has room for ten entries of 26 bytes: they start at byte 6, the second at 32,
        // and the tenth ends at 265. The count word in front gives the size of the whole list,
        // even beyond ten.
        for (size_t i = 0; i < tables.size() && i < 10; ++i) {
            const size_t off = 6 + 26 * i;
            w.text(off, 20, tables[i].description);
            w.u16(off + 20, tables[i].identifier);
            w.u8(off + 22, tables[i].inputWidth);
            w.u8(off + 23, tables[i].outputWidth);
            w.u16(off + 24, tables[i].format);
        }
        return 0u;
    });

    t.add(GET_LOOKUPTABLE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasLookupTables(c.profile())) return fw::kNotSupported;
        const OptionsState& s = optionsState().of(c);
        w.u16(4, s.lutIdentifier);
        w.u16(6, s.lutParameter);
        return 0u;
    });

    // Identifier 0 switches the table off.
    t.add(SET_LOOKUPTABLE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasLookupTables(c.profile())) return fw::kNotSupported;
        const uint16_t id = rq.u16(4);
        if (id != 0 && !knownTable(id)) return fw::kValueRange;
        OptionsState& s = optionsState().of(c);
        s.lutIdentifier = id;
        // The parameter is stored without a check, also when identifier 0 switches the table off.
        s.lutParameter = rq.u16(6);
        c.internal().settingChanged();
        w.echo(rq);
        return 0u;
    });

    // A packet of table data for a known table; the camera answers the four
    // header words.
    t.add(LOAD_LOOKUPTABLE, 269, 13, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasLookupTables(c.profile())) return fw::kNotSupported;
        // Here identifier 0 is refused, as data must belong to a known table. The word at byte 10
        // may be at most 256, the size of the data area that follows the header.
        if (!knownTable(rq.u16(4)) || rq.u16(10) > kLookupTablePacket) return fw::kValueRange;
        // Copies the words at bytes 4, 6, 8 and 10 into the reply. The table data is not kept, so
        // loading does not alter the active table.
        for (size_t off = 4; off <= 10; off += 2) w.u16(off, rq.u16(off));
        return 0u;
    });

    t.add(GET_BAYER_MULTIPLIER, 5, 15, [](Camera& c, const Request&, ReplyWriter& w) {
        const OptionsState& s = optionsState().of(c);
        w.u16(4, s.bayerMode);
        for (size_t i = 0; i < 4; ++i) w.u16(6 + 2 * i, s.bayer[i]);
        return 0u;
    });

    t.add(SET_BAYER_MULTIPLIER, 15, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint16_t mode = rq.u16(4);
        if (mode < 1 || mode > 2) return fw::kValueRange;
        // The multipliers are gathered in a local array first. If the fourth is 4000, the request
        // fails and the camera still has its old mode and all four old multipliers.
        std::array<uint16_t, 4> mul{};
        for (size_t i = 0; i < 4; ++i) {
            mul[i] = rq.u16(6 + 2 * i);
            if (mul[i] > kMaxBayerMultiplier) return fw::kValueRange;
        }
        OptionsState& s = optionsState().of(c);
        s.bayerMode = mode;
        s.bayer = mul;
        w.echo(rq);
        return 0u;
    });

    t.add(GET_COLOR_CORRECTION_MATRIX, 5, 77, [](Camera&, const Request&, ReplyWriter& w) {
        // Nine texts of eight characters fill bytes 4 to 75, so each text has to keep its padding
        // to exactly eight.
        for (size_t i = 0; i < kColorMatrix.size(); ++i) w.text(4 + 8 * i, 8, kColorMatrix[i]);
        return 0u;
    });
}

}  // namespace nyx::sim
