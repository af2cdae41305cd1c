#pragma once
// Character references: the HTML named and numeric references found in feed text, and
// the XML predefined entities and character references.

#include <cstdint>
#include <string>
#include <string_view>

namespace feedreader::text {

// An HTML named character reference: its name (with the ";" when it needs one) and the
// one or two code points it stands for.
struct NamedReference {
    std::string_view name;
    char32_t first = 0;
    char32_t second = 0; // 0 when the reference stands for one code point
};

// The longest named reference that text starts with (text begins just after the "&"),
// or nullptr. Names without a ";" count only where the HTML Living Standard accepts them.
const NamedReference* longestNamedReference(std::string_view text);

// Appends text to out with the HTML character references in it decoded. Each "&" whose
// run up to the next ";" holds no space is decoded as the HTML Living Standard reads a
// reference in text; a run with a space ends decoding, and the rest is copied unchanged.
void decodeEntities(std::string_view text, std::string& out);

// What decodeXmlReference made of a reference.
enum class XmlReference {
    decoded,      // one of the five predefined entities or a character reference: appended
    notReference, // neither: an entity XML does not predefine, or "#" not followed by digits
    notXmlChar,   // a character reference to a code point outside XML's Char production
};

// The XML reference whose name is the text between "&" and ";": "lt", "gt", "amp",
// "apos", "quot", "#" and decimal digits, or "#x" and hexadecimal digits (XML 1.0,
// sections 4.1 and 4.6). Appends its UTF-8 to out only when it is decoded.
XmlReference decodeXmlReference(std::string_view name, std::string& out);

} // namespace feedreader::text
