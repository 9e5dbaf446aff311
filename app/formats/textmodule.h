// The texts that depend on the host program of the image file library: the
// software text of TIFF files, the FITS ORIGIN card, the channel words and the
// program's short name (also its registry key). InitLib selects them once.
#pragma once

#include <cstdint>

// Shared helper object of the custom-drawn controls. Created by InitLib on the
// first selection and deleted on release; the controls only ask whether it
// exists.
class CThemeHelperST {
public:
    CThemeHelperST() = default;
    virtual ~CThemeHelperST() = default;
};

struct TextModule {
    char* pszFileProgram = nullptr;   // software text with version (TIFF tag 305)
    char* pszFitsOrigin = nullptr;    // ORIGIN card without the blank padding
    char* pszChannel = nullptr;       // word for a camera channel in window titles
    char* pszProgramShort = nullptr;  // short name; the registry program key
    char* pszChannelShort = nullptr;  // short channel word of the burnt-in overlay
    std::int32_t iRow = 0;
    std::int32_t iSelected = 0;  // 1 once a row was selected

    constexpr TextModule() = default;
    ~TextModule() { FreeAtExit(); }
    TextModule(const TextModule&) = delete;
    TextModule& operator=(const TextModule&) = delete;

    // Frees the five texts; row and selected flag stay.
    void Free();
    void FreeAtExit() { Free(); }
};

// The one text module of the program.
extern TextModule g_TextModule;

// Library state beside the module.
extern bool g_bLibInitialized;          // set by every InitLib with a row below 200
extern char g_szLibFolder[260];         // folder for the program's run-time libraries; empty unless given
extern CThemeHelperST* g_pThemeHelper;  // shared theme helper, null when released

// Row of this program in the text-module table.
constexpr int TEXTMODULE_ROW_VELMORA = 2;
// Rows of 200 and above release the texts.
constexpr int TEXTMODULE_ROW_RELEASE = 255;

// Fills the module for a row. The version text is cut to its first four
// characters in the caller's buffer (10.05 becomes 10.0); without one the
// version reads "-.--". A row without texts leaves the module unchanged.
void SelectTextModule(TextModule* module, int row, char* version, unsigned versionSize);

// row < 200 selects that row (and creates the theme helper); row >= 200
// releases the texts and the theme helper. A library folder, when given, is
// kept for loading run-time libraries.
void InitLib(int row, char* version = nullptr, unsigned versionSize = 0, const char* libFolder = nullptr);
