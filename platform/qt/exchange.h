// Data exchange and validation between a dialog's controls and its values.
//
// updateData walks the exchange in order. A value that does not parse or a
// check that fails shows the framework's message through the prompt service,
// puts the focus on the control last exchanged, selects its text and stops
// the walk. Numbers are read and written without the locale (a decimal point).
#pragma once

#include "qt/export.h"

#include <string>

class QWidget;

namespace nyx::qt {

class Dialog;

// Thrown by fail(); updateData catches it.
struct ExchangeFailure {};

class NYXQT_API DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : dialog(dialog), save(save) {}

    Dialog& dialog;
    const bool save;  // true: controls -> values, with validation

    // Marks the control the next checks refer to; returns it (null when absent).
    QWidget* prepareCtrl(int id);
    int lastControl() const { return lastId_; }
    // Shows text (MB_OK with the exclamation icon) and fails.
    [[noreturn]] void failWith(const std::string& text);
    // Focus and selection on the last control, then ends the walk.
    [[noreturn]] void fail();

private:
    int lastId_ = 0;
};

// The framework's texts.
NYXQT_API extern const char* const kParseInt;       // "Enter an integer."
NYXQT_API extern const char* const kParseUInt;      // "Enter a positive integer."
NYXQT_API extern const char* const kParseReal;      // "Enter a number."
NYXQT_API extern const char* const kIntRange;       // "Enter an integer between %1 and %2."
NYXQT_API extern const char* const kRealRange;      // "Enter a number between %1 and %2."
NYXQT_API extern const char* const kStringSize;     // "Enter no more than %1 characters."

// Locale-free parsing: surrounding blanks allowed, nothing else.
NYXQT_API bool parseIntText(const std::string& text, int& out);
NYXQT_API bool parseUIntText(const std::string& text, unsigned& out);
NYXQT_API bool parseRealText(const std::string& text, double& out);

NYXQT_API void ddxText(DataExchange& dx, int id, std::string& value);
NYXQT_API void ddxText(DataExchange& dx, int id, int& value);
NYXQT_API void ddxText(DataExchange& dx, int id, unsigned& value);
// format: printf format for writing ("%.15g" by default); reading ignores it.
NYXQT_API void ddxText(DataExchange& dx, int id, double& value, const char* format = nullptr);
NYXQT_API void ddxCheck(DataExchange& dx, int id, int& value);
// value: index of the checked radio of the group starting at firstId; -1 = none (clears the group).
NYXQT_API void ddxRadio(DataExchange& dx, int firstId, int& value);
NYXQT_API void ddxCBIndex(DataExchange& dx, int id, int& value);
// Saving reads the combo's text; loading selects the first item starting with
// the value, or puts the value into the edit field.
NYXQT_API void ddxCBString(DataExchange& dx, int id, std::string& value);

// DDX_Control: binds a control of the template (our own classes included) to
// a pointer; a control of another class ends the walk.
template <class T>
void ddxControl(DataExchange& dx, int id, T*& control) {
    control = dynamic_cast<T*>(dx.prepareCtrl(id));
    if (!control) dx.fail();
}

NYXQT_API void ddvMinMaxInt(DataExchange& dx, int value, int min, int max);
NYXQT_API void ddvMinMaxUInt(DataExchange& dx, unsigned value, unsigned min, unsigned max);
NYXQT_API void ddvMinMaxDouble(DataExchange& dx, double value, double min, double max);
// Saving checks the length; loading limits typing in the last edit to n characters.
NYXQT_API void ddvMaxChars(DataExchange& dx, const std::string& value, int n);

}  // namespace nyx::qt
