#pragma once
// Compiled zone files (TZif, RFC 8536 and its version 4 update, RFC 9636): the local time
// types in file order, the transitions between them, and the footer's POSIX TZ rule that
// extends the zone past its last transition.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace feedreader {

// One local time type: what the clocks of a zone show for a stretch of time.
struct LocalTimeType {
    int32_t offset = 0; // seconds east of UTC
    bool isDst = false;
    std::string abbrev; // "EST", "CEST", "+03"
};

// A day of the year on which a POSIX TZ rule switches, with the local time of the switch.
struct PosixRuleDate {
    enum class Kind {
        julianNoLeap, // Jn: day n of 1..365, 29 February never counted
        zeroBased,    // n: day n of 0..365, 29 February counted in leap years
        monthWeekDay, // Mm.w.d: weekday d (0 Sunday) of week w (1..5, 5 the last) of month m
    };
    Kind kind = Kind::monthWeekDay;
    int day = 0; // n for the two day-number forms; the weekday for Mm.w.d
    int week = 0;
    int month = 0;
    int32_t time = 7200; // seconds after local midnight, -167h..167h; 02:00 unless given
};

// The rule of a POSIX TZ string as a TZif footer holds it:
// std offset [dst [offset] [,start[/time],end[/time]]].
struct PosixTzRule {
    LocalTimeType standard;
    std::optional<LocalTimeType> daylight;
    PosixRuleDate start; // when daylight time begins, in standard local time
    PosixRuleDate end;   // when it ends, in daylight local time
};

// The rule of a POSIX TZ string (hours up to 167, as TZif version 3 allows), or none when
// the text is not one.
std::optional<PosixTzRule> parsePosixTzRule(std::string_view text);

// The type a rule gives at an instant, for any 64-bit count of seconds.
const LocalTimeType& ruleTypeAt(const PosixTzRule& rule, int64_t unixSeconds);

// A compiled zone file can be no larger than this; real ones are a few kilobytes.
inline constexpr size_t maxZoneFileSize = 256 * 1024;

class ZoneRules {
public:
    // The zone in a TZif file of version 1 to 4; null when the data is damaged: a bad magic
    // or version, counts that disagree with each other or with the bytes present,
    // transitions out of order, a type index or abbreviation out of bounds, or a footer
    // that is not a POSIX TZ rule.
    static std::shared_ptr<const ZoneRules> parse(std::string_view bytes);

    // The local time types in the order of the file, including types no transition uses.
    const std::vector<LocalTimeType>& types() const { return types_; }

    // The type in effect at an instant: type 0 before the first transition, the footer's
    // rule after the last one. The footer's types need not be in types().
    const LocalTimeType& lookup(int64_t unixSeconds) const;

private:
    std::vector<int64_t> transitions_;   // strictly ascending
    std::vector<uint8_t> transitionType_; // index into types_ for each transition
    std::vector<LocalTimeType> types_;   // never empty
    std::optional<PosixTzRule> footer_;
};

} // namespace feedreader
