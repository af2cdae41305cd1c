#include "feedreader/text/base64.hpp"

#include <array>
#include <cstdint>

namespace feedreader::text {

namespace {

constexpr uint8_t notInAlphabet = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = notInAlphabet;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
    return t;
}

constexpr std::array<uint8_t, 256> decodeTable = makeDecodeTable();

} // namespace

// Padding bits that are not zero ("QR==" for "A") are accepted, as the common standard
// decoders do; RFC 4648, section 3.5 allows either choice.
std::optional<std::string> decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t group = 0; // the sextets of the current quantum
    int filled = 0;     // sextets in group
    int padding = 0;    // "=" read so far
    for (const char ch : text) {
        if (ch == '\n' || ch == '\r') continue;
        if (ch == '=') {
            // "=" takes the third and fourth place ("QQ==") or the fourth ("QUI=").
            if (padding == 0 ? filled < 2 : !(padding == 1 && filled == 2)) return std::nullopt;
            ++padding;
            continue;
        }
        const uint8_t v = decodeTable[static_cast<unsigned char>(ch)];
        if (v == notInAlphabet || padding > 0) return std::nullopt; // nothing follows the padding
        group = group << 6 | v;
        if (++filled == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8 & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            filled = 0;
        }
    }
    if (filled + padding != (padding == 0 ? 0 : 4)) return std::nullopt;
    if (filled == 2) {
        out += static_cast<char>(group >> 4);
    } else if (filled == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>(group >> 2 & 0xFF);
    }
    return out;
}

} // namespace feedreader::text
