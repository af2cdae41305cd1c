// The feed task's cutoff and filter, and the wrapping of a failed read.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "feedreader/dates/instant.hpp"
#include "pelmor/feed_task.hpp"

namespace {

using feedreader::Instant;
using feedreader::Zone;

std::shared_ptr<const Zone> fixedZone(int32_t offset) {
    return std::make_shared<const Zone>(Zone{Zone::Kind::fixed, "", offset, nullptr});
}

int64_t unixAt(int64_t y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return feedreader::daysFromCivil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

Instant at(int64_t seconds, std::shared_ptr<const Zone> zone, int32_t nanos = 0) {
    Instant t;
    t.seconds = seconds;
    t.nanos = nanos;
    t.zone = std::move(zone);
    return t;
}

TEST(Cutoff, MidnightUtcOfTheDayOfLastMonth) {
    const auto utc = feedreader::utcZone();
    struct Case {
        int64_t nowY; int nowM; int nowD; int32_t localOffset; int64_t day;
        int64_t y; int m; int d;
    } cases[] = {
        {2023, 6, 15, 0, 28, 2023, 5, 28},
        {2023, 6, 1, 0, 28, 2023, 5, 28},
        {2024, 1, 10, 0, 28, 2023, 12, 28},    // January: December of the year before
        {2023, 3, 10, 0, 0, 2023, 1, 31},      // day 0: last day of the month before last
        {2023, 5, 10, 0, 31, 2023, 5, 1},      // April has 30 days
        {2023, 3, 10, 0, 29, 2023, 3, 1},
        {2023, 3, 10, 0, 30, 2023, 3, 2},
        {2023, 3, 10, 0, 31, 2023, 3, 3},
        {2024, 3, 10, 0, 29, 2024, 2, 29},     // leap year
        {2024, 3, 10, 0, 30, 2024, 3, 1},
        {2023, 3, 10, 0, -1, 2023, 1, 30},
        {2023, 6, 10, 0, 400, 2024, 6, 3},
        {2000, 3, 1, 0, 29, 2000, 2, 29},      // divisible by 400: leap
        {1900, 3, 1, 0, 29, 1900, 3, 1},       // divisible by 100 only: not leap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nowY) + "-" + std::to_string(c.nowM) + " day " + std::to_string(c.day));
        const Instant now = at(unixAt(c.nowY, c.nowM, c.nowD, 12) - c.localOffset, fixedZone(c.localOffset));
        const Instant cut = pelmor::cutoff(c.day, now);
        EXPECT_EQ(cut.seconds, unixAt(c.y, c.m, c.d));
        EXPECT_EQ(cut.nanos, 0);
        ASSERT_TRUE(cut.zone);
        EXPECT_EQ(cut.zone->kind, Zone::Kind::utc);
    }
}

TEST(Cutoff, YearAndMonthComeFromTheLocalCalendar) {
    // 2023-05-31T20:00:00Z is already 1 June nine hours east of UTC.
    const int64_t instant = unixAt(2023, 5, 31, 20);
    EXPECT_EQ(pelmor::cutoff(28, at(instant, fixedZone(9 * 3600))).seconds, unixAt(2023, 5, 28));
    EXPECT_EQ(pelmor::cutoff(28, at(instant, feedreader::utcZone())).seconds, unixAt(2023, 4, 28));
}

TEST(Cutoff, FarDaysDoNotOverflow) {
    const Instant now = at(unixAt(2023, 6, 15), feedreader::utcZone());
    // 10^14 days ahead and back are still exact.
    EXPECT_EQ(pelmor::cutoff(100000000000000, now).seconds, (feedreader::daysFromCivil(2023, 5, 1) + 99999999999999) * 86400);
    EXPECT_EQ(pelmor::cutoff(-100000000000000, now).seconds, (feedreader::daysFromCivil(2023, 5, 1) - 100000000000001) * 86400);
    // Beyond what seconds can hold, the cutoff stays at the end of time in that direction.
    EXPECT_EQ(pelmor::cutoff(std::numeric_limits<int64_t>::max(), now).seconds, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(pelmor::cutoff(std::numeric_limits<int64_t>::min(), now).seconds, std::numeric_limits<int64_t>::min());
}

TEST(Filter, KeepsStrictlyLaterEntriesInDocumentOrder) {
    const auto utc = feedreader::utcZone();
    const Instant cut = at(unixAt(2023, 5, 28), utc);
    auto entry = [](std::string title, std::shared_ptr<const Instant> when) {
        std::string link = "https://example.org/" + title;
        return feedreader::FeedEntry{std::move(title), std::move(link), std::move(when)};
    };
    auto instant = [](int64_t s, std::shared_ptr<const Zone> z, int32_t ns = 0) {
        return std::make_shared<const Instant>(at(s, std::move(z), ns));
    };
    feedreader::ParsedFeed parsed;
    parsed.entries = {
        entry("equal", instant(unixAt(2023, 5, 28), utc)),
        entry("one-ns-later", instant(unixAt(2023, 5, 28), utc, 1)),
        entry("same-instant-plus-two", instant(unixAt(2023, 5, 28), fixedZone(2 * 3600))),
        entry("half-past-midnight", instant(unixAt(2023, 5, 28, 0, 30), fixedZone(-2 * 3600))),
        entry("undated", nullptr),
        entry("earlier", instant(unixAt(2023, 5, 27, 23, 59, 59), utc)),
        entry("future", instant(unixAt(2999, 1, 1), utc)),
        entry("one-ns-later", instant(unixAt(2023, 5, 28), utc, 1)),
    };
    const pelmor::Result kept = pelmor::keepRecent(parsed, cut);
    std::vector<std::string> titles;
    for (const auto& it : kept) titles.push_back(it.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"one-ns-later", "half-past-midnight", "future", "one-ns-later"}));
    // The item shares the entry's instant rather than copying it.
    EXPECT_EQ(kept[0].published.get(), parsed.entries[1].published.get());
    EXPECT_EQ(kept[0].link, "https://example.org/one-ns-later");
}

TEST(ParseRSSFeed, WrapsTheFailureAndKeepsItsCause) {
    auto [parsed, error] = pelmor::parseRSSFeed("ftp://user:pw@127.0.0.1/feed.xml");
    ASSERT_TRUE(error);
    EXPECT_TRUE(parsed.entries.empty());
    EXPECT_EQ(error.text().rfind("parseRSSFeed: unable to parse ftp://user:xxxxx@127.0.0.1/feed.xml: ", 0), 0u)
        << error.text();
    const feedreader::Error cause = error.cause();
    ASSERT_TRUE(cause);
    EXPECT_EQ(error.text(), "parseRSSFeed: unable to parse ftp://user:xxxxx@127.0.0.1/feed.xml: " + cause.text());
    EXPECT_TRUE(error.is(cause.kind()));
}

} // namespace
