// Loading our libraries by module name, symbol lookup and the diagnosis of a
// library whose needed libraries are missing.
//
// Module names are spelled as the system's texts spell them ("VQ4_CAM",
// "vq4_cl_me4", "clsersis.dll", "NYX_Conv", ...), in any letter case, with or
// without ".dll"; each names the file lib<lower-case name>.so. Texts shown to
// users keep the caller's spelling; only the file name is mapped.
//
// Search order for a bare name, always by absolute path: the main program's
// folder, the folder of the library that holds the caller's address, then the
// plug-in folder (NYX_PLUGIN_DIR). Never the current folder or
// LD_LIBRARY_PATH. Libraries are opened with RTLD_NOW | RTLD_LOCAL.
#pragma once

#include "os/export.h"
#include "os/wintypes.h"

#include <string>
#include <vector>

namespace nyx::os {

// Every module name the system loads by name, in the spelling of its texts.
inline constexpr const char* kKnownModules[] = {
    // camera SDK, its dialog library and its interface libraries
    "VQ4_Cam", "VQ4_Dlg", "VQ4_1394", "VQ4_CL_MTX", "VQ4_CL_ME3", "VQ4_CL_NAT", "VQ4_GigE", "VQ4_USB",
    "VQ4_CL_ME4", "VQ4_USB3", "VQ4_WLAN", "VQ4_CL_SER", "VQ4_CLHS",
    // grabber runtimes, their applets and the Camera Link serial libraries
    "MIL", "fglib5", "fglibme4", "imaq", "clsersis.dll", "clserme4.dll", "clsernat.dll", "FullAreaGray8.dll",
    "FullAreaGray8_HS.dll", "DualAreaGray16.dll", "SingleLineGray.dll", "DualLineGray.dll",
    // the maker's other libraries loaded by Velmora
    "NYX_Conv", "NYX_CDlg", "NYX_FC", "QORUM", "LOR_VAN", "lorvan", "nyxvmres"};

// The file name of a module name: "VQ4_CL_ME4" and "vq4_cl_me4.dll" give
// "libvq4_cl_me4.so". A name that is already a file name (ends in ".so" or
// has ".so." in it) is kept as it is; a leading "lib" is not doubled.
NYXPLAT_API std::string moduleFileName(const std::string& name);

// The folders searched for a bare name, in order (duplicates removed).
// caller: any address inside the calling library, or null.
NYXPLAT_API std::vector<std::string> librarySearchDirs(const void* caller = nullptr);

struct LoadResult {
    void* handle = nullptr;
    // ERROR_SUCCESS; ERROR_MOD_NOT_FOUND when no file was found;
    // ERROR_ACCESS_DENIED when the file found cannot be read;
    // ERROR_BAD_EXE_FORMAT when the dynamic linker refused the file found
    // (wrong format or machine, missing needed library, missing symbol);
    // ERROR_INVALID_PARAMETER for an empty name or a relative path.
    DWORD error = ERROR_SUCCESS;
    std::string path;    // the file found; empty when none was
    std::string detail;  // the dynamic linker's text, for logs
    bool found() const { return !path.empty(); }
};

// Loads a module by name (search order above) or, when the name has a folder
// in it ('/' or '\'), from that absolute folder only (the last component is
// mapped like a module name). A library already loaded is counted up.
// A failure also becomes the thread's last error (getLastError()).
NYXPLAT_API LoadResult loadLibrary(const std::string& name, const void* caller = nullptr);

// The file loadLibrary would open: it exists and is readable. Nothing is
// loaded. Empty when there is none.
NYXPLAT_API std::string findLibraryFile(const std::string& name, const void* caller = nullptr);

// A symbol of a loaded library, or null (error and last error: ERROR_PROC_NOT_FOUND).
NYXPLAT_API void* librarySymbol(void* handle, const char* name, DWORD* error = nullptr);

// Counts a load down; the library is unloaded at zero. The caller decides
// when: a library whose thread has not ended must never be freed, so code
// that gave up joining such a thread keeps its handle for good.
NYXPLAT_API bool freeLibrary(void* handle);

// Absolute path of a loaded library, or of the module holding an address
// (the main program's path for its own addresses). Empty when unknown.
NYXPLAT_API std::string libraryPath(void* handle);
NYXPLAT_API std::string modulePathOf(const void* address);

struct MissingModule {
    std::string module;    // the needed library as the file names it
    std::string neededBy;  // file name of the library that needs it
};

// Lists the needed libraries of a library file (and of the needed libraries
// found, in turn) that the dynamic linker would not find, searching as it
// does: libraries already loaded, RPATH, LD_LIBRARY_PATH, RUNPATH with
// $ORIGIN expanded, then the folders of /etc/ld.so.conf and the standard
// ones. Nothing is loaded. Returns the count, or -1 (error says why) when
// the file cannot be read as a library.
NYXPLAT_API int diagnoseMissingModules(const std::string& path, std::vector<MissingModule>& missing,
                                       std::string* error = nullptr);

}  // namespace nyx::os
