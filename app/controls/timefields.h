// The field arithmetic of the time entry: up to six unit fields, index 0 the
// least significant, that split a 64-bit total and add it up again, and that
// wrap past their range into (or borrow from) the next field. No widget here;
// the time entry of each build owns one and shows its text.
#pragma once

#include <QChar>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>

namespace nyx::controls {

struct TimeFieldSpec {
    int width = 0;  // digits shown (2, 3 or 4); 0: not in use
    std::int64_t weight = 0;
    int minimum = 0;
    int range = 0;  // the field holds minimum ... range - 1
    bool carry = false;
    QString label;
};

struct TimeField {
    std::int32_t value = 0;
    TimeFieldSpec spec;
    bool used() const { return spec.width != 0; }
    // v limited to minimum ... range - 1
    std::int32_t limited(std::int64_t v) const;
};

class TimeFields {
public:
    static constexpr int kCount = 6;

    // capTotal: a parsed total above 4294967295 is cached as 4294967295, and
    // the value read back is held to the maximum (the program's build).
    explicit TimeFields(bool capTotal) : m_cap(capTotal) {}

    void setField(int index, const TimeFieldSpec& spec);
    void setMaxValue(std::int64_t maximum) { m_max = maximum; }
    std::int64_t maxValue() const { return m_max; }

    void setValue(std::int64_t total);
    std::int64_t value();
    // Reads the text written with `sep`; returns the low 32 bits of the total.
    std::uint32_t parseText(const QString& text, QChar sep);
    QString text(QChar sep) const;
    std::int64_t stepField(int index, std::int64_t delta);
    std::int64_t setFieldValue(int index, std::int64_t v);
    std::int32_t fieldValue(int index) const;
    const TimeField& field(int index) const { return m_fields[clampIndex(index)]; }
    // The field under a character position; a position beyond the text
    // counts as the last (least significant) field.
    int fieldAtPos(int pos) const;
    // The unit names from the most significant used field down, joined by
    // `sep`, the current one marked.
    QString labelLine(int current, QChar sep) const;
    std::int64_t cachedTotal() const { return m_total; }

private:
    static int clampIndex(int i) { return i < 0 ? 0 : (i >= kCount ? kCount - 1 : i); }
    std::int64_t sum() const;
    // 0, or -1 when the field had to stop at its minimum.
    int step(int index, std::int64_t delta, bool allowZero);

    std::array<TimeField, kCount> m_fields{};
    std::int64_t m_total = 0;
    std::int64_t m_max = std::numeric_limits<std::int64_t>::max();
    bool m_cap;
};

inline const char* kCurrentFieldOpen = "<u><font color=\"#0000FF\"><b>";
inline const char* kCurrentFieldClose = "</b></font></u>";

}  // namespace nyx::controls

#include "nyx_types.h"

namespace nyx::controls {
// The record the time entry's Up/Down message carries (the shape of the
// system's up-down notification).
struct UpDownRecord {
    HWND hwndFrom;
    std::uintptr_t idFrom;
    std::int32_t code;  // -722
    std::int32_t iPos;
    std::int32_t iDelta;
};
}  // namespace nyx::controls
