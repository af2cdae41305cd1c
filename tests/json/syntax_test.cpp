// The syntax stage of the feed-list document: every fault context and its exact text.

#include <gtest/gtest.h>

#include <string>

#include "feedreader/json/feed_list.hpp"
#include "feedreader/json/syntax.hpp"

namespace {

using feedreader::ErrorKind;
using feedreader::json::decodeFeedList;

// The body is a std::string so that it can hold NUL bytes. The text is compared whole, so a change
// to any message has to be made here too.
struct SyntaxCase {
    std::string body;
    std::string text;
};

// A fatal check in this helper leaves only the helper, so the loops that call it carry on with the
// next case. The list must come back empty, whatever was well-formed before the fault.
void expectSyntaxFailure(const SyntaxCase& c) {
    SCOPED_TRACE(c.body);
    const auto result = decodeFeedList(c.body);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error.kind(), ErrorKind::syntax);
    EXPECT_EQ(result.error.text(), c.text);
    EXPECT_TRUE(result.value.empty());
}

TEST(FeedListSyntax, EveryContextHasItsText) {
    // The message names the first byte that cannot continue the text, and the context is what was
    // being read at that point. In "[01]" the 0 is already a complete number, so the 1 is a stray
    // byte after an element. In "[1,]" the comma has promised another value, so the bracket is
    // blamed as a bad beginning of one. In the byte order mark case only the first byte, EF, is
    // reported, written as the character U+00EF.
    const SyntaxCase cases[] = {
        {"", "unexpected end of JSON input"},
        {" \n\t\r\n", "unexpected end of JSON input"},
        {"\xEF\xBB\xBF[]", "invalid character '\xC3\xAF' looking for beginning of value"},
        {"<html><body>Internal Server Error</body></html>", "invalid character '<' looking for beginning of value"},
        {"[1,]", "invalid character ']' looking for beginning of value"},
        {"[{\"url\":}]", "invalid character '}' looking for beginning of value"},
        {"[+1]", "invalid character '+' looking for beginning of value"},
        {"\f[]", "invalid character '\\f' looking for beginning of value"},
        {"[{,}]", "invalid character ',' looking for beginning of object key string"},
        {"[{\"url\":\"a\",}]", "invalid character '}' looking for beginning of object key string"},
        {"[{'url':1}]", "invalid character '\\'' looking for beginning of object key string"},
        {"[{\"url\" \"a\"}]", "invalid character '\"' after object key"},
        {"[{\"url\":\"a\" \"title\":\"b\"}]", "invalid character '\"' after object key:value pair"},
        {"[{\"url\":\"a\"]", "invalid character ']' after object key:value pair"},
        {"[1 2]", "invalid character '2' after array element"},
        {"[01]", "invalid character '1' after array element"},
        {"[1.5.2]", "invalid character '.' after array element"},
        {"[] []", "invalid character '[' after top-level value"},
        {"null x", "invalid character 'x' after top-level value"},
        {std::string("[]\0", 3), "invalid character '\\x00' after top-level value"},
        {"[\"a\tb\"]", "invalid character '\\t' in string literal"},
        {"[\"a\x01\"]", "invalid character '\\x01' in string literal"},
        {"[\"\\x\"]", "invalid character 'x' in string escape code"},
        {"[\"\\'\"]", "invalid character '\\'' in string escape code"},
        {"[\"\\u12g4\"]", "invalid character 'g' in \\u hexadecimal character escape"},
        {"[\"\\u\"]", "invalid character '\"' in \\u hexadecimal character escape"},
        {"[-x]", "invalid character 'x' in numeric literal"},
        {"[--1]", "invalid character '-' in numeric literal"},
        {"[1.x]", "invalid character 'x' after decimal point in numeric literal"},
        {"[1ex]", "invalid character 'x' in exponent of numeric literal"},
        {"[1E+]", "invalid character ']' in exponent of numeric literal"},
        {"tx", "invalid character 'x' in literal true (expecting 'r')"},
        {"trx", "invalid character 'x' in literal true (expecting 'u')"},
        {"trux", "invalid character 'x' in literal true (expecting 'e')"},
        {"fx", "invalid character 'x' in literal false (expecting 'a')"},
        {"fax", "invalid character 'x' in literal false (expecting 'l')"},
        {"falx", "invalid character 'x' in literal false (expecting 's')"},
        {"falsx", "invalid character 'x' in literal false (expecting 'e')"},
        {"nx", "invalid character 'x' in literal null (expecting 'u')"},
        {"nux", "invalid character 'x' in literal null (expecting 'l')"},
        {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
        {"[True]", "invalid character 'T' looking for beginning of value"},
    };
    for (const SyntaxCase& c : cases) expectSyntaxFailure(c);
}

// The end of the text counts as one blank: a fault where a blank is one, else the
// plain end-of-input text.
TEST(FeedListSyntax, EndOfInputStandsForOneBlank) {
    // The outcome depends on what a blank would do at that point. In "tru" it is not the expected
    // 'e', so the blank itself is named as the fault. In "[1" it properly ends the number, but the
    // array is still open, so the plain text results. Inside an unfinished string a blank is
    // ordinary content, which also leads to the plain text, while straight after a backslash it is
    // a bad escape code.
    const SyntaxCase cases[] = {
        {"tru", "invalid character ' ' in literal true (expecting 'e')"},
        {"[t", "invalid character ' ' in literal true (expecting 'r')"},
        {"fals", "invalid character ' ' in literal false (expecting 'e')"},
        {"nu", "invalid character ' ' in literal null (expecting 'l')"},
        {"nul", "invalid character ' ' in literal null (expecting 'l')"},
        {"-", "invalid character ' ' in numeric literal"},
        {"[1.", "invalid character ' ' after decimal point in numeric literal"},
        {"1e", "invalid character ' ' in exponent of numeric literal"},
        {"1e-", "invalid character ' ' in exponent of numeric literal"},
        {"[\"\\", "invalid character ' ' in string escape code"},
        {"[\"\\u00", "invalid character ' ' in \\u hexadecimal character escape"},
        {"[", "unexpected end of JSON input"},
        {"[{", "unexpected end of JSON input"},
        {"[{\"url\"", "unexpected end of JSON input"},
        {"[{\"url\":", "unexpected end of JSON input"},
        {"[{\"url\":\"http://exa", "unexpected end of JSON input"},
        {"[{\"url\":\"a\"", "unexpected end of JSON input"},
        {"[{\"url\":\"a\"},", "unexpected end of JSON input"},
        {"[1", "unexpected end of JSON input"},
        {"[1 \n", "unexpected end of JSON input"},
    };
    for (const SyntaxCase& c : cases) expectSyntaxFailure(c);
}

// The offending byte as a double-quoted text would write it, between single quotes.
TEST(FeedListSyntax, OffendingByteIsQuoted) {
    const SyntaxCase cases[] = {
        {"\"", "unexpected end of JSON input"},
        {"[1\"", "invalid character '\"' after array element"},
        {"\\", "invalid character '\\\\' looking for beginning of value"},
        {"\x7F", "invalid character '\\x7f' looking for beginning of value"},
        {"\x1B", "invalid character '\\x1b' looking for beginning of value"},
        {"\x85", "invalid character '\\u0085' looking for beginning of value"},
        {"\xA0", "invalid character '\\u00a0' looking for beginning of value"},
        {"\xAD", "invalid character '\\u00ad' looking for beginning of value"},
        {"\xE9", "invalid character '\xC3\xA9' looking for beginning of value"},
        {"\xFF", "invalid character '\xC3\xBF' looking for beginning of value"},
    };
    for (const SyntaxCase& c : cases) expectSyntaxFailure(c);
}

// Accepted: every RFC 8259 form, and any byte from 0x20 up inside strings.
TEST(FeedListSyntax, WellFormedTextsPassToDecoding) {
    // Having no error means that decoding accepted these as well, so the member "x" may hold any
    // kind of value in a feed record, and a bare null passes for a list. The last body has bytes
    // that are not valid UTF-8, among them ED A0 80, an encoded surrogate.
    const std::string bodies[] = {
        "[]",
        "[]\n",
        " \t\r\n[ ] \t\r\n",
        "null",
        "[{\"x\":[0,-0,1.5,-2e10,3E+2,4e-0,true,false,null,{}]}]",
        "[{\"x\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\"}]",
        "[{\"x\":\"\x7F\x80\xFF\xC0\xED\xA0\x80 raw bytes\"}]",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(decodeFeedList(body).error);
    }
}

// Puts all openings before all closings, with nothing in the middle. For arrays that is complete
// JSON. For openings such as {"x": the innermost member lacks its value, so the result is
// well-formed only once one is inserted, or serves where the depth fault comes before the gap is
// reached.
std::string nested(int levels, const std::string& open, const std::string& close) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

TEST(FeedListSyntax, NestingStopsAtTenThousandLevels) {
    // 10000 arrays pass the syntax stage; the second level is no feed record.
    const auto deepest = decodeFeedList(nested(10000, "[", "]"));
    // The kind tells the stages apart: a text refused for its depth would give a syntax error,
    // while this one got through to decoding.
    EXPECT_EQ(deepest.error.kind(), ErrorKind::typeMismatch);
    EXPECT_EQ(deepest.error.text(), "json: cannot unmarshal array into value of type feed");

    // One level more, and the fault is reported at the opening bracket that exceeds the limit.
    expectSyntaxFailure({nested(10001, "[", "]"), "invalid character '[' exceeded max depth"});
    // Objects count alike, mixed with arrays.
    expectSyntaxFailure({"[" + nested(10000, "{\"x\":", "}"), "invalid character '{' exceeded max depth"});
    // Each opening {"x": is five bytes long, so 9998 * 5 is the spot right after the last one,
    // where the missing value belongs. The outer array, 9998 objects and the inserted {} make
    // exactly 10000 levels, the deepest that is allowed.
    const std::string objects = nested(9998, "{\"x\":", "}").insert(9998 * 5, "{}");
    EXPECT_EQ(decodeFeedList("[" + objects + "]").error.text(), "");
}

TEST(FeedListSyntax, SyntaxFailureAnywhereBeatsAnEarlierMismatch) {
    // The number in "url" is a mismatch and comes first, yet the stray x is what gets reported.
    // The whole text must therefore be checked for syntax before any mismatch is returned.
    expectSyntaxFailure({"[{\"url\":1}] x", "invalid character 'x' after top-level value"});
    expectSyntaxFailure({"{} {", "invalid character '{' after top-level value"});
}

} // namespace
