// The field arithmetic of the time entry, as both builds use it: the
// frequency entry's three fields (kHz/Hz/mHz) and the parts of the text.
#include "controls/timefields.h"

#include <gtest/gtest.h>

using nyx::controls::TimeFields;
using nyx::controls::TimeFieldSpec;

namespace {

// program build (capped totals, ':') and library build ('.')
struct Build {
    bool cap;
    QChar sep;
};

class FrequencyFields : public ::testing::TestWithParam<Build> {
protected:
    void SetUp() override {
        f.setField(2, {3, 1000000, 0, 200, false, "kHz"});
        f.setField(1, {3, 1000, 0, 1000, true, "Hz"});
        f.setField(0, {3, 1, 0, 1000, true, "mHz"});
        f.setMaxValue(199999999);
    }
    QString text() const { return f.text(sep()); }
    QString t(const char* s) const { return QString::fromLatin1(s).replace(u'.', sep()); }
    QChar sep() const { return GetParam().sep; }
    TimeFields f{GetParam().cap};
};

TEST_P(FrequencyFields, SplitsStepsCarriesAndBorrows) {
    f.setValue(1000);
    EXPECT_EQ(text(), t("000.001.000"));
    EXPECT_EQ(f.stepField(0, -1), 999);
    EXPECT_EQ(text(), t("000.000.999"));

    f.setValue(999999);
    EXPECT_EQ(f.stepField(0, +1), 1000000);
    EXPECT_EQ(text(), t("001.000.000"));

    // at 0 the borrow fails at the top field: everything stays at its minimum
    f.setValue(0);
    EXPECT_EQ(f.stepField(0, -1), 0);
    EXPECT_EQ(text(), t("000.000.000"));

    // steps larger than a field's range borrow and carry whole units
    f.setValue(5000);
    EXPECT_EQ(f.stepField(0, -1111), 3889);
    EXPECT_EQ(f.stepField(0, +1111), 5000);
    EXPECT_EQ(f.stepField(1, -11), 0);  // the Hz field cannot borrow from an empty kHz field
    EXPECT_EQ(text(), t("000.000.000"));
}

TEST_P(FrequencyFields, AboveTheMaximumEndsAtTheMaximum) {
    f.setValue(500000000);
    EXPECT_EQ(f.cachedTotal(), 199999999);
    EXPECT_EQ(text(), t("199.999.999"));
}

TEST_P(FrequencyFields, ParsesTheTextFromTheRight) {
    f.setValue(7000000);
    f.parseText(t("12.5"), sep());
    EXPECT_EQ(f.fieldValue(0), 5);
    EXPECT_EQ(f.fieldValue(1), 12);
    EXPECT_EQ(f.fieldValue(2), 7);  // no part left for it: unchanged
    f.parseText(t("1.2.1234"), sep());
    EXPECT_EQ(f.fieldValue(0), 234);  // cut from the left to three digits
    f.parseText(t("x.-4.999"), sep());
    EXPECT_EQ(f.fieldValue(2), 0);
    EXPECT_EQ(f.fieldValue(1), 0);
    f.parseText(t("450.000.000"), sep());
    EXPECT_EQ(f.fieldValue(2), 199);  // range 200
}

TEST_P(FrequencyFields, LabelLineMarksTheCurrentField) {
    const QString open = "<u><font color=\"#0000FF\"><b>", close = "</b></font></u>";
    EXPECT_EQ(f.labelLine(0, sep()), QString("kHz") + sep() + "Hz" + sep() + open + "mHz" + close);
    EXPECT_EQ(f.labelLine(2, sep()), open + "kHz" + close + sep() + "Hz" + sep() + "mHz");
    // positions: "kHz" digits 0..2, separator 3, "Hz" 4..6, ...
    EXPECT_EQ(f.fieldAtPos(0), 2);
    EXPECT_EQ(f.fieldAtPos(3), 2);
    EXPECT_EQ(f.fieldAtPos(4), 1);
    EXPECT_EQ(f.fieldAtPos(10), 0);
    EXPECT_EQ(f.fieldAtPos(40), 0);  // beyond the text: the last field, never an index out of the six
}

INSTANTIATE_TEST_SUITE_P(Builds, FrequencyFields, ::testing::Values(Build{true, u':'}, Build{false, u'.'}));

// Totals beyond 32 bits: the program caches a parsed total at 4294967295 and
// holds the value read back to the maximum; the library keeps the full sum.
TEST(TimeFieldsBuilds, LargeTotals) {
    auto make = [](bool cap) {
        TimeFields f(cap);
        f.setField(0, {3, 1, 0, 1000, true, "ms"});
        f.setField(1, {4, 1000000, 0, 9999, false, "x"});
        f.setMaxValue(5000000);
        return f;
    };
    TimeFields velmora = make(true), library = make(false);
    EXPECT_EQ(velmora.parseText("9998:999", u':'), 4294967295u);
    EXPECT_EQ(velmora.cachedTotal(), 4294967295LL);
    EXPECT_EQ(library.parseText("9998:999", u':'), static_cast<std::uint32_t>(9998000999LL));
    EXPECT_EQ(library.cachedTotal(), 9998000999LL);
    EXPECT_EQ(velmora.value(), 5000000);  // the maximum applied
    EXPECT_EQ(velmora.text(u':'), "5000:000");
    EXPECT_EQ(library.value(), 9998000999LL);  // not applied
}

}  // namespace
