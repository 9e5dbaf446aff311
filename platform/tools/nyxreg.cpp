// nyxreg: the registry from the shell.
//   nyxreg dump HKCU|HKLM [key]
//   nyxreg get  HKCU|HKLM key value
//   nyxreg set  HKCU|HKLM key value sz|expand_sz|multi_sz|dword|qword|binary data...
//   nyxreg delete HKCU|HKLM key [value]
// A value name "" stands for the key's default value.
#include "os/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace nyx::os;

namespace {

// Exit code 2 marks a wrong command line; report() gives 1 for a registry call that failed.
int usage() {
    std::fprintf(stderr,
                 "usage: nyxreg dump HKCU|HKLM [key]\n"
                 "       nyxreg get HKCU|HKLM key value\n"
                 "       nyxreg set HKCU|HKLM key value sz|expand_sz|multi_sz|dword|qword|binary data...\n"
                 "       nyxreg delete HKCU|HKLM key [value]\n");
    return 2;
}

int report(const char* what, LONG rc) {
    std::fprintf(stderr, "nyxreg: %s: error %d\n", what, static_cast<int>(rc));
    return 1;
}

// Takes the short or the full name and hands back the full one, a string literal that needs no
// freeing. On false both outputs are untouched.
bool parseRoot(const char* s, HKEY* root, const char** name) {
    if (!std::strcmp(s, "HKCU") || !std::strcmp(s, "HKEY_CURRENT_USER")) {
        *root = HKEY_CURRENT_USER;
        *name = "HKEY_CURRENT_USER";
    } else if (!std::strcmp(s, "HKLM") || !std::strcmp(s, "HKEY_LOCAL_MACHINE")) {
        *root = HKEY_LOCAL_MACHINE;
        *name = "HKEY_LOCAL_MACHINE";
    } else {
        return false;
    }
    return true;
}

// Base 0 lets the prefix choose: 16, 0x10 and 020 are the same number. The whole argument must be
// used up, so "12x" fails, as does an empty string.
bool parseNumber(const char* s, unsigned long long max, unsigned long long* out) {
    // strtoull reports overflow through errno but does not reset it on success.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 0);
    // The sign is refused because strtoull would accept "-1" and wrap it to the largest value.
    if (errno || end == s || *end || *s == '-' || v > max) return false;
    *out = v;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Builds the value's bytes from the command line; false on bad input.
bool encode(const std::string& type, char** args, int n, DWORD* regType, std::vector<BYTE>* out) {
    // Copies the terminating zero along with the text, as the string types store it.
    auto text = [&](const char* s) { out->insert(out->end(), s, s + std::strlen(s) + 1); };
    unsigned long long v = 0;
    if (type == "sz" || type == "expand_sz") {
        // One argument only, so text with spaces has to be quoted in the shell.
        if (n != 1) return false;
        *regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        text(args[0]);
    } else if (type == "multi_sz") {
        *regType = REG_MULTI_SZ;
        // Each string keeps its own zero and one more ends the list: a and b become 61 00 62 00
        // 00.
        for (int i = 0; i < n; ++i) text(args[i]);
        out->push_back(0);
    } else if (type == "dword" || type == "qword") {
        bool q = type == "qword";
        if (n != 1 || !parseNumber(args[0], q ? ~0ull : 0xffffffffull, &v)) return false;
        *regType = q ? REG_QWORD : REG_DWORD;
        // Lowest byte first: 258 is 0x102 and gives 02 01 00 00 as a dword.
        for (int i = 0; i < (q ? 8 : 4); ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
    } else if (type == "binary") {
        *regType = REG_BINARY;
        // The arguments are joined before pairing, so "01,ff" and "01 ff" both give two bytes, and
        // a pair may even span two arguments. This takes the byte list that show() prints after
        // "hex(3):".
        std::string hex;
        for (int i = 0; i < n; ++i)
            for (const char* p = args[i]; *p; ++p)
                if (*p != ',' && *p != ' ') hex += *p;
        // An odd digit count would leave half a byte.
        if (hex.size() % 2) return false;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out->push_back(static_cast<BYTE>(hi * 16 + lo));
        }
    } else {
        return false;
    }
    return true;
}

// Formats a value for reading. A number whose size does not match its type falls through to the
// hex form, which shows the raw bytes with the type number.
std::string show(DWORD type, const std::vector<BYTE>& d) {
    char buf[64];
    if ((type == REG_DWORD && d.size() == 4) || (type == REG_QWORD && d.size() == 8)) {
        unsigned long long v = 0;
        // Starts at the last byte, the highest one, and so reverses what encode() does: 02 01 00
        // 00 gives 258.
        for (std::size_t i = d.size(); i-- > 0;) v = (v << 8) | d[i];
        std::snprintf(buf, sizeof buf, "%s:%llu", type == REG_DWORD ? "dword" : "qword", v);
        return buf;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        // Trailing zeros go first, so only those between strings are left to become bars: 61 00 62
        // 00 00 prints as multi_sz:"a|b".
        std::string s(d.begin(), d.end());
        while (!s.empty() && s.back() == '\0') s.pop_back();
        for (char& c : s)
            if (c == '\0') c = '|';
        return std::string(type == REG_SZ ? "sz" : type == REG_EXPAND_SZ ? "expand_sz" : "multi_sz") + ":\"" + s + "\"";
    }
    std::snprintf(buf, sizeof buf, "hex(%u):", static_cast<unsigned>(type));
    std::string s = buf;
    for (std::size_t i = 0; i < d.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", d[i]);
        s += buf;
    }
    return s;
}

// Asks for the size with a null buffer, then reads. The last resize trims the buffer to the size
// the second call reports; the comma expression is there only to yield true. On failure *rc holds
// the code of the call that failed.
bool readValue(HKEY k, const char* name, DWORD* type, std::vector<BYTE>* d, LONG* rc) {
    DWORD size = 0;
    if ((*rc = regQueryValue(k, name, type, nullptr, &size)) != 0) return false;
    d->resize(size);
    return (*rc = regQueryValue(k, name, type, d->data(), &size)) == 0 && (d->resize(size), true);
}

// Prints a key, its values, then its subkeys depth first. The heading comes before the error
// check, so a key that cannot be opened still appears, with its error number, and the rest of the
// walk goes on.
void dump(HKEY root, const char* rootName, const std::string& path) {
    HKEY k = nullptr;
    LONG rc = regOpenKey(root, path.c_str(), KEY_READ, &k);
    std::printf("[%s%s%s]\n", rootName, path.empty() ? "" : "\\", path.c_str());
    if (rc != 0) {
        std::printf("; error %d\n\n", static_cast<int>(rc));
        return;
    }
    std::vector<char> name(REG_MAX_VALUE_NAME + 1);
    for (DWORD i = 0;; ++i) {
        // The lengths go in as buffer size and come back as name length, so they must be set anew
        // each round.
        DWORD len = static_cast<DWORD>(name.size()), type = 0, size = 0;
        if (regEnumValue(k, i, name.data(), &len, &type, nullptr, &size) != 0) break;
        std::vector<BYTE> d;
        // A value that cannot be read is left out and the listing continues.
        if (readValue(k, name.data(), &type, &d, &rc))
            std::printf("\"%s\"=%s\n", name.data(), show(type, d).c_str());
    }
    std::printf("\n");
    // The names are collected and the key closed before the recursion, so only one key is open at
    // a time, however deep the tree is.
    std::vector<std::string> subs;
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(name.size());
        if (regEnumKey(k, i, name.data(), &len) != 0) break;
        subs.emplace_back(name.data(), len);
    }
    regCloseKey(k);
    // At the root the path is empty and takes no backslash; below it "Software" and "Nyx" join to
    // "Software\Nyx".
    for (const auto& s : subs) dump(root, rootName, path.empty() ? s : path + "\\" + s);
}

}  // namespace

// Each command checks its own argument count, and whatever matches none ends in the usage text. A
// dump returns 0 even if keys failed to open, since those errors are part of the listing.
int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    HKEY root = nullptr;
    const char* rootName = nullptr;
    if (!parseRoot(argv[2], &root, &rootName)) return usage();
    const char* path = argc > 3 ? argv[3] : "";
    LONG rc = 0;
    if (cmd == "dump" && argc <= 4) {
        dump(root, rootName, path);
        return 0;
    }
    if (cmd == "get" && argc == 5) {
        HKEY k = nullptr;
        if ((rc = regOpenKey(root, path, KEY_QUERY_VALUE, &k)) != 0) return report("open", rc);
        DWORD type = 0;
        std::vector<BYTE> d;
        bool ok = readValue(k, argv[4], &type, &d, &rc);
        // Closed before the result is looked at, so both outcomes release the key.
        regCloseKey(k);
        if (!ok) return report("get", rc);
        std::printf("%s\n", show(type, d).c_str());
        return 0;
    }
    if (cmd == "set" && argc >= 7) {
        DWORD type = 0;
        std::vector<BYTE> d;
        // The data is encoded before the key is created, so bad input leaves no new key behind.
        if (!encode(argv[5], argv + 6, argc - 6, &type, &d)) return usage();
        HKEY k = nullptr;
        if ((rc = regCreateKey(root, path, KEY_ALL_ACCESS, &k)) != 0) return report("open", rc);
        rc = regSetValue(k, argv[4], type, d.data(), static_cast<DWORD>(d.size()));
        regCloseKey(k);
        return rc ? report("set", rc) : 0;
    }
    if (cmd == "delete" && (argc == 4 || argc == 5)) {
        // Without a value name the key goes with everything below it. An empty name "" still
        // counts as an argument and removes only the default value.
        if (argc == 4) return (rc = regDeleteTree(root, path)) ? report("delete", rc) : 0;
        HKEY k = nullptr;
        if ((rc = regOpenKey(root, path, KEY_SET_VALUE, &k)) != 0) return report("open", rc);
        rc = regDeleteValue(k, argv[4]);
        regCloseKey(k);
        return rc ? report("delete", rc) : 0;
    }
    return usage();
}
