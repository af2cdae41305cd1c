// Atom documents on any bytes.

#include "feedreader/formats/atom.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto feed = feedreader::readAtom(fuzz::asText(data, size));
    fuzz::checkParsedFeed(feed);
    for (const feedreader::FeedEntry& e : feed.value.entries) {
        // An Atom entry's instant is always given in UTC.
        if (e.published) FUZZ_CHECK(e.published->zone->kind == feedreader::Zone::Kind::utc);
        // A link is an href attribute's value, which the XML layer read as UTF-8.
        FUZZ_CHECK(feedreader::text::isValidUtf8(e.link));
    }
    return 0;
}
