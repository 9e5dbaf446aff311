/*
 * Reads KEY=value settings from a text file into process-wide options and, on an open, into a
 * camera's transfer record. get_param_file drives it: loadParamFile fetches the bytes, ParamText
 * strips comments and upper-cases, readGeneralKeys changes a copy of g_params that is then stored
 * back, and readTransferKeys fills the record. Keys are searched for in the text rather than
 * parsed line by line, so unknown keys go unnoticed. Messages are gathered as notes and logged at
 * the end; the return value depends on loading alone, not on refused values.
 */
#include "cl_param.h"

#include "cl_log.h"

#include "os/files.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::cl {

namespace {

// Tells find whether a hit starts a key or lies inside a longer one. The underscore has to count,
// or a board's prefixed key would also match the unprefixed one.
bool isKeyChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Guards g_params, which is read and replaced as a whole through generalParams and
// setGeneralParams.
std::mutex g_paramMutex;
GeneralParams g_params;

}  // namespace

// ---- text -----------------------------------------------------------------

std::string ParamText::stripComments(std::string_view raw)
{
    // Copies the stretches between comments and ends each with CR LF, because skipLine drops the
    // comment's own line end; without that, the next line would join the text before the comment.
    // A=1 with a comment behind it and B=2 on the next line become A=1, CR LF, B=2, CR LF.
    std::string out;
    out.reserve(raw.size() + 10);
    size_t pos = 0;
    auto skipLine = [&](size_t from) {
        size_t e = raw.find_first_of("\r\n", from);
        if (e == std::string_view::npos) return raw.size();  // runs to the end of the text
        while (e < raw.size() && (raw[e] == '\r' || raw[e] == '\n')) ++e;
        return e;
    };
    while (pos < raw.size()) {
        const size_t c = raw.find("//", pos);
        if (c == std::string_view::npos) {
            out.append(raw.substr(pos));
            out.append("\r\n");
            break;
        }
        if (c != pos) {
            out.append(raw.substr(pos, c - pos));
            out.append("\r\n");
        }
        pos = skipLine(c);
    }
    return out;
}

ParamText::ParamText(std::string_view raw) : text_(stripComments(raw))
{
    // Only the ASCII letters change, whatever the locale. Keys given to find must be upper case to
    // match, as must the 0X that readHex appends.
    for (char& ch : text_)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

size_t ParamText::find(std::string_view key) const
{
    if (key.empty()) return std::string::npos;
    size_t from = 0;
    for (;;) {
        const size_t p = text_.find(key, from);
        if (p == std::string::npos) return p;
        // A hit inside a longer key is passed over and the search resumes one character further.
        // The result is where the value begins, which may be the end of the text.
        if (p == 0 || !isKeyChar(static_cast<unsigned char>(text_[p - 1]))) return p + key.size();
        from = p + 1;
    }
}

// The 0X is part of the search, so a decimal entry gives Absent, and a hexadecimal entry is found
// even behind an earlier decimal one of the same key. out is written only on Ok.
ParamText::Read ParamText::readHex(std::string_view key, uint32_t& out) const
{
    std::string k(key);
    k += "0X";
    size_t p = find(k);
    if (p == std::string::npos) return Read::Absent;
    uint64_t v = 0;
    size_t digits = 0;
    bool overflow = false;
    for (; p < text_.size(); ++p) {
        const int d = hexDigit(static_cast<unsigned char>(text_[p]));
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
        // Holding v at 32 bits keeps v * 16 from wrapping however many digits follow. FFFFFFFF
        // still fits, 100000000 does not.
        if (v > 0xFFFFFFFFull) overflow = true, v = 0xFFFFFFFFull;
        ++digits;
    }
    if (digits == 0) return Read::NoNumber;
    if (overflow) return Read::Overflow;
    out = static_cast<uint32_t>(v);
    return Read::Ok;
}

ParamText::Read ParamText::readDec(std::string_view key, int64_t& out) const
{
    size_t p = find(key);
    if (p == std::string::npos) return Read::Absent;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    bool neg = false;
    if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) neg = text_[p++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    bool overflow = false;
    for (; p < text_.size() && text_[p] >= '0' && text_[p] <= '9'; ++p) {
        // The limit leaves room for any next digit: at (INT64_MAX - 9) / 10, multiplying by 10 and
        // adding 9 still fits. v therefore never exceeds INT64_MAX, and negating it below is
        // defined.
        if (v > (INT64_MAX - 9) / 10) overflow = true;
        else v = v * 10 + (text_[p] - '0');
        ++digits;
    }
    if (digits == 0) return Read::NoNumber;
    if (overflow) return Read::Overflow;
    out = neg ? -v : v;
    return Read::Ok;
}

// ---- keys -----------------------------------------------------------------

namespace {

// One integer setting with its accepted range; values outside are clamped
// (clampLow/High) or refused (the setting keeps its value).
struct IntKey {
    const char* key;       // "MAXMEM_DRIVER="
    const char* logName;   // "maxmem_driver"
    const char* unit;      // "" or "MB"
    int* target;
    // Both limits are inclusive and must fit an int, because applyInt casts the checked value to
    // int.
    int64_t lo, hi;
    bool clampLow, clampHigh;
    bool quietLow = false;  // raising a low value is the key's own rule, not a correction
};

// The hexadecimal form is tried first, because readDec would take the 0 of 0X10 as the whole
// value. A key that is absent or has no digits leaves the target unchanged and adds no note.
void applyInt(const ParamText& t, const IntKey& k, std::vector<ParamNote>& notes)
{
    int64_t v = 0;
    uint32_t h = 0;
    ParamText::Read r = t.readHex(k.key, h);
    if (r == ParamText::Read::Ok) v = static_cast<int32_t>(h);  // the hexadecimal form is a 32-bit pattern
    if (r == ParamText::Read::Absent) r = t.readDec(k.key, v);
    if (r == ParamText::Read::Absent || r == ParamText::Read::NoNumber) return;
    if (r == ParamText::Read::Overflow) {
        notes.push_back({LOG_ERROR, format("get_param_file: %s value does not fit, ignored", k.logName)});
        return;
    }
    // With the MAXMEM limits 1 and 65536, a value of 0 is refused and the old setting stays, while
    // 100000 is stored as 65536 with an error note before the usual one.
    if (v < k.lo) {
        if (!k.clampLow) {
            notes.push_back({LOG_ERROR, format("get_param_file: %s %lld below %lld, ignored", k.logName,
                                               static_cast<long long>(v), static_cast<long long>(k.lo))});
            return;
        }
        if (!k.quietLow)
            notes.push_back({LOG_ERROR, format("get_param_file: %s %lld below %lld, set to %lld", k.logName,
                                           static_cast<long long>(v), static_cast<long long>(k.lo),
                                           static_cast<long long>(k.lo))});
        v = k.lo;
    } else if (v > k.hi) {
        if (!k.clampHigh) {
            notes.push_back({LOG_ERROR, format("get_param_file: %s %lld above %lld, ignored", k.logName,
                                               static_cast<long long>(v), static_cast<long long>(k.hi))});
            return;
        }
        notes.push_back({LOG_ERROR, format("get_param_file: %s %lld above %lld, set to %lld", k.logName,
                                           static_cast<long long>(v), static_cast<long long>(k.hi),
                                           static_cast<long long>(k.hi))});
        v = k.hi;
    }
    *k.target = static_cast<int>(v);
    notes.push_back({LOG_PARAM, format("%s set to %d%s", k.logName, *k.target, k.unit)});
}

// Largest sensible figures: frame-buffer budgets up to 64 GiB, at most 4096
// frame buffers or queue entries, an image wait of at most 100 hours.
constexpr int64_t kMaxMegabytes = 65536;
constexpr int64_t kMaxBuffers = 4096;
constexpr int64_t kMaxImageWait = 360000;

bool isSupportedBaudrate(int64_t b)
{
    return b == 9600 || b == 19200 || b == 38400 || b == 57600 || b == 115200;
}

}  // namespace

void readGeneralKeys(const ParamText& t, bool withAttachKeys, GeneralParams& p, std::vector<ParamNote>& notes)
{
    if (withAttachKeys) {
        uint32_t h = 0;
        int64_t v = 0;
        ParamText::Read r = t.readHex("GENERAL=", h);
        if (r == ParamText::Read::Absent) {
            r = t.readDec("GENERAL=", v);
            // Signed and unsigned spellings of 32 bits both pass: -1 and 4294967295 each give
            // 0xFFFFFFFF, while 4294967296 is refused.
            if (r == ParamText::Read::Ok && (v < INT32_MIN || v > UINT32_MAX)) r = ParamText::Read::Overflow;
            h = static_cast<uint32_t>(v);
        }
        if (r == ParamText::Read::Ok) {
            p.general_bits = h;
            notes.push_back({LOG_PARAM, format("general_bits set to 0x%x", p.general_bits)});
        } else if (r == ParamText::Read::Overflow) {
            notes.push_back({LOG_ERROR, std::string("get_param_file: general_bits value does not fit, ignored")});
        }
        applyInt(t, {"BUFFERENTRY_COUNT=", "bufferentry_count", "", &p.bufferentry_count, 1, kMaxBuffers, false, true},
                 notes);
    }
    // Below 2 the image wait is 2 (which stands for the default wait).
    applyInt(t, {"IMAGE_WAIT_TIME=", "image_wait_time", "", &p.image_wait_time, 2, kMaxImageWait, true, true, true},
             notes);
    applyInt(t, {"THREAD_PRIORITY=", "thread_priority", "", &p.thread_priority, INT32_MIN, INT32_MAX, false, false},
             notes);
    static const char* const kind[3] = {"DRIVER", "ROLLING", "GLOBAL"};
    static const char* const kindLow[3] = {"driver", "rolling", "global"};
    // i indexes the name tables and the arrays of p alike, so their order must stay the same. key
    // and name can be reused for each call because applyInt copies their text into the notes
    // before it returns.
    for (int i = 0; i < 3; ++i) {
        char key[40], name[40];
        std::snprintf(key, sizeof key, "MAXMEM_%s=", kind[i]);
        std::snprintf(name, sizeof name, "maxmem_%s", kindLow[i]);
        applyInt(t, {key, name, "MB", &p.maxmem[i], 1, kMaxMegabytes, false, true}, notes);
        std::snprintf(key, sizeof key, "MINBUF_%s=", kind[i]);
        std::snprintf(name, sizeof name, "minbuf_%s", kindLow[i]);
        applyInt(t, {key, name, "", &p.minbuf[i], 1, kMaxBuffers, false, true}, notes);
        std::snprintf(key, sizeof key, "MAXBUF_%s=", kind[i]);
        std::snprintf(name, sizeof name, "maxbuf_%s", kindLow[i]);
        applyInt(t, {key, name, "", &p.maxbuf[i], 1, kMaxBuffers, false, true}, notes);
    }
}

namespace {

// A 32-bit unsigned value in decimal; false (with a note) when it does not fit.
bool readDword(const ParamText& t, const std::string& key, DWORD& out, std::vector<ParamNote>& notes)
{
    int64_t v = 0;
    const ParamText::Read r = t.readDec(key, v);
    if (r == ParamText::Read::Absent || r == ParamText::Read::NoNumber) return false;
    // Negative numbers are refused here, as the cast below would wrap them into large values.
    if (r == ParamText::Read::Overflow || v < 0 || v > 0xFFFFFFFFll) {
        notes.push_back({LOG_ERROR, format("get_param_file: %s value out of range, ignored", key.c_str())});
        return false;
    }
    out = static_cast<DWORD>(v);
    return true;
}

// out keeps its value when this returns false, so readTransferSet can call it after readDword and
// still hold the decimal result when there is no hexadecimal form.
bool readDwordHex(const ParamText& t, const std::string& key, DWORD& out, std::vector<ParamNote>& notes)
{
    uint32_t h = 0;
    const ParamText::Read r = t.readHex(key, h);
    if (r == ParamText::Read::Overflow) {
        notes.push_back({LOG_ERROR, format("get_param_file: %s0X value out of range, ignored", key.c_str())});
        return false;
    }
    if (r != ParamText::Read::Ok) return false;
    out = h;
    return true;
}

void readTransferSet(const ParamText& t, const std::string& prefix, VQ4_CLTransferParam& rec,
                     std::vector<ParamNote>& notes)
{
    DWORD v = 0;
    if (readDword(t, prefix + "CLBAUDRATE=", v, notes)) {
        if (isSupportedBaudrate(v)) {
            rec.Baudrate = v;
            notes.push_back({LOG_PARAM, format("file baudrate %d", static_cast<int>(v))});
        } else {
            notes.push_back({LOG_ERROR, format("get_param_file: %sCLBAUDRATE %u not supported, ignored",
                                               prefix.c_str(), v)});
        }
    }
    if (readDword(t, prefix + "CLCLOCKFREQUENCY=", v, notes)) {
        rec.ClockFrequency = v;
        notes.push_back({LOG_PARAM, format("file ClockFrequency %d", static_cast<int>(v))});
    }
    struct {
        const char* key;
        DWORD* field;
        const char* text;
    } const both[] = {
        {"CLCCLINE=", &rec.CCline, "file CCline %d"},
        {"CLDATAFORMAT=", &rec.DataFormat, "file DataFormat %d 0x%x"},
        {"CLTRANSMIT=", &rec.Transmit, "file Transmit %d 0x%x"},
    };
    for (const auto& k : both) {
        bool found = readDword(t, prefix + k.key, v, notes);
        // The call stands left of the || so that it runs even after a decimal hit. For
        // CLCCLINE=0X10, readDword stops at the X and gives 0; this call then replaces it with 16.
        found = readDwordHex(t, prefix + k.key, v, notes) || found;  // the hexadecimal form wins
        if (!found) continue;
        *k.field = v;
        // The CCline text uses only the first of the two arguments; printf-style formatting
        // ignores the surplus one.
        notes.push_back({LOG_PARAM, format(k.text, static_cast<int>(v), v)});
    }
}

}  // namespace

void readTransferKeys(const ParamText& t, int port, VQ4_CLTransferParam& rec, std::vector<ParamNote>& notes)
{
    notes.push_back({LOG_PARAM, "get file Parameters for all Boards"});
    readTransferSet(t, "", rec, notes);
    // The unprefixed keys are already applied, so the board's own keys, read second, override them
    // one by one. Port 3 uses the prefix BOARD03_, and its two digits limit ports to 0 to 99.
    if (port < 0 || port > 99) return;
    notes.push_back({LOG_PARAM, format("get file Parameters for Board %d", port)});
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "BOARD%02d_", port);
    readTransferSet(t, prefix, rec, notes);
}

bool loadParamFile(const std::string& path, std::string& raw, std::vector<ParamNote>& notes, const char* who)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. The type and size are
    // then checked on the open descriptor, the same one that is read.
    const int fd = nyx::os::openRegularFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        notes.push_back({LOG_PARAM, format("%s open file %s failed", who, path.c_str())});
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        notes.push_back({LOG_ERROR, format("%s %s is not a regular file, ignored", who, path.c_str())});
        ::close(fd);
        return false;
    }
    // This bounds the resize below: 1048576 bytes are still read, one more is refused.
    if (ok && static_cast<unsigned long long>(st.st_size) > kParamFileMax) {
        notes.push_back({LOG_ERROR, format("%s file %s too large (%lld bytes), ignored", who, path.c_str(),
                                           static_cast<long long>(st.st_size))});
        ::close(fd);
        return false;
    }
    raw.clear();
    if (ok) {
        raw.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < raw.size()) {
            const ssize_t n = ::read(fd, raw.data() + got, raw.size() - got);
            // An interrupted read is retried, while an error or an early end leaves got short, so
            // a file that shrank after fstat counts as failed. An empty file succeeds without a
            // read.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ok = got == raw.size();
    }
    ::close(fd);
    if (!ok) notes.push_back({LOG_ERROR, format("%s read file %s failed", who, path.c_str())});
    return ok;
}

GeneralParams generalParams()
{
    std::lock_guard lock(g_paramMutex);
    return g_params;
}

void setGeneralParams(const GeneralParams& p)
{
    std::lock_guard lock(g_paramMutex);
    g_params = p;
}

DWORD get_param_file(const std::string& path, VQ4_CLTransferParam* rec, int port)
{
    const DWORD id = port >= 0 ? static_cast<DWORD>(port + 256) : 1;
    std::vector<ParamNote> notes;
    std::string raw;
    const bool loaded = loadParamFile(path, raw, notes, "get_param_file:");
    if (loaded) {
        notes.push_back({LOG_PARAM, format("parameter file found cl_par 0x%x",
                                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(rec)))});
        const ParamText text(raw);
        // The keys change a copy that is stored in one step, so other threads do not see a
        // half-applied file.
        GeneralParams p = generalParams();
        readGeneralKeys(text, rec == nullptr, p, notes);
        setGeneralParams(p);
        if (rec != nullptr) readTransferKeys(text, port, *rec, notes);
    }
    // The notes are logged even when loading failed, since they hold the reason. They pass through
    // %s because a path in them may contain percent signs.
    for (const auto& n : notes) log_line(n.level, id, "%s", n.text.c_str());
    return loaded ? 0 : 0xA00A3004u;
}

}  // namespace nyx::cl
