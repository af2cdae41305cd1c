#pragma once
// UTF-8 (RFC 3629) decoding and encoding, Unicode White_Space and the XML 1.0 Char
// production. These sit on the hot path of reading feeds, so the common ASCII case is
// checked eight bytes at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace feedreader::text {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// One step of a UTF-8 decoder: the code point starting at a byte and how many bytes it
// takes. len is 0 for a byte that does not start a well-formed sequence (an overlong
// form, a surrogate, a value above U+10FFFF, a stray continuation byte or a sequence
// cut short); cp is then U+FFFD.
struct Utf8Step {
    char32_t cp = replacementCharacter;
    int len = 0;
};

// The code point at s[i]; i must be below s.size().
Utf8Step decodeUtf8(std::string_view s, size_t i);

// The length (1-4) of the well-formed UTF-8 sequence starting at p, or 0 when p does not
// start one; p must be before end.
size_t validUtf8Length(const unsigned char* p, const unsigned char* end);

// The length of the longest prefix of s that is well-formed UTF-8.
size_t validUtf8Prefix(std::string_view s);
inline bool isValidUtf8(std::string_view s) { return validUtf8Prefix(s) == s.size(); }

// s with each byte that is not part of well-formed UTF-8 replaced by U+FFFD (one per
// byte), the way JSON strings are read.
std::string toValidUtf8(std::string_view s);

// Appends the UTF-8 form of cp; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// The 25 code points with the Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t cp);

// utf8 without the White_Space characters at either end. Bytes that are not well-formed
// UTF-8 are not white space.
std::string_view trimUnicodeSpace(std::string_view utf8);

// XML 1.0 Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF].
constexpr bool isXmlChar(char32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    if (cp < 0xD800) return true;
    if (cp < 0xE000) return false;
    if (cp < 0x10000) return cp <= 0xFFFD;
    return cp <= 0x10FFFF;
}

} // namespace feedreader::text
