/*
 * Carries values between dialog controls and the caller's variables in the direction given by the
 * exchange's save flag, and checks them on saving. The ddx functions start with prepareCtrl, which
 * records the control's id, and fail() later uses that id to place the focus. A ddv check
 * therefore has to come right after the ddx call for the same value, before another control is
 * recorded. Failure throws, so later steps do not run, but variables already stored by earlier
 * steps keep their new values.
 */
#include "qt/exchange.h"

#include "os/prompt.h"
#include "qt/controls.h"
#include "qt/dialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QString>

#include <charconv>
#include <cmath>
#include <limits>

namespace nyx::qt {

const char* const kParseInt = "Enter an integer.";
const char* const kParseUInt = "Enter a positive integer.";
const char* const kParseReal = "Enter a number.";
const char* const kIntRange = "Enter an integer between %1 and %2.";
const char* const kRealRange = "Enter a number between %1 and %2.";
const char* const kStringSize = "Enter no more than %1 characters.";

namespace {

// The result points into s, so it must not outlive that string. Text made only of spaces and tabs
// gives an empty view.
std::string_view trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string_view(s).substr(a, b - a);
}

// from_chars takes no leading plus, so one is removed here. The end check refuses "12x", but out
// has already become 12 by then, which is why callers pass a local.
template <class T>
bool parseWhole(std::string_view t, T& out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
}

// With one argument, b is empty and would erase any %2, so that form suits only patterns without
// it. With "1" and "10", kIntRange becomes "Enter an integer between 1 and 10."
std::string fill(const char* pattern, const QString& a, const QString& b = {}) {
    return QString::fromLatin1(pattern).replace(QLatin1String("%1"), a).replace(QLatin1String("%2"), b).toStdString();
}

QString number(double v) { return QString::number(v, 'g', 15); }

}  // namespace

bool parseIntText(const std::string& text, int& out) {
    const std::string_view t = trimmed(text);
    // Without this test "+-5" would pass as -5, because parseWhole drops the plus and from_chars
    // accepts the minus.
    if (!t.empty() && t.front() == '+' && t.size() > 1 && t[1] == '-') return false;
    return parseWhole(t, out);
}

bool parseUIntText(const std::string& text, unsigned& out) {
    const std::string_view t = trimmed(text);
    // "-0" is refused too, while a plain "0" is accepted.
    if (!t.empty() && (t.front() == '-' || (t.size() > 1 && t[1] == '-'))) return false;
    return parseWhole(t, out);
}

bool parseRealText(const std::string& text, double& out) {
    std::string_view t = trimmed(text);
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return false;
    }
    if (t.empty()) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // from_chars also reads "inf" and "nan", so the finite test is needed to refuse them. Unlike
    // the integer parsers, out stays untouched on every failure.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// ---- DataExchange -------------------------------------------------------------

QWidget* DataExchange::prepareCtrl(int id) {
    lastId_ = id;
    return dialog.item(id);
}

void DataExchange::failWith(const std::string& text) {
    os::messageBox(text, QCoreApplication::applicationName().toStdString(), os::MB_OK | os::MB_ICONEXCLAMATION);
    fail();
}

void DataExchange::fail() {
    // An absent control only skips the focus step; the throw below still ends the walk.
    if (QWidget* w = dialog.item(lastId_)) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->selectAll();
        else if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit()) cb->lineEdit()->selectAll();
    }
    throw ExchangeFailure{};
}

// ---- exchanges ------------------------------------------------------------------

void ddxText(DataExchange& dx, int id, std::string& value) {
    dx.prepareCtrl(id);
    if (dx.save) value = dx.dialog.itemText(id).toStdString();
    else dx.dialog.setItemText(id, QString::fromStdString(value));
}

void ddxText(DataExchange& dx, int id, int& value) {
    dx.prepareCtrl(id);
    if (!dx.save) {
        dx.dialog.setItemText(id, QString::number(value));
        return;
    }
    int v = 0;
    // failWith does not return, so the caller's value changes only after a successful parse.
    if (!parseIntText(dx.dialog.itemText(id).toStdString(), v)) dx.failWith(kParseInt);
    value = v;
}

void ddxText(DataExchange& dx, int id, unsigned& value) {
    dx.prepareCtrl(id);
    if (!dx.save) {
        dx.dialog.setItemText(id, QString::number(value));
        return;
    }
    unsigned v = 0;
    if (!parseUIntText(dx.dialog.itemText(id).toStdString(), v)) dx.failWith(kParseUInt);
    value = v;
}

// Saving reads back the formatted text, so with "%.2f" a value of 1.239 shows as 1.24 and is
// stored as 1.24 even if nobody edits it.
void ddxText(DataExchange& dx, int id, double& value, const char* format) {
    dx.prepareCtrl(id);
    if (!dx.save) {
        // QString::asprintf formats with a decimal point whatever the locale
        dx.dialog.setItemText(id, QString::asprintf(format ? format : "%.15g", value));
        return;
    }
    double v = 0;
    if (!parseRealText(dx.dialog.itemText(id).toStdString(), v)) dx.failWith(kParseReal);
    value = v;
}

// Loading turns a value outside 0 to 2 into 0, so 5 unchecks the button.
void ddxCheck(DataExchange& dx, int id, int& value) {
    dx.prepareCtrl(id);
    if (dx.save) value = dx.dialog.isButtonChecked(id);
    else dx.dialog.checkButton(id, value >= 0 && value <= 2 ? value : 0);
}

void ddxRadio(DataExchange& dx, int firstId, int& value) {
    dx.prepareCtrl(firstId);
    const std::vector<int> ids = dx.dialog.radioGroupIds(firstId);
    if (dx.save) {
        value = -1;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (dx.dialog.isButtonChecked(ids[i])) value = static_cast<int>(i);
        return;
    }
    // This also guards the index below: with three radios 0 to 2 select one, while -1 or 3 clears
    // the group.
    if (value < 0 || value >= static_cast<int>(ids.size())) {
        clearRadioGroup(dx.dialog.radioGroup(firstId));
        return;
    }
    dx.dialog.checkButton(ids[static_cast<std::size_t>(value)], 1);
}

void ddxCBIndex(DataExchange& dx, int id, int& value) {
    auto* cb = qobject_cast<ComboBox*>(dx.prepareCtrl(id));
    // A missing control or one of another class leaves value as it was and lets the walk go on,
    // unlike ddxControl.
    if (!cb) return;
    if (dx.save) value = cb->curSel();
    else cb->setCurSel(value);
}

void ddxCBString(DataExchange& dx, int id, std::string& value) {
    auto* cb = qobject_cast<ComboBox*>(dx.prepareCtrl(id));
    if (!cb) return;
    if (dx.save) {
        value = cb->currentText().toStdString();
        return;
    }
    const QString v = QString::fromStdString(value);
    // The line edit exists only in an editable combo, hence the test before using it.
    if (cb->selectString(-1, v) < 0 && cb->isEditable()) cb->lineEdit()->setText(v);
}

// ---- validations ------------------------------------------------------------------

void ddvMinMaxInt(DataExchange& dx, int value, int min, int max) {
    if (dx.save && (value < min || value > max)) dx.failWith(fill(kIntRange, QString::number(min), QString::number(max)));
}

void ddvMinMaxUInt(DataExchange& dx, unsigned value, unsigned min, unsigned max) {
    if (dx.save && (value < min || value > max)) dx.failWith(fill(kIntRange, QString::number(min), QString::number(max)));
}

void ddvMinMaxDouble(DataExchange& dx, double value, double min, double max) {
    // Both bounds are allowed. NaN would pass these comparisons, but parseRealText has already
    // refused it.
    if (dx.save && (value < min || value > max)) dx.failWith(fill(kRealRange, number(min), number(max)));
}

void ddvMaxChars(DataExchange& dx, const std::string& value, int n) {
    if (!dx.save) {
        if (auto* e = qobject_cast<Edit*>(dx.dialog.item(dx.lastControl()))) e->setLimitText(n);
        return;
    }
    // The length is counted in UTF-16 units, not bytes: "é" counts as one though it takes two
    // bytes in UTF-8.
    if (QString::fromStdString(value).size() > n) dx.failWith(fill(kStringSize, QString::number(n)));
}

}  // namespace nyx::qt
