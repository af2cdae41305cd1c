#pragma once
// Case tables for the feed readings: each entry shown as one line, "title | link | date".

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"
#include "feedreader/dates/instant.hpp"

namespace entry_cases {

// An instant as its own zone shows it: "2023-01-03 04:30:00 +0000", or "none".
inline std::string showInstant(const std::shared_ptr<const feedreader::Instant>& t) {
    if (!t) return "none";
    const int32_t offset = feedreader::offsetAt(*t);
    const int64_t local = t->seconds + offset;
    const int64_t days = local / 86400 - (local % 86400 < 0);
    const int64_t secs = local - days * 86400;
    const auto d = feedreader::civilFromDays(days);
    const int32_t off = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02lld:%02lld:%02lld %c%02d%02d", static_cast<long long>(d.year),
                  d.month, d.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60), offset < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    return buf;
}

inline std::string showEntry(const feedreader::FeedEntry& e, std::string date) {
    return e.title + " | " + e.link + " | " + date;
}

struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> entries;
    bool ok = true;
};

// Reads the case's document and compares its entries, each shown by show.
template <class Read, class Show>
void check(const Case& c, Read read, Show show) {
    SCOPED_TRACE(c.name);
    const auto [feed, error] = read(c.document);
    EXPECT_EQ(!error, c.ok) << error.text();
    std::vector<std::string> got;
    for (const auto& e : feed.entries) got.push_back(show(e));
    EXPECT_EQ(got, c.entries);
}

} // namespace entry_cases
