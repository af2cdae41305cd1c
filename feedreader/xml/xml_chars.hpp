#pragma once
// Byte classes and character tests of XML 1.0 (Fifth Edition), shared by the reader's
// scanners. Internal to the XML layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feedreader/text/utf8.hpp"

namespace feedreader::xml::detail {

// Each bit names a set of bytes; a scanner runs over bytes outside the sets it stops at.
enum ByteClass : uint16_t {
    cTextStop = 1 << 0,   // < & ] : markup, references and the "]]>" that text may not hold
    cCheck = 1 << 1,      // controls other than tab, LF and CR, and every non-ASCII byte
    cDquoteStop = 1 << 2, // " < & tab LF CR : ends or changes a "-quoted attribute value
    cSquoteStop = 1 << 3, // ' < & tab LF CR : the same for '-quoted values
    cNameStart = 1 << 4,  // ASCII NameStartChar: A-Z a-z _ :
    cNameChar = 1 << 5,   // ASCII NameChar: NameStartChar, 0-9 - .
    cSpace = 1 << 6,      // S: space tab LF CR
    cBare = 1 << 7,       // tolerated unquoted attribute values: A-Z a-z 0-9 _ : -
    cDash = 1 << 8,       // - : may end a comment
    cQuestion = 1 << 9,   // ? : may end a processing instruction
    cBracket = 1 << 10,   // ] : may end a CDATA section
};

constexpr std::array<uint16_t, 256> makeByteClasses() {
    std::array<uint16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        uint16_t v = 0;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        const bool ws = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (c == '<' || c == '&' || c == ']') v |= cTextStop;
        if ((c < 0x20 && !ws) || c >= 0x80) v |= cCheck;
        if (c == '"' || c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r') v |= cDquoteStop;
        if (c == '\'' || c == '<' || c == '&' || c == '\t' || c == '\n' || c == '\r') v |= cSquoteStop;
        if (letter || c == '_' || c == ':') v |= cNameStart | cNameChar;
        if (digit || c == '-' || c == '.') v |= cNameChar;
        if (ws) v |= cSpace;
        if (letter || digit || c == '_' || c == ':' || c == '-') v |= cBare;
        if (c == '-') v |= cDash;
        if (c == '?') v |= cQuestion;
        if (c == ']') v |= cBracket;
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}

inline constexpr std::array<uint16_t, 256> byteClasses = makeByteClasses();

inline bool hasClass(unsigned char c, uint16_t mask) { return (byteClasses[c] & mask) != 0; }

// The first index from i on whose byte is in one of the stop classes, or n.
inline size_t scanUntil(const unsigned char* s, size_t i, size_t n, uint16_t stop) {
    while (i + 4 <= n) {
        if (byteClasses[s[i]] & stop) return i;
        if (byteClasses[s[i + 1]] & stop) return i + 1;
        if (byteClasses[s[i + 2]] & stop) return i + 2;
        if (byteClasses[s[i + 3]] & stop) return i + 3;
        i += 4;
    }
    while (i < n && !(byteClasses[s[i]] & stop)) ++i;
    return i;
}

using text::isXmlChar;

// The length of the well-formed UTF-8 sequence (RFC 3629) at s[i], a byte of 0x80 or
// more, with its code point in cp; 0 when the bytes are not well-formed UTF-8.
inline size_t decodeMultiByte(const unsigned char* s, size_t i, size_t n, char32_t& cp) {
    const unsigned char c = s[i];
    auto cont = [&](size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(1)) return 0;
        cp = (char32_t(c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned char c1 = s[i + 1];
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0; // overlong, surrogate
        cp = (char32_t(c & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (s[i + 2] & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned char c1 = s[i + 1];
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0; // overlong, above U+10FFFF
        cp = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
             (s[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

// NameStartChar and NameChar beyond ASCII.
constexpr bool isNameStartCp(char32_t c) {
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
constexpr bool isNameCp(char32_t c) {
    return isNameStartCp(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Appends the UTF-8 form of a Char.
inline void appendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A numeric character reference at text[i] (just after the "&"): "#" decimal digits ";"
// or "#x" hex digits ";". Returns the index after the ";" and the value in cp (values
// too large for Unicode are held as 0x110000), or 0 when no such reference stands there.
inline size_t readNumericReference(std::string_view text, size_t i, char32_t& cp) {
    const size_t n = text.size();
    if (i >= n || text[i] != '#') return 0;
    size_t j = i + 1;
    const bool hex = j < n && text[j] == 'x';
    if (hex) ++j;
    const size_t digits = j;
    uint32_t v = 0;
    for (; j < n; ++j) {
        const char c = text[j];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else break;
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x110000) v = 0x110000;
    }
    if (j == digits || j >= n || text[j] != ';') return 0;
    cp = v;
    return j + 1;
}

// Appends raw with XML's five predefined entities and numeric references resolved and
// other references kept as written. Line ends become LF (XML 1.0 section 2.11); in an
// attribute value every white space character then becomes a blank (section 3.3.3).
void appendXmlDecoded(std::string_view raw, bool attributeValue, std::string& out);

// Appends raw with its line ends (CR LF, lone CR) made LF, as in CDATA sections.
void appendNormalisedLineEnds(std::string_view raw, std::string& out);

} // namespace feedreader::xml::detail
