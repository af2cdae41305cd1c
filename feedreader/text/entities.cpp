#include "feedreader/text/entities.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "feedreader/text/utf8.hpp"

namespace feedreader::text {

namespace {

#include "feedreader/text/entity_table.inc"

const NamedReference* findExact(std::string_view name) {
    const auto* it = std::lower_bound(std::begin(namedReferences), std::end(namedReferences), name,
                                      [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != std::end(namedReferences) && it->name == name ? it : nullptr;
}

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

unsigned hexValue(char c) { return isDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10); }

// Reads the digits at s[i...] in the given base; a value past U+10FFFF is held at 0x110000
// so that long digit runs cannot overflow. Returns the value and moves i past the digits.
char32_t readDigits(std::string_view s, size_t& i, bool hex) {
    char32_t v = 0;
    for (; i < s.size() && (hex ? isHexDigit(s[i]) : isDigit(s[i])); ++i) {
        v = hex ? v * 16 + hexValue(s[i]) : v * 10 + unsigned(s[i] - '0');
        if (v > 0x10FFFF) v = 0x110000;
    }
    return v;
}

// What the HTML Living Standard puts in place of a numeric reference's value ("numeric
// character reference end state"): U+FFFD for zero, surrogates and values past U+10FFFF,
// and for 0x80 to 0x9F the windows-1252 characters, where it has one. Noncharacters and
// other controls stand as they are.
char32_t htmlNumericReference(char32_t v) {
    static constexpr char16_t windows1252[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return replacementCharacter;
    if (v >= 0x80 && v <= 0x9F && windows1252[v - 0x80] != 0) return windows1252[v - 0x80];
    return v;
}

// The references that escaped markup in feeds is mostly made of. s[i] is the character
// after the "&"; on a match, i moves past the ";".
bool decodeCommon(std::string_view s, size_t& i, std::string& out) {
    const std::string_view rest = s.substr(i);
    struct Common {
        std::string_view name;
        char value;
    };
    static constexpr Common common[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const Common& c : common) {
        if (rest.starts_with(c.name)) {
            out += c.value;
            i += c.name.size();
            return true;
        }
    }
    return false;
}

// Decodes the character references of s as the HTML Living Standard reads them in text
// (the data state and the character reference states of its tokenizer).
void decodeHtmlText(std::string_view s, std::string& out) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        i = amp + 1;
        if (i == s.size()) {
            out += '&';
            return;
        }
        if (s[i] == '#') {
            size_t j = i + 1;
            const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            const size_t digits = j;
            const char32_t v = readDigits(s, j, hex);
            if (j == digits) { // "&#" or "&#x" with no digit stays as written
                out.append(s.substr(amp, j - amp));
                i = j;
                continue;
            }
            if (j < s.size() && s[j] == ';') ++j;
            appendUtf8(out, htmlNumericReference(v));
            i = j;
            continue;
        }
        if (decodeCommon(s, i, out)) continue;
        if (const NamedReference* r = longestNamedReference(s.substr(i))) {
            appendUtf8(out, r->first);
            if (r->second) appendUtf8(out, r->second);
            i += r->name.size();
            continue;
        }
        out += '&'; // no reference: what follows is copied as text
    }
}

} // namespace

const NamedReference* longestNamedReference(std::string_view text) {
    size_t run = 0;
    while (run < text.size() && run < longestReferenceName && isAsciiAlnum(text[run])) ++run;
    if (run == 0) return nullptr;
    // Every name is letters and digits with an optional closing ";", so the longest
    // candidate is the whole run with its ";"; below it only the names without ";".
    if (run < text.size() && text[run] == ';')
        if (const NamedReference* r = findExact(text.substr(0, run + 1))) return r;
    for (size_t n = std::min(run, longestLegacyName); n >= 2; --n)
        if (const NamedReference* r = findExact(text.substr(0, n))) return r;
    return nullptr;
}

void decodeEntities(std::string_view text, std::string& out) {
    if (text.empty()) return; // an empty view may hold no pointer for memchr
    const char* p = text.data();
    const char* const end = p + text.size();
    out.reserve(out.size() + text.size()); // decoding seldom lengthens text
    for (;;) {
        const auto* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
        if (!amp) break;
        out.append(p, static_cast<size_t>(amp - p));
        p = amp;
        // Escaped markup is mostly these; each is a whole run by itself.
        size_t common = 1;
        if (decodeCommon(std::string_view(amp, static_cast<size_t>(end - amp)), common, out)) {
            p = amp + common;
            continue;
        }
        const auto* semi = static_cast<const char*>(std::memchr(amp + 1, ';', static_cast<size_t>(end - amp - 1)));
        // With no ";" ahead nothing more is decoded. A run with a space in it is not a
        // reference, and the rest of the text, later references included, stays as written.
        if (!semi || std::memchr(amp + 1, ' ', static_cast<size_t>(semi - amp - 1))) break;
        decodeHtmlText(std::string_view(amp, static_cast<size_t>(semi + 1 - amp)), out);
        p = semi + 1;
    }
    out.append(p, static_cast<size_t>(end - p));
}

XmlReference decodeXmlReference(std::string_view name, std::string& out) {
    if (name.empty()) return XmlReference::notReference;
    if (name[0] != '#') {
        static constexpr std::string_view predefined[5][2] = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
        for (const auto& p : predefined) {
            if (name == p[0]) {
                out.append(p[1]);
                return XmlReference::decoded;
            }
        }
        return XmlReference::notReference;
    }
    const bool hex = name.size() > 1 && name[1] == 'x';
    size_t i = hex ? 2 : 1;
    const char32_t v = readDigits(name, i, hex);
    if (i == (hex ? 2u : 1u) || i != name.size()) return XmlReference::notReference;
    if (!isXmlChar(v)) return XmlReference::notXmlChar;
    appendUtf8(out, v);
    return XmlReference::decoded;
}

} // namespace feedreader::text
