// A received body: detection of its kind and the kind's reading, the road every feed
// document takes.

#include "feedreader/reader.hpp"
#include "fuzz_support.hpp"

using feedreader::ErrorKind;
using feedreader::FeedKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = fuzz::asText(data, size);
    const FeedKind kind = feedreader::detectKind(body);
    const auto feed = feedreader::parseDocument(body);
    fuzz::checkParsedFeed(feed);
    // Only an undetected kind gives the kind failure, and it always does.
    FUZZ_CHECK((kind == FeedKind::none) == feed.error.is(ErrorKind::kind));
    if (kind == FeedKind::atom)
        for (const feedreader::FeedEntry& e : feed.value.entries)
            if (e.published) FUZZ_CHECK(e.published->zone->kind == feedreader::Zone::Kind::utc);
    return 0;
}
