#include "pelmor/flags.hpp"

#include <limits>
#include <utility>

#include "feedreader/text/quote.hpp"

namespace pelmor {

namespace {

constexpr std::string_view dayName = "d";

// Why a value of -d was refused; empty when it was taken.
struct Conversion {
    int64_t value = 0;
    std::string_view cause;
};

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99; // no digit of any base
}

// An integer with an optional sign, in decimal, hexadecimal (0x), octal (0o or a
// leading 0) or binary (0b), underscores allowed between digits and after a prefix.
// The characters are taken left to right: a stranger gives "parse error", a magnitude
// past 2^64 - 1 gives "value out of range" at once; misplaced underscores and the
// signed 64-bit range are judged only after the last character.
Conversion convertInteger(std::string_view text) {
    constexpr std::string_view parseError = "parse error";
    constexpr std::string_view outOfRange = "value out of range";

    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return {0, parseError};

    unsigned base = 10;
    // An underscore may follow a digit or a prefix, never begin the digits.
    bool sawDigitOrPrefix = false;
    if (s[0] == '0' && s.size() > 1) {
        const char p = s[1];
        // A prefix counts only with at least one character after it.
        if (s.size() > 2 && (p == 'x' || p == 'X')) base = 16;
        else if (s.size() > 2 && (p == 'o' || p == 'O')) base = 8;
        else if (s.size() > 2 && (p == 'b' || p == 'B')) base = 2;
        if (base != 10) {
            s.remove_prefix(2);
        } else {
            base = 8; // the leading 0 is itself a digit
            s.remove_prefix(1);
        }
        sawDigitOrPrefix = true;
    }

    uint64_t magnitude = 0;
    bool underscoresOk = true;
    bool lastWasUnderscore = false;
    for (const char c : s) {
        if (c == '_') {
            if (!sawDigitOrPrefix || lastWasUnderscore) underscoresOk = false;
            lastWasUnderscore = true;
            continue;
        }
        const int d = digitValue(c);
        if (d >= static_cast<int>(base)) return {0, parseError};
        if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<unsigned>(d)) / base)
            return {0, outOfRange};
        magnitude = magnitude * base + static_cast<unsigned>(d);
        sawDigitOrPrefix = true;
        lastWasUnderscore = false;
    }
    if (lastWasUnderscore) underscoresOk = false;
    if (!underscoresOk) return {0, parseError};

    constexpr uint64_t limit = uint64_t{1} << 63; // magnitude of the lowest int64
    if (negative) {
        if (magnitude > limit) return {0, outOfRange};
        // Two's-complement negation in unsigned arithmetic also covers -2^63.
        return {static_cast<int64_t>(0 - magnitude), {}};
    }
    if (magnitude >= limit) return {0, outOfRange};
    return {static_cast<int64_t>(magnitude), {}};
}

CommandLine bad(std::string message) {
    return CommandLine{CommandLine::Outcome::bad, std::move(message)};
}

} // namespace

CommandLine parseCommandLine(std::span<const std::string_view> args, int64_t& day) {
    size_t next = 0;
    while (next < args.size()) {
        const std::string_view arg = args[next];
        // A lone dash, an empty argument or a non-option ends the options.
        if (arg.size() < 2 || arg[0] != '-') break;
        size_t dashes = 1;
        if (arg[1] == '-') {
            dashes = 2;
            if (arg.size() == 2) break; // "--" ends the options; what follows stays unread
        }
        std::string_view name = arg.substr(dashes);
        if (name[0] == '-' || name[0] == '=') return bad("bad flag syntax: " + std::string(arg));
        ++next;

        bool hasValue = false;
        std::string_view value;
        if (const size_t eq = name.find('=', 1); eq != std::string_view::npos) {
            hasValue = true;
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }

        if (name == "h" || name == "help") return CommandLine{CommandLine::Outcome::help, {}};
        if (name != dayName) return bad("flag provided but not defined: -" + std::string(name));

        if (!hasValue) {
            // The next argument is the value, whatever it holds, even "--" or "-5".
            if (next == args.size()) return bad("flag needs an argument: -" + std::string(dayName));
            value = args[next++];
        }
        const Conversion converted = convertInteger(value);
        if (!converted.cause.empty()) {
            return bad("invalid value " + feedreader::text::quote(value) + " for flag -" + std::string(dayName) +
                       ": " + std::string(converted.cause));
        }
        day = converted.value;
    }
    return CommandLine{};
}

std::string helpText(std::string_view program) {
    std::string text = "Usage of ";
    text += program;
    text += ":\n  -d int\n    \tday of last month (default 28)\n";
    return text;
}

} // namespace pelmor
