#pragma once
// The feed task: read one feed, keep the entries published after the cutoff, deliver them.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"
#include "feedreader/dates/instant.hpp"
#include "pelmor/report.hpp"
#include "pelmor/results_queue.hpp"

namespace pelmor {

// The items one task delivers: empty when the feed failed or nothing is recent.
using Result = std::vector<item>;
using ResultsQueue = BoundedQueue<Result>;

// How long one feed read may take to arrive: connecting, redirects, head and body.
inline constexpr std::chrono::seconds readDeadline{60};

// Reads one feed document by URL under the read deadline. On failure the text is
// "parseRSSFeed: unable to parse <url>: <cause>", the cause kept beneath.
feedreader::Result<feedreader::ParsedFeed> parseRSSFeed(const std::string& url);
feedreader::Result<feedreader::ParsedFeed> parseRSSFeed(const std::string& url, std::chrono::nanoseconds deadline);

// Midnight UTC of day `day` of the month before the local month of `now`, days and
// months carried across month and year ends.
feedreader::Instant cutoff(int64_t day, const feedreader::Instant& now);

// The entries published strictly after the cutoff, in document order.
Result keepRecent(const feedreader::ParsedFeed& parsed, const feedreader::Instant& cutoffInstant);

// The task: exactly one delivery on ch, as its last act.
void linksFromFeed(int64_t day, std::string url, ResultsQueue& ch);

} // namespace pelmor
