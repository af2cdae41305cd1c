// The date reader: forms tried in order, fields and their ranges, zone names, the zone of
// the result through the local zone, and the database lookup of the forms that end in a
// zone name.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/dates/tzif.hpp"
#include "feedreader/dates/zones.hpp"
#include "support.hpp"
#include "tzif_writer.hpp"

namespace feedreader {
namespace {

using testsupport::ruleOnlyZone;
using testsupport::ScratchDir;

enum class Local { utc, est, eastern };

struct Want {
    const char* utc;   // the instant in UTC, "YYYY-MM-DD hh:mm:ss[.fraction]"; null: the reading fails
    Zone::Kind kind;   // the zone the result carries
    int32_t offset;    // that zone's offset at the instant
    const char* name;  // the name of a fixed or database zone
};

struct Case {
    std::string text;
    Want want;
    Local local = Local::utc;
};

constexpr auto utcKind = Zone::Kind::utc;
constexpr auto localKind = Zone::Kind::local;
constexpr auto fixedKind = Zone::Kind::fixed;
constexpr auto databaseKind = Zone::Kind::database;
constexpr Want fails{nullptr, utcKind, 0, ""};

// The database of these tests: EST (five hours west), CET (CET one hour east, CEST two),
// XYZ (a zone whose only abbreviation is ABC) and QQQ (a damaged file); no PST, no CEST.
class DateReader : public ::testing::Test {
protected:
    DateReader() {
        scratch.write("EST", ruleOnlyZone({{-18000, false, "EST"}}, "EST5"));
        scratch.write("CET", ruleOnlyZone({{3600, false, "CET"}, {7200, true, "CEST"}}, "CET-1CEST,M3.5.0,M10.5.0/3"));
        scratch.write("XYZ", ruleOnlyZone({{7200, false, "ABC"}}, "ABC-2"));
        scratch.write("QQQ", "TZif2, cut short");
        sources.push_back(ZoneSource{scratch.path().string(), false});
        database = [this](std::string_view name) { return lookupDatabaseZone(name, sources); };
    }

    std::shared_ptr<const Zone> localZoneFor(Local which) const {
        switch (which) {
        case Local::utc: return utcLocal;
        case Local::est: return estLocal;
        case Local::eastern: return easternLocal;
        }
        return utcLocal;
    }

    void check(const Case& c) const {
        SCOPED_TRACE("\"" + c.text + "\"");
        const auto got = readDate(c.text, localZoneFor(c.local), database);
        if (!c.want.utc) {
            EXPECT_FALSE(got) << "read as " << (got ? got->seconds : 0);
            return;
        }
        ASSERT_TRUE(got);
        int y, mo, d, h, mi, s;
        char fraction[16] = "";
        ASSERT_GE(std::sscanf(c.want.utc, "%d-%d-%d %d:%d:%d.%9s", &y, &mo, &d, &h, &mi, &s, fraction), 6);
        std::string digits = fraction;
        digits.resize(9, '0');
        EXPECT_EQ(got->seconds, testsupport::utc(y, mo, d, h, mi, s));
        EXPECT_EQ(got->nanos, std::stoi(digits));
        ASSERT_TRUE(got->zone);
        EXPECT_EQ(got->zone->kind, c.want.kind);
        EXPECT_EQ(offsetAt(*got), c.want.offset);
        if (c.want.kind == fixedKind || c.want.kind == databaseKind) {
            EXPECT_EQ(got->zone->name, c.want.name);
        }
        if (c.want.kind == localKind) {
            EXPECT_EQ(got->zone, localZoneFor(c.local));
        }
    }

    ScratchDir scratch;
    std::vector<ZoneSource> sources;
    DatabaseLookup database;
    const std::shared_ptr<const Zone> utcLocal = makeLocalZone("", {});
    const std::shared_ptr<const Zone> estLocal = std::make_shared<const Zone>(
        Zone{Zone::Kind::local, "Local", 0, ZoneRules::parse(ruleOnlyZone({{-18000, false, "EST"}}, "EST5"))});
    const std::shared_ptr<const Zone> easternLocal = std::make_shared<const Zone>(
        Zone{Zone::Kind::local, "Local", 0,
             ZoneRules::parse(ruleOnlyZone({{-18000, false, "EST"}, {-14400, true, "EDT"}},
                                           "EST5EDT,M3.2.0,M11.1.0"))});
};

TEST_F(DateReader, TextsOfFeeds) {
    const Case cases[] = {
        // Trimming, and the common forms.
        {"  Tue, 07 Mar 2023 10:00:00 +0100\n", {"2023-03-07 09:00:00", fixedKind, 3600, ""}},
        {"\xC2\xA0Tue, 07 Mar 2023 10:00:00 +0100\xE3\x80\x80", {"2023-03-07 09:00:00", fixedKind, 3600, ""}},
        {"  \n \r\n\t", fails},
        {"", fails},
        {"Tue, 07 Mar 2023 10:00:00 GMT", {"2023-03-07 10:00:00", fixedKind, 0, "GMT"}},
        {"2023-03-07T10:00:00Z", {"2023-03-07 10:00:00", utcKind, 0, ""}},

        // Zone names read by the first forms go through the local zone alone.
        {"Tue, 07 Mar 2023 10:00:00 EST", {"2023-03-07 10:00:00", fixedKind, 0, "EST"}},
        {"Tue, 07 Mar 2023 10:00:00 EST", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},
        // No EDT period holds then, so the first EDT type gives the offset; the local zone
        // itself is on EST at that instant.
        {"Tue, 07 Mar 2023 10:00:00 EDT", {"2023-03-07 14:00:00", localKind, -18000, ""}, Local::eastern},
        {"Tue, 07 Jul 2023 10:00:00 EDT", {"2023-07-07 14:00:00", localKind, -14400, ""}, Local::eastern},
        {"Tue, 07 Jul 2023 10:00:00 EST", {"2023-07-07 15:00:00", localKind, -14400, ""}, Local::eastern},

        // Forms that end in a zone name look it up in the database.
        {"Tue, 7 Mar 2023 10:00:00 EST", {"2023-03-07 15:00:00", databaseKind, -18000, "EST"}},
        {"Tue, 7 Mar 2023 10:00:00 EST\n", {"2023-03-07 15:00:00", databaseKind, -18000, "EST"}},
        {"Tue, 7 Mar 2023 10:00:00 CET", {"2023-03-07 09:00:00", databaseKind, 3600, "CET"}},
        {"Tue, 7 Jul 2023 10:00:00 CEST", {"2023-07-07 10:00:00", fixedKind, 0, "CEST"}},
        {"Tue, 7 Mar 2023 10:00:00 PST", {"2023-03-07 10:00:00", fixedKind, 0, "PST"}},
        {"Tue,07 March 2023 14:20:30 EST", {"2023-03-07 19:20:30", databaseKind, -18000, "EST"}},
        {"mon,6 Mar 2023 10:00:00 EST", {"2023-03-06 15:00:00", databaseKind, -18000, "EST"}},
        {"Mon,6 Mar 2023 10:00:00 EST", fails}, // that form's literal mon is lower case
        // The local zone is asked first; the database only when the local zone has no such
        // abbreviation.
        {"Tue, 7 Mar 2023 10:00:00 EST", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},
        // A database zone without that abbreviation, and a damaged file: a fixed offset.
        {"Tue, 7 Mar 2023 10:00:00 XYZ", {"2023-03-07 10:00:00", fixedKind, 0, "XYZ"}},
        {"Tue, 7 Mar 2023 10:00:00 QQQ", {"2023-03-07 10:00:00", fixedKind, 0, "QQQ"}},
        {"Tue, 7 Mar 2023 10:00:00 UTC", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"Tue, 7 Mar 2023 10:00:00 GMT+2", {"2023-03-07 08:00:00", fixedKind, 7200, "GMT+2"}},
        // The form without a year gives year 0.
        {"Tue, 7 Mar 10:00:00 EST", {"0000-03-07 15:00:00", databaseKind, -18000, "EST"}},

        // Zone names.
        {"Tue, 07 Mar 2023 10:00:00 +03", {"2023-03-07 10:00:00", fixedKind, 0, "+03"}},
        {"Tue, 07 Mar 2023 10:00:00 -5", {"2023-03-07 10:00:00", fixedKind, 0, "-5"}},
        {"Tue, 07 Mar 2023 10:00:00 +24", {"2023-03-06 10:00:00", fixedKind, 86400, ""}}, // {+HH}, not a name
        {"Tue, 07 Mar 2023 10:00:00 GMT+2", {"2023-03-07 08:00:00", fixedKind, 7200, "GMT+2"}},
        {"Tue, 07 Mar 2023 10:00:00 GMT-10", {"2023-03-07 20:00:00", fixedKind, -36000, "GMT-10"}},
        {"Tue, 07 Mar 2023 10:00:00 GMT+0300", {"2023-03-07 07:00:00", fixedKind, 10800, ""}},
        {"Tue, 07 Mar 2023 10:00:00 GMT+24", fails},
        {"Tue, 07 Mar 2023 10:00:00 GMT+000000000000000000000003",
         {"2023-03-07 07:00:00", fixedKind, 10800, "GMT+000000000000000000000003"}},
        {"Tue, 07 Mar 2023 10:00:00 GMT-99999999999999999999", fails},
        {"Tue, 07 Mar 2023 10:00:00 +99999999999999999999", fails},
        {"Tue, 07 Mar 2023 10:00:00 GMT-07:00", fails},
        {"Tue, 07 Mar 2023 10:00:00 UTC-05:00", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"Tue, 07 Mar 2023 10:00:00 ChST", {"2023-03-07 10:00:00", fixedKind, 0, "ChST"}},
        {"Tue, 07 Mar 2023 10:00:00 WITA", {"2023-03-07 10:00:00", fixedKind, 0, "WITA"}},
        {"Tue, 07 Mar 2023 10:00:00 ACWST", {"2023-03-07 10:00:00", fixedKind, 0, "ACWST"}},
        {"Tue, 07 Mar 2023 10:00:00 utc", fails},
        {"Tue, 07 Mar 2023 10:00:00 ESTX", fails},
        {"Tue, 07 Mar 2023 10:00:00 ABCD", fails},
        {"Tue, 07 Mar 2023 10:00:00 ABCDEF", fails},
        {"Tue, 07 Mar 2023 10:00:00 ACWSTT", fails},
        {"Tue, 07 Mar 2023 10:00:00 Z", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"Tue, 07 Mar 2023 10:00:00 UT", {"2023-03-07 10:00:00", utcKind, 0, ""}},

        // A name in parentheses only after GMT and an offset, as JavaScript writes dates.
        {"Tue Mar 07 2023 10:00:00 GMT+0100 (CET)", {"2023-03-07 09:00:00", fixedKind, 3600, "CET"}},
        {"Tue Mar 07 2023 10:00:00 GMT+0100 (Central European Standard Time)", fails},
        {"Tue, 07 Mar 2023 10:00:00 -0500 (EST)", fails},
        {"Tue, 07 Mar 2023 10:00:00 +0000 (UTC)", fails},

        // A numeric offset gives the local zone only when the local zone has that offset
        // then, and also the name when one was written.
        {"Tue, 07 Mar 2023 10:00:00 -0500", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},
        {"Tue, 07 Mar 2023 10:00:00 +0000", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 7 Mar 2023 10:00:00 -0500 EST", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},
        {"Tue, 7 Mar 2023 10:00:00 -0500 XST", {"2023-03-07 15:00:00", fixedKind, -18000, "XST"}, Local::est},
        {"Tue, 7 Mar 2023 10:00:00 -0400 EDT", {"2023-03-07 14:00:00", fixedKind, -14400, "EDT"}, Local::eastern},
        {"Tue, 07 Mar 2023 10:00:00 EST -0500", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},
        {"Tue, 07 Mar 2023 10:00:00 EST -0500", {"2023-03-07 15:00:00", fixedKind, -18000, "EST"}},
        // Here GMT is literal text of an earlier form, not a zone name.
        {"Tue, 7 Mar 2023 10:00:00 +0000 GMT", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 7 Mar 2023 10:00:00 +0000 CET", {"2023-03-07 10:00:00", fixedKind, 0, "CET"}},

        // Literals that carry a meaning.
        {"Tue, Mar 7 2023 10:00:00 -700", {"2023-03-07 17:00:00", fixedKind, -25200, ""}},
        {"Tue, Mar 7 2023 10:00:00 -0700", {"2023-03-07 17:00:00", fixedKind, -25200, ""}},
        {"March 7, 2023, 3:25 p.m.", {"2023-03-07 15:25:00", utcKind, 0, ""}},
        {"March 7, 2023, 12:25 p.m.", {"2023-03-07 12:25:00", utcKind, 0, ""}},
        {"March 7, 2023, 3:25 P.M.", fails},

        // Fractions of a second.
        {"2023-03-07T10:00:00.123456789123+05:30", {"2023-03-07 04:30:00.123456789", fixedKind, 19800, ""}},
        {"2023-03-07T10:00:00,5Z", {"2023-03-07 10:00:00.5", utcKind, 0, ""}},
        {"2023-03-07T10:00:00.Z", fails},
        {"Tue, 07 Mar 2023 10:00:00.5 +0000", {"2023-03-07 10:00:00.5", localKind, 0, ""}},
        {"2023-03-07 00:00:00.0 10:20:30.5 +0100", {"2023-03-07 09:20:30.5", fixedKind, 3600, ""}},
        {"2023-03-07 00:00:00.00 10:20:30.5 +0100", fails},
        {"2023-03-07 00:00:00.0 10:20:30 +0100", fails},
        {"2023-03-07 00:00:00.0 10:20:30.55 +0100", fails},

        // RFC 3339 details.
        {"2023-03-07t10:00:00Z", fails},
        {"2023-03-07T10:00:00+24:00", {"2023-03-06 10:00:00", fixedKind, 86400, ""}},
        {"2023-03-07T10:00:00-99:99", {"2023-03-11 14:39:00", fixedKind, -362340, ""}},
        {"2023-03-07T10:00:00+0530", {"2023-03-07 04:30:00", fixedKind, 19800, ""}},
        {"2023-03-07T10:00:00+05:30:15", {"2023-03-07 04:29:45", fixedKind, 19815, ""}},

        // Numeric dates: earlier forms win.
        {"2023-03-07", {"2023-03-07 00:00:00", utcKind, 0, ""}},
        {"2023-3-7", {"2023-03-07 00:00:00", utcKind, 0, ""}},
        {"03/04/2023", {"2023-04-03 00:00:00", utcKind, 0, ""}},
        {"12/25/2023", {"2023-12-25 00:00:00", utcKind, 0, ""}},
        {"7.3.2023 10:00:00", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"23/3/7 10:00", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"-5/3/7 10:00", {"1995-03-07 10:00:00", utcKind, 0, ""}},
        {"+5-3-7 10:00", {"2005-03-07 10:00:00", utcKind, 0, ""}},
        {"6/3/7 10:00", {"0000-03-07 10:00:00", utcKind, 0, ""}},
        {"6-2-29 10:00", {"0000-02-29 10:00:00", utcKind, 0, ""}},

        // Days, months and clock fields.
        {"Tue, 29 Feb 2023 10:00:00 +0000", fails},
        {"Thu, 29 Feb 2024 10:00:00 +0000", {"2024-02-29 10:00:00", localKind, 0, ""}},
        {"Sat, 31 Apr 2023 10:00:00 +0000", fails},
        {"Tue, 00 Mar 2023 10:00:00 +0000", fails},
        {"Sun, 07 Mar 2023 10:00:00 +0000", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"tue, 07 MAR 2023 10:00:00 +0000", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue,  07  Mar  2023  10:00:00  +0000", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 07 Mar 2023 10:00:00\t+0000", fails},
        {"Tue, 07 Mar 2023\n10:00:00 +0000", fails},
        {"Tue, 07 Mar 23 10:00:00 +0000", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 07 Mar 69 10:00:00 +0000", {"1969-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 07 Mar 68 10:00:00 +0000", {"2068-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 7 Mar -5 10:00:00 +0000", {"1995-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 07 Sept 2023 10:00:00 +0000", fails},
        {"Tue, 07 Mar 2023 24:00:00 +0000", fails},
        {"Tue, 07 Mar 2023 10:00:60 +0000", fails},
        {"Tue, 07 Mar 2023 10:60:00 +0000", fails},
        {"Tue, 07 Mar 2023 10:00:00 +0000 ", {"2023-03-07 10:00:00", localKind, 0, ""}},
        {"Tue, 07 Mar 2023 10:00:00 +0000 x", fails},
        {"Tuesday, 07-Mar-23 10:00:00 GMT", {"2023-03-07 10:00:00", fixedKind, 0, "GMT"}},
        {"Tue, 07 Mar 2023 1 +0100", {"2023-03-07 00:00:00", fixedKind, 3600, ""}},
        {"March 7, 2023", {"2023-03-07 00:00:00", utcKind, 0, ""}},
        {"Tue Mar  7 10:00:00 2023", {"2023-03-07 10:00:00", utcKind, 0, ""}},
        {"Tue Mar 7 10:00:00 EST 2023", {"2023-03-07 10:00:00", fixedKind, 0, "EST"}},
        {"Tue Mar 7 10:00:00 EST 2023", {"2023-03-07 15:00:00", localKind, -18000, ""}, Local::est},

        // The 12-hour clock.
        {"Tuesday, March 7, 2023 12:05 AM", {"2023-03-07 00:05:00", utcKind, 0, ""}},
        {"Tuesday, March 7, 2023 12:05 PM", {"2023-03-07 12:05:00", utcKind, 0, ""}},
        {"Tuesday, March 7, 2023 01:05 PM", {"2023-03-07 13:05:00", utcKind, 0, ""}},
        {"Tuesday, March 7, 2023 1:05 PM", fails},
        {"Tuesday, March 7, 2023 13:05 PM", fails},
        {"Tuesday, March 7, 2023 01:05 pm", fails},
        {"Tue Mar 07, 2023 3:05 pm", {"2023-03-07 15:05:00", utcKind, 0, ""}},
        {"Mar 07 2023 11:05:00PM", {"2023-03-07 23:05:00", utcKind, 0, ""}},
        {"3/7/2023 0:05:00 PM", {"2023-03-07 12:05:00", utcKind, 0, ""}},
    };
    for (const auto& c : cases) check(c);
}

// Two types share an abbreviation: the first pass takes the offset in effect at the instant
// the first matching type gives, which may be another type's.
TEST_F(DateReader, TwoPassesOverTypesThatShareAnAbbreviation) {
    testsupport::ZoneFile file;
    file.types = {{3600, false, "XST"}, {7200, false, "XST"}, {0, false, "YST"}};
    file.times = {testsupport::utc(2023, 1, 1), testsupport::utc(2023, 6, 1)};
    file.indices = {2, 1};
    const auto rules = ZoneRules::parse(testsupport::writeTzif(file));
    ASSERT_TRUE(rules);
    const auto local = std::make_shared<const Zone>(Zone{Zone::Kind::local, "Local", 0, rules});

    // In the +2 period: 10:00 at +1 lies in it, so the offset is that of the period, +2.
    auto got = readDate("Mon, 10 Jul 2023 10:00:00 XST", local, database);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seconds, testsupport::utc(2023, 7, 10, 8));
    EXPECT_EQ(got->zone, local);
    // Just after the switch neither offset lands in an XST period: the first type's +1.
    got = readDate("Thu, 01 Jun 2023 00:30:00 XST", local, database);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seconds, testsupport::utc(2023, 5, 31, 23, 30));
    // Before 2023 type 0 holds, an XST period.
    got = readDate("Thu, 01 Jun 2022 00:30:00 XST", local, database);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seconds, testsupport::utc(2022, 5, 31, 23, 30));
}

TEST_F(DateReader, WithoutADatabaseNamesStayFixed) {
    const auto got = readDate("Tue, 7 Mar 2023 10:00:00 EST", utcLocal, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->zone->kind, Zone::Kind::fixed);
    EXPECT_EQ(got->seconds, testsupport::utc(2023, 3, 7, 10));
}

// Garbage of every shape must fail cleanly and never read outside the text.
TEST_F(DateReader, TextsThatNoFormReads) {
    const char* const texts[] = {
        "yesterday", "Tue", "Tue,", "2023", "2023-", "2023-03-0", "+", "-", "6", "6/", "6/1/", "Z", "GMT",
        "\xFF\xFE", "Tue, 07 Mar 2023 10:00:00 GMT+",
        "Tue, 07 Mar 2023 10:00:00 (CET)", "Tue Mar 07 2023 10:00:00 GMT+0100 (CET", "2023-03-07T10:00:00+05:3",
        "2023-03-07T10:00:00.", "99999-01-01", "2023-13-01", "2023-00-10", "0x2023-03-07",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readDate(text, utcLocal, database));
        const std::string s(text);
        for (size_t n = 0; n < s.size(); ++n) (void)readDate(std::string_view(s).substr(0, n), utcLocal, database);
    }
}

TEST(DateReaderDefaults, UseTheProcessLocalZone) {
    const auto got = readDate("2023-03-07T10:00:00+00:00");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->seconds, testsupport::utc(2023, 3, 7, 10));
    // Whether the local zone or a fixed offset, the offset is the one written.
    EXPECT_EQ(offsetAt(*got), 0);
    EXPECT_FALSE(readDate("not a date"));
}

} // namespace
} // namespace feedreader
