// Interface libraries: the table of interface types, loading a type's
// library (search, version step, diagnosis of a library that cannot be
// loaded), binding the 20 entry points into a camera object, and releasing
// the libraries. Per type, process-wide: a "tried" mark and the library
// handle (types 10 and 20 share one handle).
#pragma once

#include "nyx_structures.h"

#include <cstddef>
#include <string>

namespace nyx::sdk {

struct InterfaceTypeInfo {
    int type;
    const char* libraryName;  // as the logs spell it, "%s.dll"
    int loadError;
    int minMajor, minMinor, minBuild;
    bool cameraLinkSet;  // slots 12..14 are mandatory too
    const char* shortText;  // "No Me4", ... for the load-error line
};

// The table row of a type (1..11, 20), or null.
const InterfaceTypeInfo* interfaceTypeInfo(int type);

// Loads (or reuses) the library of the type and binds the camera object's
// entry points. Returns 0, the type's negative load error, -1, -2 (outdated)
// or -3 (a mandatory entry point missing; the library stays loaded).
// open: the caller's open structure (type 20 names its library there; may be null).
int LoadInterface(NYX_Camera* camera, int interfaceType, const NYX_OpenStruct* open);

// The load of one type's library with its version step. Returns 0 with the
// handle in the type's slot, -1, -2 or the type's load error.
int LoadInterfaceLibrary(int type, const std::string& fileName, int minMajor, int minMinor, int minBuild);

// Counts the libraries a library needs that cannot be found (each logged),
// or -1 when that cannot be told. path: the library file.
int DiagnoseMissingModules(const std::string& path, const std::string& libraryName);

// Product version of a library file: 0 with major, minor, build (the fourth
// number) and the whole text (copied when shorter than the buffer), or -1.
int GetFileVerStruct(const std::string& path, int& major, int& minor, int& build, char* text, std::size_t textSize);

// Version rule: major above the minimum; or equal major and minor above; or
// equal major and minor and build at least the minimum.
bool versionHighEnough(int major, int minor, int build, int minMajor, int minMinor, int minBuild);

// Binds the 20 slots by name; an absent name leaves its slot null.
void bindEntryPoints(NYX_EntryPoints& entryPoints, void* library);

// The library handle a type holds (null when none).
void* interfaceLibrary(int type);
bool interfaceTried(int type);
// Frees one type's library (its tried mark stays set until the reset).
void releaseInterfaceLibrary(int type);
// Library reset: frees every type's library and clears every tried mark.
void resetInterfaceLibraries();

// The SDK's own folder (the folder of the module holding this code), with a
// trailing '/'.
const std::string& sdkFolder();

// Logs a warning when the grabber's global-shutter applet is not in the SDK's
// data folder (after vq4_cl_me4 loaded).
void checkGlobalShutterApplet();

}  // namespace nyx::sdk
