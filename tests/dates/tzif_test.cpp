// Compiled zone files: the types in file order, lookups through transitions and the
// footer's rule, damaged files, and real zones checked against the C library.

#include <gtest/gtest.h>

#include <time.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "feedreader/dates/tzif.hpp"
#include "support.hpp"
#include "tzif_writer.hpp"

namespace feedreader {
namespace {

using testsupport::ZoneFile;
using testsupport::utc;
using testsupport::writeTzif;

// Uses EXPECT and not ASSERT, so one wrong lookup reports offset, abbreviation and daylight flag
// together and the calling test goes on. A failure is located in this helper, so callers that loop
// add a SCOPED_TRACE to tell which case it was.
void expectType(const LocalTimeType& got, int32_t offset, const char* abbrev, bool isDst) {
    EXPECT_EQ(got.offset, offset);
    EXPECT_EQ(got.abbrev, abbrev);
    EXPECT_EQ(got.isDst, isDst);
}

// An Eastern-like zone: a local mean time, then standard and daylight time.
ZoneFile easternZone(char version) {
    ZoneFile file;
    file.version = version;
    // Offsets are seconds east of UTC: -17762 is 4:56:02 behind it. EPT has the offset and flag of
    // EST and is used by no index below, so only its name and place in the list show that it was
    // kept.
    file.types = {{-17762, false, "LMT"}, {-14400, true, "EDT"}, {-18000, false, "EST"}, {-18000, false, "EPT"}};
    // The 2023 switches are both at 02:00 local time, taken with the offset in force before them:
    // 02:00 at -5 hours is 07:00 UTC in March, 02:00 at -4 hours is 06:00 UTC in November.
    file.times = {utc(1920, 1, 1), utc(2023, 3, 12, 7), utc(2023, 11, 5, 6)};
    // Runs parallel to times: the zone goes to EST in 1920, to EDT in March 2023 and back to EST
    // in November.
    file.indices = {2, 1, 2};
    // Takes over after the last transition. writeTzif leaves it out when the version is '\0', so
    // the two kinds of file differ from 2024 on.
    file.footer = "EST5EDT,M3.2.0,M11.1.0";
    return file;
}

TEST(Tzif, KeepsTypesInFileOrderAndLooksUpThroughTransitions) {
    for (const char version : {'\0', '2', '3', '4'}) {
        // Version 1 is stored as a NUL byte, which would be unreadable in the trace, so the digit
        // is printed in its place.
        SCOPED_TRACE(::testing::Message() << "version " << (version ? version : '1'));
        const auto zone = ZoneRules::parse(writeTzif(easternZone(version)));
        ASSERT_TRUE(zone);
        ASSERT_EQ(zone->types().size(), 4u);
        // Type 3 is used by no transition but is still one of the zone's types.
        const char* abbrevs[] = {"LMT", "EDT", "EST", "EPT"};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(zone->types()[i].abbrev, abbrevs[i]);

        // The lookups come in pairs around each transition, one second before and at the instant
        // itself: a transition's type already holds at its own time.
        expectType(zone->lookup(utc(1800, 1, 1)), -17762, "LMT", false);
        expectType(zone->lookup(utc(1919, 12, 31, 23, 59, 59)), -17762, "LMT", false);
        expectType(zone->lookup(utc(1920, 1, 1)), -18000, "EST", false);
        expectType(zone->lookup(utc(2023, 3, 12, 6, 59, 59)), -18000, "EST", false);
        expectType(zone->lookup(utc(2023, 3, 12, 7)), -14400, "EDT", true);
        expectType(zone->lookup(utc(2023, 11, 5, 5, 59, 59)), -14400, "EDT", true);
        expectType(zone->lookup(utc(2023, 11, 5, 6)), -18000, "EST", false);
        if (version == '\0') {
            // No footer: the last transition's type holds from then on.
            expectType(zone->lookup(utc(2024, 7, 1)), -18000, "EST", false);
        } else {
            // The last stored transition leads to EST, so EDT in July 2024 can come only from the
            // footer.
            expectType(zone->lookup(utc(2024, 7, 1)), -14400, "EDT", true);
            expectType(zone->lookup(utc(2024, 12, 1)), -18000, "EST", false);
        }
    }
}

TEST(Tzif, BeforeTheFirstTransitionTypeZeroHolds) {
    ZoneFile file;
    file.types = {{3600, false, "AAA"}, {7200, false, "BBB"}, {0, false, "CCC"}};
    file.times = {utc(2000, 1, 1)};
    // The single transition leads to type 1, BBB. Type 0 is reached by no transition, so AAA can
    // be found only as the type in force before the first one.
    file.indices = {1};
    const auto zone = ZoneRules::parse(writeTzif(file));
    ASSERT_TRUE(zone);
    expectType(zone->lookup(utc(1999, 12, 31, 23, 59, 59)), 3600, "AAA", false);
    expectType(zone->lookup(utc(2000, 1, 1)), 7200, "BBB", false);
    // An empty footer: no rule, so the last transition's type goes on.
    expectType(zone->lookup(utc(2100, 1, 1)), 7200, "BBB", false);
}

TEST(Tzif, WithoutTransitionsTheFooterHoldsForAllTime) {
    const auto zone = ZoneRules::parse(
        testsupport::ruleOnlyZone({{3600, false, "CET"}, {7200, true, "CEST"}}, "CET-1CEST,M3.5.0,M10.5.0/3"));
    ASSERT_TRUE(zone);
    // The rule is not limited to recent years: with no transition to come first, it also answers
    // for 1950.
    expectType(zone->lookup(utc(1950, 7, 1)), 7200, "CEST", true);
    expectType(zone->lookup(utc(2023, 3, 7)), 3600, "CET", false);
    // 26 March 2023 is the last Sunday of the month. The rule gives no hour, so the default of
    // 02:00 applies, which at one hour east is 01:00 UTC.
    expectType(zone->lookup(utc(2023, 3, 26, 1)), 7200, "CEST", true);
}

// Neither transition fits 32 bits, so the version 1 block is written without any. The expected
// changes can be found only by reading the 64-bit block.
TEST(Tzif, SixtyFourBitTransitionsAndLeapRecords) {
    ZoneFile file;
    file.types = {{0, false, "AAA"}, {3600, false, "BBB"}, {7200, false, "CCC"}};
    // The first transition lies before 1901, beyond what 32 bits hold.
    file.times = {utc(1800, 1, 1), utc(2100, 1, 1)};
    file.indices = {1, 2};
    // Leap records lie between the abbreviations and the indicators, so their size must be counted
    // right to reach the footer. A record takes 8 bytes in the first block and 12 in the second,
    // making 24 and 36 bytes here.
    file.leapCount = 3;
    const auto zone = ZoneRules::parse(writeTzif(file));
    ASSERT_TRUE(zone);
    expectType(zone->lookup(utc(1700, 1, 1)), 0, "AAA", false);
    expectType(zone->lookup(utc(1900, 1, 1)), 3600, "BBB", false);
    expectType(zone->lookup(utc(2200, 1, 1)), 7200, "CCC", false);
}

// Tries each proper prefix, from no bytes at all to the file lacking just its last one. For
// version 2 this includes a cut right after the first block, where the data is whole by version 1
// rules but the header promises a second block.
TEST(Tzif, EveryTruncationIsDamaged) {
    for (const char version : {'\0', '2'}) {
        const std::string bytes = writeTzif(easternZone(version));
        // The whole file has to read first; otherwise the rejections below would prove nothing
        // about the cuts.
        ASSERT_TRUE(ZoneRules::parse(bytes));
        for (size_t n = 0; n < bytes.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_FALSE(ZoneRules::parse(bytes.substr(0, n)));
        }
    }
}

// Where the second header, the one a version 2+ reader uses, begins.
size_t secondHeader(const std::string& bytes) { return bytes.find("TZif", 4); }

// Overwrites four bytes in place, highest first, so the length and all later positions stay as
// they were: 2 becomes 00 00 00 02. The shift binds tighter than the mask.
void putBig32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i) & 0xFF);
}

TEST(Tzif, DamagedFilesGiveNoZone) {
    const ZoneFile good = easternZone('2');
    const std::string bytes = writeTzif(good);
    const size_t second = secondHeader(bytes);
    // Offsets in the second data block: 3 transitions of 8 bytes, 3 indices, then types.
    const size_t data = second + 44;
    // A header is 44 bytes: magic 4, version 1, reserved 15 and six counts of 4 bytes each, which
    // start at 20 in the order isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt.
    const size_t firstType = data + 3 * 8 + 3;
    // Each of the four types takes 6 bytes: a 4-byte offset, the daylight flag at +4 and the
    // abbreviation index at +5. The names fill 16 bytes with their NULs, so the final NUL is at
    // chars + 15.
    const size_t chars = firstType + 4 * 6;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Damages a copy of the good file's bytes. The positions worked out above hold for that file
    // only, so changing easternZone means checking them again.
    const auto patched = [&](const char* what, auto change) {
        std::string b = bytes;
        change(b);
        cases.push_back({what, b});
    };
    // Damages the description before it is written, so that counts and layout stay consistent and
    // the bad value itself is what is tested. The damage reaches both blocks, where a patch hits
    // one place.
    const auto rewritten = [&](const char* what, auto change) {
        ZoneFile file = good;
        change(file);
        cases.push_back({what, writeTzif(file)});
    };
    patched("bad magic", [](std::string& b) { b[3] = 'F'; });
    // Version 1 is marked by a NUL byte, so the character '1' is not a valid version.
    patched("version 1 digit", [](std::string& b) { b[4] = '1'; });
    patched("second header of another version", [&](std::string& b) { b[second + 4] = '3'; });
    patched("second header's magic", [&](std::string& b) { b[second] = 'X'; });
    patched("isdst of 2", [&](std::string& b) { b[firstType + 4] = 2; });
    patched("abbreviation index past the characters", [&](std::string& b) { b[firstType + 5] = 100; });
    patched("abbreviations without a final NUL", [&](std::string& b) { b[chars + 15] = 'X'; });
    // The indicator arrays are either absent or hold one entry for each type. With four types, 2
    // here and 5 in the next case are both wrong.
    patched("isutcnt neither 0 nor typecnt", [&](std::string& b) { putBig32(b, second + 20, 2); });
    patched("isstdcnt neither 0 nor typecnt", [&](std::string& b) { putBig32(b, second + 24, 5); });
    // Position 32 is the transition count. At 8 bytes a time this one asks for 34359738360 bytes,
    // more than a 32-bit size can hold.
    patched("counts beyond the data", [&](std::string& b) { putBig32(b, second + 32, 0xFFFFFFFF); });
    // The first block's values are not used for lookups in a version 2 file, but its counts still
    // decide where the second header begins.
    patched("version 1 counts beyond the data", [](std::string& b) { putBig32(b, 32, 0xFFFFFFFF); });
    // The footer is 22 characters with a line feed on either side, so the opening line feed is 24
    // bytes from the end.
    patched("no line feed before the footer", [](std::string& b) { b[b.size() - 24] = 'x'; });
    // Bytes after the footer are otherwise accepted, as the last check of this test shows, so it
    // is the size limit alone that refuses this file.
    patched("far too large", [](std::string& b) { b.append(maxZoneFileSize, '\0'); });
    // Transitions and indices go too, so that the lack of types is tested and not an index
    // pointing at a type that is gone.
    rewritten("no types", [](ZoneFile& s) {
        s.types.clear();
        s.times.clear();
        s.indices.clear();
    });
    // The four types are numbered 0 to 3, so 4 is the first index out of range.
    rewritten("type index out of range", [](ZoneFile& s) { s.indices[1] = 4; });
    rewritten("transitions out of order", [](ZoneFile& s) { std::swap(s.times[1], s.times[2]); });
    // Times must rise strictly: with two equal ones, the type holding at that instant would be
    // ambiguous.
    rewritten("two transitions at one time", [](ZoneFile& s) { s.times[2] = s.times[1]; });
    // The one 32-bit value whose negation does not fit in 32 bits.
    rewritten("offset of -2^31", [](ZoneFile& s) { s.types[2].offset = INT32_MIN; });
    rewritten("footer not a rule", [](ZoneFile& s) { s.footer = "EST5EDT,M13.1.0,M11.1.0"; });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ZoneRules::parse(c.bytes));
    }
    // Bytes after the footer do not belong to the zone and are passed over.
    EXPECT_TRUE(ZoneRules::parse(bytes + "trailing"));
}

// ---- Footer rules ------------------------------------------------------------------------

TEST(PosixTzRule, TypesAtInstants) {
    struct Case {
        const char* rule;
        int64_t at;
        // Seconds east of UTC, the opposite sign to the rule's text: EST5 gives -18000 and
        // <+0330>-3:30 gives 12600.
        int32_t offset;
        const char* abbrev;
        bool isDst;
    };
    // Switch times are local, by the offset in force before the switch. J300/0 is 27 October at
    // 00:00 in BBB, one hour east, so it falls at 23:00 UTC on the 26th. M3.5.0/-1 in 2024 is one
    // hour before 31 March, 23:00 on the 30th at two hours west, hence 01:00 UTC on the 31st. For
    // all-year daylight time, J365/25 is 01:00 EDT on 1 January and 0/0 is 00:00 EST, both 05:00
    // UTC.
    const Case cases[] = {
        // Mm.w.d, the United States since 2007: 02:00 local both ways.
        {"EST5EDT,M3.2.0,M11.1.0", utc(2023, 3, 12, 6, 59, 59), -18000, "EST", false},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2023, 3, 12, 7), -14400, "EDT", true},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2023, 11, 5, 5, 59, 59), -14400, "EDT", true},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2023, 11, 5, 6), -18000, "EST", false},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2400, 7, 1), -14400, "EDT", true},
        {"EST5EDT,M3.2.0,M11.1.0", utc(1600, 1, 1), -18000, "EST", false},
        // No dates: the same rule is assumed.
        {"EST5EDT", utc(2023, 7, 1), -14400, "EDT", true},
        {"EST5EDT", utc(2023, 1, 1), -18000, "EST", false},
        // Week 5 is the last such weekday: Sundays of February 2023 are the 5th to the 26th.
        {"AAA0BBB,M2.5.0/0,M11.1.0", utc(2023, 2, 25, 23, 59, 59), 0, "AAA", false},
        {"AAA0BBB,M2.5.0/0,M11.1.0", utc(2023, 2, 26), 3600, "BBB", true},
        // Negative daylight saving: Irish Standard Time in summer, GMT marked daylight in winter.
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 7, 1), 3600, "IST", false},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 1, 15), 0, "GMT", true},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 10, 29, 0, 59, 59), 3600, "IST", false},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 10, 29, 1), 0, "GMT", true},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 3, 26, 0, 59, 59), 0, "GMT", true},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2023, 3, 26, 1), 3600, "IST", false},
        // Hours past 24 (version 3): 26:00 of the fourth Thursday of March 2023.
        {"IST-2IDT,M3.4.4/26,M10.5.0", utc(2023, 3, 23, 23, 59, 59), 7200, "IST", false},
        {"IST-2IDT,M3.4.4/26,M10.5.0", utc(2023, 3, 24), 10800, "IDT", true},
        // Negative switch times and quoted names.
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2024, 3, 31, 0, 59, 59), -7200, "-02", false},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2024, 3, 31, 1), -3600, "-01", true},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2024, 10, 27, 0, 59, 59), -3600, "-01", true},
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2024, 10, 27, 1), -7200, "-02", false},
        {"<+03>-3", utc(2023, 3, 7), 10800, "+03", false},
        {"<+0330>-3:30", utc(2023, 3, 7), 12600, "+0330", false},
        {"LMT-0:17:30", utc(1850, 1, 1), 1050, "LMT", false},
        {"AAA-167", utc(2023, 3, 7), 167 * 3600, "AAA", false},
        // Southern hemisphere: daylight time spans the turn of the year.
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", utc(2023, 1, 15), 39600, "+11", true},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", utc(2023, 7, 15), 37800, "+1030", false},
        // Jn never counts 29 February: J60 is 1 March in every year.
        {"AAA0BBB,J60/0,J300/0", utc(2024, 2, 29, 23, 59, 59), 0, "AAA", false},
        {"AAA0BBB,J60/0,J300/0", utc(2024, 3, 1), 3600, "BBB", true},
        {"AAA0BBB,J60/0,J300/0", utc(2024, 10, 26, 22, 59, 59), 3600, "BBB", true},
        {"AAA0BBB,J60/0,J300/0", utc(2024, 10, 26, 23), 0, "AAA", false},
        // n counts from 0 and does count 29 February.
        {"AAA0BBB,59/0,300/0", utc(2024, 2, 28, 23, 59, 59), 0, "AAA", false},
        {"AAA0BBB,59/0,300/0", utc(2024, 2, 29), 3600, "BBB", true},
        {"AAA0BBB,59/0,300/0", utc(2023, 2, 28, 23, 59, 59), 0, "AAA", false},
        {"AAA0BBB,59/0,300/0", utc(2023, 3, 1), 3600, "BBB", true},
        // Daylight time all year: it ends at the very instant the next year's begins.
        {"EST5EDT4,0/0,J365/25", utc(2023, 1, 1, 5), -14400, "EDT", true},
        {"EST5EDT4,0/0,J365/25", utc(2023, 1, 1, 4, 59, 59), -14400, "EDT", true},
        {"EST5EDT4,0/0,J365/25", utc(2023, 7, 1), -14400, "EDT", true},
        {"EST5EDT4,0/0,J365/25", utc(2024, 12, 31, 23), -14400, "EDT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rule << " at " << c.at);
        const auto rule = parsePosixTzRule(c.rule);
        ASSERT_TRUE(rule);
        expectType(ruleTypeAt(*rule, c.at), c.offset, c.abbrev, c.isDst);
    }
}

TEST(PosixTzRule, RejectsWhatIsNotARule) {
    // Many entries are one step past a limit: 168 hours, where the table above accepts 167, minute
    // 60, months 0 and 13, week 6, weekday 7, J0 and J366, and day 366 counted from 0. Others lack
    // a name, an offset or the second date, or carry text after a complete rule, since the whole
    // string must be used up.
    const char* const bad[] = {
        "",       "EST",   "5EST",  "<EST5",  "<>5",        "EST5 ",    "EST168",  "EST5:60",   "EST5EDT,M3.2.0",
        "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M0.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0",
        "EST5EDT,J0,J365",         "EST5EDT,J366,J1",        "EST5EDT,366,1",          "EST5EDT,M3.2.0/168,M11.1.0",
        "EST5EDT,M3.2.0,M11.1.0x", "EST5EDT,M3.2.0,,M11.1.0",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parsePosixTzRule(text));
    }
}

TEST(PosixTzRule, AnyInstantOfSixtyFourBitsFallsInTheRepeatingYear) {
    const auto rule = parsePosixTzRule("EST5EDT,M3.2.0,M11.1.0");
    ASSERT_TRUE(rule);
    // 400 Gregorian years are 146097 days, exactly 20871 weeks, so dates and weekdays both repeat
    // and the rule gives the same answer one cycle later.
    constexpr int64_t cycle = 146097LL * 86400;
    // At the ends of the range, a step that adds an offset or goes to a neighbouring year can
    // overflow, so the answer is compared with that of an ordinary year.
    for (const int64_t t : {INT64_MIN, INT64_MIN + 1, INT64_MAX, INT64_MAX - 86400 * 180}) {
        SCOPED_TRACE(t);
        // The remainder takes the sign of t, so a negative one is moved up by a cycle: -1 becomes
        // 12622780799. Folded instants lie between 1970 and 2370.
        const int64_t folded = t % cycle + (t % cycle < 0 ? cycle : 0);
        EXPECT_EQ(ruleTypeAt(*rule, t).abbrev, ruleTypeAt(*rule, folded).abbrev);
    }
}

// ---- Real zones ----------------------------------------------------------------------------

std::optional<std::string> readSystemZone(const std::string& name) {
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    // Stream buffer iterators copy the bytes as they are; formatted reading would drop those that
    // look like white space.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TzifSystemZones, KnownInstantsAndTypeOrder) {
    const auto newYork = readSystemZone("America/New_York");
    const auto berlin = readSystemZone("Europe/Berlin");
    const auto dublin = readSystemZone("Europe/Dublin");
    if (!newYork || !berlin || !dublin) GTEST_SKIP() << "no zone database in /usr/share/zoneinfo";
    const auto ny = ZoneRules::parse(*newYork);
    ASSERT_TRUE(ny);
    std::vector<std::string> abbrevs;
    for (const auto& t : ny->types()) abbrevs.push_back(t.abbrev);
    // EST stands twice. Merging types by abbreviation would shift the numbers of EWT and EPT, so
    // the reader has to keep the file's list as it is.
    EXPECT_EQ(abbrevs, (std::vector<std::string>{"LMT", "EDT", "EST", "EST", "EWT", "EPT"}));
    expectType(ny->lookup(utc(1850, 1, 1)), -17762, "LMT", false);
    // War time has the offset and flag of EDT, so only the abbreviation tells the two apart.
    expectType(ny->lookup(utc(1944, 6, 1)), -14400, "EWT", true);
    expectType(ny->lookup(utc(2023, 3, 12, 6, 59, 59)), -18000, "EST", false);
    expectType(ny->lookup(utc(2023, 3, 12, 7)), -14400, "EDT", true);
    expectType(ny->lookup(utc(2023, 11, 5, 6)), -18000, "EST", false);
    expectType(ny->lookup(utc(2150, 7, 1)), -14400, "EDT", true); // from the footer

    const auto be = ZoneRules::parse(*berlin);
    ASSERT_TRUE(be);
    abbrevs.clear();
    for (const auto& t : be->types()) abbrevs.push_back(t.abbrev);
    EXPECT_EQ(abbrevs,
              (std::vector<std::string>{"LMT", "CEST", "CET", "CEST", "CET", "CEMT", "CEMT", "CEST", "CET"}));

    const auto du = ZoneRules::parse(*dublin);
    ASSERT_TRUE(du);
    expectType(du->lookup(utc(2023, 7, 1)), 3600, "IST", false);
    // The winter type is flagged as daylight time although its offset is the smaller one, so the
    // flag must come from the file and not from comparing offsets.
    expectType(du->lookup(utc(2023, 1, 1)), 0, "GMT", true);
}

// Every compiled zone on this machine reads, and gives at many instants what the C library
// reads from the same file.
TEST(TzifSystemZones, AgreeWithTheCLibrary) {
    const std::filesystem::path root = "/usr/share/zoneinfo";
    if (!std::filesystem::exists(root / "America/New_York")) GTEST_SKIP() << "no zone database in " << root;
    const char* saved = std::getenv("TZ");
    // Copied because setenv in the loop may invalidate the pointer from getenv. An empty optional
    // records that TZ was not set.
    const std::optional<std::string> savedTz = saved ? std::optional<std::string>(saved) : std::nullopt;

    size_t zones = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        // posix/ repeats the zones; right/ counts leap seconds, which the C library applies.
        if (relative.starts_with("posix/") || relative.starts_with("right/")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        // The directory also holds files that are not compiled zones, such as text tables; the
        // magic tells them apart.
        if (!bytes.starts_with("TZif")) continue;
        SCOPED_TRACE(relative);
        const auto zone = ZoneRules::parse(bytes);
        ASSERT_TRUE(zone);
        ++zones;

        ::setenv("TZ", (":" + entry.path().string()).c_str(), 1);
        ::tzset();
        // Every 29 days and 7 hours from 1890 to 2160, past the last transition of a
        // Debian zone file, so that the footer's rule is checked too.
        for (int64_t t = utc(1890, 1, 1); t < utc(2160, 1, 1); t += 29 * 86400 + 7 * 3600) {
            const time_t tt = static_cast<time_t>(t);
            struct tm tm;
            // localtime_r is not required to look at TZ itself, so it depends on the tzset call
            // made after TZ was changed for this zone.
            ASSERT_TRUE(::localtime_r(&tt, &tm));
            const LocalTimeType& type = zone->lookup(t);
            // tm_gmtoff counts seconds east of UTC, like offset. tm_isdst is negative when
            // unknown, so only a positive value counts as daylight time.
            if (type.offset != tm.tm_gmtoff || type.abbrev != tm.tm_zone || type.isDst != (tm.tm_isdst > 0)) {
                ADD_FAILURE() << "at " << t << ": " << type.offset << " " << type.abbrev << " " << type.isDst
                              << ", the C library " << tm.tm_gmtoff << " " << tm.tm_zone << " " << tm.tm_isdst;
                // One mismatch is enough for a zone: a wrong rule could otherwise report thousands
                // of instants. The loop over the files goes on.
                break;
            }
        }
    }
    // A TZ that was not set is removed again, since a variable set to nothing is not the same as
    // an absent one.
    if (savedTz)
        ::setenv("TZ", savedTz->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // Keeps the test from passing when the walk found few or no zones to compare.
    EXPECT_GT(zones, 300u);
}

} // namespace
} // namespace feedreader
