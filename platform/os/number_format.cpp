/*
 * Formats printf-style text by switching the calling thread to the "C" locale around vsnprintf and
 * back afterwards. Both variadic functions go through vformatC(), whose CLocaleScope does the
 * switching. stringFormatC() tries a stack buffer first and formats again on the heap only when
 * the text is too long.
 */
#include "os/number_format.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace nyx::os {
namespace {

// One "C" locale object for the whole process; uselocale() switches only the
// calling thread, so other threads keep theirs.
locale_t cLocale() {
    static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

class CLocaleScope {
public:
    // loc_ must stay declared before old_, whose initialiser reads it. If newlocale() failed, the
    // thread's locale is left alone.
    CLocaleScope() : loc_(cLocale()), old_(loc_ ? ::uselocale(loc_) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope() {
        if (loc_) ::uselocale(old_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t loc_;
    locale_t old_;
};

}  // namespace

int vformatC(char* buffer, std::size_t size, const char* format, va_list args) {
    CLocaleScope scope;
    return std::vsnprintf(buffer, size, format, args);
}

int formatC(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vformatC(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string stringFormatC(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The first pass uses up args, so the second needs its own copy.
    va_copy(again, args);
    char small[256];
    const int n = vformatC(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    // 255 characters still fit beside the terminator; 256 take the second pass with 257 bytes.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        vformatC(big.data(), big.size(), format, again);
        out.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

}  // namespace nyx::os
