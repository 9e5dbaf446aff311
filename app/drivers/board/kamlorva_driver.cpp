// CKamLorva: binding the Lorvanta driver library and the model's dialog
// library, and the driver's error texts.
//
// The two driver names have one process-wide entry-point table each. An
// object counts itself as a user of the table it bound and calls only that
// one; a table is filled only while nobody uses it, emptied when a binding
// fails and when its last user lets it go, so no call ever goes through a
// partial table or into a library that was unloaded.
#include "drivers/board/kamlorva.h"

#include "drivers/board/boardcodes.h"
#include "drivers/board/kamlorva_table.h"
#include "os/library.h"
#include "os/prompt.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstring>
#include <mutex>


namespace lorva {

// Guards the user counts and the filling and emptying of both tables. Driver calls through pTable
// take no lock: the count an object holds keeps its table filled until releaseDriver gives that
// count back.
std::mutex g_tableMutex;
CKamLorva::DriverTable g_older;  // "LORVAN"
CKamLorva::DriverTable g_newer;  // "LOR_VAN"

// Answers for the whole process, not for one object: it turns true as soon as any camera has the
// older table filled. The lock keeps the answer from being read while bindDriver is halfway
// through filling the table. GetErrorText and SetLogging choose their branch by it.
bool olderTableHasInitBoard() {
    std::lock_guard lk(g_tableMutex);
    return g_older.INITBOARD != nullptr;
}

}  // namespace lorva

namespace {

constexpr const char* kObsoleteDriver =
    "PCI-Interface-Board 73xxP: Obsolete driver found. Please download newest driver version.";
constexpr const char* kObsoleteDialog =
    "Lorvanta Dialog DLL: Obsolete dll found. Please download newest driver version.";

// The caller holds g_tableMutex. The older flag says which driver the table stands for rather than
// what is bound, so it is carried over the reset.
void clearTable(CKamLorva::DriverTable& t) {
    const bool older = t.older;
    t = CKamLorva::DriverTable{};
    t.older = older;
}

// The slot is written even when the lookup fails, so a missing symbol leaves null there. The cast
// is unchecked: the slot's declared type has to match the function the library exports.
template <class F>
bool resolve(void* module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(nyx::os::librarySymbol(module, name));
    return slot != nullptr;
}

// Reads the version from the file the module was loaded from. False means that the path or the
// version could not be read, and the out values are then not to be used.
bool moduleVersion(void* module, int* major, int* minor, int* build) {
    const std::string path = nyx::os::libraryPath(module);
    return !path.empty() && CKamBase::GetDllVersion(path.c_str(), major, minor, build, nullptr, 0) == 0;
}

// Dialog library by model and sensor code (minimum major, minor).
struct DialogChoice {
    // Not owned: it points at a literal or at the local name buffer in LoadDialogLib, so a choice
    // must not outlive that call.
    const char* name;
    int major, minor;
    bool sensorVariant;
};
// For example, model 1 with sensor 10 gives lorv_qff from version 1.1 on, and with sensor 12
// lorv_nof from 1.6 on. A model without a case, such as 4, is refused for a real board, while the
// demo camera takes lorv_nol.
bool chooseDialog(int model, int sensor, bool demo, DialogChoice* out) {
    switch (model) {
    case 1:
        *out = (sensor >= 9 && sensor <= 11) ? DialogChoice{"lorv_qff", 1, 1, false} : DialogChoice{"lorv_nof", 1, 6, false};
        return true;
    case 2:
        *out = sensor == 33 ? DialogChoice{"lorv_ti", 1, 0, true} : DialogChoice{"lorv_nol", 1, 9, false};
        return true;
    case 3: *out = {"lorv_ail", 1, 0, false}; return true;
    case 5: *out = {"lorv_mir", 1, 8, false}; return true;
    case 7:
    case 8: *out = {"lorv_qel", 1, 2, false}; return true;
    default:
        *out = {"lorv_nol", 1, 9, false};
        return demo;
    }
}

// The order is a contract with pDialogFn: Init takes entry 0 and closeBoard entry 2, so a name
// moved here would make them call the wrong function.
const char* const kDialogNames[7] = {"INIT_DIALOG_CAM_EXT", "OPEN_DIALOG_CAM",   "CLOSE_DIALOG_CAM", "SET_DIALOG_CAM",
                                     "GET_DIALOG_CAM",      "STATUS_DIALOG_CAM", "LOCK_DIALOG_CAM"};

// Texts of the driver's codes by -code (0..104); empty entries have no text.
const char* const kDriverTexts[105] = {
    "No error occured.",
    "-1 initialization failed; no camera connected",
    "-2 timeout in any function",
    "-3 function call with wrong parameter",
    "-4 cannot locate PCI card or card driver",
    "-5 cannot allocate DMA buffer",
    "-6 reserved",
    "-7 DMA timeout",
    "-8 invalid camera mode",
    "-9 no driver installed",
    "-10 no PCI bios found",
    "-11 device is hold by another process",
    "-12 error in reading or writing data to board",
    "-13 wrong driver function",
    "-14 reserved", "-15 reserved", "-16 reserved", "-17 reserved", "-18 reserved", "-19 reserved",
    "-20 LOAD_COC error (camera runs program memory)",
    "-21 too many values in COC",
    "-22 CCD temperature or electronics temperature out of range",
    "-23 buffer allocate error",
    "-24 READ_IMAGE error",
    "-25 set/reset buffer flags is failed",
    "-26 buffer is used",
    "-27 call to a windows function is failed",
    "-28 DMA error",
    "-29 cannot open file",
    "-30 registry error",
    "-31 open dialog error",
    "-32 needs newer called vxd or dll",
    "-33 extended status bit shows an error",
    "-34 board memory has an error",
    "-35 function not allowed with this ccdtyp",
    "-36 error in DMA from board to memory",
    "-37 error while reading from file",
    "-38 error while writing to file",
    "", "", "",
    "-42 COC-Count size too large",
    "-43 TIC-H < 0",
    "-44 Decoding error",
    "-45 MURA-Count > MURA-Size",
};
const char* const kPositiveTexts[5] = {"100 no image in PCI buffer", "101 picture too dark",
                                       "102 picture too bright", "103 one or more values changed",
                                       "104 buffer for builded string too short"};

}  // namespace

// Gives back any earlier binding first, so one object never counts twice. Only a complete success
// raises the count and sets pTable; every failure frees the module again, which lets PreInit go on
// to the other driver name.
bool CKamLorva::bindDriver(const char* name, bool newer) {
    DriverTable& t = newer ? lorva::g_newer : lorva::g_older;
    releaseDriver();
    DriverModule = board::loadDriverLibrary(name, "Error loading Lorvanta dll. GetLastError: %d\r\n", !bDemo);
    if (!DriverModule) return false;

    int major = 0, minor = 0, build = 0;
    if (moduleVersion(DriverModule, &major, &minor, &build)) {
        char line[80];
        std::snprintf(line, sizeof line, "lorvan dll found. Ver %d.%d.0.%d\r\n", major, minor, build);
        g_LogFile.WriteText(line);
        // Refuses major version 0: 0.9 gives 9, below 65536, while 1.0 gives exactly 65536 and
        // passes. The -1 is the same mark an unreadable version gets, so one test below handles
        // both.
        if (major * 65536 + minor < 0x10000) major = -1;
    } else {
        major = -1;
    }
    if (major < 0) {
        nyx::os::messageBox(kObsoleteDriver, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        board::freeModule(DriverModule);
        return false;
    }

    // Taken only after the version check, so a message box waiting for its user does not hold up
    // other cameras. It stays held until the return, which makes filling the table and counting
    // the user one step.
    std::lock_guard lk(lorva::g_tableMutex);
    if (t.users == 0) {
        // Nobody calls through it: fill it anew; the first missing entry
        // point empties it again.
        clearTable(t);
        void* m = DriverModule;
        // The chain stops at the first missing name. These entries are required, because code that
        // holds a pTable calls them without testing for null.
        const bool ok = resolve(m, "RUN_COC", t.RUN_COC) && resolve(m, "STOP_COC", t.STOP_COC) &&
                        resolve(m, "SET_COC", t.SET_COC) && resolve(m, "GET_CAM_PARAM", t.GET_CAM_PARAM) &&
                        resolve(m, "GET_CAM_VALUES", t.GET_CAM_VALUES) &&
                        resolve(m, "GET_CAM_SETTINGS", t.GET_CAM_SETTINGS) && resolve(m, "CLOSEBOARD", t.CLOSEBOARD) &&
                        resolve(m, "INITBOARD", t.INITBOARD) && resolve(m, "SETUP_CAMERA", t.SETUP_CAMERA) &&
                        resolve(m, "GETSIZES", t.GETSIZES) && resolve(m, "GET_COC_SETTING", t.GET_COC_SETTING) &&
                        resolve(m, "TEST_COC", t.TEST_COC);
        if (!ok) {
            // Emptied before the module is freed, so the shared table keeps no address inside a
            // library that may be unloaded.
            clearTable(t);
            board::freeModule(DriverModule);
            return false;
        }
        // These two are optional and their results are ignored; LoadDialogLib and RestartAndWait
        // test the slots before calling.
        resolve(m, "CLEAR_BOARD_BUFFER", t.CLEAR_BOARD_BUFFER);
        resolve(m, "GET_DIALOG_DLLNAME", t.GET_DIALOG_DLLNAME);
    } else if (reinterpret_cast<void*>(t.INITBOARD) != nyx::os::librarySymbol(DriverModule, "INITBOARD")) {
        // the table in use belongs to another file of the same name
        board::freeModule(DriverModule);
        return false;
    }
    ++t.users;
    pTable = &t;
    if (newer) iBufferKind = 0x10001;
    return true;
}

// Gives back the count and the module together. The table is emptied before the module goes, and
// only by the last user, since other cameras may still call through it.
void CKamLorva::releaseDriver() {
    if (pTable) {
        std::lock_guard lk(lorva::g_tableMutex);
        if (--pTable->users == 0) clearTable(*pTable);
        pTable = nullptr;
    }
    board::freeModule(DriverModule);
}

bool CKamLorva::LoadDriver2() {
    return bindDriver("LOR_VAN", true);
}

bool CKamLorva::LoadDriver() {
    return bindDriver("LORVAN", false);
}

// Needs hBoard and the model and sensor codes, so PreInit calls it after GET_CAM_PARAM. A driver
// that can name its dialog library decides; otherwise the codes do.
bool CKamLorva::LoadDialogLib() {
    DialogChoice choice{};
    char named[20] = {};
    if (pTable && pTable->GET_DIALOG_DLLNAME) {
        // The length 19 leaves the last byte of the buffer free, and the next line ends the text
        // there whatever the driver wrote.
        pTable->GET_DIALOG_DLLNAME(hBoard, named, 19);
        named[19] = '\0';
        choice = {named, 1, 0, false};
    } else {
        g_LogFile.WriteText("Getdialogdllname not found.\r\n");
        if (!chooseDialog(iModelCode, iSensorCode, bDemo != 0, &choice)) return false;
        if (choice.sensorVariant) bSensorVariant = 1;
    }
    // The old entry points are cleared before their library is freed, so none of them can lead
    // into unloaded code.
    std::memset(pDialogFn, 0, sizeof pDialogFn);
    board::freeModule(DialogModule);
    DialogModule = *choice.name ? LoadDllLogged(choice.name) : nullptr;
    if (!DialogModule) {
        char line[80];
        g_LogFile.WriteText("Lorvanta dialog DLL not found. Can't init Camera!\r\n");
        std::snprintf(line, sizeof line, "Tried to load %s.\r\n", choice.name);
        g_LogFile.WriteText(line);
        g_LogFile.WriteText(board::kStarLine);
        return false;
    }
    int major = -1, minor = 0, build = 0;
    // The minor number counts only when the majors are equal: with a minimum of 1.9, version 1.8
    // is refused while 1.9 and 2.0 pass.
    if (!moduleVersion(DialogModule, &major, &minor, &build) || major < choice.major ||
        (major == choice.major && minor < choice.minor)) {
        nyx::os::messageBox(kObsoleteDialog, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        return false;
    }
    for (int i = 0; i < 7; ++i) {
        pDialogFn[i] = nyx::os::librarySymbol(DialogModule, kDialogNames[i]);
        if (!pDialogFn[i]) {
            // All or nothing: one missing name empties the whole array, so no caller meets a
            // half-bound dialog.
            std::memset(pDialogFn, 0, sizeof pDialogFn);
            return false;
        }
    }
    return true;
}

// Codes below -104 count as -104; text n serves code -n, and 100..104 serve
// the positive codes too; any other code without a text is an unknown error.
int CKamLorva::DriverErrorText(int code, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // Clamping comes before the negation and the lookup: -500 becomes -104, which keeps the index
    // inside the 105 texts, and the smallest int is never negated.
    const int clamped = code < -104 ? -104 : code;
    const char* text = nullptr;
    const int number = clamped < 0 ? -clamped : clamped;
    // Both signs share these texts: 102 and -102 give "102 picture too bright". Other positive
    // codes, such as 50, keep a null text.
    if (number >= 100 && number <= 104) text = kPositiveTexts[number - 100];
    else if (clamped <= 0) text = kDriverTexts[number];
    char line[300];
    // Entries beyond the listed texts are null and some listed ones are empty, so both are tested
    // before the text is used.
    if (text && *text) std::snprintf(line, sizeof line, "Error %d in Lorvanta: %s", clamped, text);
    else std::snprintf(line, sizeof line, "Error %d in Lorvanta: unknown error %d", clamped, code);
    // Strictly less, because the terminating zero needs a byte too: a line of 40 characters needs
    // a size of at least 41.
    if (std::strlen(line) < static_cast<std::size_t>(size)) {
        std::memcpy(buffer, line, std::strlen(line) + 1);
    } else {
        std::snprintf(buffer, static_cast<std::size_t>(size), "Error buffer too short. err: %d", code);
    }
    return 0;
}

// The driver's texts while the older driver is bound, else the system's own.
int CKamLorva::GetErrorText(int code, char* buffer, int size) {
    if (lorva::olderTableHasInitBoard()) return DriverErrorText(code, buffer, size);
    return board::systemErrorText(code, buffer, size);
}
