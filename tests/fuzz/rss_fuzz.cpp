// RSS and RDF documents on any bytes.

#include "feedreader/formats/rss.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto feed = feedreader::readRss(fuzz::asText(data, size));
    fuzz::checkParsedFeed(feed);
    // Titles and links are element texts or attribute values of a document read as UTF-8.
    for (const feedreader::FeedEntry& e : feed.value.entries) {
        FUZZ_CHECK(feedreader::text::isValidUtf8(e.title));
        FUZZ_CHECK(feedreader::text::isValidUtf8(e.link));
    }
    return 0;
}
