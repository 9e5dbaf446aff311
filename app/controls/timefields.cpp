/*
 * Holds a time as one digit group per used field and converts it to and from a total and a text.
 * The fields are the working state: value() adds them up afresh on each call, and the cached total
 * only records the last result. A step in one field recurses into the next for a carry or borrow,
 * then value() brings the sum back within bounds. Fields of width 0 are skipped, so the specs must
 * be set first.
 */
#include "controls/timefields.h"

#include <algorithm>

namespace nyx::controls {

namespace {
constexpr std::int64_t kU32Max = 4294967295LL;
}

// The minimum is applied last, so it wins when the range leaves no room: with minimum 0 and range
// 0, 7 becomes -1 and then 0.
std::int32_t TimeField::limited(std::int64_t v) const {
    if (v > spec.range - 1) v = spec.range - 1;
    if (v < spec.minimum) v = spec.minimum;
    return static_cast<std::int32_t>(v);
}

void TimeFields::setField(int index, const TimeFieldSpec& spec) {
    if (index < 0 || index >= kCount) return;
    m_fields[index].spec = spec;
}

std::int64_t TimeFields::sum() const {
    std::int64_t total = 0;
    for (const TimeField& f : m_fields)
        if (f.used()) total += static_cast<std::int64_t>(f.value) * f.spec.weight;
    return total;
}

void TimeFields::setValue(std::int64_t total) {
    if (total > m_max) total = m_max;
    m_total = total;
    for (int i = 0; i < kCount; ++i) {
        TimeField& f = m_fields[i];
        if (!f.used()) continue;
        const std::int64_t range = std::max(1, f.spec.range);
        // A field with no used field above it takes all that is left, so a large total stops at
        // range - 1 instead of wrapping: with two fields of range 1000, 1234567 gives 567 and then
        // 1234, limited to 999.
        const bool nextUsed = i + 1 < kCount && m_fields[i + 1].used();
        f.value = f.limited(nextUsed ? total % range : total);
        total /= range;
    }
}

std::int64_t TimeFields::value() {
    std::int64_t total = sum();
    if (m_cap && total > m_max) {
        setValue(m_max);
        total = m_max;
    }
    if (total < 0) {
        setValue(0);
        total = 0;
    }
    m_total = total;
    return total;
}

std::uint32_t TimeFields::parseText(const QString& text, QChar sep) {
    QString rest = text;
    for (TimeField& f : m_fields) {
        if (!f.used()) continue;
        // Parts are taken from the right, so a text with too few of them leaves the higher fields
        // as they were. With two fields of width 3, "12:0345" gives 345 and then 12.
        const qsizetype p = rest.lastIndexOf(sep);
        QString part = p < 0 ? rest : rest.mid(p + 1);
        if (part.size() > f.spec.width) part = part.right(f.spec.width);
        // strtol-like: leading blanks and a sign, digits up to the first other character
        qsizetype k = 0;
        while (k < part.size() && part[k].isSpace()) ++k;
        bool negative = false;
        if (k < part.size() && (part[k] == u'+' || part[k] == u'-')) negative = part[k++] == u'-';
        std::int64_t v = 0;
        for (; k < part.size() && part[k] >= u'0' && part[k] <= u'9'; ++k) v = v * 10 + (part[k].unicode() - u'0');
        if (negative) v = -v;
        v = std::clamp<std::int64_t>(v, 0, std::max(0, f.spec.range - 1));
        f.value = f.limited(v);
        if (p < 0) break;
        rest = rest.left(p);
    }
    std::int64_t total = sum();
    // Only the cached and returned totals are capped here; the fields keep what was read.
    if (m_cap && total > kU32Max) total = kU32Max;
    m_total = total;
    return static_cast<std::uint32_t>(total);
}

QString TimeFields::text(QChar sep) const {
    QString out;
    for (int i = kCount - 1; i >= 0; --i) {
        const TimeField& f = m_fields[i];
        if (!f.used()) continue;
        if (!out.isEmpty()) out += sep;
        if (f.spec.width >= 2 && f.spec.width <= 4)
            out += QString::number(f.value).rightJustified(f.spec.width, u'0');
    }
    return out;
}

std::int64_t TimeFields::stepField(int index, std::int64_t delta) {
    // Taken before the step: with a total above 1 the field may be stepped down to 0 even where
    // its minimum is higher.
    const bool allowZero = value() > 1;
    if (index >= 0 && index < kCount) step(index, delta, allowZero);
    return value();
}

int TimeFields::step(int index, std::int64_t delta, bool allowZero) {
    if (index < 0 || index >= kCount || !m_fields[index].used()) return -1;
    TimeField& f = m_fields[index];
    const std::int64_t range = std::max(1, f.spec.range);
    const std::int64_t low = allowZero ? 0 : f.spec.minimum;
    std::int64_t v = f.value + delta;
    if (v < low) {
        if (!f.spec.carry) {
            f.value = f.spec.minimum;
            return -1;
        }
        // borrow as many units of the next field as the step goes below 0
        std::int64_t borrow = v >= 0 ? 1 : (-v + range - 1) / range;
        // The borrow is rounded up: with range 1000, 3 - 5 = -2 borrows 1 and leaves 998, while
        // -2000 borrows 2 and leaves 0.
        v += borrow * range;
        if (v < low) {  // below a minimum above 0: one more unit
            ++borrow;
            v += range;
        }
        // A minimum above 0 can lift v to the range itself: 0 with minimum 1 and range 1000
        // becomes 1000, held here to 999.
        if (v > range - 1) v = range - 1;
        f.value = static_cast<std::int32_t>(std::max<std::int64_t>(v, f.spec.minimum));
        // When the higher fields cannot lend, this one drops to its minimum as well, so a step
        // down stops at the bottom instead of wrapping round.
        if (step(index + 1, -borrow, false) == -1) {
            f.value = f.spec.minimum;
            return -1;
        }
        return 0;
    }
    if (v >= range) {
        if (!f.spec.carry) {
            f.value = static_cast<std::int32_t>(range - 1);
            return 0;
        }
        const std::int64_t carry = v / range;
        f.value = static_cast<std::int32_t>(std::max(v % range, low));
        step(index + 1, carry, allowZero);
        return 0;
    }
    f.value = static_cast<std::int32_t>(v);
    return 0;
}

std::int64_t TimeFields::setFieldValue(int index, std::int64_t v) {
    if (index >= 0 && index < kCount) m_fields[index].value = m_fields[index].limited(v);
    return value();
}

std::int32_t TimeFields::fieldValue(int index) const {
    return index >= 0 && index < kCount ? m_fields[index].value : 0;
}

int TimeFields::fieldAtPos(int pos) const {
    int end = 0;
    int last = 0;
    for (int i = kCount - 1; i >= 0; --i) {
        if (!m_fields[i].used()) continue;
        // The extra 1 is the separator, which counts with the field on its left: with two fields
        // of width 3, positions 0 to 3 are field 1 and the rest field 0.
        end += m_fields[i].spec.width + 1;
        last = i;
        if (end > pos) return i;
    }
    return last;
}

QString TimeFields::labelLine(int current, QChar sep) const {
    QString line;
    for (int i = kCount - 1; i >= 0; --i) {
        const TimeField& f = m_fields[i];
        if (!f.used()) continue;
        if (i == current)
            line += QLatin1String(kCurrentFieldOpen) + f.spec.label + QLatin1String(kCurrentFieldClose);
        else
            line += f.spec.label;
        if (i != 0) line += sep;
    }
    return line;
}

}  // namespace nyx::controls
