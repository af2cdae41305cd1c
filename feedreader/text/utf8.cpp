/*
 * Validates, decodes, repairs, encodes and trims UTF-8. One function decides whether a well-formed
 * sequence starts at a byte and how long it is; the decoder, the prefix scan and, through them,
 * the repair and the trimming all rely on that answer, so they agree on what is malformed. The
 * encoder works the other way and substitutes U+FFFD for values that have no UTF-8 form.
 */
#include "feedreader/text/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "feedreader/text/unicode_ranges.hpp"

namespace feedreader::text {

namespace {

using Byte = unsigned char;

bool isContinuation(Byte b) { return (b & 0xC0) == 0x80; }

// Whether the 16 bytes at p are all ASCII.
bool asciiBlock16(const Byte* p) {
    // memcpy allows p to have any alignment. The mask tests the top bit of each byte, so byte
    // order does not matter.
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return ((a | b) & 0x8080808080808080u) == 0;
}

} // namespace

// Reads p[0] before looking at end, hence the precondition. Longer forms check avail before
// touching later bytes, so a sequence cut short gives 0.
size_t validUtf8Length(const Byte* p, const Byte* end) {
    const Byte c = p[0];
    if (c < 0x80) return 1;
    const size_t avail = static_cast<size_t>(end - p);
    // RFC 3629, section 4: the second byte's range depends on the lead byte, which rules
    // out overlong forms, the surrogates and values above U+10FFFF.
    if (c < 0xC2) return 0;
    if (c < 0xE0) return avail >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c < 0xF0) {
        if (avail < 3) return 0;
        // E0 A0 80 is U+0800, the first value needing three bytes; ED 9F BF is U+D7FF, the last
        // before the surrogates.
        const Byte lo = c == 0xE0 ? 0xA0 : 0x80;
        const Byte hi = c == 0xED ? 0x9F : 0xBF;
        return p[1] >= lo && p[1] <= hi && isContinuation(p[2]) ? 3 : 0;
    }
    if (c < 0xF5) {
        if (avail < 4) return 0;
        // F0 90 80 80 is U+10000, the first value needing four bytes; F4 8F BF BF is U+10FFFF, the
        // last code point.
        const Byte lo = c == 0xF0 ? 0x90 : 0x80;
        const Byte hi = c == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= lo && p[1] <= hi && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0;
}

Utf8Step decodeUtf8(std::string_view s, size_t i) {
    const auto* p = reinterpret_cast<const Byte*>(s.data()) + i;
    const auto* end = reinterpret_cast<const Byte*>(s.data()) + s.size();
    // The sequence is already validated here, so only the payload bits are joined: E2 82 AC gives
    // 0x2000 | 0x80 | 0x2C = U+20AC.
    switch (validUtf8Length(p, end)) {
    case 1: return {p[0], 1};
    case 2: return {char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F), 2};
    case 3: return {char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 3};
    case 4:
        return {char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                    (p[3] & 0x3F),
                4};
    default: return {};
    }
}

size_t validUtf8Prefix(std::string_view s) {
    const auto* begin = reinterpret_cast<const Byte*>(s.data());
    const auto* end = begin + s.size();
    const Byte* p = begin;
    while (p != end) {
        // The length test keeps the 16-byte read inside the text. A block holding a non-ASCII byte
        // is walked one character at a time, with the block test tried again after each.
        if (end - p >= 16 && asciiBlock16(p)) {
            p += 16;
            continue;
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const size_t n = validUtf8Length(p, end);
        if (n == 0) break;
        p += n;
    }
    return static_cast<size_t>(p - begin);
}

std::string toValidUtf8(std::string_view s) {
    size_t good = validUtf8Prefix(s);
    if (good == s.size()) return std::string(s);
    std::string out;
    out.reserve(s.size() + 16);
    // Alternates a good run with one replacement. For "a", FF, "b" it appends "a", U+FFFD, then
    // "b" and stops. A trailing E2 82 yields two U+FFFD, since each byte fails by itself.
    for (;;) {
        out.append(s.substr(0, good));
        if (good == s.size()) break;
        // One U+FFFD for the byte that starts no well-formed sequence; the scan resumes at
        // the byte after it.
        appendUtf8(out, replacementCharacter);
        s.remove_prefix(good + 1);
        good = validUtf8Prefix(s);
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so the branches below see only encodable values.
    // U+00E9 then takes two bytes: C0 | 3 and 80 | 29 hex, giving C3 A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacementCharacter;
    char buf[4];
    size_t n;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | cp >> 6);
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | cp >> 12);
        buf[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | cp >> 18);
        buf[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(buf, n);
}

bool isUnicodeWhiteSpace(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return inRanges(whiteSpaceRanges, cp);
}

// Trims the front first, then the back down to begin, so text that is all white space ends as an
// empty view. The result points into s and owns nothing.
std::string_view trimUnicodeSpace(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const auto c = static_cast<Byte>(s[begin]);
        if (c < 0x80) {
            if (!isUnicodeWhiteSpace(c)) break;
            ++begin;
            continue;
        }
        const Utf8Step step = decodeUtf8(s, begin);
        if (step.len == 0 || !isUnicodeWhiteSpace(step.cp)) break;
        begin += static_cast<size_t>(step.len);
    }
    size_t end = s.size();
    while (end > begin) {
        const auto c = static_cast<Byte>(s[end - 1]);
        if (c < 0x80) {
            if (!isUnicodeWhiteSpace(c)) break;
            --end;
            continue;
        }
        // Step back over continuation bytes to the lead byte of the last character, then
        // check that a well-formed sequence runs from there exactly to the end.
        size_t start = end - 1;
        while (start > begin && end - start < 4 && isContinuation(static_cast<Byte>(s[start]))) --start;
        // For "x", C2 A0, 80 the step back reaches C2, but the sequence there is two bytes long
        // and ends before the stray 80, so trimming stops and the U+00A0 stays.
        const Utf8Step step = decodeUtf8(s.substr(0, end), start);
        if (step.len == 0 || start + static_cast<size_t>(step.len) != end || !isUnicodeWhiteSpace(step.cp))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

} // namespace feedreader::text
