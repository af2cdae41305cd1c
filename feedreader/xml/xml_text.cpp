// Taking text out of markup: XML's own references, CDATA unwrapping and element text.

#include "feedreader/text/entities.hpp"
#include "feedreader/text/utf8.hpp"
#include "feedreader/xml/xml_chars.hpp"
#include "feedreader/xml/xml_reader.hpp"

namespace feedreader::xml {

namespace detail {

namespace {

// The predefined entity named at text[i] (just after the "&"), its character in c and
// the index after its ";"; 0 when none stands there.
size_t readPredefined(std::string_view text, size_t i, char& c) {
    struct Entity {
        std::string_view name;
        char c;
    };
    // Each name carries its ";", so "&lt" without one is not matched. No name is a prefix of
    // another, so the order of the table does not matter.
    static constexpr Entity entities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    const std::string_view rest = text.substr(i);
    for (const Entity& e : entities) {
        if (rest.starts_with(e.name)) {
            c = e.c;
            return i + e.name.size();
        }
    }
    return 0;
}

} // namespace

// Output is copied in runs: copied marks the start of the input not yet appended, and i runs ahead
// of it. For "a&amp;b" the "&" at 1 flushes "a", appends "&" and moves both to 6; the final append
// adds "b".
void appendXmlDecoded(std::string_view raw, bool attributeValue, std::string& out) {
    const size_t n = raw.size();
    size_t copied = 0;
    for (size_t i = 0; i < n;) {
        const char c = raw[i];
        if (c == '&') {
            char32_t cp = 0;
            char plain = 0;
            size_t next = readNumericReference(raw, i + 1, cp);
            if (next == 0) next = readPredefined(raw, i + 1, plain);
            // A plain of 0 means the reference was numeric, so only then is cp checked; "&#0;"
            // names no XML character and stays as written.
            if (next == 0 || (plain == 0 && !isXmlChar(cp))) {
                ++i; // begins no reference: stays as written
                continue;
            }
            out.append(raw.substr(copied, i - copied));
            if (plain) out += plain;
            else appendCodePoint(out, cp);
            // Scanning resumes past the reference, so its result is not decoded again: "&amp;lt;"
            // gives "&lt;". For the same reason a line feed written as "&#10;" in an attribute
            // value is not turned into a space.
            i = copied = next;
        } else if (c == '\r' || (attributeValue && (c == '\n' || c == '\t'))) {
            out.append(raw.substr(copied, i - copied));
            out += attributeValue ? ' ' : '\n';
            // CR LF counts as one line end and gives one character, not two.
            i += (c == '\r' && i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
            copied = i;
        } else {
            ++i;
        }
    }
    out.append(raw.substr(copied));
}

void appendNormalisedLineEnds(std::string_view raw, std::string& out) {
    size_t copied = 0;
    for (size_t cr = raw.find('\r'); cr != std::string_view::npos; cr = raw.find('\r', copied)) {
        out.append(raw.substr(copied, cr - copied));
        out += '\n';
        // The bounds test comes first because a CR may be the last byte. In "a\r\nb\rc" copied
        // becomes 3, then 5, giving "a\nb\nc".
        copied = cr + 1 < raw.size() && raw[cr + 1] == '\n' ? cr + 2 : cr + 1;
    }
    out.append(raw.substr(copied));
}

} // namespace detail

bool hasCdata(std::string_view text) { return text.find("<![CDATA[") != std::string_view::npos; }

std::string unwrapCdata(std::string_view text) {
    static constexpr std::string_view open = "<![CDATA[";
    static constexpr std::string_view close = "]]>";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    for (;;) {
        const size_t start = text.find(open, i);
        if (start == std::string_view::npos) break;
        // The search starts past the opener, so another "<![CDATA[" inside the section is plain
        // content.
        const size_t end = text.find(close, start + open.size());
        if (end == std::string_view::npos) break; // opens no section: the rest is a stretch
        text::decodeEntities(text.substr(i, start - i), out);
        out.append(text.substr(start + open.size(), end - start - open.size()));
        i = end + close.size();
    }
    // i still stands after the last complete section, so an unended opener is decoded along with
    // the text before it.
    text::decodeEntities(text.substr(i), out);
    return out;
}

std::string elementTextOf(std::string_view innerMarkup) {
    // Trimming comes first, so a decoded no-break space at either end stays.
    const std::string_view trimmed = text::trimUnicodeSpace(innerMarkup);
    if (trimmed.empty()) return {};
    // Content taken out of a section is not trimmed again: "<![CDATA[ x ]]>" keeps both spaces.
    if (hasCdata(trimmed)) return unwrapCdata(trimmed);
    std::string out;
    out.reserve(trimmed.size());
    text::decodeEntities(trimmed, out);
    return out;
}

} // namespace feedreader::xml
