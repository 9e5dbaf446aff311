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
// Folder for runtime files of named objects ($XDG_RUNTIME_DIR/nyx-<ns> or <common>/run).
NYXPLAT_API std::string runtimeDir();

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
