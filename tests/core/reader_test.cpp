// Detection of a received body's feed kind, and dispatch to the kind's reading.

#include <gtest/gtest.h>

#include <string>

#include "feedreader/reader.hpp"

namespace {

using feedreader::FeedKind;

TEST(Detection, FirstSignificantByteAndRootElementDecide) {
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string tooDeep = std::string(10001, '[') + std::string(10001, ']');
    struct Case {
        std::string body;
        FeedKind kind;
    } cases[] = {
        {"<rss version=\"2.0\"><channel/></rss>", FeedKind::rss},
        {"<RSS/>", FeedKind::rss},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>", FeedKind::rss},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", FeedKind::atom},
        {"<Feed/>", FeedKind::atom},
        {"<a:feed xmlns:a=\"urn:x\"/>", FeedKind::atom},
        {"<x:feed/>", FeedKind::atom},             // an undeclared prefix does not matter
        {"<html><body/></html>", FeedKind::none},
        {"<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><!DOCTYPE rss>\n<rss/>", FeedKind::rss},
        {"\xEF\xBB\xBF<rss/>", FeedKind::rss},     // byte-order mark
        {" \n\t\r<rss/>", FeedKind::rss},
        {std::string("\xFE", 1) + "<rss/>", FeedKind::rss}, // a stray byte of a UTF-16 mark
        {std::string("\0\0<feed/>", 9), FeedKind::atom},
        {"<?xml version=\"1.1\"?><rss/>", FeedKind::none},  // unreadable up to the first tag
        {"<!-- never closed", FeedKind::none},
        {"<?xml version=\"1.0\"?>", FeedKind::none},       // no element at all
        {"{\"version\": \"x\", \"items\": []}", FeedKind::jsonFeed},
        {"{} trailing text", FeedKind::jsonFeed},           // what follows is not examined
        {"{\"a\": " + deep.substr(1, 9998) + std::string(9998, ']') + "}", FeedKind::jsonFeed},
        {"{\"a\": " + tooDeep.substr(0, 10000) + std::string(10000, ']') + "}", FeedKind::none},
        {"{\"a\": 1", FeedKind::none},
        {"[]", FeedKind::none},
        {"", FeedKind::none},
        {"  \r\n", FeedKind::none},
        {"plain text", FeedKind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 60));
        EXPECT_EQ(feedreader::detectKind(c.body), c.kind);
    }
}

TEST(Detection, UndetectedBodiesFailWithTheKindFailure) {
    for (const char* body : {"", "[]", "<html/>", "hello"}) {
        SCOPED_TRACE(body);
        auto [parsed, error] = feedreader::parseDocument(body);
        ASSERT_TRUE(error);
        EXPECT_TRUE(error.is(feedreader::ErrorKind::kind));
        EXPECT_TRUE(parsed.entries.empty());
    }
}

TEST(Dispatch, TheKindsReadingGetsTheWholeBody) {
    // The leading blank and mark reach the RSS reading, which reads past them; the JSON
    // Feed reading does not accept a byte-order mark, so it fails the read.
    auto rss = feedreader::parseDocument("\xEF\xBB\xBF <rss><channel><item><title>a</title></item></channel></rss>");
    ASSERT_FALSE(rss.error) << rss.error.text();
    ASSERT_EQ(rss.value.entries.size(), 1u);
    EXPECT_EQ(rss.value.entries[0].title, "a");
    auto json = feedreader::parseDocument("\xEF\xBB\xBF{\"items\": []}");
    EXPECT_TRUE(json.error);
    EXPECT_FALSE(json.error.is(feedreader::ErrorKind::kind));
}

} // namespace
