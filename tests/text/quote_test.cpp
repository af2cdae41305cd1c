#include "feedreader/text/quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace feedreader::text {
namespace {

TEST(QuoteTest, EscapesWhatCannotBePrinted) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"28", R"("28")"},
        {"say \"hi\" \\ now", R"("say \"hi\" \\ now")"},
        {"'", R"("'")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\0\x01\x1F\x7F", 4), R"("\x00\x01\x1f\x7f")"},
        // Printable characters beyond ASCII stand as themselves.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""}, // U+FFFD itself is a symbol
        // Other non-printable characters, by code point.
        {"\xC2\x80\xC2\x9F", R"("\u0080\u009f")"},
        {"\xC2\xA0\xC2\xAD", R"("\u00a0\u00ad")"},   // no-break space, soft hyphen
        {"\xE2\x80\x8B\xE2\x80\xA8", R"("\u200b\u2028")"},
        {"\xEE\x80\x80", R"("\ue000")"},             // private use
        {"\xCD\xB8", R"("\u0378")"},                 // unassigned
        {"\xEF\xBF\xBF", R"("\uffff")"},
        {"\xF3\xA0\x80\x81", R"("\U000e0001")"},     // a format character beyond the BMP
        {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
        // Each byte that is not well-formed UTF-8 is written on its own.
        {"\xFF", R"("\xff")"},
        {"a\xE2\x82z", R"("a\xe2\x82z")"},
        {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
        {"\xC0\xAF", R"("\xc0\xaf")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(quote(c.in), c.out);
    }
}

TEST(QuoteTest, PrintableIsLetterMarkNumberPunctuationSymbolOrSpace) {
    const char32_t printable[] = {' ', '~', 0xA1, 0xE9, 0x300 /* mark */, 0x5D0, 0x3042, 0x4E00, 0xFFFD,
                                  0x1F600, 0x20000 /* CJK extension B */, 0x31350 /* extension H */};
    for (const char32_t cp : printable) EXPECT_TRUE(isPrintable(cp)) << std::hex << uint32_t(cp);
    const char32_t notPrintable[] = {0x1F, 0x7F, 0x85, 0xA0, 0xAD, 0x2000 /* space separator */,
                                     0xD800, 0xE000, 0xFEFF, 0xFFFE, 0xE0001, 0x10FFFF, 0x110000};
    for (const char32_t cp : notPrintable) EXPECT_FALSE(isPrintable(cp)) << std::hex << uint32_t(cp);
}

// The table is Unicode 15.0's: its size pins the version the messages follow.
TEST(QuoteTest, PrintableTableIsUnicode15) {
    int count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += isPrintable(cp);
    EXPECT_EQ(count, 148998);
}

TEST(QuoteTest, JsonByteTakesTheByteAsACodePoint) {
    struct Case {
        unsigned char byte;
        std::string out;
    };
    const Case cases[] = {
        {'a', "'a'"},
        {' ', "' '"},
        {'}', "'}'"},
        {'\'', R"('\'')"},
        {'"', R"('"')"},
        {'\\', R"('\\')"},
        {0x07, R"('\a')"},
        {0x08, R"('\b')"},
        {0x09, R"('\t')"},
        {0x0A, R"('\n')"},
        {0x0B, R"('\v')"},
        {0x0C, R"('\f')"},
        {0x0D, R"('\r')"},
        {0x00, R"('\x00')"},
        {0x1B, R"('\x1b')"},
        {0x7F, R"('\x7f')"},
        {0x80, R"('\u0080')"},
        {0x9F, R"('\u009f')"},
        {0xA0, R"('\u00a0')"},
        {0xAD, R"('\u00ad')"},
        {0xA1, "'\xC2\xA1'"},
        {0xEF, "'\xC3\xAF'"}, // the first byte of a UTF-8 byte-order mark: ï
        {0xFF, "'\xC3\xBF'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(quoteJsonByte(c.byte), c.out);
    }
}

} // namespace
} // namespace feedreader::text
