/*
 * Downloads one feed document and turns it into a parsed feed. Control runs from readFeed, which
 * rejects a failed transfer, then a status outside 200 to 299, then an oversized body, to
 * parseDocument. That asks detectKind which format the first significant byte and the root element
 * or object suggest, and calls the matching reader. Failures travel back as the error half of the
 * result.
 */
#include "feedreader/reader.hpp"

#include "feedreader/formats/atom.hpp"
#include "feedreader/formats/rss.hpp"
#include "feedreader/json/detect.hpp"
#include "feedreader/json/jsonfeed.hpp"
#include "feedreader/net/http.hpp"
#include "feedreader/text/ascii.hpp"
#include "feedreader/xml/xml_reader.hpp"

namespace feedreader {

namespace {

// Byte-order-mark bytes of UTF-8 and UTF-16, stray ones too, and blanks.
bool passedOver(unsigned char c) {
    switch (c) {
    // Bytes are matched singly, not as whole marks, so big-endian UTF-16 starting FE FF 00 3C also
    // gets to its "<".
    case 0x00: case 0x09: case 0x0A: case 0x0D: case 0x20:
    case 0xBB: case 0xBF: case 0xEF: case 0xFE: case 0xFF:
        return true;
    default:
        return false;
    }
}

FeedKind kindOfRoot(std::string_view local) {
    // An RSS 1.0 document has the root "RDF", lower-cased here to "rdf", so it shares the RSS
    // reader.
    const std::string name = text::asciiLower(local);
    if (name == "rss" || name == "rdf") return FeedKind::rss;
    if (name == "feed") return FeedKind::atom;
    return FeedKind::none;
}

} // namespace

FeedKind detectKind(std::string_view body) {
    size_t i = 0;
    while (i < body.size() && passedOver(static_cast<unsigned char>(body[i]))) ++i;
    // Covers an empty body too, and guarantees that rest[0] exists below.
    if (i == body.size()) return FeedKind::none;
    const std::string_view rest = body.substr(i);
    if (rest[0] == '<') {
        auto root = xml::firstElementLocalName(rest);
        return root ? kindOfRoot(*root) : FeedKind::none;
    }
    // A JSON object cut short therefore ends as a detection failure, not as a partly read feed.
    if (rest[0] == '{') return json::isCompleteJsonObject(rest) ? FeedKind::jsonFeed : FeedKind::none;
    return FeedKind::none;
}

Result<ParsedFeed> parseDocument(std::string_view body) {
    switch (detectKind(body)) {
    case FeedKind::rss: return readRss(body);
    case FeedKind::atom: return readAtom(body);
    case FeedKind::jsonFeed: return readJsonFeed(body);
    case FeedKind::none: break;
    }
    return {{}, Error(ErrorKind::kind, "failed to detect feed type")};
}

Result<ParsedFeed> readFeed(const std::string& url, std::chrono::steady_clock::time_point deadline) {
    http::Request request;
    request.url = url;
    request.userAgent = std::string(readerUserAgent);
    request.deadline = deadline;
    request.bodyOnlyOnSuccess = true;
    auto [response, error] = http::get(request);
    if (error) return {{}, error};
    if (response.status < 200 || response.status > 299)
        return {{}, Error(ErrorKind::status, "http error: " + std::to_string(response.status) + " " + response.statusText)};
    // A reception cut by the deadline or a broken connection keeps what arrived: the
    // document's own reading decides whether that is whole. Only the size bound fails here.
    if (response.bodyError && response.bodyError.is(ErrorKind::tooLarge)) return {{}, response.bodyError};
    return parseDocument(response.body);
}

} // namespace feedreader
