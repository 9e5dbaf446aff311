/*
 * Turns line-based text into string, menu and accelerator tables and answers look-ups by module
 * and id. Parsing fills a result of its own, which is merged into the shared store only when the
 * whole text passed, so a text with an error changes nothing. A look-up locks the store, lets
 * tablesOf() parse the module's pack if its generation is new, then searches the maps. The
 * resource registry's lock is taken while the store's is held; keep that order.
 */
#include "qt/resource_tables.h"

#include "qt/keys.h"
#include "qt/resource_text.h"
#include "qt/resources.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace nyx::qt {

// Defined in resources.cpp but not declared in its header, so the two signatures must be kept in
// step by hand.
std::uint64_t resourceGeneration(const std::string& module);

// Modifiers must match exactly: an entry for C with ctrl is not found for C alone or for C with
// ctrl and shift.
int AcceleratorTable::commandFor(int vk, int modifiers) const {
    for (const Accelerator& a : entries)
        if (a.vk == vk && a.modifiers == modifiers) return a.command;
    return 0;
}

namespace {

using Tokens = std::vector<ResourceToken>;

// The parser's state: which block is open and, for menus, the popups that are.
struct Parser {
    enum Block { None, Strings, Menu, Accelerators } block = None;
    ResourceTables out;
    // These pointers stay valid because only the innermost list grows: a push may move its closed
    // popups, but the lists further out are untouched until this one is popped.
    std::vector<std::vector<MenuItem>*> open;  // item lists of the open popups, innermost last

    std::string line(const Tokens& t) {
        const std::string& word = t[0].text;
        int id = 0;
        if (block == None) {
            if (word == "strings" && t.size() == 1) block = Strings;
            else if (word == "menu" && t.size() == 2 && resource_text::parseInt(t[1], id)) {
                out.menus.push_back({id, {}});
                open = {&out.menus.back().items};
                block = Menu;
            } else if (word == "accelerators" && t.size() == 2 && resource_text::parseInt(t[1], id)) {
                out.accelerators.push_back({id, {}});
                block = Accelerators;
            } else
                return "expected 'strings', 'menu ID' or 'accelerators ID'";
            return {};
        }
        if (word == "end" && t.size() == 1) {
            // The menu's own list is open[0]. With one popup open the size is 2, so the first
            // "end" pops the popup and the second, at size 1, closes the menu.
            if (block == Menu && open.size() > 1) open.pop_back();
            else block = None;
            return {};
        }
        switch (block) {
        case Strings:
            if (t.size() != 2 || !resource_text::parseInt(t[0], id) || !t[1].quoted) return "expected: ID \"text\"";
            // Ids are compared as numbers, so 16 and 0x10 clash. The check covers this text only;
            // an id known from an earlier text is replaced in merge().
            for (const auto& s : out.strings)
                if (s.first == id) return "string " + std::to_string(id) + " defined twice";
            out.strings.emplace_back(id, t[1].text);
            return {};
        case Menu: return menuLine(t);
        case Accelerators: return acceleratorLine(t);
        case None: break;
        }
        return {};
    }

    std::string menuLine(const Tokens& t) {
        MenuItem item;
        const std::string& word = t[0].text;
        if (word == "separator" && t.size() == 1) item.kind = MenuItem::Separator;
        else if (word == "item" && t.size() == 3 && resource_text::parseInt(t[1], item.id) && item.id > 0 && t[2].quoted)
            item.text = t[2].text;
        else if (word == "popup" && t.size() == 2 && t[1].quoted) {
            item.kind = MenuItem::Popup;
            item.text = t[1].text;
        } else
            return "expected: item ID \"text\", separator, popup \"text\" or end";
        std::vector<MenuItem>& list = *open.back();
        // With only the menu's own list open, separators and items are refused, since they need a
        // popup around them.
        if (open.size() == 1 && item.kind != MenuItem::Popup) return "a menu holds popups at its top level";
        list.push_back(std::move(item));
        // The address is taken after the push, from the stored element; the local item has been
        // moved from and dies with this call.
        if (list.back().kind == MenuItem::Popup) open.push_back(&list.back().items);
        return {};
    }

    std::string acceleratorLine(const Tokens& t) {
        Accelerator a;
        a.vk = vkFromName(t[0].text);
        if (t[0].quoted || a.vk == 0) return "unknown key '" + t[0].text + "'";
        // The command must be positive because commandFor() returns 0 for "no entry", and the
        // duplicate test below relies on that.
        if (t.size() < 2 || !resource_text::parseInt(t.back(), a.command) || a.command <= 0)
            return "expected: KEY [ctrl] [shift] [alt] COMMAND";
        // Walks the words between the key and the command: "C ctrl 41140" checks index 1 only,
        // "ESCAPE 41104" checks none. The order of modifiers is free and a repeated one changes
        // nothing.
        for (std::size_t i = 1; i + 1 < t.size(); ++i) {
            const std::string& m = t[i].text;
            const int bit = m == "ctrl" ? FCONTROL : m == "shift" ? FSHIFT : m == "alt" ? FALT : 0;
            if (!bit || t[i].quoted) return "unknown modifier '" + m + "'";
            a.modifiers |= bit;
        }
        AcceleratorTable& table = out.accelerators.back();
        if (table.commandFor(a.vk, a.modifiers)) return "key " + t[0].text + " used twice";
        table.entries.push_back(a);
        return {};
    }
};

struct Tables {
    std::map<int, std::string> strings;
    std::map<int, MenuResource> menus;
    std::map<int, AcceleratorTable> accelerators;
};

struct Store {
    std::mutex m;
    std::map<std::string, Tables> byModule;
    std::map<std::string, std::uint64_t> packsLoaded;
};
// Never deleted, so the store and the pointers handed out from it last until the process ends.
Store& store() {
    static auto* s = new Store;
    return *s;
}

// The later table wins for an id. Menus and accelerator tables are replaced whole, not joined
// entry by entry. The contents of r are moved out.
void merge(Tables& t, ResourceTables& r) {
    for (auto& s : r.strings) t.strings[s.first] = std::move(s.second);
    for (MenuResource& m : r.menus) t.menus[m.id] = std::move(m);
    for (AcceleratorTable& a : r.accelerators) t.accelerators[a.id] = std::move(a);
}

// The length is tested first because the subtraction would wrap around for a name shorter than the
// suffix.
bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The caller must hold s.m. A new generation is merged over what is there: ids the new pack lacks
// stay, ids it has are replaced.
Tables& tablesOf(Store& s, const std::string& module) {
    const std::uint64_t gen = resourceGeneration(module);
    auto [it, fresh] = s.packsLoaded.emplace(module, gen);
    // On first sight emplace() has already stored gen, so comparing generations alone would skip
    // the first parse; hence the test of fresh.
    if (fresh || it->second != gen) {
        it->second = gen;
        for (const std::string& name : resourceNames(module)) {
            if (!endsWith(name, ".str") && !endsWith(name, ".menu") && !endsWith(name, ".acc")) continue;
            ResourceTables r = parseResourceTables(*resourceData(module, name), name);
            if (!r.ok()) {
                // a broken table is a build defect: say so loudly, keep the others
                std::fprintf(stderr, "resource tables of %s: %s\n", module.c_str(), r.error.c_str());
                continue;
            }
            merge(s.byModule[module], r);
        }
    }
    return s.byModule[module];
}

}  // namespace

ResourceTables parseResourceTables(std::string_view text, const std::string& source) {
    Parser p;
    std::string err = resource_text::forEachLine(text, source, [&p](int, const Tokens& t) { return p.line(t); });
    // A block still open at the end of the text belongs to no line, so this message carries the
    // source without a line number.
    if (err.empty() && p.block != Parser::None) err = source + ": block not closed with 'end'";
    if (!err.empty()) return ResourceTables{{}, {}, {}, err};
    return std::move(p.out);
}

std::optional<std::string> loadString(const std::string& module, int id) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    const Tables& t = tablesOf(s, module);
    auto it = t.strings.find(id);
    if (it == t.strings.end()) return std::nullopt;
    // A copy, so the caller's string does not depend on the store once the lock is released.
    return it->second;
}

std::vector<std::pair<int, std::string>> allStrings(const std::string& module) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    const Tables& t = tablesOf(s, module);
    return {t.strings.begin(), t.strings.end()};
}

const MenuResource* findMenu(const std::string& module, int id) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    const Tables& t = tablesOf(s, module);
    auto it = t.menus.find(id);
    // The pointer outlives the lock because map nodes do not move and none are erased here. A
    // later merge of the same id replaces the menu's contents, so don't keep pointers to its items
    // across one.
    return it == t.menus.end() ? nullptr : &it->second;
}

const AcceleratorTable* findAccelerators(const std::string& module, int id) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    const Tables& t = tablesOf(s, module);
    auto it = t.accelerators.find(id);
    return it == t.accelerators.end() ? nullptr : &it->second;
}

std::string addResourceTables(const std::string& module, std::string_view text, const std::string& source) {
    ResourceTables r = parseResourceTables(text, source);
    if (!r.ok()) return r.error;
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    // tablesOf() loads the pack before the merge, so the added tables override the pack's ids even
    // when this is the module's first use.
    merge(tablesOf(s, module), r);
    return {};
}

}  // namespace nyx::qt
