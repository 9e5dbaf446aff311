// The parameter file of the Camera Link interface libraries, vq4_cl_param.ini:
// process-wide options and the Camera Link settings that a freshly powered
// camera receives, for all boards or per board.
//
// Text rules: "//" starts a comment to the end of its line; the rest is read
// in upper case; a key is found as the first occurrence of its text that is
// a whole key (at the start of the text or after a character that cannot be
// part of a key), so "BOARD01_CLBAUDRATE=" never counts as "CLBAUDRATE=".
#pragma once

#include "nyx_types.h"
#include "vq4_interface.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::cl {

// Largest parameter file read; a bigger one is refused as a whole.
constexpr size_t kParamFileMax = 1u << 20;

// The text after comment removal and upper-casing, with the key lookup.
class ParamText {
public:
    ParamText() = default;
    explicit ParamText(std::string_view raw);

    const std::string& text() const { return text_; }

    // Position just after the first whole occurrence of key, or npos.
    size_t find(std::string_view key) const;

    enum class Read { Absent, NoNumber, Overflow, Ok };
    // "KEY=0X<hex>": the hexadecimal form (32 bits).
    Read readHex(std::string_view key, uint32_t& out) const;
    // "KEY=<decimal>", blanks allowed after '=', optional sign (64 bits).
    Read readDec(std::string_view key, int64_t& out) const;

    // Removes comments as the file format says; exposed for tests.
    static std::string stripComments(std::string_view raw);

private:
    std::string text_;
};

// Process-wide options of the file (defaults as without a file).
struct GeneralParams {
    DWORD general_bits = 0;
    int bufferentry_count = 32;
    int image_wait_time = 2;   // seconds; 2 stands for the default wait
    int thread_priority = 0;
    // index: 0 DRIVER, 1 ROLLING, 2 GLOBAL
    int maxmem[3] = {64, 64, 64};  // megabytes
    int minbuf[3] = {4, 4, 4};
    int maxbuf[3] = {8, 512, 8};
};

enum GeneralBits : DWORD {
    GENERAL_NO_FIRST_START = 0x00001,
    GENERAL_BIT_ALIGNMENT_LSB = 0x00002,
    GENERAL_LOST_IMAGE_ERROR = 0x00004,
    ONLY_VALID_IMA_EVENT = 0x00008,
    PRE_ALLOC_BUFFER = 0x00010,
    GL_SOFTWARE_CALC = 0x08000,
    ME4_FAST_STOP = 0x10000,
    GENERAL_STD_8BIT_APPLET = 0x20000,
    ME4_NO_FAST_STOP = 0x40000,
};

// One log line the reading produced: level and text.
struct ParamNote {
    DWORD level;
    std::string text;
};

// Applies the process-wide keys found in text to p (GENERAL and
// BUFFERENTRY_COUNT only when withAttachKeys). Out-of-range values are
// clamped or refused with a note.
void readGeneralKeys(const ParamText& text, bool withAttachKeys, GeneralParams& p, std::vector<ParamNote>& notes);
// Applies the Camera Link keys for all boards, then for the port's own board.
void readTransferKeys(const ParamText& text, int port, VQ4_CLTransferParam& rec, std::vector<ParamNote>& notes);

// Loads a parameter file: false with a note when it cannot be opened, is not
// a regular file, is too large or cannot be read.
bool loadParamFile(const std::string& path, std::string& raw, std::vector<ParamNote>& notes,
                   const char* who);

// This process's options (the last reading wins).
GeneralParams generalParams();
void setGeneralParams(const GeneralParams& p);

// Reads the file at path. Without a record (attach) the process-wide keys
// including GENERAL and BUFFERENTRY_COUNT; with a record (open) the other
// process-wide keys and then the Camera Link keys of the port. Logs what it
// finds. 0, or 0xA00A3004 when the file cannot be opened or read.
DWORD get_param_file(const std::string& path, VQ4_CLTransferParam* rec, int port);

}  // namespace nyx::cl
