// The program settings as stored values of any size and content: every DWORD
// setting keeps its range, the hard-copy rectangle and the embedded text keep
// theirs, and a stored main-window record of any numbers gives the splash a
// rectangle inside the desktop's reach.
//
// Input: the first byte picks a setting (or the record), the rest is the value.
#include "commands/settingsrules.h"
#include "frame/splashgeometry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace velmora_settings;

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::uint8_t* value = data + 1;
    const std::size_t length = size - 1;

    if (pick < kLoadedDwordCount) {
        const DwordSetting& s = kLoadedDwords[pick];
        std::uint32_t stored = static_cast<std::uint32_t>(s.defaultValue);
        if (length == 4) std::memcpy(&stored, value, 4);  // any other size is the default
        const std::int32_t v = ApplyRule(s, stored);
        switch (s.rule) {
        case Rule::Flag:
        case Rule::NonZero:
        case Rule::AboveFlag: check(v == 0 || v == 1); break;
        case Rule::Above: check(static_cast<std::uint32_t>(v) <= static_cast<std::uint32_t>(s.limit)); break;
        case Rule::Below: check(v >= s.limit); break;
        case Rule::Outside: check(v >= s.low && v <= s.limit); break;
        case Rule::Mask: check((static_cast<std::uint32_t>(v) & ~static_cast<std::uint32_t>(s.limit)) == 0); break;
        case Rule::Zero: check(v == 0); break;
        case Rule::None: break;
        }
        return 0;
    }
    switch (pick % 4) {
    case 0: {
        std::int32_t rect[6];
        HardCopyRectRule(value, length, true, rect);
        for (std::int32_t x : rect) check(x >= 0 && x <= kHardCopyRectMax);
        break;
    }
    case 1: {
        char buffer[kEmbeddedTextBuffer] = {};
        const std::size_t n = length < sizeof buffer ? length : sizeof buffer;
        std::memcpy(buffer, value, n);
        const std::string text = EmbeddedTextRule(buffer, length > sizeof buffer ? length : n, true);
        check(text.size() <= 39);
        break;
    }
    default: {
        velmora_splash::WorkspaceRecord record;
        if (length != sizeof record) return 0;
        std::memcpy(&record, value, sizeof record);
        const QRect primary(0, 0, 1920, 1080);
        const QRect m = velmora_splash::MonitorRect(&record, primary);
        const QPoint p = velmora_splash::CentredPosition(m, QSize(399, 166));
        check(p.x() > -(1 << 25) && p.x() < (1 << 25) && p.y() > -(1 << 25) && p.y() < (1 << 25));
        break;
    }
    }
    return 0;
}
