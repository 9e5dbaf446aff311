/*
 * Keeps the one set of texts that image files and windows take from the host program. InitLib is
 * the entry: a row below 200 creates the theme helper and fills g_TextModule through
 * SelectTextModule, and a higher row deletes both. The texts are malloc copies owned by the
 * module, and a later selection or release frees them, so a pointer taken from the module must not
 * be kept across such a call.
 */
#include "formats/textmodule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

TextModule g_TextModule;
bool g_bLibInitialized = false;
char g_szLibFolder[260] = {};
CThemeHelperST* g_pThemeHelper = nullptr;

namespace {

struct TextRow {
    int row;
    const char* fileProgram;  // %s = version
    const char* fitsOrigin;   // %s = version
    const char* channel;
    const char* programShort;
    const char* channelShort;
};

// Rows 0, 3 and 5 belong to the library's other host programs.
const TextRow kRows[] = {
    {0, "NYX Framing File-Program %s", "ORIGIN  = 'NYX Framing File-Program %s '", "Frame", "NYXFraming", "Fr"},
    {2, "Velmora File-Program %s", "ORIGIN  = 'Velmora File-Program %s '", "Camera", "Velmora", "Cam"},
    {3, "NYX Image Source %s", "ORIGIN  = 'NYX Image Source %s '", "Source", "NYXSource", "Src"},
    {5, "NYX Device Adapter %s", "ORIGIN  = 'NYX Device Adapter %s '", "Device", "NYXAdapter", "Dev"},
};

// Returns a malloc copy, which fits the std::free in replace, or null when memory runs out.
char* copyText(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    char* p = static_cast<char*>(std::malloc(n));
    if (p) std::memcpy(p, s, n);
    return p;
}

// The first snprintf only measures, so the buffer fits whatever the length of the version text; n
// leaves out the closing zero.
char* formatText(const char* format, const char* version) {
    const int n = std::snprintf(nullptr, 0, format, version);
    if (n < 0) return nullptr;
    char* p = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
    if (p) std::snprintf(p, static_cast<std::size_t>(n) + 1, format, version);
    return p;
}

// Takes over text and frees what the slot held; null just empties the slot, so Free can run
// repeatedly.
void replace(char*& slot, char* text) {
    std::free(slot);
    slot = text;
}

}  // namespace

void TextModule::Free() {
    replace(pszFileProgram, nullptr);
    replace(pszFitsOrigin, nullptr);
    replace(pszChannel, nullptr);
    replace(pszProgramShort, nullptr);
    replace(pszChannelShort, nullptr);
}

void SelectTextModule(TextModule* module, int row, char* version, unsigned versionSize) {
    if (!module) return;
    const char* v = "-.--";
    if (version && versionSize > 0) {
        // The version is cut in the caller's buffer, so the caller sees the
        // same text as the files.
        if (versionSize > 4) version[4] = '\0';
        // Ends the text inside the buffer even when it is shorter than five bytes: size 3 keeps
        // two characters.
        version[versionSize - 1] = '\0';
        v = version;
    }
    // Searched by row number, not by index, because the numbers have gaps; row 1 matches nothing
    // and falls through.
    for (const TextRow& r : kRows) {
        if (r.row != row) continue;
        replace(module->pszFileProgram, formatText(r.fileProgram, v));
        replace(module->pszFitsOrigin, formatText(r.fitsOrigin, v));
        replace(module->pszChannel, copyText(r.channel));
        replace(module->pszProgramShort, copyText(r.programShort));
        replace(module->pszChannelShort, copyText(r.channelShort));
        module->iRow = row;
        module->iSelected = 1;
        return;
    }
}

void InitLib(int row, char* version, unsigned versionSize, const char* libFolder) {
    if (row >= 200) {
        delete g_pThemeHelper;
        g_pThemeHelper = nullptr;
        g_TextModule.Free();
    } else {
        if (!g_pThemeHelper) g_pThemeHelper = new CThemeHelperST;
        SelectTextModule(&g_TextModule, row, version, versionSize);
        g_bLibInitialized = true;
    }
    // Independent of the row; a null folder keeps the earlier one, and a longer path is cut to 259
    // characters.
    if (libFolder) {
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", libFolder);
    }
}
