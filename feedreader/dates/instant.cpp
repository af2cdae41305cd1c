#include "feedreader/dates/instant.hpp"

#include <limits>

#include "feedreader/dates/tzif.hpp"

namespace feedreader {

namespace {

constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// Division rounding toward minus infinity, with the remainder in [0, d).
struct FloorDiv {
    int64_t quot;
    int64_t rem;
};
constexpr FloorDiv floorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    int64_t r = n % d;
    if (r < 0) {
        --q;
        r += d;
    }
    return {q, r};
}

// The Gregorian calendar repeats every 400 years, which are 146097 days.
constexpr int64_t yearsPerEra = 400;
constexpr int64_t daysPerEra = 146097;

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? int64Max : int64Min;
    return sum;
}

} // namespace

const std::shared_ptr<const Zone>& utcZone() {
    static const std::shared_ptr<const Zone> utc =
        std::make_shared<const Zone>(Zone{Zone::Kind::utc, "UTC", 0, nullptr});
    return utc;
}

int32_t offsetAt(const Instant& t) {
    if (!t.zone) return 0;
    switch (t.zone->kind) {
    case Zone::Kind::utc: return 0;
    case Zone::Kind::fixed: return t.zone->offset;
    case Zone::Kind::local:
    case Zone::Kind::database: return t.zone->rules ? t.zone->rules->lookup(t.seconds).offset : 0;
    }
    return 0;
}

bool isLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int64_t year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) return 29;
    return days[month - 1];
}

int64_t daysFromCivil(int64_t year, int month, int day) {
    // Howard Hinnant's days_from_civil, with the year counted from March so that a leap day
    // ends it. Whole eras are split off the year before the month is carried into it, so no
    // step overflows; only the final sum needs more than 64 bits.
    const FloorDiv carried = floorDiv(static_cast<int64_t>(month) - 1, 12); // month 0: December before
    const int m = static_cast<int>(carried.rem) + 1;
    const FloorDiv eras = floorDiv(year, yearsPerEra);
    const FloorDiv inEra = floorDiv(eras.rem + carried.quot - (m <= 2 ? 1 : 0), yearsPerEra);
    const int64_t era = eras.quot + inEra.quot;
    const int64_t yoe = inEra.rem;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const __int128 days = static_cast<__int128>(era) * daysPerEra + doe - 719468 + (static_cast<int64_t>(day) - 1);
    if (days > int64Max) return int64Max;
    if (days < int64Min) return int64Min;
    return static_cast<int64_t>(days);
}

CivilDate civilFromDays(int64_t z) {
    // Split off whole eras before shifting the epoch to 0000-03-01, so that no step can
    // overflow, whatever the count.
    FloorDiv era = floorDiv(z, daysPerEra);
    const FloorDiv shifted = floorDiv(era.rem + 719468, daysPerEra);
    era.quot += shifted.quot;
    const int64_t doe = shifted.rem;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era.quot * yearsPerEra + (m <= 2), m, d};
}

CivilDate dateInOwnZone(const Instant& t) {
    // Days and seconds of the day apart, so that an offset cannot overflow an instant near
    // either end of time.
    const FloorDiv utc = floorDiv(t.seconds, 86400);
    const FloorDiv local = floorDiv(utc.rem + offsetAt(t), 86400);
    return civilFromDays(saturatingAdd(utc.quot, local.quot));
}

} // namespace feedreader
