// Support extracts: NYX_Reg.txt formatting, secrets kept out, the network
// adapter list against `ip`, and the system report that runs only where its
// program is installed.
#include "os/files.h"
#include "os/registry.h"
#include "services/gui/supportextracts.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace os = nyx::os;
using nyx::test::readFile;

namespace {

std::string logFolder() {
    char buf[1024];
    EXPECT_EQ(CLogFile::GetLogFolder(buf, sizeof buf), 0);
    return buf;
}

void setValue(os::HKEY root, const char* key, const char* name, DWORD type, const std::string& bytes) {
    os::HKEY k = nullptr;
    ASSERT_EQ(os::regCreateKey(root, key, os::KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(os::regSetValue(k, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    os::regCloseKey(k);
}

}  // namespace

TEST(RegistryExtract, ValueTexts) {
    using std::string;
    // a path with one backslash and its terminating zero
    const string path("C:\\data", 8);
    EXPECT_EQ(FormatRegistryValue("Path", os::REG_SZ, reinterpret_cast<const BYTE*>(path.data()), 8),
              "\"Path\"=\"C:\\\\data\"\r\n");
    const string multi("a\0b\0\0", 5);
    EXPECT_EQ(FormatRegistryValue("M", os::REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()), 5),
              "\"M\"=\"a b \"\r\n");
    EXPECT_EQ(FormatRegistryValue("", os::REG_SZ, nullptr, 0), "\"\"=\"\"\r\n");
    const BYTE dw[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(FormatRegistryValue("Tracing", os::REG_DWORD, dw, 4), "\"Tracing\"=dword:12345678\r\n");
    EXPECT_EQ(FormatRegistryValue("Q", os::REG_QWORD, dw, 4), "\"Q\"=Regtype unknown (could not create output)\r\n");
    EXPECT_EQ(FormatRegistryValue("E", os::REG_BINARY, nullptr, 0), "\"E\"=hex:\r\n");
    const BYTE three[3] = {0x0a, 0xff, 0x10};
    EXPECT_EQ(FormatRegistryValue("B", 8, three, 3), "\"B\"=hex:0A,FF,10\r\n");

    // 100 bytes under a 10-character name: 20, 25, 25, 25 and 5 bytes per line
    BYTE data[100];
    for (int i = 0; i < 100; ++i) data[i] = static_cast<BYTE>(i);
    const string text = FormatRegistryValue("ABCDEFGHIJ", os::REG_BINARY, data, 100);
    std::vector<string> lines;
    std::istringstream in(text);
    for (string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u) << text;
    auto count = [](const string& l) {  // pairs of upper-case hex digits followed by a comma or the end
        int n = 0;
        for (std::size_t i = 0; i + 1 < l.size(); ++i)
            if (std::isxdigit(static_cast<unsigned char>(l[i])) && std::isxdigit(static_cast<unsigned char>(l[i + 1])) &&
                (i + 2 == l.size() || l[i + 2] == ',' || l[i + 2] == '\r'))
                ++n, ++i;
        return n;
    };
    EXPECT_EQ(lines[0].rfind("\"ABCDEFGHIJ\"=hex:00,01,", 0), 0u);
    const int expected[] = {20, 25, 25, 25, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(count(i == 0 ? lines[i].substr(17) : lines[i]), expected[i]) << lines[i];
        if (i > 0) {
            EXPECT_EQ(lines[i].substr(0, 2), "  ");
        }
        if (i < 4) {
            EXPECT_EQ(lines[i].substr(lines[i].size() - 3), ",\\\r");
        }
    }
    EXPECT_EQ(lines[4], "  5F,60,61,62,63\r");
}

TEST(RegistryExtract, FileWithKeysSubkeysLimitsAndNoSecrets) {
    const std::string reg = logFolder() + "NYX_Reg.txt";
    // Without any NYX key the two first headers are still there.
    EXPECT_EQ(WriteRegistryExtract(), static_cast<int>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(readFile(reg),
              "NYX Registry Extract (This file is not compatible to the Registry!!)\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\NYX]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum]\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(reg.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);

    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", "Tracing", os::REG_DWORD, std::string("\x01\0\0\0", 4));
    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", "Big", os::REG_BINARY, std::string(5000, 'x'));
    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", "After", os::REG_SZ, std::string("late", 5));
    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora\\Sub", "Name", os::REG_SZ, std::string("x", 2));
    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4 1a2b", "Serial", os::REG_DWORD, std::string("\x2b\x1a\0\0", 4));
    const char* env = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    setValue(os::HKEY_LOCAL_MACHINE, env, "Path", os::REG_EXPAND_SZ, std::string("/usr/bin", 9));
    setValue(os::HKEY_LOCAL_MACHINE, env, "NYX_SIMULATION", os::REG_SZ, std::string("sim.ini", 8));
    for (const char* secret : {"DB_PASSWORD", "GITHUB_TOKEN", "aws_secret_access_key", "API_KEY", "HTTP_AUTH",
                               "GITLAB_PAT", "AUTH_JWT", "SENTRY_DSN", "PasswordHint"})
        setValue(os::HKEY_LOCAL_MACHINE, env, secret, os::REG_SZ, std::string("hunter2-") + secret + '\0');
    // Harmless names whose data carry the credentials.
    setValue(os::HKEY_LOCAL_MACHINE, env, "DATABASE_URL", os::REG_SZ,
             std::string("postgres://app:hunter2@db.example:5432/main") + '\0');
    setValue(os::HKEY_LOCAL_MACHINE, env, "http_proxy", os::REG_SZ, std::string("http://me:hunter2@proxy:3128/") + '\0');
    setValue(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora\\Sub", "SmtpPassword", os::REG_SZ,
             std::string("hunter2", 8));

    EXPECT_EQ(WriteRegistryExtract(), 0);
    const std::string text = readFile(reg);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\NYX]\r\n\r\n"
                        "[HKEY_CURRENT_USER\\Software\\NYX\\Velmora]\r\n"
                        "\"Tracing\"=dword:00000001\r\n\r\n"  // Big ends the values; After is not written
                        "[HKEY_CURRENT_USER\\Software\\NYX\\Velmora\\Sub]\r\n\"Name\"=\"x\"\r\n\r\n"
                        "[HKEY_CURRENT_USER\\Software\\NYX\\VQ4 1a2b]\r\n\"Serial\"=dword:00001A2B\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("After"), std::string::npos);
    EXPECT_NE(text.find(std::string("[HKEY_LOCAL_MACHINE\\") + env + "]\r\n\"Path\"=\"/usr/bin\"\r\n"
                        "\"NYX_SIMULATION\"=\"sim.ini\"\r\n\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
}

TEST(RegistryExtract, SecretNamesAndData) {
    const std::pair<const char*, bool> names[] = {
        {"DB_PASSWORD", true},  {"SmtpPassword", true}, {"GITLAB_PAT", true},   {"PAT_GITHUB", true},
        {"myPatValue", true},   {"AUTH_JWT", true},     {"SENTRY_DSN", true},   {"api_key", true},
        {"Path", false},        {"PATHEXT", false},     {"PSModulePath", false}, {"NYX_SIMULATION", false},
        {"COMPAT_LAYER", false}, {"DATABASE_URL", false}, {"http_proxy", false}, {"Tracing", false},
    };
    for (const auto& [name, secret] : names) EXPECT_EQ(IsSecretName(name), secret) << name;

    const std::pair<std::string, bool> data[] = {
        {"postgres://app:s3cret@db.example:5432/main", true},
        {"http://user:pass@proxy.example:8080", true},
        {"Server=db;Database=x;User Id=sa;Password=s3cret;", true},
        {"pwd : s3cret", true},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig", true},
        {"token ghp_0123456789abcdefABCDEF0123", true},
        {"glpat-0123456789abcdefghij", true},
        {"AKIAIOSFODNN7EXAMPLE", true},
        {"Authorization: Bearer abc", true},
        {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
        {"http://proxy.example:8080", false},
        {"ssh://git@example.org/repo", false},
        {"C:\\Program Files\\NYX;/usr/bin", false},
        {"mailto:support@nyx-camera.com", false},
        {"USB\\VID_1234&PID_5678", false},
    };
    for (const auto& [text, secret] : data) {
        const std::string z = text + '\0';
        EXPECT_EQ(IsSecretData(os::REG_SZ, reinterpret_cast<const BYTE*>(z.data()), static_cast<DWORD>(z.size())),
                  secret)
            << text;
    }
    // The strings of a multi-string are looked at, binary data are not.
    const std::string multi("a\0http://u:p@h/\0\0", 18);
    EXPECT_TRUE(IsSecretData(os::REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()), 18));
    EXPECT_FALSE(IsSecretData(os::REG_BINARY, reinterpret_cast<const BYTE*>(multi.data()), 18));
}

TEST(NetworkAdapters, FormatAndTheSystemsAdapters) {
    NetworkAdapter a{"eth0", "eth0", {{{192, 168, 1, 20}}, {{10, 0, 0, 1}}}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    NetworkAdapter lo{"lo", "lo", {{{127, 0, 0, 1}}}, {}};
    EXPECT_EQ(FormatNetworkAdapters({a, lo}),
              "Description     : eth0\r\nAdapter name    : eth0\r\n"
              "IP-Address      : 192.168.1.20\r\nIP-Address      : 10.0.0.1\r\n"
              "Physical address: [0x00-1A-2B-3C-4D-5E]\r\n\r\n"
              "Description     : lo\r\nAdapter name    : lo\r\nIP-Address      : 127.0.0.1\r\n\r\n");

    ASSERT_EQ(WriteNetworkAdapters(), 0);
    const std::string text = readFile(logFolder() + "NetworkAdapters.txt");
    EXPECT_EQ(text.rfind("Network adapter info:\r\n\r\n", 0), 0u);
    // every IPv4 address `ip` reports is listed under its interface
    const std::string ip = nyx::test::runCommand("ip -o -4 addr show 2>/dev/null");
    std::istringstream lines(ip);
    int seen = 0;
    for (std::string l; std::getline(lines, l);) {
        std::istringstream f(l);
        std::string idx, ifname, fam, cidr;
        f >> idx >> ifname >> fam >> cidr;
        const std::string addr = cidr.substr(0, cidr.find('/'));
        const std::size_t block = text.find("Adapter name    : " + ifname + "\r\n");
        ASSERT_NE(block, std::string::npos) << ifname;
        const std::size_t end = text.find("\r\n\r\n", block);
        EXPECT_NE(text.substr(block, end + 2 - block).find("IP-Address      : " + addr + "\r\n"), std::string::npos)
            << ifname << " " << addr;
        ++seen;
    }
    EXPECT_GT(seen, 0) << "ip listed no address (loopback at least)";
    // MAC addresses as `ip` shows them
    const std::string links = nyx::test::runCommand("ip -o link show 2>/dev/null");
    std::istringstream ll(links);
    for (std::string l; std::getline(ll, l);) {
        const std::size_t ether = l.find("link/ether ");
        const std::size_t colon = l.find(": ");
        if (ether == std::string::npos || colon == std::string::npos) continue;
        std::string ifname = l.substr(colon + 2, l.find_first_of(":@", colon + 2) - colon - 2);
        const std::string macText = l.substr(ether + 11, 17);
        if (macText == "00:00:00:00:00:00") continue;
        std::string hex = macText;
        for (char& c : hex) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string want = "Physical address: [0x" + hex + "]";
        const std::size_t block = text.find("Adapter name    : " + ifname + "\r\n");
        ASSERT_NE(block, std::string::npos) << ifname;
        EXPECT_NE(text.find(want, block), std::string::npos) << want;
    }
}

TEST(SystemReport, OnlyWhereItsProgramIsAndOncePerSystemStart) {
    const std::string report = logFolder() + "conflicts.nfo";
    WriteSystemReport();  // not installed: nothing
    EXPECT_NE(::access(report.c_str(), F_OK), 0);

    // A stand-in for the system information program records its arguments.
    const std::string dir = nyx::test::makeTempDir("msinfo");
    const std::string prog = dir + "/MSInfo32.exe";
    const std::string calls = dir + "/calls.txt";
    ASSERT_TRUE(nyx::test::writeFile(prog, "#!/bin/sh\necho \"$@\" >> '" + calls + "'\necho report > \"$2\"\n"));
    ::chmod(prog.c_str(), 0755);
    os::HKEY k = nullptr;
    ASSERT_EQ(os::regCreateKey(os::HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Shared Tools Location",
                               os::KEY_ALL_ACCESS, &k),
              ERROR_SUCCESS);
    const std::string folder = dir + '\0';
    os::regSetValue(k, "MSInfo", os::REG_SZ, reinterpret_cast<const BYTE*>(folder.data()),
                    static_cast<DWORD>(folder.size()));
    os::regCloseKey(k);

    WriteSystemReport();
    EXPECT_EQ(readFile(report), "report\n");
    const std::string args = readFile(calls);
    EXPECT_NE(args.find("/nfo " + report + " /categories "), std::string::npos) << args;
    EXPECT_NE(args.find("SystemSummary+ComponentsProblemDevices+ResourcesConflicts+ResourcesDMA+"
                        "ResourcesForcedHardware+ResourcesIO+ResourcesIRQS+ResourcesMemory+ComponentsDisplay"),
              std::string::npos);
    WriteSystemReport();  // made since the system started: not again
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1);
    EXPECT_EQ(readFile(calls), args);

    // A program that others could have replaced is never run.
    ::unlink(report.c_str());
    ::chmod(prog.c_str(), 0777);
    WriteSystemReport();
    EXPECT_NE(::access(report.c_str(), F_OK), 0);
    EXPECT_EQ(readFile(calls), args);
}
