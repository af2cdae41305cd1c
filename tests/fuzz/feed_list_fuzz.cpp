// The feed-list document, and detection's test for a complete JSON object, on any bytes.

#include <string>

#include "feedreader/json/detect.hpp"
#include "feedreader/json/feed_list.hpp"
#include "fuzz_support.hpp"
#include "pelmor/feed_list.hpp"

using feedreader::ErrorKind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body = fuzz::asText(data, size);

    const auto list = feedreader::json::decodeFeedList(body);
    if (list.error.is(ErrorKind::syntax)) FUZZ_CHECK(list.value.empty());
    // JSON strings are decoded with malformed bytes replaced, so the records are UTF-8.
    for (const auto& r : list.value) {
        FUZZ_CHECK(feedreader::text::isValidUtf8(r.slug));
        FUZZ_CHECK(feedreader::text::isValidUtf8(r.title));
        FUZZ_CHECK(feedreader::text::isValidUtf8(r.url));
    }

    // JSON white space around the document changes nothing (RFC 8259, section 2).
    const std::string padded = " \t\r\n" + std::string(body) + "\n ";
    const auto paddedList = feedreader::json::decodeFeedList(padded);
    FUZZ_CHECK(static_cast<bool>(paddedList.error) == static_cast<bool>(list.error));
    FUZZ_CHECK(paddedList.value.size() == list.value.size());

    // The tool's own records are the reader's, field for field.
    const auto feeds = pelmor::decodeFeeds(body);
    FUZZ_CHECK(feeds.value.size() == list.value.size());
    FUZZ_CHECK(feeds.error.text() == list.error.text());
    for (size_t i = 0; i < feeds.value.size(); ++i) FUZZ_CHECK(feeds.value[i].Url == list.value[i].url);

    // Detection looks at one leading object only: what follows it does not count.
    const bool complete = feedreader::json::isCompleteJsonObject(body);
    if (complete) {
        FUZZ_CHECK(body.front() == '{');
        FUZZ_CHECK(feedreader::json::isCompleteJsonObject(std::string(body) + "]}garbage"));
    }
    return 0;
}
