// JSON Feed documents on any bytes.

#include <string>

#include "feedreader/json/detect.hpp"
#include "feedreader/json/jsonfeed.hpp"
#include "fuzz_support.hpp"

namespace {

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document = fuzz::asText(data, size);
    const auto feed = feedreader::readJsonFeed(document);
    fuzz::checkParsedFeed(feed);

    if (!feed.error) {
        // A document read whole is one complete object with blanks around it.
        size_t i = 0;
        while (i < document.size() && isJsonBlank(document[i])) ++i;
        FUZZ_CHECK(i < document.size() && document[i] == '{');
        FUZZ_CHECK(feedreader::json::isCompleteJsonObject(document.substr(i)));
    }

    // JSON white space around the document changes nothing (RFC 8259, section 2).
    const std::string padded = "\r\n\t " + std::string(document) + " \n";
    const auto paddedFeed = feedreader::readJsonFeed(padded);
    FUZZ_CHECK(static_cast<bool>(paddedFeed.error) == static_cast<bool>(feed.error));
    FUZZ_CHECK(paddedFeed.value.entries.size() == feed.value.entries.size());
    for (size_t i = 0; i < feed.value.entries.size(); ++i) {
        FUZZ_CHECK(paddedFeed.value.entries[i].title == feed.value.entries[i].title);
        FUZZ_CHECK(paddedFeed.value.entries[i].link == feed.value.entries[i].link);
    }
    return 0;
}
