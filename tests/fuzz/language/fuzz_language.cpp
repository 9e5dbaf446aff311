// Language files and the language index from outside bytes: both readers,
// then lookups over what they built.
#include "language_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    nyx::dlg::LanguageTable table(u"VQ4_dlg_", "/nonexistent/");
    table.parseIndex(bytes);
    table.parseLanguage(u"english", bytes);
    table.loadLanguage(u"english");  // already read: no file access
    const auto lines = nyx::dlg::LanguageTable::readLines(bytes);
    for (std::size_t i = 0; i < lines.size() && i < 8; ++i) {
        table.translate(lines[i], u"Options");
        table.translate(nyx::dlg::LanguageTable::normalizeKey(lines[i]), lines[i]);
    }
    table.setLanguage(u"English");
    return 0;
}
