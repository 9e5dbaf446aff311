// The image family's further telegrams: hot-pixel lists (group 0x11), colour
// settings and white balance (group 0x15). The camera stores and echoes them;
// the hot-pixel list needs the hot-pixel capability.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>
#include <utility>
#include <vector>

namespace nyx::sim {

namespace {

// Answers the telegrams for hot-pixel lists, colour values and white balance, keeping what the
// host sends in a state object looked up by camera. Registration puts one handler per telegram
// into the command table; a handler works on that state and fills its reply at fixed byte offsets.
// Writing, reading and clearing share the same lists, and the stored count, not the array
// contents, decides which pairs are valid.
constexpr uint16_t kHotPixelLists = 2;      // list numbers 0 and 1
constexpr uint16_t kHotPixelMax = 256;      // entries a list can hold
constexpr uint16_t kPagePairs = 64;
constexpr uint16_t kColorValues = 14;

struct ImageSettingsState {
    explicit ImageSettingsState(const Profile&)
    {
        for (auto& l : lists) l.count = 0;
    }
    struct List {
        uint16_t count = 0;
        // Only entries below count have meaning, so code that indexes this array checks against
        // count first.
        std::array<std::pair<uint16_t, uint16_t>, kHotPixelMax> pixels{};
    };
    std::array<List, kHotPixelLists> lists;
    std::array<uint16_t, kColorValues> color{};
    uint16_t whiteBalanceMode = 0;
    std::array<uint16_t, 4> whiteBalanceParams{};
};

GroupState<ImageSettingsState>& state()
{
    static GroupState<ImageSettingsState> s;
    return s;
}

}  // namespace

void registerImageSettingsGroup(CommandTable& t)
{
    // A list travels in pages of 64 pairs; the count comes with every page.
    t.add(WRITE_HOT_PIXEL_LIST, 267, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kHotPixel)) return fw::kNotSupported;
        const uint16_t list = rq.u16(4), page = rq.u16(6), count = rq.u16(8);
        // The page is tested against the count in the same request: with 100 entries, 100 / 64 =
        // 1, so pages 0 and 1 pass and page 2 is refused. An exact multiple also admits the page
        // after the last full one, which copies nothing.
        if (list >= kHotPixelLists || count > kHotPixelMax || page > count / kPagePairs) return fw::kValueRange;
        auto& l = state().of(c).lists[list];
        // Each page sets the length of the whole list, so the last page received decides it.
        l.count = count;
        for (uint16_t i = 0; i < kPagePairs; ++i) {
            const size_t index = static_cast<size_t>(page) * kPagePairs + i;
            if (index >= count) break;
            // The index is below count and count is at most 256, which keeps the write inside the
            // array. The 64 pairs fill request bytes 10 to 265.
            l.pixels[index] = {rq.u16(10 + 4 * i), rq.u16(12 + 4 * i)};
        }
        w.u16(4, list);
        w.u16(6, page);
        return 0u;
    });

    t.add(READ_HOT_PIXEL_LIST, 9, 269, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kHotPixel)) return fw::kNotSupported;
        const uint16_t list = rq.u16(4), page = rq.u16(6);
        if (list >= kHotPixelLists) return fw::kValueRange;
        const auto& l = state().of(c).lists[list];
        if (page > l.count / kPagePairs) return fw::kValueRange;
        w.u16(4, list);
        w.u16(6, page);
        w.u16(8, l.count);
        w.u16(10, kHotPixelMax);
        for (uint16_t i = 0; i < kPagePairs; ++i) {
            const size_t index = static_cast<size_t>(page) * kPagePairs + i;
            // A page goes out at full length, with slots past the end filled with 0xFFFF. For a
            // count of 100, page 1 carries entries 64 to 99 in its first 36 slots and filler in
            // the other 28.
            const bool valid = index < l.count;
            w.u16(12 + 4 * i, valid ? l.pixels[index].first : 0xFFFF);
            w.u16(14 + 4 * i, valid ? l.pixels[index].second : 0xFFFF);
        }
        return 0u;
    });

    t.add(CLEAR_HOT_PIXEL_LIST, 15, 7, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!(c.profile().desc.caps & caps::kHotPixel)) return fw::kNotSupported;
        const uint16_t list = rq.u16(4);
        if (list >= kHotPixelLists) return fw::kValueRange;
        // Resetting the count is enough to empty the list, because reading stops there; the pairs
        // themselves stay in the array.
        state().of(c).lists[list].count = 0;
        w.u16(4, list);
        return 0u;
    });

    t.add(GET_COLOR_SETTINGS, 7, 39, [](Camera& c, const Request&, ReplyWriter& w) {
        const auto& s = state().of(c);
        for (uint16_t i = 0; i < kColorValues; ++i) w.u16(4 + 2 * i, s.color[i]);
        return 0u;
    });

    t.add(SET_COLOR_SETTINGS, 39, 39, [](Camera& c, const Request& rq, ReplyWriter& w) {
        auto& s = state().of(c);
        for (uint16_t i = 0; i < kColorValues; ++i) s.color[i] = rq.u16(4 + 2 * i);
        c.internal().settingChanged();
        // The reply is built from the stored values after the update, at the same offsets the get
        // telegram uses.
        for (uint16_t i = 0; i < kColorValues; ++i) w.u16(4 + 2 * i, s.color[i]);
        return 0u;
    });

    t.add(DO_WHITE_BALANCE, 15, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        auto& s = state().of(c);
        s.whiteBalanceMode = rq.u16(4);
        for (uint16_t i = 0; i < 4; ++i) s.whiteBalanceParams[i] = rq.u16(6 + 2 * i);
        w.echo(rq);
        return 0u;
    });
}

}  // namespace nyx::sim
