#pragma once
// Instants with their zones, and the proleptic Gregorian calendar.

#include <cstdint>
#include <memory>
#include <string>

namespace feedreader {

class ZoneRules; // compiled zone data (dates/tzif.hpp)

struct Zone {
    enum class Kind { utc, local, fixed, database };
    Kind kind = Kind::utc;
    std::string name;                        // fixed: the name the date text wrote (may be empty); database: zone name
    int32_t offset = 0;                      // fixed: seconds east of UTC
    std::shared_ptr<const ZoneRules> rules;  // local and database; null for a local zone that is UTC
};

// Absolute time to the nanosecond, carrying the zone it is shown in.
struct Instant {
    int64_t seconds = 0; // since 1970-01-01T00:00:00Z
    int32_t nanos = 0;   // 0..999999999
    std::shared_ptr<const Zone> zone;
};

struct CivilDate {
    int64_t year;
    int month; // 1..12
    int day;   // 1..31
};

// The shared UTC zone.
const std::shared_ptr<const Zone>& utcZone();

// Offset from UTC, in seconds, that the instant's zone has at that instant.
int32_t offsetAt(const Instant& t);

// Calendar date of the instant in its own zone.
CivilDate dateInOwnZone(const Instant& t);

// Days since 1970-01-01 of a civil date in the proleptic Gregorian calendar. Month and day
// carry like a calendar does: month 0 is December of the year before and month 13 January
// of the year after; day 0 is the last day of the month before, and a day past the month's
// end runs on into the following months. Exact whenever the day count fits in 64 bits;
// beyond that it stays at the int64_t limit in that direction.
int64_t daysFromCivil(int64_t year, int month, int day);

// The civil date of a day count since 1970-01-01; exact for every 64-bit count.
CivilDate civilFromDays(int64_t days);

// Leap years every fourth year, except centuries not divisible by 400.
bool isLeapYear(int64_t year);

// Days of a month (1..12) in a year.
int daysInMonth(int64_t year, int month);

// Strictly after, by absolute time.
inline bool isAfter(const Instant& a, const Instant& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
}

} // namespace feedreader
