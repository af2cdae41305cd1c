#include "feedreader/text/base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace feedreader::text {
namespace {

TEST(Base64Test, DecodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        // RFC 4648, section 10.
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"AP8+/w==", std::string("\0\xFF\x3E\xFF", 4)},
        // Line ends are passed over wherever they stand, as in PEM and wrapped feeds.
        {"Zm9v\r\nYmFy\n", "foobar"},
        {"\nZ\rm\n8\n=", "fo"},
        {"Zm9vYg=\n=", "foob"},
        // Padding bits that are not zero are ignored.
        {"Zh==", "f"},
        {"Zm9=", "fo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        const auto decoded = decodeBase64(c.in);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.out);
    }
}

TEST(Base64Test, RejectsAnythingElse) {
    const std::string cases[] = {
        "Zg",        // padding missing
        "Zg=",       //
        "Zm9vY",     // a length that is not a multiple of four
        "Z===",      // too much padding
        "====",      //
        "Zm9v=",     // padding after a whole quantum
        "Zm8==",     //
        "Zg==Zg==",  // data after the padding
        "Zg=a",      //
        "=Zg=",      //
        "Zm 9v",     // white space other than line ends
        "Zm9v\t",    //
        "Zm-_",      // the URL-safe alphabet
        "Zm9v\xC3\xA9", //
        std::string("Zm9v\0", 5),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        EXPECT_FALSE(decodeBase64(c).has_value());
    }
}

} // namespace
} // namespace feedreader::text
