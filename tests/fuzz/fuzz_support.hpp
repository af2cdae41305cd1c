#pragma once
// Helpers shared by the fuzz targets: a check that aborts (so that libFuzzer, or the replay
// program under ctest, reports the input that broke it) and the invariants several targets
// assert of what a reading yields.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"
#include "feedreader/dates/instant.hpp"
#include "feedreader/text/utf8.hpp"

namespace fuzz {

[[noreturn]] inline void broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) ::fuzz::broken(#condition, __FILE__, __LINE__); \
    } while (0)

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An instant as a date reading hands it out: a zone always, nanoseconds in range, and an
// offset and calendar date that can be computed without overflow.
inline void checkInstant(const feedreader::Instant& t) {
    FUZZ_CHECK(t.zone != nullptr);
    FUZZ_CHECK(t.nanos >= 0 && t.nanos <= 999'999'999);
    const int32_t offset = feedreader::offsetAt(t);
    FUZZ_CHECK(offset > -7 * 24 * 3600 && offset < 7 * 24 * 3600);
    const feedreader::CivilDate d = feedreader::dateInOwnZone(t);
    FUZZ_CHECK(d.month >= 1 && d.month <= 12);
    FUZZ_CHECK(d.day >= 1 && d.day <= feedreader::daysInMonth(d.year, d.month));
}

// What every reading of a feed kind promises: a failure comes with no entries, and every
// entry's instant is a sound one. Titles and links are not required to be UTF-8 (an Atom
// text may be Base64 of arbitrary bytes).
inline void checkParsedFeed(const feedreader::Result<feedreader::ParsedFeed>& r) {
    if (r.error) {
        FUZZ_CHECK(r.value.entries.empty());
        FUZZ_CHECK(!r.error.text().empty());
    }
    for (const feedreader::FeedEntry& e : r.value.entries)
        if (e.published) checkInstant(*e.published);
}

// A small reader of the fuzzer's bytes for targets that derive several values from them.
struct Bytes {
    std::string_view rest;

    bool empty() const { return rest.empty(); }
    uint8_t byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    int64_t int64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return static_cast<int64_t>(v);
    }
    // The text up to the next NUL byte (consumed), or the rest.
    std::string_view upToNul() {
        const size_t n = rest.find('\0');
        const std::string_view part = rest.substr(0, n);
        rest.remove_prefix(n == std::string_view::npos ? rest.size() : n + 1);
        return part;
    }
};

} // namespace fuzz
