// The system information packed beside the log files in the support archive:
// the registry extract "NYX_Reg.txt", the network adapter list
// "NetworkAdapters.txt" and the system report "conflicts.nfo" (made only where
// the system information program is installed). All lie in the shared log
// folder and are made writable for the users of the installation.
#pragma once

#include "os/registry.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes NYX_Reg.txt. Returns the result of opening the last key of the list
// (0 when it opened, else the registry's error), -1 when the file cannot be made.
int WriteRegistryExtract();

// One key's block and, depth first, its subkeys' blocks, appended to `out`.
// Values whose names suggest secrets or whose data carry credentials are left out.
int DumpRegistryKey(std::string& out, nyx::os::HKEY root, nyx::os::HKEY key, const char* rootName,
                    const std::string& path);

// The text of one value line (with its CR LF), as the extract writes it.
std::string FormatRegistryValue(const char* name, DWORD type, const BYTE* data, DWORD size);

// True for names such as API_TOKEN, DB_PASSWORD, AWS_SECRET_ACCESS_KEY,
// SmtpPassword, SENTRY_DSN, GITLAB_PAT, AUTH_JWT.
bool IsSecretName(const std::string& name);
// True for string data that carry credentials: a URL with user:password@,
// "Password=..." pairs, tokens recognisable by their form.
bool IsSecretData(DWORD type, const BYTE* data, DWORD size);

struct NetworkAdapter {
    std::string description;
    std::string name;
    std::vector<std::array<std::uint8_t, 4>> ipv4;
    std::vector<std::uint8_t> physical;
};
// The adapters in the order the system lists them; false when the query fails.
bool QueryNetworkAdapters(std::vector<NetworkAdapter>& out);
// The adapter blocks of NetworkAdapters.txt (without the title lines).
std::string FormatNetworkAdapters(const std::vector<NetworkAdapter>& adapters);
// Writes NetworkAdapters.txt; 0, or -1 when the file cannot be made or the query fails.
int WriteNetworkAdapters();

// Runs the system information program when the report is older than the
// system's last start. Nothing happens when the program is not installed.
void WriteSystemReport();
