#pragma once
// Entries of RSS 0.9x, 1.0 and 2.0 documents (root rss or RDF).
#include <string_view>
#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"

namespace feedreader {
// The whole document, from its first byte.
Result<ParsedFeed> readRss(std::string_view document);
}
