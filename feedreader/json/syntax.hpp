#pragma once
// JSON syntax as RFC 8259 defines it, checked in one pass without recursion. The check
// stops at the first fault in byte order and names it the way the feed-list failure
// texts do; the decoders then walk the text knowing it is well formed.

#include <cstdint>
#include <string>
#include <string_view>

namespace feedreader::json {

// Arrays and objects nest at most this deep; the bracket or brace that opens the next
// level is a fault.
inline constexpr int maxDepth = 10000;

// What the check covers once the value is complete.
enum class Extent {
    wholeText,    // one value with nothing but blanks around it
    leadingValue, // one value at the start of the text; what follows it is not looked at
};

// Each fault but the first two is named by its context text (faultContext).
enum class Fault : uint8_t {
    none,
    unexpectedEnd,     // the text ended where more was needed
    beginningOfValue,
    beginningOfKey,
    afterKey,
    afterMember,
    afterElement,
    afterTopLevel,
    inString,          // a byte below 0x20 inside a string
    inEscape,
    inUnicodeEscape,
    inNumber,
    afterDecimalPoint,
    inExponent,
    trueR,
    trueU,
    trueE,
    falseA,
    falseL,
    falseS,
    falseE,
    nullU,
    nullL,
    maxDepth,
};

struct SyntaxFault {
    Fault fault = Fault::none;
    // The offending byte. The end of the text stands in for one blank, so a fault that
    // a blank would cause there (inside a literal or an escape, after a minus sign, a
    // decimal point or an exponent mark) has the byte ' '.
    unsigned char byte = 0;
};

// Fault::none when the text is well formed to the given extent.
SyntaxFault checkSyntax(std::string_view text, Extent extent);

// The context words of a fault, as in "invalid character 'x' <context>".
std::string_view faultContext(Fault fault);

// "unexpected end of JSON input", or "invalid character " with the byte quoted and the
// context; no position.
std::string faultText(const SyntaxFault& fault);

} // namespace feedreader::json
