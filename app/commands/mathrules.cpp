/*
 * Works out what an offset text means and how measurement codes change the option bytes, without a
 * window. ApplyMeasureCode updates the state first; MeasureFlagWord then packs that state into
 * bits.
 */
#include "commands/mathrules.h"

#include "frame/framestate.h"

#include <cstdio>
#include <cstring>

namespace mathrules {

OffsetPass CheckOffsetText(const std::string& text, std::int32_t last) {
    char buffer[10] = {};
    // Eight characters at most leave the buffer terminated. Only four are checked, and sscanf
    // stops at a later letter: "1234x" gives 1234.
    std::strncpy(buffer, text.c_str(), 8);
    OffsetPass p;
    p.value = last;
    for (int i = 0; i < 4; ++i) {
        const char c = buffer[i];
        if (c != '\0' && (c < '0' || c > '9')) {
            p.invalid = true;
            break;
        }
    }
    if (!p.invalid) {
        int v = 0;
        if (std::sscanf(buffer, "%d", &v) == 1) p.value = v;  // an empty text reads nothing
    }
    // Compared unsigned, a negative value kept from last is clamped too.
    if (static_cast<std::uint32_t>(p.value) > static_cast<std::uint32_t>(kMaxMathOffset)) {
        p.value = kMaxMathOffset;
        p.clamped = true;
    }
    return p;
}

bool ApplyMeasureCode(MainFrameState& s, int code) {
    using byte = MainFrameState::byte;
    struct Option {
        int on;
        byte MainFrameState::*field;
    };
    static constexpr Option kOptions[] = {
        {1, &MainFrameState::measureTest},         {3, &MainFrameState::measureFft},
        {5, &MainFrameState::measureRmsOffsetSub}, {7, &MainFrameState::measureHanning},
        {9, &MainFrameState::measureVerticalFft},  {11, &MainFrameState::measureAvgBeforeFft},
        {13, &MainFrameState::measureNoiseAnalysis},
    };
    if (code == 0) {
        for (const Option& o : kOptions) s.*o.field = 0;
        s.measureWindowOn = 0;
        s.histogramMeasureOn = 0;
        return false;
    }
    for (const Option& o : kOptions) {
        // An odd code switches on, the next even one off: 3 sets measureFft, 4 clears it. Code 101
        // changes no option here.
        if (code == o.on) s.*o.field = 1;
        if (code == o.on + 1) s.*o.field = 0;
    }
    return true;
}

std::uint32_t MeasureFlagWord(const MainFrameState& s, int code) {
    std::uint32_t f = 0;
    if (s.measureFft) f |= 0x1;
    if (s.measureTest) f |= 0x2;
    if (s.measureRmsOffsetSub) f |= 0x4;
    if (s.measureHanning) f |= 0x8;
    if (s.measureVerticalFft) f |= 0x10;
    if (s.measureAvgBeforeFft) f |= 0x20;
    if (s.measureNoiseAnalysis) f |= 0x40;
    if (code == 101) f |= 0x80;
    return f;
}

}  // namespace mathrules
