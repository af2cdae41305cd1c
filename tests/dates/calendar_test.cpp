// The proleptic Gregorian calendar: day counts both ways, carrying, and the far ends of
// 64-bit time.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "feedreader/dates/instant.hpp"

namespace feedreader {
namespace {

// Checks the conversions between a date and its count of days from 1970-01-01, mostly with tables
// of worked dates. daysFromCivil and civilFromDays are tested against fixed values and against
// each other, so an error shared by both directions still shows. Later tests build on them: dates
// in a zone's offset, and the order of two instants. These two limits feed the cases where plain
// 64-bit arithmetic would overflow.
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// A mismatch is reported at these lines, not at the caller's, so the table loops name their case
// with SCOPED_TRACE.
void expectDate(const CivilDate& got, int64_t year, int month, int day) {
    EXPECT_EQ(got.year, year);
    EXPECT_EQ(got.month, month);
    EXPECT_EQ(got.day, day);
}

TEST(Calendar, KnownDayCounts) {
    struct Case {
        int64_t year;
        int month, day;
        int64_t days;
    };
    // Years are counted with a year 0, so the day before 0-01-01 is -1-12-31. Year 0 is a leap
    // year, which is why its 1 March lies 31 + 29 = 60 days after its 1 January.
    const Case cases[] = {
        {1970, 1, 1, 0},
        {1969, 12, 31, -1},
        {2000, 3, 1, 11017},
        {2024, 2, 29, 19782},
        {0, 3, 1, -719468},
        {0, 1, 1, -719528},
        {-1, 12, 31, -719529},
        {9999, 12, 31, 2932896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days);
        expectDate(civilFromDays(c.days), c.year, c.month, c.day);
    }
}

TEST(Calendar, MonthsAndDaysCarry) {
    struct Case {
        const char* what;
        int64_t year;
        int month, day;
        int64_t wantYear;
        int wantMonth, wantDay;
    };
    // Month 0 is the December before, so month -12 of 2023 is December 2021. Day 400 of May 2023
    // is 399 days after 1 May: 366 lead to 1 May 2024, across 29 February, and 33 more to 3 June.
    const Case cases[] = {
        {"month 0 is December before", 2024, 0, 28, 2023, 12, 28},
        {"month 13 is January after", 2023, 13, 1, 2024, 1, 1},
        {"month -12", 2023, -12, 5, 2021, 12, 5},
        {"day 0 is the last of the month before", 2023, 1, 0, 2022, 12, 31},
        {"day 0 of March in a leap year", 2024, 3, 0, 2024, 2, 29},
        {"day -1", 2023, 1, -1, 2022, 12, 30},
        {"day 31 of April", 2023, 4, 31, 2023, 5, 1},
        {"day 400", 2023, 5, 400, 2024, 6, 3},
        {"29 February of a common year", 2023, 2, 29, 2023, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDate(civilFromDays(daysFromCivil(c.year, c.month, c.day)), c.wantYear, c.wantMonth, c.wantDay);
    }
}

TEST(Calendar, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_TRUE(isLeapYear(2000));
    // Year 0 and the negative years follow the same rule: 0 divides by 400, -4 by 4, while -100
    // divides by 100 but not by 400.
    EXPECT_TRUE(isLeapYear(0));
    EXPECT_TRUE(isLeapYear(-4));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_FALSE(isLeapYear(2023));
    EXPECT_FALSE(isLeapYear(-100));
    EXPECT_EQ(daysInMonth(2024, 2), 29);
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2023, 4), 30);
    EXPECT_EQ(daysInMonth(2023, 12), 31);
}

// A cutoff lies day - 1 days after the first of a month, for day offsets up to ±10^14.
TEST(Calendar, FarCutoffDaysAreExact) {
    const int64_t firstOfMay2023 = daysFromCivil(2023, 5, 1);
    const CivilDate ahead = civilFromDays(firstOfMay2023 + 100000000000000 - 1);
    // The year is far outside 32 bits, so it has to stay 64-bit in both directions.
    expectDate(ahead, 273790702722, 3, 7);
    const CivilDate back = civilFromDays(firstOfMay2023 - 100000000000000 - 1);
    expectDate(back, -273790698676, 6, 23);
    EXPECT_EQ(daysFromCivil(ahead.year, ahead.month, ahead.day), firstOfMay2023 + 100000000000000 - 1);
    EXPECT_EQ(daysFromCivil(back.year, back.month, back.day), firstOfMay2023 - 100000000000000 - 1);
}

TEST(Calendar, EveryDayCountRoundTrips) {
    // 146097 is the number of days in 400 Gregorian years, so its multiples probe the edges of
    // that cycle. Days 59 and 60 are 1 and 2 March 1970, just past the end of February.
    const int64_t counts[] = {int64Min,      int64Min + 1, int64Min / 2, -146097LL * 1000000 - 1, -1, 0, 1,
                              59,            60,           146097LL * 7, int64Max / 3,            int64Max - 1,
                              int64Max};
    for (const int64_t days : counts) {
        SCOPED_TRACE(days);
        const CivilDate date = civilFromDays(days);
        // Range checks come besides the round trip, because daysFromCivil carries: a wrong split
        // such as 31 April would still convert back to the same count.
        EXPECT_GE(date.month, 1);
        EXPECT_LE(date.month, 12);
        EXPECT_GE(date.day, 1);
        EXPECT_LE(date.day, daysInMonth(date.year, date.month));
        EXPECT_EQ(daysFromCivil(date.year, date.month, date.day), days);
    }
    expectDate(civilFromDays(int64Max), 25252734927768524, 7, 27);
    expectDate(civilFromDays(int64Min), -25252734927764585, 6, 7);
}

TEST(Calendar, DayCountsBeyond64BitsSaturate) {
    EXPECT_EQ(daysFromCivil(int64Max, 12, 31), int64Max);
    EXPECT_EQ(daysFromCivil(int64Min, 1, 1), int64Min);
    // One day past the last date that fits, 27 July of that year, as the round-trip test shows.
    EXPECT_EQ(daysFromCivil(25252734927768524, 7, 28), int64Max);
    // Here carrying the month would itself push the year out of range: month 13 belongs to the
    // next year, and month -11 below to the one before.
    EXPECT_EQ(daysFromCivil(int64Max, 13, 1), int64Max);
    EXPECT_EQ(daysFromCivil(int64Min, -11, 1), int64Min);
    // The largest int day does not saturate; it is counted exactly from 1 January.
    EXPECT_EQ(daysFromCivil(2023, 1, std::numeric_limits<int>::max()),
              daysFromCivil(2023, 1, 1) + std::numeric_limits<int>::max() - 1);
}

TEST(Calendar, DateInOwnZone) {
    const auto fixed = [](int32_t offset) {
        return std::make_shared<const Zone>(Zone{Zone::Kind::fixed, "", offset, nullptr});
    };
    // 23:30 UTC, so an offset of one hour moves the date to 5 March. A null zone gives the same
    // date as UTC.
    const int64_t lateOnMarch4 = daysFromCivil(2023, 3, 4) * 86400 + 23 * 3600 + 30 * 60;
    expectDate(dateInOwnZone(Instant{lateOnMarch4, 0, utcZone()}), 2023, 3, 4);
    expectDate(dateInOwnZone(Instant{lateOnMarch4, 0, fixed(3600)}), 2023, 3, 5);
    expectDate(dateInOwnZone(Instant{lateOnMarch4, 0, nullptr}), 2023, 3, 4);
    // One nanosecond before 1970: negative seconds must round down to the day before, not toward
    // zero.
    expectDate(dateInOwnZone(Instant{-1, 999999999, utcZone()}), 1969, 12, 31);
    // At the ends of time an offset must not overflow the instant.
    expectDate(dateInOwnZone(Instant{int64Max, 0, fixed(362439)}), 292277026596, 12, 8);
    // The offset is a little over four days. Added to the seconds it would leave the 64-bit range,
    // yet the expected dates are shifted by it in full.
    expectDate(dateInOwnZone(Instant{int64Min, 0, fixed(-362439)}), -292277022657, 1, 23);
}

TEST(Calendar, IsAfterComparesSecondsThenNanoseconds) {
    // The other instants carry a null zone, so the zone plays no part in the order. Equal instants
    // are not after one another, and larger nanoseconds do not outweigh an earlier second.
    const Instant a{100, 5, utcZone()};
    EXPECT_TRUE(isAfter(Instant{100, 6, nullptr}, a));
    EXPECT_FALSE(isAfter(Instant{100, 5, nullptr}, a));
    EXPECT_TRUE(isAfter(Instant{101, 0, nullptr}, a));
    EXPECT_FALSE(isAfter(Instant{99, 999999999, nullptr}, a));
}

} // namespace
} // namespace feedreader
