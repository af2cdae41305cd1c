#pragma once
// Byte classes of JSON text and the fast scan through string contents, shared by the
// syntax check and the decoders.

#include <array>
#include <cstdint>
#include <cstring>

namespace feedreader::json {

namespace byteclass {
inline constexpr uint8_t blank = 1;      // space, tab, line feed, carriage return (RFC 8259)
inline constexpr uint8_t digit = 2;      // 0-9
inline constexpr uint8_t hex = 4;        // 0-9 a-f A-F
inline constexpr uint8_t stringStop = 8; // ends a run of plain string bytes: '"', '\\', below 0x20

inline constexpr std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int c : {' ', '\t', '\n', '\r'}) t[c] |= blank;
    for (int c = '0'; c <= '9'; ++c) t[c] |= digit | hex;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= hex;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= hex;
    for (int c = 0; c < 0x20; ++c) t[c] |= stringStop;
    t['"'] |= stringStop;
    t['\\'] |= stringStop;
    return t;
}();
} // namespace byteclass

inline bool isBlank(unsigned char c) { return byteclass::table[c] & byteclass::blank; }
inline bool isDigit(unsigned char c) { return byteclass::table[c] & byteclass::digit; }
inline bool isHexDigit(unsigned char c) { return byteclass::table[c] & byteclass::hex; }

// Whether any of eight bytes is '"', '\\' or below 0x20 (bit tricks on a 64-bit word:
// a byte b is zero when (b - 1) & ~b has its top bit set; below 0x20 likewise with 0x20).
inline bool anyStringStop(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const uint64_t quote = w ^ (ones * '"');
    const uint64_t backslash = w ^ (ones * '\\');
    const uint64_t found = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
    return found & highs;
}

// The first byte at or after p that ends a run of plain string bytes, or end.
inline const unsigned char* findStringStop(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (anyStringStop(w)) break;
        p += 8;
    }
    while (p != end && !(byteclass::table[*p] & byteclass::stringStop)) ++p;
    return p;
}

} // namespace feedreader::json
