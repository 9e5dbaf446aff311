#include "services/gui/supportextracts.h"

#include "os/clock.h"
#include "os/files.h"
#include "services/logfile.h"
#include "services/textcase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace nyx::os;

namespace {

constexpr const char* kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string extractLogFolder() {
    char buf[1024];
    if (CLogFile::GetLogFolder(buf, sizeof buf) != 0) return {};
    return buf;
}

// Creates (or truncates) a support file and writes it whole.
bool writeSupportFile(const std::string& path, const std::string& text) {
    const int fd = createSharedFile(path, O_TRUNC);
    if (fd < 0) return false;
    CLogFile::GrantEveryoneAccess(path.c_str());
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == text.size();
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isTokenChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

// The words of a name: runs of letters, split also where a lower-case letter
// is followed by a capital ("SmtpPassword" -> SMTP, PASSWORD).
std::vector<std::string> nameWords(const std::string& name) {
    std::vector<std::string> words;
    std::string cur;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!isAlpha(c)) {
            if (!cur.empty()) words.push_back(upper(cur));
            cur.clear();
            continue;
        }
        if (!cur.empty() && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(cur.back()))) {
            words.push_back(upper(cur));
            cur.clear();
        }
        cur += c;
    }
    if (!cur.empty()) words.push_back(upper(cur));
    return words;
}

// Token chars from at onwards.
std::size_t tokenRun(const std::string& s, std::size_t at) {
    std::size_t n = 0;
    while (at + n < s.size() && isTokenChar(s[at + n])) ++n;
    return n;
}

// A URL that carries a password: scheme://user:password@host.
bool hasUrlCredentials(const std::string& s) {
    for (std::size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
        const std::size_t begin = at + 3;
        std::size_t end = begin;
        while (end < s.size() && !std::strchr("/?#;, \t\r\n", s[end]) && s[end] != '\0') ++end;
        const std::string authority = s.substr(begin, end - begin);
        const std::size_t amp = authority.rfind('@');
        if (amp != std::string::npos && authority.find(':') < amp) return true;
    }
    return false;
}

// "Password=...", "pwd: ..." and the like in connection strings.
bool hasSecretAssignment(const std::string& up) {
    static const char* const kWords[] = {"PASSWORD", "PASSWD", "PWD", "SECRET", "TOKEN", "APIKEY", "API_KEY"};
    for (const char* w : kWords) {
        const std::size_t len = std::strlen(w);
        for (std::size_t at = up.find(w); at != std::string::npos; at = up.find(w, at + 1)) {
            std::size_t i = at + len;
            while (i < up.size() && up[i] == ' ') ++i;
            if (i < up.size() && (up[i] == '=' || up[i] == ':')) return true;
        }
    }
    return false;
}

// Tokens recognisable by their form: JSON web tokens, the prefixed tokens of
// the common code, chat and cloud services, bearer credentials, PEM keys.
bool hasToken(const std::string& s) {
    for (std::size_t at = s.find("eyJ"); at != std::string::npos; at = s.find("eyJ", at + 1)) {
        const std::size_t a = tokenRun(s, at);
        if (a < 10 || at + a >= s.size() || s[at + a] != '.') continue;
        const std::size_t b = tokenRun(s, at + a + 1);
        if (b >= 10) return true;
    }
    static const char* const kPrefixes[] = {"ghp_", "gho_", "ghu_", "ghs_", "ghr_", "github_pat_", "glpat-",
                                            "xoxb-", "xoxp-", "xoxa-", "xoxr-", "xoxs-", "AKIA", "ASIA", "sk-",
                                            "npm_", "pypi-"};
    for (const char* p : kPrefixes) {
        const std::size_t len = std::strlen(p);
        for (std::size_t at = s.find(p); at != std::string::npos; at = s.find(p, at + 1)) {
            if (at > 0 && isTokenChar(s[at - 1])) continue;
            if (tokenRun(s, at + len) >= 16) return true;
        }
    }
    const std::string up = upper(s);
    return up.find("BEARER ") != std::string::npos || up.find("-----BEGIN") != std::string::npos;
}

}  // namespace

bool IsSecretName(const std::string& name) {
    const std::string up = upper(name);
    static const char* const kParts[] = {"PASS", "PWD", "TOKEN", "SECRET", "KEY", "CRED", "AUTH", "COOKIE",
                                         "SESSION", "PRIVATE", "CERT", "JWT", "DSN"};
    for (const char* w : kParts)
        if (up.find(w) != std::string::npos) return true;
    // "PAT" only as a word of its own: PATH and PATTERN are no secrets.
    for (const std::string& w : nameWords(name))
        if (w == "PAT") return true;
    return false;
}

bool IsSecretData(DWORD type, const BYTE* data, DWORD size) {
    if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || !data || size == 0) return false;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0') c = '\n';  // the strings of a multi-string apart
    return hasUrlCredentials(text) || hasSecretAssignment(upper(text)) || hasToken(text);
}

std::string FormatRegistryValue(const char* name, DWORD type, const BYTE* data, DWORD size) {
    std::string text;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        text = "\"";
        std::string body;
        for (DWORD i = 0; i < size; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '\0') body += ' ';
            else if (c == '\\') body += "\\\\";
            else body += c;
        }
        if (size > 0 && !body.empty()) body.pop_back();  // the terminating zero's blank
        text += body + "\"\r\n";
        break;
    }
    case REG_BINARY:
    case REG_RESOURCE_LIST:
    case REG_RESOURCE_REQUIREMENTS_LIST: {
        text = "hex:";
        int column = static_cast<int>(std::strlen(name)) + 7;
        char hex[4];
        for (DWORD i = 0; i < size; ++i) {
            std::snprintf(hex, sizeof hex, "%.2X", data[i]);
            text += hex;
            column += 3;
            const bool last = i + 1 == size;
            if (last) break;
            text += ',';
            if (column > 76) {
                text += "\\\r\n  ";
                column = 2;
            }
        }
        text += "\r\n";
        break;
    }
    case REG_DWORD: {
        std::uint32_t v = 0;
        for (DWORD i = 0; i < 4 && i < size; ++i) v |= static_cast<std::uint32_t>(data[i]) << (8 * i);
        char buf[32];
        std::snprintf(buf, sizeof buf, "dword:%08X\r\n", v);
        text = buf;
        break;
    }
    default: text = "Regtype unknown (could not create output)\r\n"; break;
    }
    return "\"" + std::string(name) + "\"=" + text;
}

int DumpRegistryKey(std::string& out, HKEY root, HKEY key, const char* rootName, const std::string& path) {
    out += "[" + std::string(rootName) + "\\" + path + "]\r\n";
    // Credentials never leave the machine: values named like one or whose data
    // carry one are left out, in every key (the environment holds most).
    if (key) {
        std::vector<char> name(1024);
        std::vector<BYTE> data(4096);
        for (DWORD index = 0;; ++index) {
            DWORD nameLen = static_cast<DWORD>(name.size());
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = 0;
            if (regEnumValue(key, index, name.data(), &nameLen, &type, data.data(), &dataSize) != ERROR_SUCCESS)
                break;  // also a value that does not fit the buffers: it and the rest are left out
            if (IsSecretName(name.data()) || IsSecretData(type, data.data(), dataSize)) continue;
            out += FormatRegistryValue(name.data(), type, data.data(), dataSize);
        }
    }
    out += "\r\n";
    if (!key) return 0;
    std::vector<char> sub(1024);
    for (DWORD index = 0;; ++index) {
        DWORD len = static_cast<DWORD>(sub.size());
        if (regEnumKey(key, index, sub.data(), &len) != ERROR_SUCCESS) break;
        const std::string subPath = path + "\\" + sub.data();
        HKEY child = nullptr;
        if (regOpenKey(root, subPath.c_str(), KEY_READ, &child) != ERROR_SUCCESS) continue;
        DumpRegistryKey(out, root, child, rootName, subPath);
        regCloseKey(child);
    }
    return 0;
}

int WriteRegistryExtract() {
    const std::string path = extractLogFolder() + "NYX_Reg.txt";
    const int fd = createSharedFile(path, O_TRUNC);
    if (fd < 0) return -1;
    ::close(fd);
    std::string out = "NYX Registry Extract (This file is not compatible to the Registry!!)\r\n\r\n";
    struct Entry {
        HKEY root;
        const char* path;
        bool always;
    };
    static const Entry kKeys[] = {
        {HKEY_CURRENT_USER, "Software\\NYX", true},
        {HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum", true},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Cameralink", false},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Silicon Software GmbH\\Runtime", false},
        {HKEY_LOCAL_MACHINE, kEnvironmentKey, false},
    };
    LONG last = 0;
    for (const Entry& e : kKeys) {
        HKEY key = nullptr;
        last = regOpenKey(e.root, e.path, KEY_READ, &key);
        if (last != ERROR_SUCCESS) key = nullptr;
        if (key || e.always)
            DumpRegistryKey(out, e.root, key, e.root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE",
                            e.path);
        if (key) regCloseKey(key);
    }
    writeSupportFile(path, out);
    return static_cast<int>(last);
}

// ---- network adapters ------------------------------------------------------------------

bool QueryNetworkAdapters(std::vector<NetworkAdapter>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    auto adapterOf = [&](const char* name) -> NetworkAdapter& {
        for (NetworkAdapter& a : out)
            if (a.name == name) return a;
        out.push_back({name, name, {}, {}});
        return out.back();
    };
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_name) continue;
        NetworkAdapter& a = adapterOf(p->ifa_name);
        if (!p->ifa_addr) continue;
        if (p->ifa_addr->sa_family == AF_INET) {
            const auto* sin = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
            std::array<std::uint8_t, 4> ip;
            std::memcpy(ip.data(), &sin->sin_addr.s_addr, 4);  // network order: first byte first
            a.ipv4.push_back(ip);
        } else if (p->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
            const int n = std::min<int>(ll->sll_halen, static_cast<int>(sizeof ll->sll_addr));
            const bool allZero = std::all_of(ll->sll_addr, ll->sll_addr + n, [](unsigned char b) { return b == 0; });
            if (n > 0 && !allZero) a.physical.assign(ll->sll_addr, ll->sll_addr + n);  // loopback has none
        }
    }
    ::freeifaddrs(list);
    return true;
}

std::string FormatNetworkAdapters(const std::vector<NetworkAdapter>& adapters) {
    std::string out;
    char line[640];
    for (const NetworkAdapter& a : adapters) {
        std::snprintf(line, sizeof line, "Description     : %.511s\r\n", a.description.c_str());
        out += line;
        std::snprintf(line, sizeof line, "Adapter name    : %.511s\r\n", a.name.c_str());
        out += line;
        for (const auto& ip : a.ipv4) {
            std::snprintf(line, sizeof line, "IP-Address      : %d.%d.%d.%d\r\n", ip[0], ip[1], ip[2], ip[3]);
            out += line;
        }
        if (!a.physical.empty()) {
            out += "Physical address: [0x";
            for (std::size_t i = 0; i < a.physical.size(); ++i) {
                std::snprintf(line, sizeof line, i + 1 < a.physical.size() ? "%.2X-" : "%.2X]", a.physical[i]);
                out += line;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

int WriteNetworkAdapters() {
    const std::string path = extractLogFolder() + "NetworkAdapters.txt";
    std::string out = "Network adapter info:\r\n\r\n";
    std::vector<NetworkAdapter> adapters;
    if (!QueryNetworkAdapters(adapters)) {
        out += "Error in GetAdaptersAddresses\r\n";
        writeSupportFile(path, out);
        return -1;
    }
    out += FormatNetworkAdapters(adapters);
    return writeSupportFile(path, out) ? 0 : -1;
}

// ---- system report ---------------------------------------------------------------------

namespace {

std::string readRegString(const char* keyPath, const char* value) {
    HKEY key = nullptr;
    if (regOpenKey(HKEY_LOCAL_MACHINE, keyPath, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buf[260] = {};
    DWORD size = sizeof buf - 1;
    DWORD type = 0;
    const LONG r = regQueryValue(key, value, &type, reinterpret_cast<BYTE*>(buf), &size);
    regCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return std::string(buf, strnlen(buf, size));
}

std::string extractBaseName(const std::string& p) {
    const std::size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// The registry names the program; run it only when it is what it claims to be
// and nobody but its owner (us or root) could have planted it.
bool trustworthyProgram(const std::string& path) {
    const std::string base = velmora_text::LowerCase(extractBaseName(path));
    if (base != "msinfo32.exe") return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

void WriteSystemReport() {
    int platform = 0, major = 0, minor = 0;
    g_LogFile.GetWindowsVersion(&platform, &major, &minor);
    if (platform != 2 || major <= 4) return;

    std::string program = readRegString("Software\\Microsoft\\Shared Tools\\MSInfo", "Path");
    if (program.empty()) {
        const std::string folder = readRegString("Software\\Microsoft\\Shared Tools Location", "MSInfo");
        if (folder.empty()) return;
        program = folder + "\\MSInfo32.exe";
    }
    program = resolvePath(nativePath(program));
    if (::access(program.c_str(), F_OK) != 0) return;

    const std::string report = resolvePath(extractLogFolder() + "conflicts.nfo");
    std::int64_t createdNs = 0;
    if (fileCreationTime(report, &createdNs)) {
        // made since the system last started: keep it
        const std::int64_t upNs = static_cast<std::int64_t>(tickCount()) * 1000000;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
        if (createdNs + upNs >= nowNs) return;
    }
    if (!trustworthyProgram(program)) return;
    ::unlink(report.c_str());

    std::string categories = minor == 0 ? "+" : "";
    categories += "SystemSummary+ComponentsProblemDevices+ResourcesConflicts";
    categories += "+ResourcesDMA+ResourcesForcedHardware+ResourcesIO+ResourcesIRQS+ResourcesMemory";
    categories += "+ComponentsDisplay";
    std::string a0 = program, a1 = "/nfo", a2 = report, a3 = "/categories", a4 = categories;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
