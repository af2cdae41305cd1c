// Documents nested a million levels deep, as a hostile server can send them: XML feeds,
// JSON documents and HTML inside Atom titles. Each must be read (or refused) without
// exhausting the call stack or the memory, however deep it goes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "feedreader/formats/atom.hpp"
#include "feedreader/formats/rss.hpp"
#include "feedreader/html/html.hpp"
#include "feedreader/json/feed_list.hpp"
#include "feedreader/json/jsonfeed.hpp"
#include "feedreader/reader.hpp"

namespace {

using feedreader::ParsedFeed;
using feedreader::Result;

constexpr size_t kMillion = 1'000'000;

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Heap bytes the program holds, and the most it has held since the last reset: every
// allocation of the readings (the HTML parser's too, which allocates through them) goes
// through operator new, replaced below to count.
std::atomic<long long> heldBytes{0};
std::atomic<long long> peakBytes{0};

constexpr size_t kHeader = alignof(std::max_align_t);

void* counted(size_t n) {
    void* block = std::malloc(n + kHeader);
    if (!block) return nullptr;
    *static_cast<size_t*>(block) = n;
    const long long held = heldBytes += static_cast<long long>(n);
    long long peak = peakBytes.load();
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void uncounted(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    heldBytes -= static_cast<long long>(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

// The peak heap use, above what was held at the start, of one call.
long long peakHeapOf(const std::function<void()>& call) {
    const long long start = heldBytes.load();
    peakBytes = start;
    call();
    return peakBytes.load() - start;
}

// What reading a million-level document may hold at its peak: copies of its text (a title
// that holds the deep markup, a converted document) and a small frame per open element,
// some 25 bytes a level today. Anything that grows faster with depth (a copy of the
// namespace scope per level, a base that lengthens with each) is far beyond this.
constexpr long long kBytesPerLevel = 128;

long long heapBudget(size_t documentSize) {
    return 4 * static_cast<long long>(documentSize) + kBytesPerLevel * static_cast<long long>(kMillion);
}

// One deep document and what reading it must give.
struct DeepCase {
    const char* what;
    std::function<Result<ParsedFeed>(std::string_view)> read;
    std::string document;
    bool readable;
    size_t entries;    // when readable
    std::string title; // of the first entry, when readable and it has one
};

void expectRead(const DeepCase& c) {
    SCOPED_TRACE(c.what);
    Result<ParsedFeed> r;
    const long long heap = peakHeapOf([&] { r = c.read(c.document); });
    EXPECT_LT(heap, heapBudget(c.document.size())) << "the reading held " << heap << " bytes at its peak";
    EXPECT_EQ(!r.error, c.readable) << r.error.text();
    if (!c.readable) {
        EXPECT_TRUE(r.value.entries.empty());
        return;
    }
    ASSERT_EQ(r.value.entries.size(), c.entries);
    if (c.entries > 0) {
        EXPECT_EQ(r.value.entries[0].title, c.title);
    }
}

Result<ParsedFeed> parseDocument(std::string_view d) { return feedreader::parseDocument(d); }
Result<ParsedFeed> readAtom(std::string_view d) { return feedreader::readAtom(d); }
Result<ParsedFeed> readRss(std::string_view d) { return feedreader::readRss(d); }
Result<ParsedFeed> readJsonFeed(std::string_view d) { return feedreader::readJsonFeed(d); }

const std::string kItem = "<item><title>t</title></item>";

TEST(DeepDocuments, XmlFeeds) {
    const size_t n = kMillion;
    const std::string deepOpen = repeat("<a>", n);
    const std::string deepClose = repeat("</a>", n);
    const DeepCase cases[] = {
        {"an element passed over inside an item", parseDocument,
         "<rss><channel><item><title>t</title>" + deepOpen + deepClose + "</item></channel></rss>", true, 1, "t"},
        {"a title whose element text holds the deep markup", parseDocument,
         "<rss><channel><item><title>" + repeat("<b>", n) + "x" + repeat("</b>", n) + "</title></item></channel></rss>",
         true, 1, repeat("<b>", n) + "x" + repeat("</b>", n)},
        {"an extension element read whole inside an item", parseDocument,
         "<rss xmlns:x='urn:x'><channel><item><title>t</title>" + repeat("<x:a>", n) + repeat("</x:a>", n) +
             "</item></channel></rss>",
         true, 1, "t"},
        {"a Dublin Core title whose own text is read beside deep children", parseDocument,
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
         "xmlns:dc='http://purl.org/dc/elements/1.1/'><item><dc:title>top" +
             repeat("<dc:b>", n) + "x" + repeat("</dc:b>", n) + "</dc:title></item></rdf:RDF>",
         true, 1, "top"},
        {"a namespace declaration on every level", parseDocument,
         "<rss><channel>" + kItem + repeat("<a xmlns:p='urn:p' xmlns='urn:d'>", n) + deepClose + "</channel></rss>",
         true, 1, "t"},
        {"an xml:base on every level of a passed-over element", parseDocument,
         "<rss><channel>" + kItem + repeat("<a xml:base='d/'>", n) + deepClose + "</channel></rss>", true, 1, "t"},
        {"the document ends a million levels down", parseDocument, "<rss><channel>" + kItem + deepOpen, false, 0, ""},
        {"one end tag closes a million open elements", parseDocument,
         "<rss><channel>" + kItem + deepOpen + "</rss>", true, 1, "t"},
        {"entries inside entries, never closed", readAtom, "<feed>" + repeat("<entry>", n), false, 0, ""},
        {"entries inside entries, closed", parseDocument,
         "<feed><entry><title>t</title>" + repeat("<entry>", n) + repeat("</entry>", n + 1) + "</feed>", true, 1,
         "t"},
        {"an RSS root holding only deep items", readRss,
         "<rss>" + repeat("<item>", n) + repeat("</item>", n) + "</rss>", true, 1, ""},
        {"a million comments and no element", parseDocument, repeat("<!-- -->", n), false, 0, ""},
    };
    for (const DeepCase& c : cases) expectRead(c);
}

TEST(DeepDocuments, HtmlInsideAtomTitles) {
    // A million levels is far beyond what is parsed as HTML: the text is kept as written.
    const std::string hugeXhtml = repeat("<div>", kMillion) + repeat("</div>", kMillion);
    // Texts just under the parsing bound, as deep as such a text can be, are parsed and
    // serialized again.
    const size_t k = (feedreader::html::kMaxParsedBytes - 200) / 7;
    const std::string nested = repeat("<b>", k) + "x" + repeat("</b>", k);
    std::string escaped = repeat("&lt;i&gt;", k / 3) + "x" + repeat("&lt;/i&gt;", k / 3);
    const std::string nestedI = repeat("<i>", k / 3) + "x" + repeat("</i>", k / 3);
    auto atom = [](std::string_view attributes, std::string_view title) {
        return "<feed xmlns='http://www.w3.org/2005/Atom'" + std::string(attributes) + "><entry><title " +
               std::string(title) + "</title></entry></feed>";
    };
    const DeepCase cases[] = {
        {"xhtml a million divs deep", parseDocument, atom("", "type='xhtml'>" + hugeXhtml), true, 1, hugeXhtml},
        {"html a million divs deep, escaped", parseDocument,
         atom("", "type='html'>" + repeat("&lt;div&gt;", kMillion) + repeat("&lt;/div&gt;", kMillion)), true, 1,
         repeat("<div>", kMillion) + repeat("</div>", kMillion)},
        {"xhtml under the bound, unwrapped", parseDocument,
         atom("", "type='xhtml'><div xmlns='http://www.w3.org/1999/xhtml'>" + nested + "</div>"), true, 1, nested},
        {"xhtml under the bound, links rewritten", parseDocument,
         atom(" xml:base='http://example.com/'", "type='xhtml'><div>" + nested + "</div>"), true, 1, nested},
        {"html under the bound, escaped, links rewritten", parseDocument,
         atom(" xml:base='http://example.com/'", "type='html'>" + escaped), true, 1, nestedI},
    };
    for (const DeepCase& c : cases) expectRead(c);
}

TEST(DeepDocuments, JsonDocuments) {
    const size_t n = kMillion;
    const std::string arrays = repeat("[", n) + repeat("]", n);
    const std::string objects = repeat("{\"a\":", n) + "1" + repeat("}", n);
    const DeepCase cases[] = {
        {"a JSON Feed whose items hold deep arrays", parseDocument, "{\"items\":[" + arrays + "]}", false, 0, ""},
        {"a JSON Feed a million objects deep", parseDocument, objects, false, 0, ""},
        {"the JSON Feed reading alone, deep arrays under an unknown key", readJsonFeed,
         "{\"x\":" + arrays + ",\"items\":[{\"title\":\"t\"}]}", false, 0, ""},
        {"the JSON Feed reading alone, deep objects", readJsonFeed, objects, false, 0, ""},
        {"a JSON Feed nested as deep as detection allows", parseDocument,
         "{\"items\":[{\"title\":\"t\"}],\"x\":" + repeat("{\"a\":", 9'998) + "{}" + repeat("}", 9'999), true, 1,
         "t"},
    };
    for (const DeepCase& c : cases) expectRead(c);

    struct ListCase {
        const char* what;
        std::string body;
    };
    const ListCase lists[] = {
        {"deep arrays", arrays},
        {"deep objects", objects},
        {"deep arrays as a record's url", "[{\"url\":" + arrays + "}]"},
        {"deep objects beside a record", "[{\"url\":\"u\"}," + objects + "]"},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.what);
        feedreader::Result<std::vector<feedreader::json::FeedRecord>> r;
        const long long heap = peakHeapOf([&] { r = feedreader::json::decodeFeedList(c.body); });
        EXPECT_LT(heap, heapBudget(c.body.size())) << "the decoding held " << heap << " bytes at its peak";
        EXPECT_TRUE(r.error.is(feedreader::ErrorKind::syntax)) << r.error.text();
        EXPECT_TRUE(r.value.empty());
    }
}

} // namespace

void* operator new(size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }
