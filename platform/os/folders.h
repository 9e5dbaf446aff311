// Known folders. Every location can be moved by an environment variable, so
// tests and several users never touch each other's files:
//   NYX_COMMON_APPDATA  common application data (default $XDG_DATA_HOME/nyx-common)
//   NYX_WINDOWS_DIR     the "Windows" folder (default <common>/windows)
//   NYX_SYSTEM_DIR      the "system" folder (default <windows>/system32)
//   NYX_TEMP_DIR        temp folder (default $TMPDIR or /tmp)
//   NYX_DOCUMENTS_DIR   documents (default $HOME/Documents)
//   NYX_PLUGIN_DIR      extra folder the loader searches for libraries
//   XDG_CONFIG_HOME     the HKCU registry hive lives in $XDG_CONFIG_HOME/nyx
#pragma once

#include "os/export.h"

#include <string>

namespace nyx::os {

// Common application data folder; created on first use.
NYXPLAT_API std::string commonAppDataDir();
// The system's data, log and parameter folder: <common>/nyx, or a folder of
// that name in other letter case that already exists there (Windows treats
// them as one, so an existing "NYX" keeps working); created on first use.
NYXPLAT_API std::string nyxDataDir();
// The same path without creating the folder.
NYXPLAT_API std::string nyxDataPath();
// Short hash of the common data folder: the namespace of every named kernel
// object and shared memory, so runs with different data folders never meet.
NYXPLAT_API std::string objectNamespace();
// This user's folder of named objects and sockets, where no other user can
// create a name: $XDG_RUNTIME_DIR/nyx-<ns> when $XDG_RUNTIME_DIR is a folder
// of this user's that only this user can write to, else the folder
// u<uid> in sharedRuntimeDir(). Made with mode 0700 and checked at every
// call (this user's, a folder, not writable by others); "" when it cannot be
// had, runtimeDirProblem() then tells why in a sentence for the user (such
// as another user having taken its name first).
NYXPLAT_API std::string runtimeDir();
NYXPLAT_API std::string runtimeDirProblem();
// The installation's runtime folder, <common>/run, shared by its users: made
// sticky (01775), so no user removes or renames what another one put there.
NYXPLAT_API std::string sharedRuntimeDir();

NYXPLAT_API std::string windowsDir();
NYXPLAT_API std::string systemDir();
NYXPLAT_API std::string tempDir();
NYXPLAT_API std::string documentsDir();
NYXPLAT_API std::string userConfigDir();  // $XDG_CONFIG_HOME/nyx
NYXPLAT_API std::string pluginDir();      // empty when not configured

// mkdir -p; returns false when the folder cannot be made.
NYXPLAT_API bool makeDirs(const std::string& path);
// The same for a user's own folders: the ones made get mode 0700, and the
// folder itself loses write rights for group and others.
NYXPLAT_API bool makePrivateDirs(const std::string& path);

}  // namespace nyx::os
