/*
 * Tries the UTF-8 helpers at the edges of their ranges: decoding one character, finding the valid
 * part of a byte string, repairing bad bytes, appending a code point, trimming, and classing
 * characters as white space or as allowed in XML. Decoding and appending share boundary values,
 * such as U+07FF and U+0800, and approach them from opposite sides. Bytes that form no character
 * count singly: they are replaced one by one and are not trimmed as space. Expected values are
 * spelled out as bytes, so no test leans on another helper to build them.
 */
#include "feedreader/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace feedreader::text {
namespace {

TEST(Utf8Test, DecodesWellFormedSequences) {
    struct Case {
        std::string bytes;
        char32_t cp;
        int len;
    };
    // The rows sit on either side of each change of length, such as U+07FF with two bytes and
    // U+0800 with three, and on either side of the surrogates, at U+D7FF and U+E000.
    const Case cases[] = {
        {"A", 'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xC3\xA9", 0xE9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Text behind the character shows up a length that runs on to the end of the input.
        const Utf8Step step = decodeUtf8(c.bytes + "tail", 0);
        EXPECT_EQ(step.cp, c.cp);
        EXPECT_EQ(step.len, c.len);
        EXPECT_EQ(isValidUtf8(c.bytes), true);
    }
}

TEST(Utf8Test, RejectsIllFormedSequences) {
    const std::string cases[] = {
        "\x80",             // continuation byte without a lead
        "\xBF",             //
        "\xC0\x80",         // overlong forms
        "\xC1\xBF",         //
        "\xE0\x9F\xBF",     //
        "\xF0\x8F\xBF\xBF", //
        "\xED\xA0\x80",     // surrogates
        "\xED\xBF\xBF",     //
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", //
        "\xFF",             //
        "\xC3",             // cut short
        "\xE2\x82",         //
        "\xF0\x9F\x98",     //
        "\xC3\x41",         // broken by an ASCII byte
        "\xE2\x82\xC3\xA9", // broken by the next character's lead
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const Utf8Step step = decodeUtf8(c, 0);
        // Length 0 is the sign of failure, so a loop that adds len to its position has to step
        // over a bad byte itself or it would stay where it is.
        EXPECT_EQ(step.len, 0);
        EXPECT_EQ(step.cp, replacementCharacter);
        EXPECT_FALSE(isValidUtf8(c));
    }
}

// The fast path checks sixteen bytes at a time; a bad byte must be found wherever it
// falls within or after such a block.
TEST(Utf8Test, ValidPrefixFindsTheFirstBadByteAtAnyOffset) {
    // Offsets 0 to 39 cover two blocks of sixteen and part of a third. At 14 the three-byte
    // character takes bytes 14 to 16 and so crosses the first block boundary, with the bad byte at
    // 17.
    for (size_t at = 0; at < 40; ++at) {
        SCOPED_TRACE(at);
        std::string s(at, 'a');
        s += "\xE2\x82\xAC"; // a good multi-byte character first
        s += "\xFF";
        // Twenty letters behind the bad byte leave room for a full block of sixteen there.
        s += std::string(20, 'b');
        EXPECT_EQ(validUtf8Prefix(s), at + 3);
        EXPECT_EQ(validUtf8Prefix(s.substr(0, at + 3)), at + 3);
    }
    EXPECT_EQ(validUtf8Prefix(""), 0u);
}

TEST(Utf8Test, ValidLengthReadsOnlyUpToEnd) {
    const unsigned char bytes[] = {0xE2, 0x82, 0xAC};
    EXPECT_EQ(validUtf8Length(bytes, bytes + 3), 3u);
    // The third byte is there in memory but lies past the end given, so the character counts as
    // cut short and nothing is valid.
    EXPECT_EQ(validUtf8Length(bytes, bytes + 2), 0u);
}

TEST(Utf8Test, ToValidUtf8ReplacesEachBadByte) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        // A sequence cut short gives one U+FFFD per byte, not one for the whole.
        {"\xE2\x82" "A", "\xEF\xBF\xBD\xEF\xBF\xBD" "A"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF\xC3\xA9", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(toValidUtf8(c.in), c.out);
    }
}

TEST(Utf8Test, AppendsEveryLengthAndReplacesNonScalarValues) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // The row for U+0000 builds its string by count, since a literal "\0" turned into a
    // std::string would end before its first byte. Surrogates and values above U+10FFFF come out
    // as the bytes of U+FFFD.
    const Case cases[] = {
        {0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.cp));
        std::string out = "x";
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.bytes);
    }
}

TEST(Utf8Test, WhiteSpaceIsTheUnicodeProperty) {
    const char32_t space[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                              0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (const char32_t cp : space) EXPECT_TRUE(isUnicodeWhiteSpace(cp)) << std::hex << uint32_t(cp);
    // Zero-width characters, the BOM and the Mongolian vowel separator are not white space.
    const char32_t notSpace[] = {0x00, 0x08, 0x0E, 0x1F, 'a', 0x84, 0x86, 0x9F, 0x180E, 0x200B,
                                 0x200C, 0x2027, 0x2060, 0xFEFF, 0x3001, 0x10FFFF};
    for (const char32_t cp : notSpace) EXPECT_FALSE(isUnicodeWhiteSpace(cp)) << std::hex << uint32_t(cp);
    // Counting over the whole range finds extras the samples miss. The 25 are five from U+0009 to
    // U+000D, eleven from U+2000 to U+200A, and the nine single ones in the list above.
    int count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += isUnicodeWhiteSpace(cp);
    EXPECT_EQ(count, 25);
}

TEST(Utf8Test, TrimsUnicodeSpaceAtBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Trimming from the end has to work out where the last character begins. In "x" followed by C3
    // A9 80 the last byte belongs to no character, so the trimming stops there and keeps it.
    const Case cases[] = {
        {"  text\t\n", "text"},
        {"\xC2\xA0" "Caf\xC3\xA9\xC2\xA0", "Caf\xC3\xA9"},                    // no-break space
        {"\xE3\x80\x80\xE2\x80\xA8" "a b\xE2\x80\xAF", "a b"},                // U+3000, U+2028, U+202F
        {"\xC2\x85" "x\xC2\x85", "x"},                                        // NEL
        {"\xE2\x80\x8B" "x\xE2\x80\x8B", "\xE2\x80\x8B" "x\xE2\x80\x8B"},     // U+200B stays
        {" \xFF ", "\xFF"},                                                   // a bad byte is not space
        {"x \xE3\x80", "x \xE3\x80"},                                         // a cut sequence at the end
        {"x \x80\x80\x80\x80", "x \x80\x80\x80\x80"},                         // stray continuation bytes
        {"\xA0 x", "\xA0 x"},                                                 // 0xA0 alone is no character
        {"x\xC3\xA9\x80", "x\xC3\xA9\x80"},                                   // a good character before a stray byte
        {" \t\xC2\xA0\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(trimUnicodeSpace(c.in), c.out);
    }
}

TEST(Utf8Test, XmlCharProduction) {
    const char32_t in[] = {0x9, 0xA, 0xD, 0x20, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF};
    for (const char32_t cp : in) EXPECT_TRUE(isXmlChar(cp)) << std::hex << uint32_t(cp);
    const char32_t out[] = {0x0, 0x8, 0xB, 0xC, 0x1F, 0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000};
    for (const char32_t cp : out) EXPECT_FALSE(isXmlChar(cp)) << std::hex << uint32_t(cp);
}

} // namespace
} // namespace feedreader::text
