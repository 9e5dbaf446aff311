/*
 * Finds, loads and version-checks the library for an interface type, then fills a camera object's
 * function pointers from it. LoadInterface settles the name, has LoadInterfaceLibrary put a handle
 * into the process-wide slot, logs the outcome, and only on success binds and checks the entry
 * points. Handles and tried marks are shared by all cameras, so a later open of the same type
 * reuses the loaded library. After a release, or a failed load other than an outdated version, the
 * type is not searched again until resetInterfaceLibraries clears the marks.
 */
#include "interface_loader.h"

#include "sdk_config.h"
#include "sdk_log.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/probe.h"
#include "os/prompt.h"
#include "os/version_info.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace nyx::sdk {
namespace {

// Rows are found by their type number, not by position, so their order is free. The load errors
// -10 to -20 must stay inside the range logOutcome tests, or the short text is not logged.
const InterfaceTypeInfo kTypes[] = {
    {1, "VQ4_1394", -10, 1, 3, 4, false, "No firewire"},
    {2, "VQ4_CL_MTX", -11, 1, 2, 10, true, "No Mtx"},
    {3, "VQ4_CL_ME3", -12, 1, 4, 0, true, "No Me3"},
    {4, "VQ4_CL_NAT", -14, 1, 0, 6, true, "No ni"},
    {5, "VQ4_GigE", -15, 1, 0, 0, false, "No GigE"},
    {6, "VQ4_USB", -16, 1, 0, 0, false, "No USB"},
    {7, "VQ4_CL_ME4", -17, 1, 4, 0, true, "No Me4"},
    {8, "VQ4_USB3", -18, 1, 0, 0, false, "No USB3"},
    {9, "VQ4_WLAN", -19, 1, 0, 0, false, "No WLan"},
    {10, "VQ4_CL_SER", -13, 1, 0, 0, true, "No CL ser."},
    {11, "VQ4_CLHS", -20, 1, 0, 0, true, "No CL HS"},
    {20, "", -1, 1, 0, 0, false, ""},
};

// Longest caller-given library name (type 20).
constexpr std::size_t kNamedLibraryMax = 49;

// Slot 0..11 by type; types 10 and 20 share slot 10.
constexpr int kSlots = 12;
// Slot 0 stays null: librarySlot returns 0 for an unknown type, and the functions here treat that
// as "no slot".
void* g_library[kSlots] = {};
bool g_tried[kSlots + 1] = {};  // per type; index 11 holds type 11, index 12 type 20

// While types 10 and 20 share a slot, a handle loaded for one is reused by the other, whatever
// file name is passed.
int librarySlot(int type) {
    if (type == NYX_INTERFACE_NAMED) return NYX_INTERFACE_CAMERALINK_SER;
    return (type >= 1 && type <= 11) ? type : 0;
}

// Unlike the handle, the mark is separate for types 10 and 20: type 10 gives 10 and type 20 gives
// 12, the last element of g_tried. A failed load of one therefore does not stop the other from
// searching.
int triedSlot(int type) {
    if (type == NYX_INTERFACE_NAMED) return kSlots;
    return (type >= 1 && type <= 11) ? type : 0;
}

// The order must match the pointer members of NYX_EntryPoints, because bindEntryPoints copies by
// position.
const char* const kEntryNames[NYX_ENTRYPOINT_COUNT] = NYX_ENTRYPOINT_NAMES;

// The load result is only passed on as the code of each log entry. A driver file that is absent,
// unreadable or without a version is skipped silently.
void logFireWireDriverVersions(int result) {
    const std::string dir = os::systemDir();
    const struct {
        const char* file;
        const char* line;
    } drivers[] = {{"nyx1394.sys", "***Nyx1394.sys Version String %s\r\n"},
                   {"nyx1394_2k.sys", "***Nyx1394_2k.sys Version String %s\r\n"}};
    for (const auto& d : drivers) {
        const std::string path = os::resolvePath(dir + "/drivers/" + d.file);
        os::VersionNumbers v;
        std::string text;
        if (::access(path.c_str(), R_OK) != 0 || !os::fileProductVersion(path, v, &text)) continue;
        sdkLog().writef(static_cast<DWORD>(result), d.line, text.c_str());
    }
}

}  // namespace

// Only warns; the result of the load does not depend on the applet being there.
void checkGlobalShutterApplet() {
    const std::string common = os::commonAppDataDir();
    if (common.empty()) {
        sdkLog().write(0, "---Warning: Unable to get folder path of module.");
        return;
    }
    // the folder the grabber loads its applets from
    // only whether it is there: looked at, not opened (a FIFO would block)
    const std::string applet = os::resolvePath(os::nyxDataPath() + "/me4/NYX_scmos_gl_x64.hap");
    if (os::isRegularFile(applet) && ::access(applet.c_str(), R_OK) == 0) return;
    sdkLog().write(0, "---Warning: Missing NYX_scmos_gl(_x64).hap in CSIDL_COMMON_APPDATA/nyx/me4.\r\n"
                      "File is mandatory for nyx.vano in global shutter mode.");
}

namespace {

// A result of -3 gets no line here, since LoadInterface logs it where the missing entry point is
// found. As an example, -12 for VQ4_CL_ME3 ends in "No Me3 interface".
void logOutcome(int result, const char* name, const InterfaceTypeInfo* info) {
    SdkLog& log = sdkLog();
    if (!log.isOn()) return;
    if (result == 0) {
        log.writef(0, "***NYX_OpenCamera: Interface %s.dll opened.\r\n", name);
    } else if (result == -2) {
        log.writef(0, "---NYX_OpenCamera Error. Interface %s.dll is out of date.\r\n\r\n", name);
    } else if (result == -1) {
        log.writef(0, "---NYX_OpenCamera Error. No %s.dll interface found.\r\n\r\n", name);
    } else if (result <= -10 && result >= -20 && info) {
        log.writef(0, "---NYX_OpenCamera Error while loading %s.dll. %s interface\r\n\r\n", name, info->shortText);
    }
}

// The caller's library name of type 20: a base name of at most 49
// characters. A folder in it is dropped, so the library is only ever looked
// for in the trusted folders.
std::string namedLibrary(const NYX_OpenStruct* open) {
    // An empty string stands for every failure: no structure, an unreadable one, or a null name
    // pointer. LoadInterface turns it into -1.
    if (open == nullptr || !os::canRead(open, sizeof *open)) return {};
    const char* p = static_cast<const char*>(open->pArgs[5]);
    if (p == nullptr) return {};
    std::string name;
    // Each character is probed before it is read, so an unterminated string stops the loop at
    // unreadable memory instead of faulting. The cap of 49 counts the folder part too, as that is
    // removed only afterwards.
    for (std::size_t i = 0; i < kNamedLibraryMax && os::canRead(p + i, 1) && p[i] != '\0'; ++i) name += p[i];
    // Both separators count, so "a\b/foo" becomes "foo"; a name ending in a separator becomes
    // empty.
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name;
}

}  // namespace

const InterfaceTypeInfo* interfaceTypeInfo(int type) {
    for (const InterfaceTypeInfo& t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

// The address of this very function identifies the module. The path is worked out once, on the
// first call; without a slash in it the result is empty, and LoadInterfaceLibrary then skips the
// second search.
const std::string& sdkFolder() {
    static const std::string folder = [] {
        std::string path = os::modulePathOf(reinterpret_cast<const void*>(&sdkFolder));
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    return folder;
}

// The first number that differs decides. Against a minimum of 1.3.4, version 1.4.0 passes on the
// minor number, 1.2.99 fails on it, and 1.3.4 passes on the build.
bool versionHighEnough(int major, int minor, int build, int minMajor, int minMinor, int minBuild) {
    if (major != minMajor) return major > minMajor;
    if (minor != minMinor) return minor > minMinor;
    return build >= minBuild;
}

// On -1 the outputs are left untouched, so callers preset them. A text must leave room for its
// terminator: 127 characters fit a buffer of 128, while a longer text is not copied at all and the
// call still returns 0.
int GetFileVerStruct(const std::string& path, int& major, int& minor, int& build, char* text, std::size_t textSize) {
    os::VersionNumbers v;
    std::string s;
    if (path.empty() || !os::fileProductVersion(path, v, &s)) return -1;
    major = v.major();
    minor = v.minor();
    build = v.build();
    if (text && s.size() < textSize) std::memcpy(text, s.c_str(), s.size() + 1);
    return 0;
}

int DiagnoseMissingModules(const std::string& path, const std::string& libraryName) {
    if (path.empty()) return -1;
    std::vector<os::MissingModule> missing;
    const int count = os::diagnoseMissingModules(path, missing);
    if (count < 0) return -1;
    for (const os::MissingModule& m : missing) {
        // An empty neededBy is reported as the library itself being the one that needs the module.
        sdkLog().writef(NYX_ERROR_SDK_DLLNOTFOUND, "---NYX_OpenCamera LoadLibrary:\r\n   Module %s not found. %s depends on it!\r\n",
                        m.module.c_str(), m.neededBy.empty() ? libraryName.c_str() : m.neededBy.c_str());
    }
    return count;
}

// Searches only when the type is untried and its slot is empty; otherwise the slot's present
// content decides between 0 and the type's load error.
int LoadInterfaceLibrary(int type, const std::string& fileName, int minMajor, int minMinor, int minBuild) {
    const InterfaceTypeInfo* info = interfaceTypeInfo(type);
    const int slot = librarySlot(type);
    const int tried = triedSlot(type);
    if (info == nullptr || slot == 0 || fileName.empty()) return -1;
    const std::string& ownFolder = sdkFolder();
    SdkLog& log = sdkLog();

    DWORD loadError = ERROR_SUCCESS;
    std::string foundPath;
    if (!g_tried[tried] && g_library[slot] == nullptr) {
        // the bare name through the search order, then the SDK's own folder
        os::LoadResult lr = os::loadLibrary(fileName);
        if (lr.handle == nullptr && !ownFolder.empty()) {
            os::LoadResult again = os::loadLibrary(ownFolder + fileName);
            // a file that was found but refused says more than a later miss
            if (again.handle != nullptr || again.found() || !lr.found()) lr = again;
        }
        loadError = lr.error;
        foundPath = lr.path;
        const bool loaded = lr.handle != nullptr;

        // Version step: the version of the file that was loaded (or found).
        const std::string versionPath = !foundPath.empty() ? foundPath : os::findLibraryFile(fileName);
        int major = 0, minor = 0, build = 0;
        char text[128] = {};
        const bool readable = GetFileVerStruct(versionPath, major, minor, build, text, sizeof text) == 0;
        if (readable) {
            log.writef(0, "***NYX_OpenCamera LoadLibrary GetFileVerStruct %s found version String %s\r\n",
                       fileName.c_str(), text);
            if (!loaded && loadError != ERROR_SUCCESS) {
                log.write(0, "---NYX_OpenCamera LoadLibrary: File is present, but can't be loaded.\r\n"
                             "Dependency problem: Check for missing dlls.\r\n"
                             "Wrong bitness: Check for 32bit / 64bit\r\n");
            }
        }
        // The handle may be null here: a file with a good version that could not be loaded is
        // marked as tried and falls through to the failure part below.
        if (readable && versionHighEnough(major, minor, build, minMajor, minMinor, minBuild)) {
            g_tried[tried] = true;
            g_library[slot] = lr.handle;
        } else if (loaded) {
            char message[160];
            std::snprintf(message, sizeof message, "Old version of %s.dll found.\r\nPlease update your driver!",
                          fileName.c_str());
            os::messageBox(message, "VQ4_CAM.DLL error", os::MB_OK | os::MB_ICONERROR | os::MB_TOPMOST);
            os::freeLibrary(lr.handle);
            log.write(static_cast<DWORD>(-2), "---NYX_OpenCamera LoadLibrary VersionControl");
            return -2;
        } else {
            // Nothing was loaded and no sufficient version was found; the mark spares later opens
            // the same search.
            g_tried[tried] = true;
        }
    }
    if (g_library[slot] != nullptr) return 0;

    // Failure: tell a missing file from one that is there but cannot be loaded.
    if (log.isOn()) {
        // The diagnosis serves the log alone, so it is skipped when logging is off. -1 means the
        // missing modules are unknown, and the load error then chooses the text.
        int missing = -1;
        if (loadError == ERROR_MOD_NOT_FOUND || loadError == ERROR_BAD_EXE_FORMAT) {
            const std::string path = !foundPath.empty() ? foundPath : os::findLibraryFile(ownFolder + fileName);
            missing = DiagnoseMissingModules(path, fileName);
        }
        if (missing > 0) {
            log.writef(NYX_ERROR_SDK_DLLNOTFOUND,
                       "---NYX_OpenCamera LoadLibrary LoadLib %s Dependency problem! Lasterror: ERROR_MOD_NOT_FOUND  ",
                       fileName.c_str());
        } else if (loadError == ERROR_MOD_NOT_FOUND) {
            log.writef(NYX_ERROR_SDK_DLLNOTFOUND,
                       "---NYX_OpenCamera LoadLibrary LoadLib %s. File not found! Lasterror: ERROR_MOD_NOT_FOUND  ",
                       fileName.c_str());
        } else {
            log.writef(NYX_ERROR_SDK_DLLNOTFOUND,
                       "---NYX_OpenCamera LoadLibrary LoadLib %s. File(s) found, but error 0x%x while loading!",
                       fileName.c_str(), static_cast<unsigned>(loadError));
        }
        if (type == NYX_INTERFACE_NAMED) log.write(static_cast<DWORD>(-1), "---NYX_OpenCamera LoadLibrary");
    }
    return info->loadError;
}

// A null library sets every slot to null. The assertion compares sizes only, so it does not notice
// members in a different order from the names.
void bindEntryPoints(NYX_EntryPoints& ep, void* library) {
    void* slots[NYX_ENTRYPOINT_COUNT] = {};
    for (int i = 0; i < NYX_ENTRYPOINT_COUNT; ++i) {
        slots[i] = library ? os::librarySymbol(library, kEntryNames[i]) : nullptr;
    }
    static_assert(sizeof slots == sizeof ep, "one pointer per slot");
    std::memcpy(&ep, slots, sizeof ep);
}

int LoadInterface(NYX_Camera* camera, int type, const NYX_OpenStruct* open) {
    const InterfaceTypeInfo* info = interfaceTypeInfo(type);
    std::string name = info ? info->libraryName : "";
    int result = 0;
    if (info == nullptr) {
        result = -1;
    } else {
        if (type == NYX_INTERFACE_NAMED) name = namedLibrary(open);
        // A named library has no enable setting consulted; the caller asked for it explicitly. For
        // the other types a disabled interface returns the same code as a failed load, without
        // touching any library.
        const bool enabled = type == NYX_INTERFACE_NAMED || interfaceEnabled(type);
        if (!enabled) {
            result = info->loadError;
        } else if (type == NYX_INTERFACE_NAMED && name.empty()) {
            result = -1;
        } else {
            bool milMissing = false;
            // The check is needed only before the first load; a handle in the slot means the
            // interface library is already in use.
            if (type == NYX_INTERFACE_CAMERALINK_MTX && g_library[librarySlot(type)] == nullptr) {
                // the grabber library must be loadable before its interface library
                os::LoadResult mil = os::loadLibrary("MIL");
                // Loaded only as a test and released at once.
                if (mil.handle) os::freeLibrary(mil.handle); else milMissing = true;
            }
            if (milMissing) {
                // The name is replaced so that logOutcome reports the grabber library, not the
                // interface library, as the one that failed.
                name = "MIL";
                result = -11;
            } else {
                result = LoadInterfaceLibrary(type, name, info->minMajor, info->minMinor, info->minBuild);
                if (type == NYX_INTERFACE_FIREWIRE) logFireWireDriverVersions(result);
                if (type == NYX_INTERFACE_CAMERALINK_ME4 && result == 0) checkGlobalShutterApplet();
            }
        }
    }
    logOutcome(result, name.c_str(), info);
    // On failure the camera's entry points are left as they were.
    if (result != 0) return result;

    NYX_EntryPoints& ep = camera->strAPIManager.strEntryPoints;
    bindEntryPoints(ep, g_library[librarySlot(type)]);
    // Views the structure as an array of pointers, which relies on it holding nothing else; the
    // indices below are positions in kEntryNames.
    void* const* slots = reinterpret_cast<void* const*>(&ep);
    for (int i = 0; i < NYX_ENTRYPOINT_MANDATORY; ++i) {
        if (slots[i] == nullptr) {
            sdkLog().write(static_cast<DWORD>(-3), "---NYX_OpenCamera CheckFunctions (function call is missing)");
            return -3;
        }
    }
    bool cameraLink = info->cameraLinkSet;
    // The table row of type 20 cannot know what the named library supports, so the caller's flag
    // replaces the row's value. Without a readable structure the row's false stands.
    if (type == NYX_INTERFACE_NAMED && open && os::canRead(open, sizeof *open))
        cameraLink = (open->wFlags[2] & NYX_OPENFLAG2_CL_SET) != 0;
    if (cameraLink) {
        for (int i = 12; i <= 14; ++i) {
            if (slots[i] == nullptr) {
                sdkLog().write(static_cast<DWORD>(-3), "---NYX_OpenCamera (function call is missing)");
                return -3;
            }
        }
    }
    return 0;
}

void* interfaceLibrary(int type) {
    const int slot = librarySlot(type);
    return slot ? g_library[slot] : nullptr;
}

bool interfaceTried(int type) {
    const int slot = triedSlot(type);
    return slot ? g_tried[slot] : false;
}

// Also takes the handle from the type sharing the slot. Entry points already bound into camera
// objects are not cleared, so no camera may still call through them. Nulling the slot makes a
// second release do nothing.
void releaseInterfaceLibrary(int type) {
    const int slot = librarySlot(type);
    if (slot == 0 || g_library[slot] == nullptr) return;
    os::freeLibrary(g_library[slot]);
    g_library[slot] = nullptr;
}

// The shared handle sits in one slot and is therefore freed once. Clearing the marks as well is
// what allows the next open to search for the files again.
void resetInterfaceLibraries() {
    for (void*& h : g_library) {
        if (h) os::freeLibrary(h);
        h = nullptr;
    }
    for (bool& t : g_tried) t = false;
}

}  // namespace nyx::sdk
