// Building and reading raw telegrams in the simulated-hardware tests.
#pragma once

#include "nyx_telegram.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace nyx::simtest {

// A telegram with the given parameter bytes, its size and its checksum.
inline std::vector<uint8_t> telegram(uint16_t code, std::initializer_list<uint8_t> params = {})
{
    std::vector<uint8_t> t = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 0};
    t.insert(t.end(), params.begin(), params.end());
    t.push_back(0);
    t[2] = static_cast<uint8_t>(t.size());
    t[3] = static_cast<uint8_t>(t.size() >> 8);
    t.back() = NYX_TelegramChecksum(t.data(), t.size() - 1);
    return t;
}

inline void put16(std::vector<uint8_t>& t, size_t off, uint16_t v)
{
    t[off] = static_cast<uint8_t>(v);
    t[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& t, size_t off, uint32_t v)
{
    put16(t, off, static_cast<uint16_t>(v));
    put16(t, off + 2, static_cast<uint16_t>(v >> 16));
}
inline void seal(std::vector<uint8_t>& t) { t.back() = NYX_TelegramChecksum(t.data(), t.size() - 1); }

// A telegram of `size` bytes with zero parameters (fill with put16/put32, then seal).
inline std::vector<uint8_t> sized(uint16_t code, uint16_t size)
{
    std::vector<uint8_t> t(size, 0);
    put16(t, 0, code);
    put16(t, 2, size);
    seal(t);
    return t;
}

inline uint16_t get16(const std::vector<uint8_t>& r, size_t off) { return static_cast<uint16_t>(r[off] | (r[off + 1] << 8)); }
inline int16_t gets16(const std::vector<uint8_t>& r, size_t off) { return static_cast<int16_t>(get16(r, off)); }
inline uint32_t get32(const std::vector<uint8_t>& r, size_t off) { return get16(r, off) | (static_cast<uint32_t>(get16(r, off + 2)) << 16); }

inline bool checksumOk(const std::vector<uint8_t>& r)
{
    return !r.empty() && r.back() == NYX_TelegramChecksum(r.data(), r.size() - 1);
}

}  // namespace nyx::simtest
