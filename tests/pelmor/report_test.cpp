/*
 * Checks the text printed for a feed item, from the date alone, through the whole block, to the
 * bytes that show writes to standard output. Instants are built by at from a UTC wall time and a
 * zone, so that the same moment can be shown in several zones and fall on different dates.
 * Expected texts are compared whole, which also fixes the line ends and the empty line closing a
 * block.
 */
#include "pelmor/report.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "feedreader/dates/instant.hpp"
#include "tests/pelmor/capture.hpp"

namespace {

using namespace std::string_literals;
using feedreader::Instant;
using feedreader::Zone;

// The offset is in seconds east of UTC: 3600 is +01:00 and -7200 is -02:00.
std::shared_ptr<const Zone> fixedZone(int32_t offset) {
    return std::make_shared<const Zone>(Zone{Zone::Kind::fixed, "", offset, nullptr});
}

// The instant at the given UTC wall time, shown in zone.
Instant at(int64_t year, int month, int day, int hour, int minute, std::shared_ptr<const Zone> zone) {
    // The zone takes no part in the sum and only changes how the instant is shown: 23:30 on March
    // 4 with fixedZone(3600) is still 23:30 UTC, but reads 00:30 on March 5.
    const int64_t seconds = feedreader::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
    return Instant{seconds, 0, std::move(zone)};
}

TEST(DateLine, DateOfTheInstantInItsOwnZone) {
    const auto utc = feedreader::utcZone();
    struct Case {
        const char* what;
        Instant t;
        std::string line;
    };
    // Years are padded to four digits, with a minus sign in front of the padding, and longer years
    // are kept whole. In the last second of February 29, 86399 is 23:59:59 and the fraction must
    // not round up into March. 01:00 UTC on January 1, 10000 less two hours is 23:00 on December
    // 31, 9999, so the zone decides even the number of digits.
    const Case cases[] = {
        {"day without leading zero", at(2023, 3, 5, 9, 30, utc), "March 5, 2023"},
        {"two-digit day", at(2023, 11, 25, 0, 0, utc), "November 25, 2023"},
        {"23:30 UTC shown at +01:00", at(2023, 3, 4, 23, 30, fixedZone(3600)), "March 5, 2023"},
        {"23:30 UTC shown in UTC", at(2023, 3, 4, 23, 30, utc), "March 4, 2023"},
        {"01:00 UTC shown at -02:00", at(2023, 1, 1, 1, 0, fixedZone(-7200)), "December 31, 2022"},
        {"last second of a day", Instant{feedreader::daysFromCivil(2024, 2, 29) * 86400 + 86399, 999999999, utc},
         "February 29, 2024"},
        {"year 12", at(12, 7, 4, 12, 0, utc), "July 4, 0012"},
        {"year 0", at(0, 1, 1, 0, 0, utc), "January 1, 0000"},
        {"year before year 0", at(-1, 12, 31, 0, 0, utc), "December 31, -0001"},
        {"five-digit negative year", at(-12345, 6, 1, 0, 0, utc), "June 1, -12345"},
        {"late 9999 at -02:00, in UTC", at(10000, 1, 1, 1, 0, utc), "January 1, 10000"},
        {"late 9999 at -02:00, in its zone", at(10000, 1, 1, 1, 0, fixedZone(-7200)), "December 31, 9999"},
        {"before 1970", at(1969, 12, 31, 23, 59, utc), "December 31, 1969"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pelmor::dateLine(c.t), c.line);
    }
}

TEST(DateLine, EnglishMonthNames) {
    const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        // Months count from 1 and the array from 0, hence m - 1.
        EXPECT_EQ(pelmor::dateLine(at(2023, m, 1, 12, 0, feedreader::utcZone())), std::string(names[m - 1]) + " 1, 2023");
    }
}

TEST(ItemBlock, TitleAndLinkCopiedByteForByte) {
    const auto published = std::make_shared<const Instant>(at(2023, 3, 5, 9, 30, feedreader::utcZone()));
    struct Case {
        const char* what;
        std::string title;
        std::string link;
        std::string block;
    };
    // An empty title or link still takes its line, while a line feed inside a title is copied and
    // adds one. The row with a NUL needs the s suffix, since a string built from a plain literal
    // would stop at the NUL.
    const Case cases[] = {
        {"plain", "Hello", "https://example.org/a", "March 5, 2023\nHello\nhttps://example.org/a\n\n"},
        {"empty title", "", "https://example.org/a", "March 5, 2023\n\nhttps://example.org/a\n\n"},
        {"empty title and link", "", "", "March 5, 2023\n\n\n\n"},
        {"line feed in the title", "one\ntwo", "l", "March 5, 2023\none\ntwo\nl\n\n"},
        {"format characters", "100% %s %d \\n <b>&amp;</b>", "http://x/%20?a=%s",
         "March 5, 2023\n100% %s %d \\n <b>&amp;</b>\nhttp://x/%20?a=%s\n\n"},
        {"carriage return, NUL and invalid UTF-8 kept", "a\r\nb\0c\xff"s, "\xc3",
         "March 5, 2023\na\r\nb\0c\xff\n\xc3\n\n"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The members stand in the order link, time, title, which is not the order they are
        // printed in.
        EXPECT_EQ(pelmor::itemBlock(pelmor::item{c.link, published, c.title}), c.block);
    }
}

TEST(ItemShow, WritesTheBlockToStandardOutput) {
    // 23:30 UTC at +01:00 falls on the next day, so the expected March 5 also shows that show
    // keeps to the item's own zone.
    const pelmor::item it{"https://example.org/a",
                          std::make_shared<const Instant>(at(2023, 3, 4, 23, 30, fixedZone(3600))), "T"};
    pelmor::testing::Capture out(1);
    it.show();
    EXPECT_EQ(out.text(), "March 5, 2023\nT\nhttps://example.org/a\n\n");
}

} // namespace
