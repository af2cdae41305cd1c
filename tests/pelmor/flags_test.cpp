#include "pelmor/flags.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Outcome = pelmor::CommandLine::Outcome;

struct ParseCase {
    std::vector<std::string_view> args;
    Outcome outcome;
    int64_t day;         // the day value after parsing (checked for run only)
    std::string message; // for a bad command line
};

std::string describe(const std::vector<std::string_view>& args) {
    std::string text;
    for (const auto a : args) {
        text += '[';
        text += a;
        text += ']';
    }
    return text;
}

void check(const ParseCase& c) {
    SCOPED_TRACE(describe(c.args));
    int64_t day = 28;
    const pelmor::CommandLine line = pelmor::parseCommandLine(c.args, day);
    EXPECT_EQ(line.outcome, c.outcome);
    EXPECT_EQ(line.message, c.message);
    if (c.outcome == Outcome::run) {
        EXPECT_EQ(day, c.day);
    }
}

std::string parseErr(std::string quoted) {
    return "invalid value " + quoted + " for flag -d: parse error";
}
std::string rangeErr(std::string quoted) {
    return "invalid value " + quoted + " for flag -d: value out of range";
}

TEST(CommandLine, FormsOfTheOption) {
    const ParseCase cases[] = {
        {{}, Outcome::run, 28, ""},
        {{"-d", "5"}, Outcome::run, 5, ""},
        {{"-d=5"}, Outcome::run, 5, ""},
        {{"--d", "5"}, Outcome::run, 5, ""},
        {{"--d=5"}, Outcome::run, 5, ""},
        {{"-d", "5", "-d", "7"}, Outcome::run, 7, ""},
        {{"-d", "-3"}, Outcome::run, -3, ""},
        {{"-d=-3"}, Outcome::run, -3, ""},
        {{"-d", "--"}, Outcome::bad, 0, parseErr("\"--\"")}, // "--" after -d is its value
        {{"-d", "0"}, Outcome::run, 0, ""},
        {{"-d=5=6"}, Outcome::bad, 0, parseErr("\"5=6\"")},   // split at the first "=" only
        {{"-d", "5", "-d", "x"}, Outcome::bad, 0, parseErr("\"x\"")},
    };
    for (const auto& c : cases) check(c);
}

TEST(CommandLine, UnreadArgumentsEndParsing) {
    const ParseCase cases[] = {
        {{"a", "b"}, Outcome::run, 28, ""},
        {{"a", "-d", "5"}, Outcome::run, 28, ""},
        {{"-d", "5", "a"}, Outcome::run, 5, ""},
        {{"-d", "5", "a", "-x"}, Outcome::run, 5, ""},
        {{"--", "-d", "5"}, Outcome::run, 28, ""},
        {{"-", "-d", "5"}, Outcome::run, 28, ""},
        {{"", "-d", "5"}, Outcome::run, 28, ""},
        {{"-d", "5", "--", "-x"}, Outcome::run, 5, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST(CommandLine, HelpRequests) {
    const ParseCase cases[] = {
        {{"-h"}, Outcome::help, 0, ""},
        {{"-help"}, Outcome::help, 0, ""},
        {{"--h"}, Outcome::help, 0, ""},
        {{"--help"}, Outcome::help, 0, ""},
        {{"-help=yes"}, Outcome::help, 0, ""},
        {{"-h="}, Outcome::help, 0, ""},
        {{"-d", "5", "-h"}, Outcome::help, 0, ""},
        {{"-h", "-d", "x"}, Outcome::help, 0, ""},  // nothing after the request is read
        {{"-d", "x", "-h"}, Outcome::bad, 0, parseErr("\"x\"")}, // each value converted when met
        {{"-H"}, Outcome::bad, 0, "flag provided but not defined: -H"},
        {{"-Help"}, Outcome::bad, 0, "flag provided but not defined: -Help"},
    };
    for (const auto& c : cases) check(c);
}

TEST(CommandLine, BadNamesAndMissingValues) {
    const ParseCase cases[] = {
        {{"-x"}, Outcome::bad, 0, "flag provided but not defined: -x"},
        {{"--x=1"}, Outcome::bad, 0, "flag provided but not defined: -x"},
        {{"-D", "5"}, Outcome::bad, 0, "flag provided but not defined: -D"},
        {{"-d5"}, Outcome::bad, 0, "flag provided but not defined: -d5"},
        {{"-x", "-y"}, Outcome::bad, 0, "flag provided but not defined: -x"}, // the first fault is told
        {{"---d"}, Outcome::bad, 0, "bad flag syntax: ---d"},
        {{"-=5"}, Outcome::bad, 0, "bad flag syntax: -=5"},
        {{"--=5"}, Outcome::bad, 0, "bad flag syntax: --=5"},
        {{"-="}, Outcome::bad, 0, "bad flag syntax: -="},
        {{"-d"}, Outcome::bad, 0, "flag needs an argument: -d"},
        {{"-d", "5", "--d"}, Outcome::bad, 0, "flag needs an argument: -d"},
        {{"-d="}, Outcome::bad, 0, parseErr("\"\"")},
        {{"-d", ""}, Outcome::bad, 0, parseErr("\"\"")},
    };
    for (const auto& c : cases) check(c);
}

TEST(CommandLine, IntegerValues) {
    struct Value {
        std::string_view text;
        int64_t day;       // when accepted
        std::string cause; // "" when accepted
    };
    const Value values[] = {
        {"28", 28, ""},
        {"+28", 28, ""},
        {"-28", -28, ""},
        {"010", 8, ""},
        {"0", 0, ""},
        {"-0", 0, ""},
        {"00", 0, ""},
        {"0x1c", 28, ""},
        {"0X1C", 28, ""},
        {"-0x1c", -28, ""},
        {"0o34", 28, ""},
        {"0O34", 28, ""},
        {"0b11", 3, ""},
        {"0B11", 3, ""},
        {"1_000", 1000, ""},
        {"0x_1c", 28, ""}, // after a prefix
        {"0_7", 7, ""},    // the octal 0 is a digit
        {"0b1_1", 3, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"-9223372036854775808", INT64_MIN, ""},
        {"0x7fffffffffffffff", INT64_MAX, ""},
        {"-0x8000000000000000", INT64_MIN, ""},
        {"0000000000000000000000000000000000000000001", 1, ""},

        {"08", 0, "parse error"},
        {"0x", 0, "parse error"}, // a prefix needs a character after it
        {"0o", 0, "parse error"},
        {"0b", 0, "parse error"},
        {"0b2", 0, "parse error"},
        {"0o8", 0, "parse error"},
        {"0xg", 0, "parse error"},
        {"1__0", 0, "parse error"},
        {"_1", 0, "parse error"},
        {"1_", 0, "parse error"},
        {"0x_", 0, "parse error"},
        {"0_", 0, "parse error"},
        {"-_1", 0, "parse error"},
        {"1e3", 0, "parse error"},
        {"1a", 0, "parse error"},
        {" 5", 0, "parse error"},
        {"5 ", 0, "parse error"},
        {"+", 0, "parse error"},
        {"-", 0, "parse error"},
        {"+-5", 0, "parse error"},
        {"--5", 0, "parse error"},
        {"0x1.0", 0, "parse error"},
        {"٣", 0, "parse error"}, // a digit of another script

        {"9223372036854775808", 0, "value out of range"},
        {"-9223372036854775809", 0, "value out of range"},
        {"18446744073709551615", 0, "value out of range"}, // fits 64 bits, not the signed range
        {"0x8000000000000000", 0, "value out of range"},
        // Past 2^64 - 1 the range is told at once, before a later stranger or underscore.
        {"18446744073709551616", 0, "value out of range"},
        {"18446744073709551616x", 0, "value out of range"},
        {"18446744073709551616__", 0, "value out of range"},
        {"0x1_0000_0000_0000_0000", 0, "value out of range"},
        // A stranger before the magnitude overflows is a parse error.
        {"1x8446744073709551616", 0, "parse error"},
        // Misplaced underscores are judged before the signed range.
        {"9223372036854775808_", 0, "parse error"},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(std::string(v.text));
        int64_t day = 28;
        const std::vector<std::string_view> args = {"-d", v.text};
        const pelmor::CommandLine line = pelmor::parseCommandLine(args, day);
        if (v.cause.empty()) {
            EXPECT_EQ(line.outcome, Outcome::run);
            EXPECT_EQ(day, v.day);
        } else {
            EXPECT_EQ(line.outcome, Outcome::bad);
            EXPECT_EQ(line.message, "invalid value \"" + std::string(v.text) + "\" for flag -d: " + v.cause);
        }
    }
}

// The value is shown quoted with backslash escapes, so odd bytes stay readable on a terminal.
TEST(CommandLine, OddValuesAreQuoted) {
    const ParseCase cases[] = {
        {{"-d", "a\"b"}, Outcome::bad, 0, parseErr(R"("a\"b")")},
        {{"-d", "a\\b"}, Outcome::bad, 0, parseErr(R"("a\\b")")},
        {{"-d", "\x01"}, Outcome::bad, 0, parseErr(R"("\x01")")},
        {{"-d", "a\tb\n"}, Outcome::bad, 0, parseErr(R"("a\tb\n")")},
        {{"-d", "\xff"}, Outcome::bad, 0, parseErr(R"("\xff")")},
        {{"-d", "\x7f"}, Outcome::bad, 0, parseErr(R"("\x7f")")},
        {{"-d", "caf\xc3\xa9"}, Outcome::bad, 0, parseErr("\"caf\xc3\xa9\"")}, // printable: as itself
        {{"-d", std::string_view("1\0", 2)}, Outcome::bad, 0, parseErr(R"("1\x00")")},
        {{"-d", "99999999999999999999\"x"}, Outcome::bad, 0, rangeErr(R"("99999999999999999999\"x")")},
    };
    for (const auto& c : cases) check(c);
}

TEST(CommandLine, ValuesAreTakenInOrderUntilAFault) {
    // A bad command line leaves the day as the last valid value before the fault; the
    // program never uses it, but nothing later may have been read.
    int64_t day = 28;
    const std::vector<std::string_view> args = {"-d", "5", "-x", "-d", "7"};
    EXPECT_EQ(pelmor::parseCommandLine(args, day).outcome, Outcome::bad);
    EXPECT_EQ(day, 5);
}

TEST(HelpText, Verbatim) {
    EXPECT_EQ(pelmor::helpText("pelmor"), "Usage of pelmor:\n  -d int\n    \tday of last month (default 28)\n");
    EXPECT_EQ(pelmor::helpText("./build/bin/pelmor"),
              "Usage of ./build/bin/pelmor:\n  -d int\n    \tday of last month (default 28)\n");
    EXPECT_EQ(pelmor::helpText(""), "Usage of :\n  -d int\n    \tday of last month (default 28)\n");
}

} // namespace
