/*
 * Checks how labels lead to encodings and how each encoding's bytes become UTF-8. The decoding
 * tests are tables of label, bytes and expected text that go through expectDecodes, which looks
 * the label up first, so they rely on the lookup tested before them. Many rows hold broken input:
 * they fix how many U+FFFD come out and at which byte decoding goes on. Literals such as "\x82"
 * "A" are split because a hex escape would take the following letter as one more digit.
 */
#include "feedreader/text/encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace feedreader::text {
namespace {

// U+FFFD in UTF-8. It is a plain pointer, so a sum that starts with it must wrap it in std::string
// first.
constexpr const char* fffd = "\xEF\xBF\xBD";

// Turns a missing encoding into text, so that known and unknown labels fit in one table and a
// failure prints something readable.
std::string encodingName(std::string_view label) {
    const Encoding* e = findEncoding(label);
    return e ? std::string(name(e)) : std::string("(none)");
}

// Each name must be a label for itself and come back in exactly this spelling, with upper and
// lower case as listed, such as GBK but gb18030.
TEST(EncodingTest, FindsEveryEncodingByItsName) {
    const char* names[] = {
        "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",     "ISO-8859-5",
        "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",    "ISO-8859-13",
        "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",       "KOI8-U",         "macintosh",
        "windows-874",  "windows-1250", "windows-1251", "windows-1252", "windows-1253",   "windows-1254",
        "windows-1255", "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
        "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",      "EUC-KR",
        "replacement",  "UTF-16BE",     "UTF-16LE",     "x-user-defined",
    };
    for (const char* n : names) EXPECT_EQ(encodingName(n), n);
    // Compares addresses: both ways must lead to the same object, which lets callers test for
    // UTF-8 with ==.
    EXPECT_EQ(utf8Encoding(), findEncoding("utf-8"));
}

TEST(EncodingTest, LabelsAreTrimmedAndCaseInsensitive) {
    struct Case {
        std::string label;
        std::string name;
    };
    // Several labels share one encoding, which need not be the one they seem to name: latin1 and
    // ascii both give windows-1252, and utf-16 is little-endian. Space, tab, line feed, form feed
    // and carriage return are trimmed at the ends, but a vertical tab is not, and white space
    // inside a label is never dropped.
    const Case cases[] = {
        {"utf8", "UTF-8"},
        {" \t\n\f\rUTF-8\r\n", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"unicode11utf8", "UTF-8"},
        {"X-Unicode20UTF8", "UTF-8"},
        {"ISO-8859-1", "windows-1252"},
        {"latin1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"US-ASCII", "windows-1252"},
        {"iso-8859-8-i", "ISO-8859-8-I"},
        {"csisolatin9", "ISO-8859-15"},
        {"x-sjis", "Shift_JIS"},
        {"gb2312", "GBK"},
        {"x-gbk", "GBK"},
        {"big5-hkscs", "Big5"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"utf-16", "UTF-16LE"},
        {"ucs-2", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"iso-2022-kr", "replacement"},
        {"hz-gb-2312", "replacement"},
        {"REPLACEMENT", "replacement"},
        {"x-user-defined", "x-user-defined"},
        // Not labels of the standard.
        {"", "(none)"},
        {"   ", "(none)"},
        {"utf-7", "(none)"},
        {"utf-32", "(none)"},
        {"latin-1", "(none)"},
        {"utf 8", "(none)"},
        {"\xC2\xA0utf-8", "(none)"}, // only ASCII white space is trimmed
        {"utf-8\v", "(none)"},
        {"windows-1252windows-1252windows-1252", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.label));
        EXPECT_EQ(encodingName(c.label), c.name);
    }
}

// Both texts are std::string so that they can hold NUL bytes; rows that do so give the length
// explicitly.
struct DecodeCase {
    const char* label;
    std::string bytes;
    std::string utf8;
};

// Takes a pointer range because the tables differ in size. ASSERT_NE leaves this function at an
// unknown label, so the rows after it are not run.
void expectDecodes(const DecodeCase* begin, const DecodeCase* end) {
    for (const DecodeCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string(c->label) + " " + testing::PrintToString(c->bytes));
        const Encoding* e = findEncoding(c->label);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(decodeToUtf8(e, c->bytes), c->utf8);
    }
}

TEST(EncodingTest, Utf8ReplacesEachMaximalIllFormedPart) {
    // The count of U+FFFD depends on how far a sequence could still have been valid. E2 82 is a
    // good start, so together they are one. ED allows only 80 to 9F as its second byte, which
    // rules out surrogates, so ED A0 80 breaks at once and gives three. F4 90 would pass U+10FFFF
    // and F0 80 would be overlong, so they too break after the first byte.
    const DecodeCase cases[] = {
        {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"utf-8", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"}, // a byte-order mark is the caller's to strip
        // A sequence cut short is one U+FFFD, and the byte that cut it is read again.
        {"utf-8", "\xE2\x82" "A", std::string(fffd) + "A"},
        {"utf-8", "\xF0\x9F\x98", fffd},
        {"utf-8", "\xE2\x82\xC3\xA9", std::string(fffd) + "\xC3\xA9"},
        // Bytes that no well-formed sequence can start with are one U+FFFD each.
        {"utf-8", "\xC0\xAF", std::string(fffd) + fffd},
        {"utf-8", "\xED\xA0\x80", std::string(fffd) + fffd + fffd},
        {"utf-8", "\xF4\x90\x80\x80", std::string(fffd) + fffd + fffd + fffd},
        {"utf-8", "\xF0\x80\x80", std::string(fffd) + fffd + fffd},
        {"utf-8", "a\x80\xFF" "b", std::string("a") + fffd + fffd + "b"},
    };
    expectDecodes(std::begin(cases), std::end(cases));
}

TEST(EncodingTest, SingleByteEncodings) {
    // The iso-8859-1 row shows the label decoding as windows-1252: 0x80 is the euro sign, not a
    // control character. In windows-1252 the bytes 0x81 and 0x8D have no printable character and
    // stay control characters. x-user-defined adds the distance from 0x80 to U+F780, so 0xFF
    // becomes U+F7FF.
    const DecodeCase cases[] = {
        {"windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"iso-8859-1", "\xE9\x80\x9F", "\xC3\xA9\xE2\x82\xAC\xC5\xB8"},
        {"windows-1252", "\x81\x8D", "\xC2\x81\xC2\x8D"},
        {"iso-8859-2", "\xA1", "\xC4\x84"},       // Ą
        {"koi8-r", "\xC1", "\xD0\xB0"},           // а
        {"iso-8859-8-i", "\xE0", "\xD7\x90"},     // א, from the ISO-8859-8 index
        {"windows-874", "\xDB\xA1", std::string(fffd) + "\xE0\xB8\x81"}, // 0xDB has no character
        {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},    // U+F780, U+F7FF
    };
    expectDecodes(std::begin(cases), std::end(cases));
}

// An ASCII byte that cannot end a pair is read again after the U+FFFD, but another bad trail byte
// is used up with its lead: in big5, A4 22 keeps the quote while A4 80 is a single U+FFFD. The gbk
// row expects the euro sign and a four-byte sequence, just as gb18030 does.
TEST(EncodingTest, ChineseEncodings) {
    // Four bytes form a number with the weights 12600, 1260, 10 and 1, counted from 81 30 81 30.
    // 84 31 A4 39 is 3 * 12600 + 1260 + 35 * 10 + 9 = 39419, the last one below the gap, and the
    // next has no character. 90 30 81 30 is 189000, which stands for U+10000, and E3 32 9A 35 is
    // 1237575, which is 1048575 further on: U+10FFFF.
    const DecodeCase cases[] = {
        {"gb18030", "\xB0\xA1", "\xE5\x95\x8A"},                 // 啊
        {"gb18030", "\x80", "\xE2\x82\xAC"},
        {"gb18030", "\xFF" "a", std::string(fffd) + "a"},
        {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},             // four bytes: U+0080
        {"gb18030", "\x84\x31\xA4\x39", "\xEF\xBF\xBF"},         // the last BMP pointer
        {"gb18030", "\x84\x31\xA5\x30", fffd},                   // past it: no code point
        {"gb18030", "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},     // U+10000
        {"gb18030", "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},     // U+10FFFF
        {"gb18030", "\xE3\x32\x9A\x36", fffd},
        {"gb18030", "\x81\x35\xF4\x37", "\xEE\x9F\x87"},         // U+E7C7
        {"gb18030", "\xA6\xD9\xFE\x59", "\xEF\xB8\x90\xE9\xBE\xB4"}, // GB18030-2022: U+FE10, U+9FB4
        // The digits and the third byte of a broken four-byte sequence are read again.
        {"gb18030", "\x81\x30 ", std::string(fffd) + "0 "},
        {"gb18030", "\x81\x30\x81 ", std::string(fffd) + "0" + fffd + " "},
        {"gb18030", "\x81\x30\x81\x30\x81", std::string("\xC2\x80") + fffd},
        {"gb18030", "\x81\x30\x81", fffd},
        {"gb18030", "\xB0\x22", std::string(fffd) + "\""},       // an ASCII trail byte is never hidden
        {"gbk", "\x80\xB0\xA1\x81\x30\x81\x30", "\xE2\x82\xAC\xE5\x95\x8A\xC2\x80"},
        {"big5", "\xA4\x40", "\xE4\xB8\x80"},                    // 一
        {"big5", "\x87\x40", "\xE4\x8F\xB0"},                    // U+43F0, the first HKSCS pointer
        {"big5", "\x88\x62\x88\xA5", "\xC3\x8A\xCC\x84\xC3\xAA\xCC\x8C"}, // two code points each
        {"big5", "\xA4\x22", std::string(fffd) + "\""},
        {"big5", "\xA4\x80", fffd},
        {"big5", "\x80\xA4", std::string(fffd) + fffd},
    };
    expectDecodes(std::begin(cases), std::end(cases));
}

TEST(EncodingTest, JapaneseEncodings) {
    // iso-2022-jp keeps a state: ESC $ B or ESC $ @ makes the following bytes pairs, ESC ( B goes
    // back to ASCII, and the escapes themselves print nothing. For an unknown escape only the ESC
    // becomes U+FFFD and the rest is read as text. An escape that cuts a pair still takes effect,
    // so the last row ends in a plain "a". Half-width katakana are one byte in shift_jis and
    // follow 8E in euc-jp: B1 is U+FF71 in both.
    const DecodeCase cases[] = {
        {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},               // あ
        {"shift_jis", "\xB1\x80", "\xEF\xBD\xB1\xC2\x80"},       // ｱ, U+0080
        {"shift_jis", "\xF0\x40", "\xEE\x80\x80"},               // the user-defined area: U+E000
        {"shift_jis", "\x82\x22", std::string(fffd) + "\""},
        {"shift_jis", "\xA0\xFD", std::string(fffd) + fffd},
        {"shift_jis", "\x82", fffd},
        {"euc-jp", "\xA4\xA2", "\xE3\x81\x82"},                  // あ
        {"euc-jp", "\x8E\xB1", "\xEF\xBD\xB1"},                  // ｱ
        {"euc-jp", "\x8F\xB0\xA1", "\xE4\xB8\x82"},              // JIS X 0212: U+4E02
        {"euc-jp", "\x8F\xB0" "a", std::string(fffd) + "a"},
        {"euc-jp", "\xA4" "a", std::string(fffd) + "a"},
        {"euc-jp", "\xB8\x80", fffd},
        {"iso-2022-jp", "a\x1B$B$\"\x1B(Bb", "a\xE3\x81\x82" "b"},
        {"iso-2022-jp", "\x1B$@$\"", "\xE3\x81\x82"},
        {"iso-2022-jp", "\x1B(J\\~", "\xC2\xA5\xE2\x80\xBE"},    // JIS X 0201 Roman: ¥ ‾
        {"iso-2022-jp", "\x1B(I\x31", "\xEF\xBD\xB1"},           // katakana
        // Two escapes with nothing between them.
        {"iso-2022-jp", "a\x1B(B\x1B(Bb", std::string("a") + fffd + "b"},
        {"iso-2022-jp", "\x1B(Z", std::string(fffd) + "(Z"},     // an unknown escape
        {"iso-2022-jp", "\x1B$", std::string(fffd) + "$"},
        {"iso-2022-jp", "a\x1B", std::string("a") + fffd},
        {"iso-2022-jp", "\x0E\x80", std::string(fffd) + fffd},
        {"iso-2022-jp", "\x1B$B$", fffd},                        // a lead byte at the end
        {"iso-2022-jp", "\x1B$B$\x1B(Ba", std::string(fffd) + "a"},
    };
    expectDecodes(std::begin(cases), std::end(cases));
}

TEST(EncodingTest, KoreanAndUtf16AndReplacement) {
    // The surrogates D83D DE00 join as 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, with the bytes of
    // each unit swapped in utf-16le. A high surrogate followed by another is replaced alone, and
    // the second can still find its partner. An odd byte at the end is one U+FFFD, and so is a
    // high surrogate together with the odd byte after it. The replacement encoding gives one
    // U+FFFD for the whole input, here 16 bytes, not one for each byte.
    const DecodeCase cases[] = {
        {"euc-kr", "\xB0\xA1\x81\x41", "\xEA\xB0\x80\xEA\xB0\x82"}, // 가 갂
        {"euc-kr", "\xB0\x22", std::string(fffd) + "\""},
        {"euc-kr", "\xFF\xB0", std::string(fffd) + fffd},
        {"utf-16le", std::string("A\0\x3D\xD8\x00\xDE", 6), "A\xF0\x9F\x98\x80"},
        {"utf-16be", std::string("\0A\xD8\x3D\xDE\x00", 6), "A\xF0\x9F\x98\x80"},
        {"utf-16le", std::string("\x3D\xD8" "A\0", 4), std::string(fffd) + "A"}, // a lone high surrogate
        {"utf-16le", std::string("\x00\xDC" "A\0", 4), std::string(fffd) + "A"}, // a lone low one
        {"utf-16le", std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), std::string(fffd) + "\xF0\x9F\x98\x80"},
        {"utf-16le", std::string("A\0B", 3), std::string("A") + fffd},
        {"utf-16be", std::string("\xD8\x3D\x00", 3), fffd},
        {"replacement", "", ""},
        {"iso-2022-kr", "any bytes at all", fffd},
    };
    expectDecodes(std::begin(cases), std::end(cases));
}

} // namespace
} // namespace feedreader::text
