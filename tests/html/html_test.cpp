#include "feedreader/html/html.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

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

// Where the parsing library departs from the HTML algorithm and our code mends it.
TEST(HtmlLibraryDepartures, Mended) {
    static const struct {
        const char* name;
        const char* input;
        const char* body; // what the serialization's body holds
    } cases[] = {
        // A nameless end tag the parser drops must not take the next element's name.
        {"after </>", "</><v>x</v>", "<v>x</v>"},
        // References beyond U+10FFFF stand for U+FFFD, however far beyond.
        {"beyond 32 bits", "a&#x100000041;b&#4294967361;c", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"},
        {"wrapping to bytes", "&#xEEEEEEEE;", "\xEF\xBF\xBD"},
        {"at the limit", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = html::serializeDocument(c.input);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, std::string("<html><head></head><body>") + c.body + "</body></html>");
    }
}

namespace {

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

} // namespace

TEST(HtmlBounds, TextsOverTheBoundAreNotParsed) {
    const std::string head = "<div><a href=x>";
    const std::string fill(html::kMaxParsedBytes - head.size(), 'y');
    const std::string atBound = head + fill;
    EXPECT_EQ(html::divUnwrap(atBound), "<a href=\"x\">" + fill + "</a>");
    EXPECT_TRUE(html::serializeDocument(atBound));

    const std::string over = atBound + "z";
    EXPECT_EQ(html::divUnwrap(over), over);
    EXPECT_EQ(html::rewriteLinks(over, "http://ex.com/"), over);
    EXPECT_FALSE(html::serializeDocument(over));
}

// Every noscript element costs one more parse of the text; past a budget of four times
// the bound the text stays as it is.
TEST(HtmlBounds, NoscriptParsesAreBudgeted) {
    const std::string few = repeat("<noscript><b>x</b></noscript>", 3);
    EXPECT_EQ(html::rewriteLinks(few, "http://ex.com/"),
              "<html><head>" + repeat("<noscript><b>x</b></noscript>", 3) + "</head><body>");

    const std::string many = repeat("<p>" + std::string(500, 'p') + "<noscript><b>x</b></noscript>", 30);
    EXPECT_EQ(html::rewriteLinks(many, "http://ex.com/"), many);
    EXPECT_EQ(html::divUnwrap("<div>" + many + "</div>"), "<div>" + many + "</div>");
}

// Deep nesting costs no call stack: the parse and the serializer walk with explicit
// stacks, so thousands of levels pass on a thread with a 128 KiB stack.
TEST(HtmlBounds, DeepNestingOnASmallStack) {
    const size_t depth = 5000;
    const std::string text = "<div>" + repeat("<x>", depth) + "deep";
    const std::string links = repeat("<q cite=c>", depth / 4);
    ASSERT_LE(text.size(), html::kMaxParsedBytes);
    ASSERT_LE(links.size(), html::kMaxParsedBytes);
    std::string unwrapped, rewritten;
    auto work = [&] {
        unwrapped = html::divUnwrap(text);
        rewritten = html::rewriteLinks(links, "http://ex.com/");
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto run = [](void* f) -> void* {
        (*static_cast<decltype(work)*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);

    // Compared whole, but not printed whole.
    EXPECT_TRUE(unwrapped == repeat("<x>", depth) + "deep" + repeat("</x>", depth)) << unwrapped.substr(0, 80);
    EXPECT_TRUE(rewritten == repeat("<q cite=\"http://ex.com/c\">", depth / 4) + repeat("</q>", depth / 4))
        << rewritten.substr(0, 80);
}

TEST(HtmlRewriteLinks, Bases) {
    static const struct {
        const char* base;
        const char* text;
        const char* out;
    } cases[] = {
        {"http://ex.com/blog", "<a href=post/1>p</a>", "<a href=\"http://ex.com/blog/post/1\">p</a>"},
        {"http://ex.com/blog/", "<a href=\"?q\">q</a>", "<a href=\"http://ex.com/blog/?q\">q</a>"},
        {"feeds", "<img src=i.png>", "<img src=\"feeds/i.png\"/>"},
        {"http://ex.com/", "<a href=\"\">self</a>", "<a href=\"http://ex.com/\">self</a>"},
        {"http://ex.com/", "<a title=t href=x href=y cite=z>", "<a title=\"t\" href=\"http://ex.com/x\" cite=\"z\"></a>"},
        // No URL attribute: the text is still serialized again.
        {"http://ex.com/", "it's <b>x &amp; y", "it&#39;s <b>x &amp; y</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(html::rewriteLinks(c.text, c.base), c.out);
    }
}
