// Files of the global-shutter correction: the parameter file, the defect
// list and the correction image, all in the "me4" folder of the data folder
// and all outside data: every size is checked before it is used.
#include "gs_data.h"

#include "cl_log.h"
#include "cl_param.h"

#include "os/files.h"
#include "os/folders.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nyx::me4 {

using cl::log_line;
using cl::LOG_ERROR;
using cl::LOG_GSLIST;
using cl::LOG_INFO;

// Fills a port's GsCorrection from disk and writes correction images back. setup_calc_buffer and
// load_calc_list are the loading entry points: each takes file names and settings from
// get_calc_param before it opens a data file, so a name given in the parameter file takes effect
// in the same call. Text files are read whole and then parsed from memory, while images have their
// header checked before their pixels are read. The action flags carry the state between calls: a
// read bit stays set until its load succeeds, and a valid bit tells that the data in memory can be
// used.
static_assert(std::endian::native == std::endian::little, "b16 pixels are written as they lie in memory");

namespace {

constexpr size_t kListFileMax = 16u << 20;  // far more than 65536 entries need
// check_b16_header refuses fewer bytes than this, so with the 128-byte header a file needs at
// least 36 pixels (128 + 72 = 200) to be read.
constexpr uint32_t kB16Probe = 200;         // header bytes read before anything else
constexpr uint32_t kB16HeaderMax = 1024;    // the image files of the program have this header

// Open and Read are kept apart so that the callers can log whether the file could not be opened or
// was found but not usable.
enum class Load { Ok, Open, Read };

// Reads a whole regular file of at most `max` bytes.
Load readWhole(const std::string& path, size_t max, std::string& out)
{
    // Without O_NONBLOCK, opening a FIFO placed at this name could block the calling thread; for a
    // regular file the flag changes nothing.
    const int fd = nyx::os::openRegularFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return Load::Open;
    struct stat st {};
    // The check uses the open descriptor, not the path, so it describes the very file that is read
    // below. The limit comes before the allocation, so the file's size cannot force a huge string.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > max) {
        ::close(fd);
        return Load::Read;
    }
    // The size is fixed here: bytes appended later are not read, and a file that shrinks meanwhile
    // ends the loop early and gives Load::Read. An empty file is Ok with empty text.
    out.assign(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    return got == out.size() ? Load::Ok : Load::Read;
}

// Reads up to `len` bytes at `offset`; the number of bytes read.
size_t readAt(int fd, void* buf, size_t len, uint64_t offset)
{
    // pread takes an explicit position, so header and pixels can be read independently of each
    // other. A short count means end of file or an error; callers compare it with the length they
    // asked for.
    size_t got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buf) + got, len - got, off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

// Assembles the value byte by byte, lowest first, so p needs no alignment.
uint32_t getU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// CR and LF are left out on purpose: skipping blanks must not run on into the next line and take
// its text as the value.
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; }

// The word after "KEY=" and blanks, up to the next white space.
bool readWord(const cl::ParamText& t, std::string_view key, std::string& out)
{
    size_t p = t.find(key);
    if (p == std::string::npos)
        return false;
    const std::string& s = t.text();
    while (p < s.size() && isBlank(s[p]))
        ++p;
    size_t e = p;
    while (e < s.size() && !isBlank(s[e]) && s[e] != '\r' && s[e] != '\n')
        ++e;
    // A key with nothing after it gives an empty word and still returns true; gsConfinedPath then
    // refuses the empty name.
    out.assign(s, p, e - p);
    return true;
}

// "0X" hexadecimal first, then decimal.
bool readNumber(const cl::ParamText& t, std::string_view key, int64_t& out)
{
    uint32_t hex = 0;
    if (t.readHex(key, hex) == cl::ParamText::Read::Ok) {
        // The 32 bits are taken as a signed number, so 0xFFFFFFFF gives -1 and a negative offset
        // can be written in hexadecimal.
        out = int32_t(hex);
        return true;
    }
    return t.readDec(key, out) == cl::ParamText::Read::Ok;
}

// Swapping with an empty vector gives the memory back, which clear() would not do; it also leaves
// the vector empty, which is what hasBuffer() tests.
void freeVector(std::vector<uint32_t>& v) { std::vector<uint32_t>().swap(v); }

}  // namespace

std::string gsFilePath(uint32_t serial, const char* base)
{
    // snprintf cuts a longer name instead of overrunning the array. Serial 123 with "calcima.b16"
    // gives "123_calcima.b16".
    char name[300];
    std::snprintf(name, sizeof name, "%u_%s", serial, base);
    return nyx::os::nyxDataDir() + "/me4/" + name;
}

// The names come from a file any user of the installation may edit: they
// must not lead the library to read or truncate files elsewhere.
std::string gsConfinedPath(std::string_view name)
{
    if (name.empty() || name.size() > kGsNameMax || name == "." || name == "..")
        return {};
    // Both kinds of slash are refused, as are control characters. The cast matters where char is
    // signed: bytes from 0x80 up would be negative there, fall below 0x20 and make UTF-8 names
    // fail.
    for (const char ch : name)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20)
            return {};
    return nyx::os::nyxDataDir() + "/me4/" + std::string(name);
}

void apply_calc_param_text(GsCorrection& c, std::string_view raw, DWORD id)
{
    const cl::ParamText t(raw);
    int64_t v = 0;
    if (readNumber(t, "OFFSET=", v)) {
        // Only a decimal value can fail here, since a hexadecimal one has already passed through
        // int32_t. A refused value leaves calc_offset as it was.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            c.calc_offset = int32_t(v);
            log_line(LOG_GSLIST, id, "entry->calc_offset set to %d", c.calc_offset);
        } else {
            log_line(LOG_ERROR, id, "get_calc_param: OFFSET %lld out of range, ignored", static_cast<long long>(v));
        }
    }
    // Looking for the key first keeps a file without it silent, with the count unchanged.
    if (t.find("AVG_NUMBER=") != std::string::npos) {
        int64_t n = 0;
        // readNumber is not used because the count is unsigned: 0xFFFFFFFF must mean 4294967295
        // and be capped to 65535, not become -1 and be refused.
        uint32_t hex = 0;
        bool ok = true;
        if (t.readHex("AVG_NUMBER=", hex) == cl::ParamText::Read::Ok)
            n = hex;
        else if (const auto r = t.readDec("AVG_NUMBER=", n); r == cl::ParamText::Read::Overflow)
            n = kGsAverageMax;  // a number too long for 64 bits is above the limit too
        else
            ok = r == cl::ParamText::Read::Ok;
        // No count at all would add images without end and overflow the sums.
        if (ok && n >= 1) {
            // The cap keeps the sums within the 32-bit entries of calc_buffer: 65535 images of
            // value 65535 add up to 4294836225, just below 2^32.
            c.calc_average_num = uint32_t(std::min<int64_t>(n, kGsAverageMax));
            log_line(LOG_GSLIST, id, "entry->calc_average_num set to %d", int(c.calc_average_num));
        } else if (ok) {
            log_line(LOG_ERROR, id, "get_calc_param: AVG_NUMBER %lld refused", static_cast<long long>(n));
        }
    }
    struct Name {
        const char* key;
        std::string GsCorrection::*field;
        const char* text;
    };
    // The text is passed to log_line as the format, so each entry needs exactly one %s for the
    // path.
    static const Name names[] = {
        {"CALC_LIST_NAME=", &GsCorrection::calc_list_filename, "entry->calc_list_filename set to %s"},
        {"CALC_IMA_NAME=", &GsCorrection::calc_ima_filename, "entry->calc_ima_filename set to %s"},
    };
    for (const Name& n : names) {
        std::string word;
        if (!readWord(t, n.key, word))
            continue;
        // A refused name leaves the field alone, so the default set by get_calc_param stays in
        // use.
        const std::string path = gsConfinedPath(word);
        if (path.empty()) {
            log_line(LOG_ERROR, id, "get_calc_param: %s%.300s refused: only a file name inside the me4 folder",
                     n.key, word.c_str());
            continue;
        }
        c.*n.field = path;
        log_line(LOG_GSLIST, id, n.text, path.c_str());
    }
}

DWORD get_calc_param(GsCorrection& c, DWORD id)
{
    // The defaults come first, so they hold when the parameter file is missing or names no files,
    // and they replace names left from an earlier read. Offset and average count are not reset
    // here; setup_calc_buffer does that before its call.
    c.calc_ima_filename = gsFilePath(c.serial_number, "calcima.b16");
    c.calc_list_filename = gsFilePath(c.serial_number, "calclist.defpix");
    const std::string path = gsFilePath(c.serial_number, "calcpar.ini");
    std::string raw;
    switch (readWhole(path, cl::kParamFileMax, raw)) {
    case Load::Open:
        log_line(LOG_GSLIST, id, "get_calc_param: open file %s failed", path.c_str());
        return GS_ERR_PARAM_FILE;
    case Load::Read:
        log_line(LOG_GSLIST, id, "get_calc_param: calculation parameter file found");
        log_line(LOG_GSLIST, id, "get_calc_param:: read file %s failed", path.c_str());
        return GS_ERR_PARAM_FILE;
    case Load::Ok:
        break;
    }
    log_line(LOG_GSLIST, id, "get_calc_param: calculation parameter file found");
    apply_calc_param_text(c, raw, id);
    return 0;
}

namespace {

// A decimal number as scanf's %d reads it (leading white space, a sign);
// false without digits. Values beyond 65535 (or below 0) come back as -1.
bool scanNumber(std::string_view s, size_t& p, int64_t& v)
{
    while (p < s.size() && isBlank(s[p]))
        ++p;
    bool neg = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-'))
        neg = s[p++] == '-';
    size_t digits = 0;
    v = 0;
    // Digits past the limit are still consumed but no longer added: v stops at 655359 or below, so
    // it cannot overflow, and p still ends on the character after the number.
    for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, ++digits)
        if (v <= 65535)
            v = v * 10 + (s[p] - '0');
    if (digits == 0)
        return false;
    // "-0" is accepted as 0; every other negative number becomes -1, which the caller skips.
    if (v > 65535 || (neg && v != 0))
        v = -1;
    return true;
}

}  // namespace

uint32_t parse_calc_list(std::string_view text, std::span<uint32_t> out)
{
    // Both the caller's span and kGsListMax bound the result; once the bound is reached, the rest
    // of the text is ignored.
    const size_t cap = std::min<size_t>(out.size(), kGsListMax);
    uint32_t n = 0;
    size_t pos = 0;
    while (pos < text.size() && n < cap) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        // Steps over one line-end character only. The LF of a CR LF pair therefore yields an empty
        // piece, which scanNumber rejects for lack of digits.
        pos = end + 1;
        size_t p = 0;
        int64_t x = 0, y = 0;
        // The semicolon must follow the column's digits directly: "12; 5" is an entry, "12 ;5" is
        // not.
        if (!scanNumber(piece, p, x) || p >= piece.size() || piece[p] != ';')
            continue;
        ++p;
        if (!scanNumber(piece, p, y) || x < 0 || y < 0)
            continue;  // also positions no sensor has
        // Text after the row number is ignored. "100;20" is stored as 0x00640014.
        out[n++] = gsEntry(uint32_t(x), uint32_t(y));
    }
    return n;
}

uint32_t read_list(const std::string& path, std::span<uint32_t> out, DWORD id)
{
    std::string text;
    switch (readWhole(path, kListFileMax, text)) {
    case Load::Open:
        log_line(LOG_GSLIST, id, "read_list: open file %s failed", path.c_str());
        return 0;
    case Load::Read:
        log_line(LOG_GSLIST, id, "read_list: read file %s failed", path.c_str());
        return 0;
    case Load::Ok:
        break;
    }
    const uint32_t n = parse_calc_list(text, out);
    log_line(LOG_GSLIST, id, "read_list: read file %s done %d entries fount", path.c_str(), int(n));
    return n;
}

DWORD check_b16_header(std::span<const uint8_t> bytes, uint64_t fileLength, DWORD width, DWORD height,
                       uint32_t& pixelOffset)
{
    if (bytes.size() < kB16Probe || std::memcmp(bytes.data(), "NYX-", 4) != 0)
        return GS_ERR_FILE;
    // Little-endian words follow the four-character mark: file size at 4, header size at 8, width
    // at 12, height at 16. write_b16_file fills the same places, so both must change together.
    const uint32_t fileSize = getU32(bytes.data() + 4);
    const uint32_t headerSize = getU32(bytes.data() + 8);
    if (getU32(bytes.data() + 12) != width || getU32(bytes.data() + 16) != height)
        return GS_ERR_FILE;
    // The pixel count comes from the caller; the header must agree with it
    // and with the file, or the image is not taken.
    if (headerSize < kGsB16Header || headerSize > kB16HeaderMax)
        return GS_ERR_FILE;
    // The stored size must match exactly, while the real file may be longer. For 2048 x 2048
    // pixels and a 128-byte header it must be 8388736.
    if (uint64_t(fileSize) != uint64_t(headerSize) + uint64_t(width) * height * 2 || fileLength < fileSize)
        return GS_ERR_FILE;
    pixelOffset = headerSize;
    return 0;
}

DWORD read_b16_data(const std::string& path, DWORD width, DWORD height, std::span<uint16_t> dst)
{
    const uint64_t count = uint64_t(width) * height;
    if (dst.size() < count)
        return GS_ERR_FILE;
    const int fd = nyx::os::openRegularFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return GS_ERR_FILE;
    struct stat st {};
    uint8_t header[kB16Probe];
    uint32_t offset = 0;
    DWORD r = GS_ERR_FILE;
    // The order of the conditions matters: check_b16_header sets the offset that the pixel read
    // needs, and no pixel is read before the header has passed. A failed pixel read can leave dst
    // partly filled.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readAt(fd, header, sizeof header, 0) == sizeof header &&
        check_b16_header(header, uint64_t(st.st_size), width, height, offset) == 0 &&
        readAt(fd, dst.data(), size_t(count * 2), offset) == count * 2)
        r = 0;
    ::close(fd);
    return r;
}

DWORD write_b16_file(const std::string& path, DWORD width, DWORD height, std::span<const uint16_t> pixels)
{
    const uint64_t bytes = uint64_t(width) * height * 2;
    // The header stores the file size in 32 bits, so a larger image is refused before the file is
    // touched.
    if (pixels.size() < bytes / 2 || kGsB16Header + bytes > 0xFFFFFFFFull)
        return GS_ERR_FILE;
    uint8_t header[kGsB16Header] = {};
    std::memcpy(header, "NYX-", 4);
    putU32(header + 4, uint32_t(kGsB16Header + bytes));
    putU32(header + 8, kGsB16Header);
    putU32(header + 12, width);
    putU32(header + 16, height);
    // A link planted at the name is refused, so the write stays on this file;
    // a file there before is replaced only by one written whole.
    nyx::os::ReplacingFile file(path, true);
    const int fd = file.fd();
    if (fd < 0)
        return GS_ERR_FILE;
    auto writeAll = [&](const void* data, size_t len) {
        size_t done = 0;
        while (done < len) {
            const ssize_t n = ::write(fd, static_cast<const uint8_t*>(data) + done, len - done);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as a failure too; otherwise the loop could repeat without
            // progress.
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    };
    const bool ok = writeAll(header, sizeof header) && writeAll(pixels.data(), size_t(bytes));
    if (!ok) {
        file.abandon();
        return GS_ERR_FILE;
    }
    // Success is reported only after the commit, since until then the complete data is not known
    // to be in place under its name.
    if (!file.commit())
        return GS_ERR_FILE;
    return 0;
}

void setup_calc_buffer(GsCorrection& c, DWORD& action, DWORD w, DWORD h, DWORD id)
{
    // Leaves calc_buffer empty on failure, so hasBuffer() is the one test afterwards. The limit of
    // 2^30 entries equals 4 GiB; exceeding it throws so that it takes the same path as a real
    // allocation failure. A width or height of 0 also ends as no buffer.
    auto allocate = [&] {
        try {
            if (uint64_t(w) * h > (1ull << 30))
                throw std::bad_alloc();
            c.calc_buffer.assign(size_t(w) * h, 0);
        } catch (const std::exception&) {
            freeVector(c.calc_buffer);
        }
    };
    // A buffer that already has the right size is kept with its contents and its valid bit. A new
    // one holds zeros, so the valid bit is cleared.
    if (!c.hasBuffer()) {
        action &= ~DWORD(GS_BUFFER_VALID);
        c.calc_width = int32_t(w);
        c.calc_height = int32_t(h);
        allocate();
        log_line(LOG_INFO, id, "GlobalShutter: calc_buffer %p allocated %dx%d", static_cast<void*>(c.calc_buffer.data()),
                 int(w), int(h));
    } else if (c.calc_width != int32_t(w) || c.calc_height != int32_t(h)) {
        // Freed before the new allocation, so that the old and the new buffer never need memory at
        // the same time.
        freeVector(c.calc_buffer);
        action &= ~DWORD(GS_BUFFER_VALID);
        c.calc_width = int32_t(w);
        c.calc_height = int32_t(h);
        allocate();
        log_line(LOG_INFO, id, "GlobalShutter: free and allocate calc_buffer %p done %dx%d",
                 static_cast<void*>(c.calc_buffer.data()), int(w), int(h));
    }
    if (!c.hasBuffer()) {
        log_line(LOG_ERROR, id, "GlobalShutter: no calc_buffer");
        return;
    }
    // Back to the defaults before the file is read, so a key removed from it does not leave its
    // former value. The result of get_calc_param is not needed: without the file these defaults
    // apply.
    c.calc_offset = 300;
    c.calc_average_num = 500;
    get_calc_param(c, id);
    if (!(action & GS_READ_IMAGE))
        return;

    // The size comes first: an image of another size is not taken.
    DWORD err = GS_ERR_FILE;
    // Here err is 1 for a matching size, 0 for another size, and stays GS_ERR_FILE when the file
    // cannot be opened or is too short.
    const int fd = nyx::os::openRegularFile(c.calc_ima_filename, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
        uint8_t header[kB16Probe];
        if (readAt(fd, header, sizeof header, 0) == sizeof header)
            err = getU32(header + 12) == w && getU32(header + 16) == h ? 1 : 0;
        ::close(fd);
    }
    if (err != 1) {
        log_line(LOG_INFO, id, "GlobalShutter: err 0x%x or wrong size found in %s", err, c.calc_ima_filename.c_str());
        return;
    }
    // The pixels go through a 16-bit copy because the buffer has 32-bit entries, and because a
    // read that fails halfway must not damage what calc_buffer holds.
    std::vector<uint16_t> tmp;
    try {
        tmp.assign(c.calc_buffer.size(), 0);
    } catch (const std::bad_alloc&) {
        log_line(LOG_INFO, id, "GlobalShutter: err 0x%x reading file %s", GS_ERR_NO_MEMORY,
                 c.calc_ima_filename.c_str());
        return;
    }
    if (const DWORD r = read_b16_data(c.calc_ima_filename, w, h, tmp); r != 0) {
        log_line(LOG_INFO, id, "GlobalShutter: err 0x%x reading file %s", r, c.calc_ima_filename.c_str());
        return;
    }
    std::copy(tmp.begin(), tmp.end(), c.calc_buffer.begin());
    log_line(LOG_GSLIST, id, "GlobalShutter: calc_buffer read from %s", c.calc_ima_filename.c_str());
    // Reached only after a full read. On the failure paths above GS_READ_IMAGE stays set, so the
    // next call tries the file again.
    action &= ~DWORD(GS_READ_IMAGE);
    action |= GS_BUFFER_VALID;
}

void load_calc_list(GsCorrection& c, DWORD& action, const GsRoi& roi, DWORD id)
{
    // Without a read request the raw list in memory is sorted again, as the region may have
    // changed since the last call.
    if (!(action & GS_READ_LIST)) {
        evaluate_calc_list(c, action, roi, id);
        return;
    }
    // The old list is declared invalid before anything can fail, so an early return does not leave
    // the bit standing for it.
    action &= ~DWORD(GS_LIST_VALID);
    c.calc_list_count = 0;
    c.calc_list_read = 0;
    try {
        if (c.calc_list.empty())
            c.calc_list.assign(kGsListMax, 0);
        if (c.raw_list.empty())
            c.raw_list.assign(kGsListMax, 0);
    } catch (const std::bad_alloc&) {
        // Both lists are dropped even if only one allocation failed. GS_READ_LIST is still set, so
        // the next call tries again.
        freeVector(c.calc_list);
        freeVector(c.raw_list);
        log_line(LOG_ERROR, id, "GlobalShutter: read_list buffer allocation failed");
        return;
    }
    std::fill(c.calc_list.begin(), c.calc_list.end(), 0);
    std::fill(c.raw_list.begin(), c.raw_list.end(), 0);
    get_calc_param(c, id);
    c.calc_list_read = read_list(c.calc_list_filename, c.raw_list, id);
    log_line(LOG_GSLIST, id, "GlobalShutter: read_list returned %d values", int(c.calc_list_read));
    evaluate_calc_list(c, action, roi, id);
    // A list with border defects only is read again at the next call.
    if (c.calc_list_count > 0) {
        action &= ~DWORD(GS_READ_LIST);
        action |= GS_LIST_VALID;
    }
}

// The flags are cleared together with the data, since a valid bit left behind would stand for a
// released buffer. calc_width and calc_height may keep their values because setup_calc_buffer
// looks at hasBuffer() first. File names, offset and average number also stay.
void grabber_action_free(GsCorrection& c, DWORD& action, DWORD id)
{
    log_line(LOG_GSLIST, id, "grabber_action_free: entry->action_flag 0x%x", action);
    action = 0;
    freeVector(c.calc_buffer);
    freeVector(c.raw_list);
    freeVector(c.calc_list);
    c.calc_list_read = 0;
    c.calc_list_count = 0;
    c.average_count = 0;
}

}  // namespace nyx::me4
