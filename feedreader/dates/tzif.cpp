#include "feedreader/dates/tzif.hpp"

#include <algorithm>
#include <array>

#include "feedreader/dates/instant.hpp"

namespace feedreader {

namespace {

// ---- The POSIX TZ rule of the footer -------------------------------------------------

// Reads a TZ string left to right; every read either advances or fails.
struct RuleCursor {
    std::string_view s;
    size_t pos = 0;

    bool atEnd() const { return pos == s.size(); }
    bool peek(char c) const { return pos < s.size() && s[pos] == c; }
    bool accept(char c) {
        if (!peek(c)) return false;
        ++pos;
        return true;
    }
    bool isDigitHere() const { return pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; }

    // One to maxDigits decimal digits, at most maxValue.
    std::optional<int> number(int maxDigits, int maxValue) {
        if (!isDigitHere()) return std::nullopt;
        int value = 0;
        for (int n = 0; n < maxDigits && isDigitHere(); ++n) value = value * 10 + (s[pos++] - '0');
        if (isDigitHere() || value > maxValue) return std::nullopt;
        return value;
    }
};

bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A zone abbreviation: letters, or anything of letters, digits and signs between < and >.
std::optional<std::string> ruleName(RuleCursor& c) {
    const size_t begin = c.pos;
    if (c.accept('<')) {
        while (c.pos < c.s.size() && (isAsciiAlpha(c.s[c.pos]) || isAsciiDigit(c.s[c.pos]) || c.s[c.pos] == '+' ||
                                      c.s[c.pos] == '-'))
            ++c.pos;
        const size_t end = c.pos;
        if (!c.accept('>') || end == begin + 1) return std::nullopt;
        return std::string(c.s.substr(begin + 1, end - begin - 1));
    }
    while (c.pos < c.s.size() && isAsciiAlpha(c.s[c.pos])) ++c.pos;
    if (c.pos == begin) return std::nullopt;
    return std::string(c.s.substr(begin, c.pos - begin));
}

// [+-]hh[:mm[:ss]] in seconds, hours up to 167 (TZif version 3).
std::optional<int32_t> ruleTime(RuleCursor& c) {
    int sign = 1;
    if (c.accept('-'))
        sign = -1;
    else
        c.accept('+');
    const auto hours = c.number(3, 167);
    if (!hours) return std::nullopt;
    int32_t seconds = *hours * 3600;
    if (c.accept(':')) {
        const auto minutes = c.number(2, 59);
        if (!minutes) return std::nullopt;
        seconds += *minutes * 60;
        if (c.accept(':')) {
            const auto secs = c.number(2, 59);
            if (!secs) return std::nullopt;
            seconds += *secs;
        }
    }
    return sign * seconds;
}

// Jn, n or Mm.w.d, then an optional /time.
std::optional<PosixRuleDate> ruleDate(RuleCursor& c) {
    PosixRuleDate date;
    if (c.accept('J')) {
        const auto n = c.number(3, 365);
        if (!n || *n < 1) return std::nullopt;
        date.kind = PosixRuleDate::Kind::julianNoLeap;
        date.day = *n;
    } else if (c.accept('M')) {
        const auto month = c.number(2, 12);
        if (!month || *month < 1 || !c.accept('.')) return std::nullopt;
        const auto week = c.number(1, 5);
        if (!week || *week < 1 || !c.accept('.')) return std::nullopt;
        const auto weekday = c.number(1, 6);
        if (!weekday) return std::nullopt;
        date.kind = PosixRuleDate::Kind::monthWeekDay;
        date.month = *month;
        date.week = *week;
        date.day = *weekday;
    } else {
        const auto n = c.number(3, 365);
        if (!n) return std::nullopt;
        date.kind = PosixRuleDate::Kind::zeroBased;
        date.day = *n;
    }
    if (c.accept('/')) {
        const auto time = ruleTime(c);
        if (!time) return std::nullopt;
        date.time = *time;
    }
    return date;
}

// The day count since 1970-01-01 of a rule date in a year.
int64_t ruleDay(const PosixRuleDate& date, int64_t year) {
    switch (date.kind) {
    case PosixRuleDate::Kind::julianNoLeap: {
        // Day 60 is 1 March in every year, so a leap year's 29 February is passed over.
        const int extra = isLeapYear(year) && date.day >= 60 ? 1 : 0;
        return daysFromCivil(year, 1, 1) + date.day - 1 + extra;
    }
    case PosixRuleDate::Kind::zeroBased: return daysFromCivil(year, 1, 1) + date.day;
    case PosixRuleDate::Kind::monthWeekDay: break;
    }
    const int64_t first = daysFromCivil(year, date.month, 1);
    const int firstWeekday = static_cast<int>(((first + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    int day = 1 + (date.day - firstWeekday + 7) % 7 + (date.week - 1) * 7;
    const int length = daysInMonth(year, date.month);
    while (day > length) day -= 7; // week 5 means the last such weekday
    return first + day - 1;
}

// The Gregorian calendar, weekdays included, repeats every 400 years.
constexpr int64_t cycleSeconds = 146097LL * 86400;

// ---- Reading the file ------------------------------------------------------------------

struct Header {
    char version = 0;
    uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
};

constexpr size_t headerSize = 44;

uint32_t be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
int64_t be64(const unsigned char* p) {
    return static_cast<int64_t>(static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4));
}

std::optional<Header> readHeader(std::string_view bytes, size_t at) {
    if (bytes.size() < at || bytes.size() - at < headerSize) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    if (bytes.substr(at, 4) != "TZif") return std::nullopt;
    Header h;
    h.version = static_cast<char>(p[4]);
    // Version 1 is a NUL; later versions are digits from '2' on and keep the same layout.
    if (h.version != 0 && (h.version < '2' || h.version > '9')) return std::nullopt;
    h.isutcnt = be32(p + 20);
    h.isstdcnt = be32(p + 24);
    h.leapcnt = be32(p + 28);
    h.timecnt = be32(p + 32);
    h.typecnt = be32(p + 36);
    h.charcnt = be32(p + 40);
    return h;
}

// Bytes of the data block after a header, for 4- or 8-byte times. The counts are 32-bit,
// so the sum cannot overflow 64 bits.
uint64_t dataSize(const Header& h, uint64_t timeSize) {
    return h.timecnt * timeSize + h.timecnt + h.typecnt * 6ULL + h.charcnt + h.leapcnt * (timeSize + 4) +
           h.isstdcnt + h.isutcnt;
}

} // namespace

std::optional<PosixTzRule> parsePosixTzRule(std::string_view text) {
    RuleCursor c{text};
    PosixTzRule rule;
    auto name = ruleName(c);
    if (!name) return std::nullopt;
    // POSIX offsets count hours west of UTC; zone types count seconds east.
    const auto offset = ruleTime(c);
    if (!offset) return std::nullopt;
    rule.standard = LocalTimeType{-*offset, false, std::move(*name)};
    if (c.atEnd()) return rule;

    auto dstName = ruleName(c);
    if (!dstName) return std::nullopt;
    LocalTimeType daylight{rule.standard.offset + 3600, true, std::move(*dstName)};
    if (!c.atEnd() && !c.peek(',')) {
        const auto dstOffset = ruleTime(c);
        if (!dstOffset) return std::nullopt;
        daylight.offset = -*dstOffset;
    }
    rule.daylight = std::move(daylight);
    if (c.accept(',')) {
        const auto start = ruleDate(c);
        if (!start || !c.accept(',')) return std::nullopt;
        const auto end = ruleDate(c);
        if (!end) return std::nullopt;
        rule.start = *start;
        rule.end = *end;
    } else {
        // No dates given: the United States rule of 2007, as POSIX systems commonly assume.
        rule.start = PosixRuleDate{PosixRuleDate::Kind::monthWeekDay, 0, 2, 3, 7200};
        rule.end = PosixRuleDate{PosixRuleDate::Kind::monthWeekDay, 0, 1, 11, 7200};
    }
    if (!c.atEnd()) return std::nullopt;
    return rule;
}

const LocalTimeType& ruleTypeAt(const PosixTzRule& rule, int64_t unixSeconds) {
    if (!rule.daylight) return rule.standard;
    // Fold the instant into the 400-year cycle from 1970, where every step below stays far
    // from overflowing, then find the latest switch at or before it in that year or either
    // neighbour (a switch time may lie up to a week outside its own day).
    int64_t t = unixSeconds % cycleSeconds;
    if (t < 0) t += cycleSeconds;
    const int64_t year = civilFromDays(t / 86400).year;
    int64_t latest = 0;
    bool found = false, inDaylight = false;
    for (int64_t y = year - 1; y <= year + 1; ++y) {
        const int64_t start = ruleDay(rule.start, y) * 86400 + rule.start.time - rule.standard.offset;
        const int64_t end = ruleDay(rule.end, y) * 86400 + rule.end.time - rule.daylight->offset;
        // At equal times the later year wins, and within a year the end: a rule for daylight
        // time all year ends one year's daylight time at the very instant the next begins.
        if (start <= t && (!found || start >= latest)) {
            latest = start;
            found = true;
            inDaylight = true;
        }
        if (end <= t && (!found || end >= latest)) {
            latest = end;
            found = true;
            inDaylight = false;
        }
    }
    return inDaylight ? *rule.daylight : rule.standard;
}

std::shared_ptr<const ZoneRules> ZoneRules::parse(std::string_view bytes) {
    if (bytes.size() > maxZoneFileSize) return nullptr;
    const auto first = readHeader(bytes, 0);
    if (!first) return nullptr;
    const uint64_t firstSize = dataSize(*first, 4);
    if (firstSize > bytes.size() - headerSize) return nullptr;

    // A version 2 or later file repeats the data with 64-bit times after the version 1
    // block; readers skip the version 1 data (RFC 8536, section 4).
    Header h = *first;
    size_t at = headerSize;
    uint64_t timeSize = 4;
    if (first->version != 0) {
        const auto second = readHeader(bytes, headerSize + firstSize);
        if (!second || second->version != first->version) return nullptr;
        h = *second;
        at = headerSize + firstSize + headerSize;
        timeSize = 8;
    }
    const uint64_t size = dataSize(h, timeSize);
    if (size > bytes.size() - at) return nullptr;
    if (h.typecnt == 0 || h.charcnt == 0) return nullptr;
    if ((h.isutcnt != 0 && h.isutcnt != h.typecnt) || (h.isstdcnt != 0 && h.isstdcnt != h.typecnt)) return nullptr;

    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    auto zone = std::make_shared<ZoneRules>();
    zone->transitions_.resize(h.timecnt);
    for (uint32_t i = 0; i < h.timecnt; ++i, p += timeSize) {
        zone->transitions_[i] = timeSize == 8 ? be64(p) : static_cast<int32_t>(be32(p));
        if (i > 0 && zone->transitions_[i] <= zone->transitions_[i - 1]) return nullptr;
    }
    zone->transitionType_.assign(p, p + h.timecnt);
    p += h.timecnt;
    for (const uint8_t index : zone->transitionType_)
        if (index >= h.typecnt) return nullptr;

    const unsigned char* chars = p + h.typecnt * 6ULL;
    const std::string_view designations(reinterpret_cast<const char*>(chars), h.charcnt);
    zone->types_.reserve(h.typecnt);
    for (uint32_t i = 0; i < h.typecnt; ++i, p += 6) {
        const auto offset = static_cast<int32_t>(be32(p));
        const unsigned char isDst = p[4];
        const unsigned char index = p[5];
        if (offset == INT32_MIN || isDst > 1 || index >= h.charcnt) return nullptr;
        const size_t nul = designations.find('\0', index);
        if (nul == std::string_view::npos) return nullptr;
        zone->types_.push_back(
            LocalTimeType{offset, isDst == 1, std::string(designations.substr(index, nul - index))});
    }
    // Leap-second records and the standard/UT indicators follow; local time needs neither.

    if (timeSize == 8) {
        // The footer: a POSIX TZ rule between two line feeds; an empty rule means none.
        const std::string_view rest = bytes.substr(at + size);
        if (rest.empty() || rest[0] != '\n') return nullptr;
        const size_t close = rest.find('\n', 1);
        if (close == std::string_view::npos) return nullptr;
        const std::string_view text = rest.substr(1, close - 1);
        if (!text.empty()) {
            zone->footer_ = parsePosixTzRule(text);
            if (!zone->footer_) return nullptr;
        }
    }
    return zone;
}

const LocalTimeType& ZoneRules::lookup(int64_t t) const {
    // With no transitions the footer, when there is one, speaks for all time (RFC 9636,
    // section 3.2).
    if (transitions_.empty()) return footer_ ? ruleTypeAt(*footer_, t) : types_[0];
    if (t < transitions_.front()) return types_[0];
    if (t > transitions_.back() && footer_) return ruleTypeAt(*footer_, t);
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), t);
    return types_[transitionType_[static_cast<size_t>(after - transitions_.begin()) - 1]];
}

} // namespace feedreader
