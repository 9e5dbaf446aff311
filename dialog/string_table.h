// The library's string table: NYX_SetLanguageDialogCam takes a language
// name, or the id (below 0x10000) of a string here whose text is the name.
#pragma once

namespace nyx::dlg {

// The string of an id, or null when the table has none.
const char* stringResource(unsigned id);

}  // namespace nyx::dlg
