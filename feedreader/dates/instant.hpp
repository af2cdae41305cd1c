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

// Days since 1970-01-01 of a civil date; month and day may lie outside their ranges
// only as daysFromCivil documents (dates/instant.cpp).
int64_t daysFromCivil(int64_t year, int month, int day);
CivilDate civilFromDays(int64_t days);

// Strictly after, by absolute time.
inline bool isAfter(const Instant& a, const Instant& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
}

} // namespace feedreader
