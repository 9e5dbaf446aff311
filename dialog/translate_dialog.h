// The library's translation table and the translation of a dialog's texts.
#pragma once

#include "language_table.h"

#include <QString>

namespace nyx::qt {
class Dialog;
}

namespace nyx::dlg {

// The one table of the library, prefix "VQ4_dlg_"; read on first use.
LanguageTable& languageTable();

// A text of section `section` in the current language.
QString translate(const QString& text, const std::u16string& section);

// Controls 1 to 10 and first to end - 1, then the title: each non-empty text
// whose translation differs is replaced.
void translateDialog(nyx::qt::Dialog& dialog, const std::u16string& section, int first, int end);

}  // namespace nyx::dlg
