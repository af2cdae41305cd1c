#include "feedreader/json/cursor.hpp"

#include <cstring>

#include "feedreader/text/utf8.hpp"

namespace feedreader::json {

namespace {

using Byte = unsigned char;

unsigned hexValue(Byte c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

unsigned readHex4(const Byte* p) {
    return hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]);
}

bool isHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// At the backslash of an escape (RFC 8259, section 7); appends what it stands for and
// returns the position past it. Two \u escapes that form a UTF-16 surrogate pair give
// one character; a surrogate that is not part of a pair gives U+FFFD, and what follows
// it is read on its own.
const Byte* decodeEscape(const Byte* p, const Byte* end, std::string& out) {
    const Byte c = p[1];
    switch (c) {
    case 'b': out += '\b'; return p + 2;
    case 'f': out += '\f'; return p + 2;
    case 'n': out += '\n'; return p + 2;
    case 'r': out += '\r'; return p + 2;
    case 't': out += '\t'; return p + 2;
    case 'u': break;
    default: out += static_cast<char>(c); return p + 2; // '"', '\\' or '/'
    }
    const unsigned unit = readHex4(p + 2);
    p += 6;
    if (isHighSurrogate(unit) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
        const unsigned low = readHex4(p + 2);
        if (isLowSurrogate(low)) {
            text::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            return p + 6;
        }
    }
    text::appendUtf8(out, unit); // a lone surrogate comes out as U+FFFD
    return p;
}

// At the opening quote; returns the position of the closing one. A quote is escaped
// when an odd number of backslashes stands right before it.
const Byte* closingQuote(const Byte* p, const Byte* end) {
    for (++p;;) {
        const Byte* q = static_cast<const Byte*>(std::memchr(p, '"', end - p));
        const Byte* b = q;
        while (b[-1] == '\\') --b;
        if ((q - b) % 2 == 0) return q;
        p = q + 1;
    }
}

} // namespace

std::string_view kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::object: return "object";
    case ValueKind::array: return "array";
    case ValueKind::string: return "string";
    case ValueKind::number: return "number";
    case ValueKind::boolean: return "bool";
    case ValueKind::null: return "null";
    }
    return {};
}

std::string_view readString(Cursor& c, std::string& scratch, InvalidUtf8 invalid) {
    const Byte* const start = c.at + 1;
    const Byte* p = findStringStop(start, c.end); // well-formed text: a quote or a backslash
    const std::string_view plain(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
    if (*p == '"' && (invalid == InvalidUtf8::keep || text::isValidUtf8(plain))) {
        c.at = p + 1;
        return plain;
    }
    // Decode into scratch: under keep the plain run before p is already known good,
    // under replace start over from the first byte.
    scratch.clear();
    if (invalid == InvalidUtf8::keep)
        scratch.append(plain);
    else
        p = start;
    for (;;) {
        const Byte* run = p;
        if (invalid == InvalidUtf8::keep)
            p = findStringStop(p, c.end);
        else
            while (*p != '"' && *p != '\\' && *p < 0x80) ++p;
        scratch.append(reinterpret_cast<const char*>(run), p - run);
        if (*p == '"') break;
        if (*p == '\\') {
            p = decodeEscape(p, c.end, scratch);
            continue;
        }
        // A byte from 0x80 up, where invalid UTF-8 is replaced.
        if (const size_t n = text::validUtf8Length(p, c.end)) {
            scratch.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            text::appendUtf8(scratch, text::replacementCharacter);
            ++p;
        }
    }
    c.at = p + 1;
    return scratch;
}

void skipValue(Cursor& c) {
    switch (kindAt(c)) {
    case ValueKind::string: c.at = closingQuote(c.at, c.end) + 1; return;
    case ValueKind::number: readNumber(c); return;
    case ValueKind::boolean: c.at += *c.at == 't' ? 4 : 5; return;
    case ValueKind::null: c.at += 4; return;
    case ValueKind::object:
    case ValueKind::array: break;
    }
    // Containers by counting: numbers, literals, blanks, commas and colons hold no
    // bracket, and strings are stepped over whole.
    int depth = 0;
    do {
        switch (*c.at) {
        case '"': c.at = closingQuote(c.at, c.end) + 1; break;
        case '{': case '[': ++depth; ++c.at; break;
        case '}': case ']': --depth; ++c.at; break;
        default: ++c.at; break;
        }
    } while (depth > 0);
}

} // namespace feedreader::json
