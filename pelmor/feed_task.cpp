#include "pelmor/feed_task.hpp"

#include <limits>

#include "feedreader/dates/zones.hpp"
#include "feedreader/reader.hpp"
#include "feedreader/net/http.hpp"
#include "pelmor/log.hpp"

namespace pelmor {

using feedreader::Error;
using feedreader::ErrorKind;
using feedreader::Instant;
using feedreader::ParsedFeed;

feedreader::Result<ParsedFeed> parseRSSFeed(const std::string& url, std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto [parsed, error] = feedreader::readFeed(url, deadline);
    if (error)
        return {{}, Error::wrap(ErrorKind::generic,
                                "parseRSSFeed: unable to parse " + feedreader::http::maskPassword(url) + ": ", error)};
    return {std::move(parsed), {}};
}

feedreader::Result<ParsedFeed> parseRSSFeed(const std::string& url) { return parseRSSFeed(url, readDeadline); }

Instant cutoff(int64_t day, const Instant& now) {
    const feedreader::CivilDate local = feedreader::dateInOwnZone(now);
    int64_t year = local.year;
    int month = local.month - 1; // month 0 is December of the year before
    if (month == 0) {
        month = 12;
        --year;
    }
    // Day 1 is the month's first day, so the cutoff lies day - 1 days after it. Beyond what
    // 64-bit seconds hold, the cutoff stays at the far end of time in that direction.
    const __int128 days = static_cast<__int128>(feedreader::daysFromCivil(year, month, 1)) + day - 1;
    const __int128 seconds = days * 86400;
    constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    Instant c;
    c.seconds = seconds < lo ? lo : seconds > hi ? hi : static_cast<int64_t>(seconds);
    c.zone = feedreader::utcZone();
    return c;
}

Result keepRecent(const ParsedFeed& parsed, const Instant& cutoffInstant) {
    Result kept;
    for (const auto& entry : parsed.entries) {
        // An entry whose date is missing or unreadable cannot be placed after the cutoff.
        if (entry.published && feedreader::isAfter(*entry.published, cutoffInstant))
            kept.push_back(item{entry.link, entry.published, entry.title});
    }
    return kept;
}

namespace {

Instant localNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::floor<std::chrono::seconds>(now);
    Instant t;
    t.seconds = secs.count();
    t.nanos = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count());
    t.zone = feedreader::localZone();
    return t;
}

} // namespace

void linksFromFeed(int64_t day, std::string url, ResultsQueue& ch) {
    auto [parsed, error] = parseRSSFeed(url);
    if (error) {
        logLine("failed to parse feed: " + feedreader::http::maskPassword(url) + "\n\n");
        ch.deliver({});
        return;
    }
    // The current month is taken after the read, so a read that ends past a month's end
    // uses the new month.
    ch.deliver(keepRecent(parsed, cutoff(day, localNow())));
}

} // namespace pelmor
