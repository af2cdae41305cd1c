/*
 * Checks JSON text in one forward pass, with a state variable and a stack of bits in place of
 * recursion, so deep nesting costs no call stack. checkSyntax skips blanks, matches the next byte
 * against what the grammar expects there, and hands strings, numbers and literals to scanners that
 * return a Step. A failing Step becomes a SyntaxFault, which faultText can put into words. The
 * scanners do not judge the byte that follows their token; the main loop does.
 */
#include "feedreader/json/syntax.hpp"

#include <array>

#include "feedreader/json/bytes.hpp"
#include "feedreader/text/quote.hpp"

namespace feedreader::json {

namespace {

using Byte = unsigned char;

// The open arrays and objects, one bit each (set for an object), so that even the
// deepest text allowed needs no allocation.
class OpenContainers {
public:
    bool empty() const { return depth_ == 0; }
    bool innermostIsObject() const {
        // Needs at least one open level, since depth 0 would give index -1; checkSyntax tests
        // empty() first. At depth 65 the index is 64, which is bit 0 of the second word.
        const int i = depth_ - 1;
        return (bits_[i / 64] >> (i % 64)) & 1;
    }
    // False when the new level would lie beyond maxDepth.
    bool open(bool object) {
        if (depth_ == maxDepth) return false;
        const uint64_t bit = uint64_t{1} << (depth_ % 64);
        // close() leaves its bit behind, so an array has to clear it as surely as an object sets
        // it. In [{},[1]] the inner array reuses the bit that the empty object set.
        if (object)
            bits_[depth_ / 64] |= bit;
        else
            bits_[depth_ / 64] &= ~bit;
        ++depth_;
        return true;
    }
    void close() { --depth_; }

private:
    // The division rounds up to whole words: 10000 levels take 157 words, which hold 10048 bits.
    std::array<uint64_t, (maxDepth + 63) / 64> bits_{};
    int depth_ = 0;
};

// Where one token ends, or the fault inside it. A fault at the end of the text is the
// fault of the blank that the end stands for.
struct Step {
    const Byte* at;
    Fault fault = Fault::none;
};

const Byte* skipBlanks(const Byte* p, const Byte* end) {
    while (p != end && isBlank(*p)) ++p;
    return p;
}

// From just past the opening quote to just past the closing one. Any byte from 0x20 up
// stands for itself, invalid UTF-8 included.
Step scanString(const Byte* p, const Byte* end) {
    for (;;) {
        // Whatever is neither the end, a quote nor a byte below 0x20 is taken for a backslash
        // below, so findStringStop must halt at nothing else.
        p = findStringStop(p, end);
        if (p == end) return {p, Fault::unexpectedEnd};
        const Byte c = *p;
        if (c == '"') return {p + 1};
        if (c < 0x20) return {p, Fault::inString};
        // A backslash: the escapes of RFC 8259, section 7.
        if (++p == end) return {p, Fault::inEscape};
        switch (*p) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            ++p;
            break;
        case 'u':
            ++p;
            for (int i = 0; i < 4; ++i, ++p)
                if (p == end || !isHexDigit(*p)) return {p, Fault::inUnicodeEscape};
            break;
        default:
            return {p, Fault::inEscape};
        }
    }
}

const Byte* skipDigits(const Byte* p, const Byte* end) {
    while (p != end && isDigit(*p)) ++p;
    return p;
}

// RFC 8259, section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
// A leading zero ends the integer part, so "01" is a zero followed by a stray byte.
Step scanNumber(const Byte* p, const Byte* end) {
    // The caller has seen a minus sign or a digit at p, so reading it is within bounds, and past
    // the minus sign a digit is certain too.
    if (*p == '-') {
        ++p;
        if (p == end || !isDigit(*p)) return {p, Fault::inNumber};
    }
    // In [01] the scan ends after the zero, and the main loop then reports the 1 as afterElement.
    p = *p == '0' ? p + 1 : skipDigits(p, end);
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !isDigit(*p)) return {p, Fault::afterDecimalPoint};
        p = skipDigits(p, end);
    }
    // An exponent may follow the integer part directly, as in 1e5. A text that ends at "1e" gives
    // inExponent with a blank as its byte.
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !isDigit(*p)) return {p, Fault::inExponent};
        p = skipDigits(p, end);
    }
    return {p};
}

// true, false or null, from its first letter; each missing letter has its own fault
// (null's two l's share one).
Step scanLiteral(const Byte* p, const Byte* end) {
    static constexpr std::string_view trueRest = "rue", falseRest = "alse", nullRest = "ull";
    static constexpr Fault trueFaults[] = {Fault::trueR, Fault::trueU, Fault::trueE};
    static constexpr Fault falseFaults[] = {Fault::falseA, Fault::falseL, Fault::falseS, Fault::falseE};
    static constexpr Fault nullFaults[] = {Fault::nullU, Fault::nullL, Fault::nullL};
    std::string_view rest;
    const Fault* faults;
    switch (*p) {
    case 't': rest = trueRest; faults = trueFaults; break;
    case 'f': rest = falseRest; faults = falseFaults; break;
    // Stands for 'n', the one other letter checkSyntax sends here.
    default: rest = nullRest; faults = nullFaults; break;
    }
    ++p;
    // faults[i] belongs to rest[i], so each table needs one entry per remaining letter. "nul" at
    // the end of the text fails at i = 2 with nullL. "truex" passes, and the x is left to the main
    // loop.
    for (size_t i = 0; i < rest.size(); ++i, ++p)
        if (p == end || *p != static_cast<Byte>(rest[i])) return {p, faults[i]};
    return {p};
}

} // namespace

SyntaxFault checkSyntax(std::string_view text, Extent extent) {
    const Byte* p = reinterpret_cast<const Byte*>(text.data());
    const Byte* const end = p + text.size();
    OpenContainers open;

    // unexpectedEnd carries byte 0 because no byte is at fault. For other faults the end must not
    // be dereferenced, so a blank is put in its place.
    auto faultAt = [end](const Byte* at, Fault fault) {
        if (fault == Fault::unexpectedEnd) return SyntaxFault{fault, 0};
        return SyntaxFault{fault, at == end ? Byte{' '} : *at};
    };

    // What the grammar expects at p, blanks aside.
    enum class Expect { value, key, colon, valueEnd };
    Expect expect = Expect::value;
    // Each pass either returns or moves p forward, so the loop ends. For {"a":[1]} the states run
    // value, key, colon, value, value, then valueEnd three times: at the bracket, at the brace and
    // with nothing left open.
    for (;;) {
        p = skipBlanks(p, end);
        switch (expect) {
        case Expect::value: {
            if (p == end) return faultAt(p, Fault::unexpectedEnd);
            Step step{p};
            switch (*p) {
            case '{':
            case '[': {
                const bool object = *p == '{';
                // The fault is raised at the bracket itself, before p moves, so that is the byte
                // reported.
                if (!open.open(object)) return faultAt(p, Fault::maxDepth);
                // A closing bracket in place of a first key or element is accepted only here,
                // right after the opening one. After a comma the key and value states refuse it,
                // so [1,] fails with beginningOfValue and {"a":1,} with beginningOfKey.
                p = skipBlanks(p + 1, end);
                // An empty one closes at once; otherwise its first key or element follows.
                if (p != end && *p == (object ? '}' : ']')) {
                    open.close();
                    ++p;
                    expect = Expect::valueEnd;
                } else {
                    expect = object ? Expect::key : Expect::value;
                }
                continue;
            }
            case '"': step = scanString(p + 1, end); break;
            case '-': case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                step = scanNumber(p, end);
                break;
            case 't': case 'f': case 'n': step = scanLiteral(p, end); break;
            default: return faultAt(p, Fault::beginningOfValue);
            }
            if (step.fault != Fault::none) return faultAt(step.at, step.fault);
            p = step.at;
            expect = Expect::valueEnd;
            break;
        }
        case Expect::key: {
            if (p == end) return faultAt(p, Fault::unexpectedEnd);
            if (*p != '"') return faultAt(p, Fault::beginningOfKey);
            const Step step = scanString(p + 1, end);
            if (step.fault != Fault::none) return faultAt(step.at, step.fault);
            p = step.at;
            expect = Expect::colon;
            break;
        }
        case Expect::colon:
            if (p == end) return faultAt(p, Fault::unexpectedEnd);
            if (*p != ':') return faultAt(p, Fault::afterKey);
            ++p;
            expect = Expect::value;
            break;
        case Expect::valueEnd:
            // This must come before innermostIsObject, which needs an open level. For "{} x" the
            // whole-text check reports the x, while the leading-value check succeeds.
            if (open.empty()) {
                if (extent == Extent::wholeText && p != end) return faultAt(p, Fault::afterTopLevel);
                return {};
            }
            if (p == end) return faultAt(p, Fault::unexpectedEnd);
            if (open.innermostIsObject()) {
                if (*p == ',') {
                    expect = Expect::key;
                } else if (*p == '}') {
                    // expect stays valueEnd, because the closed container is itself a finished
                    // value in the level around it.
                    open.close();
                } else {
                    return faultAt(p, Fault::afterMember);
                }
            } else {
                if (*p == ',') {
                    expect = Expect::value;
                } else if (*p == ']') {
                    open.close();
                } else {
                    return faultAt(p, Fault::afterElement);
                }
            }
            // Steps past the comma or closing bracket accepted above.
            ++p;
            break;
        }
    }
}

// The switch has no default, so compilers can warn when a new Fault has no text here.
std::string_view faultContext(Fault fault) {
    switch (fault) {
    case Fault::none: return {};
    case Fault::unexpectedEnd: return "unexpected end of JSON input";
    case Fault::beginningOfValue: return "looking for beginning of value";
    case Fault::beginningOfKey: return "looking for beginning of object key string";
    case Fault::afterKey: return "after object key";
    case Fault::afterMember: return "after object key:value pair";
    case Fault::afterElement: return "after array element";
    case Fault::afterTopLevel: return "after top-level value";
    case Fault::inString: return "in string literal";
    case Fault::inEscape: return "in string escape code";
    case Fault::inUnicodeEscape: return "in \\u hexadecimal character escape";
    case Fault::inNumber: return "in numeric literal";
    case Fault::afterDecimalPoint: return "after decimal point in numeric literal";
    case Fault::inExponent: return "in exponent of numeric literal";
    case Fault::trueR: return "in literal true (expecting 'r')";
    case Fault::trueU: return "in literal true (expecting 'u')";
    case Fault::trueE: return "in literal true (expecting 'e')";
    case Fault::falseA: return "in literal false (expecting 'a')";
    case Fault::falseL: return "in literal false (expecting 'l')";
    case Fault::falseS: return "in literal false (expecting 's')";
    case Fault::falseE: return "in literal false (expecting 'e')";
    case Fault::nullU: return "in literal null (expecting 'u')";
    case Fault::nullL: return "in literal null (expecting 'l')";
    case Fault::maxDepth: return "exceeded max depth";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::string faultText(const SyntaxFault& fault) {
    // This context is a whole message by itself, with no byte to quote. Other faults get the byte
    // and then the context, so [1 2] yields the quoted 2 followed by "after array element".
    // Callers rule out Fault::none first.
    if (fault.fault == Fault::unexpectedEnd) return std::string(faultContext(fault.fault));
    std::string text = "invalid character ";
    text += text::quoteJsonByte(fault.byte);
    text += ' ';
    text += faultContext(fault.fault);
    return text;
}

} // namespace feedreader::json
