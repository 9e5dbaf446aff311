#include "string_table.h"

namespace nyx::dlg {

namespace {
struct StringEntry {
    unsigned id;
    const char* text;
};
// The library names no languages of its own: every language comes from the
// language index beside the program. Ids a caller passes find nothing here
// (and the call answers that the language was not accepted).
constexpr StringEntry kStrings[] = {{0, nullptr}};
}  // namespace

const char* stringResource(unsigned id) {
    for (const StringEntry& e : kStrings)
        if (e.text != nullptr && e.id == id) return e.text;
    return nullptr;
}

}  // namespace nyx::dlg
