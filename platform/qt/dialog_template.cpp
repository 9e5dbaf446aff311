/*
 * Turns dialog template text into DialogTemplate records and keeps them in one process-wide store,
 * looked up by module and id. parseTemplates walks the text line by line with the shared tokenizer
 * and two flag tables, filling one open dialog at a time, and gives up on the whole text at the
 * first error. findTemplate first brings in the module's resource pack entries if their generation
 * has changed, then searches the store; addTemplates puts text in directly. Both work on the store
 * under its mutex, while the parser touches no shared state and needs no lock.
 */
#include "qt/dialog_template.h"

#include "qt/resource_text.h"
#include "qt/resources.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace nyx::qt {

namespace {

using Token = ResourceToken;
using resource_text::tokenize;
using resource_text::parseInt;

struct KindName {
    const char* name;
    ControlKind kind;
};
// Read in both directions: the parser goes from word to kind, controlKindName from kind to word. A
// kind without a row here could not be written in a template and would print as "?".
constexpr KindName kKinds[] = {
    {"static", ControlKind::Static},     {"group", ControlKind::Group},       {"button", ControlKind::Button},
    {"check", ControlKind::Check},       {"radio", ControlKind::Radio},       {"edit", ControlKind::Edit},
    {"combo", ControlKind::Combo},       {"list", ControlKind::List},         {"listctrl", ControlKind::ListCtrl},
    {"tab", ControlKind::Tab},           {"trackbar", ControlKind::Trackbar}, {"updown", ControlKind::UpDown},
    {"progress", ControlKind::Progress}, {"picture", ControlKind::Picture},   {"custom", ControlKind::Custom},
};

// The bit is 64 wide because control flags go past bit 31 (CF_WANTRETURN is bit 32); dialog styles
// share the struct and are narrowed when stored.
struct FlagName {
    const char* name;
    std::uint64_t bit;
};
// "group" is also a control kind, without conflict: the first word of a line is looked up as a
// kind, and only words after the rectangle are looked up here.
constexpr FlagName kControlFlags[] = {
    {"group", CF_GROUP},           {"notabstop", CF_NOTABSTOP},     {"hidden", CF_HIDDEN},
    {"disabled", CF_DISABLED},     {"default", CF_DEFAULT},         {"readonly", CF_READONLY},
    {"multiline", CF_MULTILINE},   {"vscroll", CF_VSCROLL},         {"hscroll", CF_HSCROLL},
    {"password", CF_PASSWORD},     {"number", CF_NUMBER},           {"nowrap", CF_NOWRAP},
    {"center", CF_CENTER},         {"right", CF_RIGHT},             {"sort", CF_SORT},
    {"dropdown", CF_DROPDOWN},     {"droplist", CF_DROPLIST},       {"checkboxes", CF_CHECKBOXES},
    {"fullrow", CF_FULLROW},       {"grid", CF_GRID},               {"singlesel", CF_SINGLESEL},
    {"vertical", CF_VERTICAL},     {"ticks", CF_TICKS},             {"autobuddy", CF_AUTOBUDDY},
    {"setbuddyint", CF_SETBUDDYINT}, {"alignright", CF_ALIGNRIGHT}, {"alignleft", CF_ALIGNLEFT},
    {"arrowkeys", CF_ARROWKEYS},   {"horz", CF_HORZ},               {"wrap", CF_WRAP},
    {"sunken", CF_SUNKEN},         {"autoscroll", CF_AUTOSCROLL},   {"wantreturn", CF_WANTRETURN},
    {"3state", CF_3STATE},         {"pushlike", CF_PUSHLIKE},       {"notify", CF_NOTIFY},
};
// Kept apart from the control flags because the bit values overlap: "child" here and "group" there
// are both bit 0.
constexpr FlagName kDialogFlags[] = {
    {"child", DS_CHILD},         {"nocaption", DS_NOCAPTION},   {"nosysmenu", DS_NOSYSMENU},
    {"disabled", DS_DISABLED},   {"resizable", DS_RESIZABLE},   {"contexthelp", DS_CONTEXTHELP},
    {"toolwindow", DS_TOOLWINDOW}, {"controlparent", DS_CONTROLPARENT},
};

// "a,b,c,..." with exactly n numbers.
bool parseList(const std::string& text, int n, int* out) {
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t comma = text.find(',', pos);
        const bool last = i == n - 1;
        // A comma must follow each number but the last, and none may follow the last. With n = 2,
        // "296,153" passes; "296" fails at the first number and "1,2,3" at the second. On failure
        // out may already hold the earlier numbers, so callers use it only after true.
        if (last != (comma == std::string::npos)) return false;
        if (!parseInt(Token{text.substr(pos, last ? std::string::npos : comma - pos), false}, out[i])) return false;
        pos = comma + 1;
    }
    return true;
}

template <std::size_t N>
bool lookupFlag(const FlagName (&table)[N], const std::string& name, std::uint64_t& bit) {
    for (const FlagName& f : table)
        if (name == f.name) {
            bit = f.bit;
            return true;
        }
    return false;
}

}  // namespace

// Id -1 marks controls nobody addresses and may occur many times, so asking for it gives null. The
// pointer goes into the controls vector and lasts only while that vector is unchanged.
const ControlTemplate* DialogTemplate::control(int cid) const {
    for (const ControlTemplate& c : controls)
        if (c.id == cid && cid != -1) return &c;
    return nullptr;
}

const char* controlKindName(ControlKind k) {
    for (const KindName& n : kKinds)
        if (n.kind == k) return n.name;
    return "?";
}

TemplateParse parseTemplates(std::string_view text, const std::string& module, const std::string& source) {
    TemplateParse result;
    // Points into result.dialogs. It stays valid because a new dialog is appended only while this
    // is null, so the vector can't reallocate under it.
    DialogTemplate* open = nullptr;
    std::set<int> ids;
    int lineNo = 0;
    // Every failure leaves through here: dialogs parsed so far are dropped, so a caller gets
    // either the whole text or none of it. Messages that use open->id are built before the clear.
    auto fail = [&](const std::string& msg) {
        result.error = source + ":" + std::to_string(lineNo) + ": " + msg;
        result.dialogs.clear();
        return result;
    };
    std::size_t pos = 0;
    // The <= lets an empty line after a final newline take a pass too; a last line without newline
    // sets pos to size + 1, which ends the loop.
    while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        std::vector<Token> toks;
        std::string err;
        if (!tokenize(line, toks, err)) return fail(err);
        if (toks.empty()) continue;
        const std::string& word = toks[0].text;
        if (toks[0].quoted) return fail("a line starts with a keyword");
        if (word == "dialog") {
            if (open) return fail("dialog inside dialog " + std::to_string(open->id) + " (missing 'end')");
            DialogTemplate d;
            d.module = module;
            d.source = source;
            // The count is tested first, so the short-circuit keeps the token indexes in range;
            // the numbers are parsed straight into d.
            if (toks.size() < 5 || !parseInt(toks[1], d.id) || !toks[2].quoted || !parseInt(toks[3], d.width) ||
                !parseInt(toks[4], d.height))
                return fail("expected: dialog ID \"title\" WIDTH HEIGHT [styles]");
            if (d.width <= 0 || d.height <= 0) return fail("dialog size must be positive");
            d.title = toks[2].text;
            d.line = lineNo;
            for (std::size_t i = 5; i < toks.size(); ++i) {
                if (toks[i].text.rfind("orig=", 0) == 0) {
                    int v[2];
                    // The original size must be positive and no larger than the used one: for a
                    // 296 x 153 dialog, orig=280,153 passes and orig=300,153 fails.
                    if (!parseList(toks[i].text.substr(5), 2, v) || v[0] <= 0 || v[1] <= 0 || v[0] > d.width ||
                        v[1] > d.height)
                        return fail("bad option '" + toks[i].text + "' (orig=W,H, at most the size used)");
                    d.hasOriginal = true;
                    d.origWidth = v[0];
                    d.origHeight = v[1];
                    continue;
                }
                std::uint64_t bit = 0;
                if (!lookupFlag(kDialogFlags, toks[i].text, bit)) return fail("unknown dialog style '" + toks[i].text + "'");
                d.style |= static_cast<std::uint32_t>(bit);
            }
            // Uniqueness is checked only within this text; an id that the store already has is
            // replaced there instead.
            for (const DialogTemplate& other : result.dialogs)
                if (other.id == d.id) return fail("dialog " + std::to_string(d.id) + " defined twice");
            result.dialogs.push_back(std::move(d));
            open = &result.dialogs.back();
            // Control ids need to be unique per dialog only, so a sheet and its pages may reuse
            // them.
            ids.clear();
            continue;
        }
        if (word == "end") {
            if (!open) return fail("'end' without dialog");
            open = nullptr;
            continue;
        }
        bool known = false;
        ControlTemplate c;
        for (const KindName& k : kKinds)
            if (word == k.name) {
                c.kind = k.kind;
                known = true;
            }
        if (!known) return fail("unknown keyword '" + word + "'");
        if (!open) return fail("control outside a dialog");
        if (toks.size() < 7 || !parseInt(toks[1], c.id) || !toks[2].quoted || !parseInt(toks[3], c.x) ||
            !parseInt(toks[4], c.y) || !parseInt(toks[5], c.width) || !parseInt(toks[6], c.height))
            return fail("expected: KIND ID \"text\" X Y WIDTH HEIGHT [flags]");
        if (c.width < 0 || c.height < 0) return fail("negative control size");
        // insert reports false for an id already seen in this dialog; -1 is exempt.
        if (c.id != -1 && !ids.insert(c.id).second) return fail("control id " + std::to_string(c.id) + " used twice");
        c.text = toks[2].text;
        c.line = lineNo;
        for (std::size_t i = 7; i < toks.size(); ++i) {
            const std::string& f = toks[i].text;
            const std::size_t eq = f.find('=');
            // A word with '=' is an option, any other a flag. The split is at the first '=', so
            // the value may contain more of them.
            if (eq != std::string::npos) {
                const std::string key = f.substr(0, eq), value = f.substr(eq + 1);
                int v[4];
                // The conditions do the parsing as well: bitmap= writes c.bitmapId inside its
                // test, which leaves its branch empty. A known key with a bad value falls through
                // to the same error as an unknown key.
                if (key == "class" && !value.empty()) c.className = value;
                else if (key == "bitmap" && parseInt(Token{value, false}, c.bitmapId)) {
                } else if (key == "orig" && parseList(value, 4, v) && v[2] >= 0 && v[3] >= 0) {
                    c.hasOriginal = true;
                    c.origX = v[0];
                    c.origY = v[1];
                    c.origWidth = v[2];
                    c.origHeight = v[3];
                } else return fail("bad option '" + f + "'");
                continue;
            }
            std::uint64_t bit = 0;
            if (!lookupFlag(kControlFlags, f, bit)) return fail("unknown control flag '" + f + "'");
            c.flags |= bit;
        }
        // Checked after all words are read, since class= may stand anywhere among the flags.
        if (c.kind == ControlKind::Custom && c.className.empty()) return fail("custom control without class=");
        open->controls.push_back(std::move(c));
    }
    if (open) {
        // Text ending in a newline has counted one empty line beyond its last; stepping back makes
        // the message name the last real line.
        --lineNo;
        return fail("dialog " + std::to_string(open->id) + " without 'end'");
    }
    return result;
}

// ---- the template store ----------------------------------------------------

std::uint64_t resourceGeneration(const std::string& module);  // resources.cpp

namespace {

// The mutex guards both maps. Templates are added or overwritten but never erased, which
// findTemplate's returned pointers rely on.
struct Store {
    std::mutex m;
    std::map<std::string, std::map<int, DialogTemplate>> byModule;
    std::map<std::string, std::uint64_t> packsLoaded;  // module -> pack generation whose templates were parsed
};
Store& store() {
    // Never deleted, so lookups made from destructors at program exit still find a live store.
    static auto* s = new Store;
    return *s;
}

// The caller holds the store's mutex. Moves the templates out of p; an id already present is
// overwritten in place.
void addParsed(Store& s, const std::string& module, TemplateParse& p) {
    for (DialogTemplate& d : p.dialogs) {
        const int id = d.id;
        s.byModule[module][id] = std::move(d);
    }
}

// The caller holds the store's mutex. Parses a module's pack entries once per generation and
// returns at once while the generation is unchanged.
void loadPack(Store& s, const std::string& module) {
    const std::uint64_t gen = resourceGeneration(module);
    auto [it, fresh] = s.packsLoaded.emplace(module, gen);
    if (!fresh && it->second == gen) return;
    // Recorded before parsing, so a broken entry is reported once per generation and not at every
    // lookup.
    it->second = gen;
    for (const std::string& name : resourceNames(module)) {
        // The length test comes first because size() - 4 is unsigned and would wrap for shorter
        // names.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dlg") != 0) continue;
        const auto data = resourceData(module, name);
        TemplateParse p = parseTemplates(*data, module, name);
        if (!p.ok()) {
            // a broken template is a build defect: say so loudly, keep the others
            std::fprintf(stderr, "dialog templates of %s: %s\n", module.c_str(), p.error.c_str());
            continue;
        }
        addParsed(s, module, p);
    }
}

}  // namespace

// The pointer remains valid after the lock is released, since map nodes don't move; a later
// template with the same id is assigned into that same object, so its contents can change.
const DialogTemplate* findTemplate(const std::string& module, int id) {
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    loadPack(s, module);
    auto m = s.byModule.find(module);
    if (m == s.byModule.end()) return nullptr;
    auto it = m->second.find(id);
    return it == m->second.end() ? nullptr : &it->second;
}

std::string addTemplates(const std::string& module, std::string_view text, const std::string& source) {
    TemplateParse p = parseTemplates(text, module, source);
    // Parsing finishes before the lock is taken, and an error returns here with the store
    // untouched.
    if (!p.ok()) return p.error;
    Store& s = store();
    std::lock_guard<std::mutex> lk(s.m);
    addParsed(s, module, p);
    return {};
}

}  // namespace nyx::qt
