#include "feedreader/html/html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace html = feedreader::html;

namespace {

struct HtmlFixture {
    std::string_view name;
    std::string_view input;
    std::string_view document;
    std::string_view unwrapped;
    std::string_view rewritten;
};

#include "html_fixtures.inc"

} // namespace

// Trees from a conformant parser with the scripting flag set, written by our rules.
TEST(HtmlFixtures, SerializeDocument) {
    for (const HtmlFixture& f : kHtmlFixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(html::serializeDocument(f.input), f.document);
    }
}

TEST(HtmlFixtures, DivUnwrap) {
    for (const HtmlFixture& f : kHtmlFixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(html::divUnwrap(f.input), f.unwrapped);
    }
}

TEST(HtmlFixtures, RewriteLinks) {
    for (const HtmlFixture& f : kHtmlFixtures) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(html::rewriteLinks(f.input, kFixtureBase), f.rewritten);
    }
}
