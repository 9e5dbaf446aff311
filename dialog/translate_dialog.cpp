/*
 * Replaces a dialog's texts with those of one shared table: translateDialog reads each text,
 * passes it through translate, which fetches the table, and writes back what changed.
 */
#include "translate_dialog.h"

#include "qt/dialog.h"

namespace nyx::dlg {

LanguageTable& languageTable() {
    // Runs once, at the first call; init is done before any caller sees the table.
    static LanguageTable* table = [] {
        auto* t = new LanguageTable(u"VQ4_dlg_");  // lives while dialogs may still translate at exit
        t->init();
        return t;
    }();
    return *table;
}

QString translate(const QString& text, const std::u16string& section) {
    const std::u16string t = languageTable().translate(text.toStdU16String(), section);
    return QString::fromStdU16String(t);
}

void translateDialog(nyx::qt::Dialog& dialog, const std::u16string& section, int first, int end) {
    auto one = [&](int id) {
        const QString text = dialog.itemText(id);
        if (text.isEmpty()) return;
        const QString t = translate(text, section);
        // An empty result keeps the original text instead of blanking the control.
        if (!t.isEmpty() && t != text) dialog.setItemText(id, t);
    };
    for (int id = 1; id <= 10; ++id) one(id);
    // Equal first and end add no controls.
    for (int id = first; id < end; ++id) one(id);
    const QString title = dialog.windowTitle();
    if (title.isEmpty()) return;
    const QString t = translate(title, section);
    if (!t.isEmpty() && t != title) dialog.setWindowTitle(t);
}

}  // namespace nyx::dlg
