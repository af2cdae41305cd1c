#pragma once
// What reading one feed yields: its entries in document order.

#include <memory>
#include <string>
#include <vector>

#include "feedreader/dates/instant.hpp"

namespace feedreader {

struct FeedEntry {
    std::string title;
    std::string link;
    // None when the entry's date is missing or unreadable. Shared so that a digest item
    // can keep reading it after the parsed feed is gone.
    std::shared_ptr<const Instant> published;
};

struct ParsedFeed {
    std::vector<FeedEntry> entries;
};

} // namespace feedreader
