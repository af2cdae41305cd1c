/*
 * Turns raw bytes into quoted text for messages. The loop copies plain ASCII directly, decodes
 * everything else, and sends each decoded character through one shared escaping routine, while a
 * byte that does not decode is written as its own hex value. The single-byte form skips decoding
 * and uses that same routine.
 */
#include "feedreader/text/quote.hpp"

#include "feedreader/text/unicode_ranges.hpp"
#include "feedreader/text/utf8.hpp"

namespace feedreader::text {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// Writes exactly the given number of hex digits, highest first: 0x1B with two digits gives "1b".
// Higher digits would be dropped, so the width must fit the value.
void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hexDigits[value >> shift & 0xF];
}

// Appends cp as it stands inside a double-quoted text.
void appendEscaped(std::string& out, char32_t cp) {
    // Both characters are printable, so this test has to come before isPrintable.
    if (cp == '"' || cp == '\\') {
        out += '\\';
        out += static_cast<char>(cp);
        return;
    }
    if (isPrintable(cp)) {
        appendUtf8(out, cp);
        return;
    }
    switch (cp) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
    }
    if (cp < 0x20 || cp == 0x7F) {
        out += "\\x";
        appendHex(out, cp, 2);
    } else if (cp < 0x10000) {
        out += "\\u";
        appendHex(out, cp, 4);
    } else {
        out += "\\U";
        appendHex(out, cp, 8);
    }
}

} // namespace

bool isPrintable(char32_t cp) {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    return inRanges(printableRanges, cp);
}

std::string quote(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const Utf8Step step = decodeUtf8(bytes, i);
        if (step.len == 0) {
            out += "\\x";
            appendHex(out, c, 2);
            ++i;
            continue;
        }
        appendEscaped(out, step.cp);
        i += static_cast<size_t>(step.len);
    }
    out += '"';
    return out;
}

std::string quoteJsonByte(unsigned char b) {
    // Single quotes delimit here, so the two quote characters swap roles and bypass appendEscaped.
    if (b == '\'') return "'\\''";
    if (b == '"') return "'\"'";
    std::string out = "'";
    appendEscaped(out, b);
    out += '\'';
    return out;
}

} // namespace feedreader::text
