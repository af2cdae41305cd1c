#include "feedreader/dates/instant.hpp"

namespace feedreader {

const std::shared_ptr<const Zone>& utcZone() {
    static const std::shared_ptr<const Zone> utc = std::make_shared<const Zone>(Zone{Zone::Kind::utc, "UTC", 0, nullptr});
    return utc;
}

int32_t offsetAt(const Instant& t) {
    if (!t.zone) return 0;
    switch (t.zone->kind) {
    case Zone::Kind::utc: return 0;
    case Zone::Kind::fixed: return t.zone->offset;
    default: return 0; // zone rules: completed with the zone reader
    }
}

// Howard Hinnant's days-from-civil, in 64-bit arithmetic; month 1..12, day 1..31.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (m + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (m <= 2), m, d};
}

CivilDate dateInOwnZone(const Instant& t) {
    const int64_t local = t.seconds + offsetAt(t);
    int64_t days = local / 86400;
    if (local % 86400 < 0) --days;
    return civilFromDays(days);
}

} // namespace feedreader
