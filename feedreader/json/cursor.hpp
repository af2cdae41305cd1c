#pragma once
// A walk through JSON text that checkSyntax has accepted. Since the text is known to be
// well formed, the walk checks nothing and never fails; each function states where the
// cursor must stand and where it leaves it.

#include <string>
#include <string_view>

#include "feedreader/json/bytes.hpp"

namespace feedreader::json {

enum class ValueKind : unsigned char { object, array, string, number, boolean, null };

// "object", "array", "string", "number", "bool" or "null".
std::string_view kindName(ValueKind kind);

// What a string's bytes that are not valid UTF-8 become.
enum class InvalidUtf8 {
    replace, // each such byte becomes U+FFFD
    keep,    // taken as they are
};

struct Cursor {
    const unsigned char* at;
    const unsigned char* end;
};

inline Cursor cursorOver(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    return {begin, begin + text.size()};
}

inline void skipBlanks(Cursor& c) {
    while (c.at != c.end && isBlank(*c.at)) ++c.at;
}

// At the first byte of a value.
inline ValueKind kindAt(const Cursor& c) {
    switch (*c.at) {
    case '{': return ValueKind::object;
    case '[': return ValueKind::array;
    case '"': return ValueKind::string;
    case 't': case 'f': return ValueKind::boolean;
    case 'n': return ValueKind::null;
    default: return ValueKind::number;
    }
}

// At '{' or '['; leaves the cursor just inside it.
inline void enter(Cursor& c) { ++c.at; }

// Inside an array, at its start or after an element: true with the cursor at the next
// element, or false with the cursor past the closing bracket.
inline bool nextElement(Cursor& c) {
    skipBlanks(c);
    if (*c.at == ']') {
        ++c.at;
        return false;
    }
    if (*c.at == ',') {
        ++c.at;
        skipBlanks(c);
    }
    return true;
}

// At '"'; leaves the cursor past the closing quote. The text is a view of the document
// where it needs no decoding, and otherwise of scratch.
std::string_view readString(Cursor& c, std::string& scratch, InvalidUtf8 invalid);

// Inside an object, at its start or after a member's value: true with the member's key
// decoded and the cursor at its value, or false with the cursor past the closing brace.
inline bool nextMember(Cursor& c, std::string& scratch, InvalidUtf8 invalid, std::string_view& key) {
    skipBlanks(c);
    if (*c.at == '}') {
        ++c.at;
        return false;
    }
    if (*c.at == ',') {
        ++c.at;
        skipBlanks(c);
    }
    key = readString(c, scratch, invalid);
    skipBlanks(c);
    ++c.at; // the colon
    skipBlanks(c);
    return true;
}

// At a number; leaves the cursor past it and returns its text.
inline std::string_view readNumber(Cursor& c) {
    const unsigned char* start = c.at;
    while (c.at != c.end && !isBlank(*c.at) && *c.at != ',' && *c.at != ']' && *c.at != '}') ++c.at;
    return {reinterpret_cast<const char*>(start), static_cast<size_t>(c.at - start)};
}

// At a value; leaves the cursor past it, however deeply it nests.
void skipValue(Cursor& c);

} // namespace feedreader::json
