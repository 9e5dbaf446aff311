#include "formats/slotcopy.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nyx::formats {

namespace {
// Below this the copy stays in the caches anyway.
constexpr std::size_t kStreamMin = 256 * 1024;
}  // namespace

void CopyToSlot(void* dst, const void* src, std::size_t n) {
#if defined(__SSE2__)
    if (n >= kStreamMin) {
        auto* d = static_cast<std::uint8_t*>(dst);
        const auto* s = static_cast<const std::uint8_t*>(src);
        // Plain copy up to a 16-byte boundary of the destination.
        const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16;
        std::memcpy(d, s, head);
        d += head;
        s += head;
        n -= head;
        auto* out = reinterpret_cast<__m128i*>(d);
        const auto* in = reinterpret_cast<const __m128i*>(s);
        for (std::size_t blocks = n / 64; blocks > 0; --blocks, out += 4, in += 4) {
            const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1);
            const __m128i c = _mm_loadu_si128(in + 2), e = _mm_loadu_si128(in + 3);
            _mm_stream_si128(out, a);
            _mm_stream_si128(out + 1, b);
            _mm_stream_si128(out + 2, c);
            _mm_stream_si128(out + 3, e);
        }
        // The streamed stores are visible to the writer thread once the
        // producer releases the slot (the ring's lock), which an sfence
        // before it guarantees.
        _mm_sfence();
        const std::size_t done = n / 64 * 64;
        std::memcpy(d + done, s + done, n - done);
        return;
    }
#endif
    std::memcpy(dst, src, n);
}

}  // namespace nyx::formats
