#pragma once
// Reading one feed document by URL: the fetch, detection of its kind and the kind's reading.

#include <chrono>
#include <string>
#include <string_view>

#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"

namespace feedreader {

enum class FeedKind { none, rss, atom, jsonFeed };

// The reader's own User-Agent: product token, "/", version.
inline constexpr std::string_view readerUserAgent = "Pelmor/1.0";

// The kind of a received body: leading byte-order-mark bytes and blanks passed over,
// then XML up to its first start tag, or one complete JSON object.
FeedKind detectKind(std::string_view body);

// Detects the body's kind and hands the whole body to that kind's reading.
Result<ParsedFeed> parseDocument(std::string_view body);

// Fetches url with the reader's User-Agent, all of it bounded by deadline, and reads what
// arrived. The deadline does not bound the reading once the body is in.
Result<ParsedFeed> readFeed(const std::string& url, std::chrono::steady_clock::time_point deadline);

} // namespace feedreader
