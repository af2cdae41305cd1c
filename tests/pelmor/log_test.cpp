/*
 * Checks the log functions by the bytes that reach descriptor 2. The prefix is tested on its own
 * with fixed times and zones, logLine for its line end and for lines staying whole across threads,
 * and logFatal in a child process, because it ends the one that calls it. The time in a captured
 * line is not known beforehand, so looksLikePrefix checks only the shape of its first 20 bytes and
 * the rest is compared exactly.
 */
#include "pelmor/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "feedreader/dates/instant.hpp"
#include "feedreader/dates/zones.hpp"
#include "tests/pelmor/capture.hpp"

namespace {

// Plain arithmetic instead of mktime, so the result does not depend on the time zone of the
// machine running the tests.
std::time_t utc(int64_t year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::time_t>(feedreader::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                                    second);
}

// In shape, 'd' stands for a digit and any other character for itself. Ranges are not checked, so
// "9999/99/99 99:99:99 " passes, and text after the first 20 bytes is ignored.
bool looksLikePrefix(std::string_view s) {
    const std::string_view shape = "dddd/dd/dd dd:dd:dd ";
    if (s.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return false;
    }
    return true;
}

TEST(LogPrefix, LocalDateAndTime) {
    struct Case {
        const char* tz;
        std::time_t t;
        std::string prefix;
    };
    // The zone rows cross a date line on purpose: 20:00 UTC on May 31 plus nine hours is 05:00 on
    // June 1 in Tokyo, and 03:00 UTC on January 1 minus five hours is 22:00 of the previous year
    // in New York.
    const Case cases[] = {
        {"UTC", 0, "1970/01/01 00:00:00 "},
        {"", 0, "1970/01/01 00:00:00 "},
        {"UTC", utc(2023, 3, 5, 9, 7, 3), "2023/03/05 09:07:03 "},
        {"Asia/Tokyo", utc(2023, 5, 31, 20, 0, 0), "2023/06/01 05:00:00 "},
        {":Asia/Tokyo", utc(2023, 5, 31, 20, 0, 0), "2023/06/01 05:00:00 "},
        {"/usr/share/zoneinfo/America/New_York", utc(2024, 1, 1, 3, 0, 0), "2023/12/31 22:00:00 "},
        {"Europe/Paris", utc(2023, 7, 1, 12, 0, 0), "2023/07/01 14:00:00 "}, // summer time
        {"Europe/Paris", utc(2023, 1, 1, 12, 0, 0), "2023/01/01 13:00:00 "},
        {"No/Such_Zone", utc(2023, 7, 1, 12, 0, 0), "2023/07/01 12:00:00 "}, // cannot be loaded: UTC
    };
    // Without the database the named zones would fall back to UTC and their rows would fail for a
    // reason that has nothing to do with the prefix.
    if (access("/usr/share/zoneinfo/Asia/Tokyo", R_OK) != 0) GTEST_SKIP() << "no zone database in /usr/share/zoneinfo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        const auto zone = feedreader::makeLocalZone(std::string_view(c.tz), feedreader::systemZoneSources());
        EXPECT_EQ(pelmor::logPrefix(c.t, zone), c.prefix);
    }
}

TEST(LogLine, LineEndAddedUnlessPresent) {
    struct Case {
        std::string message;
        std::string after; // what follows the prefix
    };
    const Case cases[] = {
        {"list gone", "list gone\n"},
        {"ends\n", "ends\n"},
        {"failed to parse feed: https://example.org/feed\n\n", "failed to parse feed: https://example.org/feed\n\n"},
        {"", "\n"},
        {"100% \\ %s", "100% \\ %s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        pelmor::testing::Capture err(2);
        pelmor::logLine(c.message);
        const std::string got = err.text();
        EXPECT_TRUE(looksLikePrefix(got)) << got;
        // substr throws when its start lies past the end, so the start is clamped: output shorter
        // than a prefix then fails the comparison instead.
        EXPECT_EQ(got.substr(std::min<size_t>(got.size(), 20)), c.after);
    }
}

// Long lines from many threads, each far beyond what a pipe writes atomically, still
// arrive whole and one after another.
TEST(LogLine, LinesOfThreadsNeverInterleave) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int savedErr = dup(2);
    ASSERT_EQ(dup2(fds[1], 2), 2);
    // Descriptor 2 is now the only write end, so putting the saved one back later is enough to
    // give the reader its end of file.
    close(fds[1]);

    std::string got;
    // Must run while the writers do: they send 8 * 40 * 20021 = 6406720 bytes, more than the pipe
    // holds, and would block for good if nobody read.
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    });
    constexpr int threads = 8, linesEach = 40;
    constexpr size_t lineSize = 20000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            const std::string message(lineSize, static_cast<char>('a' + t));
            for (int i = 0; i < linesEach; ++i) pelmor::logLine(message);
        });
    }
    for (auto& w : writers) w.join();
    dup2(savedErr, 2); // closes the pipe's last writer, ending the reader
    close(savedErr);
    // Only the reader touches got until this join, so the checks below need no lock.
    reader.join();
    close(fds[0]);

    const size_t whole = 20 + lineSize + 1;
    ASSERT_EQ(got.size(), whole * threads * linesEach);
    for (size_t at = 0; at < got.size(); at += whole) {
        const std::string_view line(got.data() + at, whole);
        ASSERT_TRUE(looksLikePrefix(line)) << "at byte " << at;
        ASSERT_EQ(line.back(), '\n') << "at byte " << at;
        // Each thread writes one letter of its own, so the first byte that differs from byte 20
        // must be the line end at 20020. A piece of another thread's line would be found earlier.
        ASSERT_EQ(line.find_first_not_of(line[20], 20), whole - 1) << "at byte " << at;
    }
}

TEST(LogFatalDeathTest, LogsThenExitsWithStatusOne) {
    // The pattern is anchored at both ends, so anything else on standard error fails the test too.
    EXPECT_EXIT(
        {
            // A thread still running does not hold the process up.
            std::thread([] { pause(); }).detach();
            pelmor::logFatal("Get \"https://example.org/\": dial tcp: connection refused");
        },
        ::testing::ExitedWithCode(1),
        "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Get \"https://example.org/\": dial tcp: connection "
        "refused\n$");
}

} // namespace
