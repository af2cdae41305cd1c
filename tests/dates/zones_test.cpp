// Zones by name: which names are looked up, directories and zip archives searched in
// order, ZONEINFO, and the local zone that a TZ value chooses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feedreader/dates/tzif.hpp"
#include "feedreader/dates/zones.hpp"
#include "support.hpp"
#include "tzif_writer.hpp"

namespace feedreader {
namespace {

using testsupport::ScratchDir;
using testsupport::utc;

// A zone with one type at -18000 seconds, five hours west of UTC. The rule string counts the other
// way round, hours to add to reach UTC, so its 5 agrees with the negative offset.
std::string estZone() { return testsupport::ruleOnlyZone({{-18000, false, "EST"}}, "EST5"); }
// CET is listed before CEST, so firstAbbrev gives "CET" for this zone and "EST" for estZone. The
// tests use that difference to tell which file a lookup has read.
std::string cetZone() {
    return testsupport::ruleOnlyZone({{3600, false, "CET"}, {7200, true, "CEST"}}, "CET-1CEST,M3.5.0,M10.5.0/3");
}

// The first abbreviation of a zone, or "" when there is no zone or it has no types.
std::string firstAbbrev(const std::shared_ptr<const Zone>& zone) {
    // A zone can exist with null rules, which is how UTC shows up here, so both pointers are
    // tested before the types are read. A failed lookup then shows as a mismatch with "" and not
    // as a crash.
    if (!zone || !zone->rules || zone->rules->types().empty()) return "";
    return zone->rules->types()[0].abbrev;
}

// Sets an environment variable for the life of the object, then puts back what was there.
class EnvVar {
public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass literals. The
    // value is used in the constructor alone.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because the pointer from getenv may no longer hold
        // after the setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null removes the variable, while "" sets it to an empty string. The ZONEINFO test needs
        // both states.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // An empty old_ means the variable was not set before, which differs from a variable set to
    // "", so the first is removed again and the second is written back.
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would put the old value back a second time, perhaps over a value set in between.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ZoneNames, OnlyNamesMadeOfZoneCharactersAreLookedUp) {
    struct Case {
        std::string name;
        bool ok;
    };
    // A dot is refused anywhere in a name, which rules out "." and ".." as path parts along with
    // "a.b". Slashes may stand between parts but not at the start, at the end or doubled. The
    // length given with "EST\0x" keeps the NUL and the x in the string; without it the case would
    // be plain "EST", which is accepted. The last two cases mark the limit: 255 characters pass,
    // 256 do not.
    const Case cases[] = {
        {"EST", true},
        {"America/New_York", true},
        {"America/Argentina/Buenos_Aires", true},
        {"Etc/GMT+5", true},
        {"GMT-0", true},
        {"+03", true},
        {"", false},
        {"/etc/passwd", false},
        {"../etc/passwd", false},
        {"America/../../etc/passwd", false},
        {"./EST", false},
        {"America//New_York", false},
        {"America/", false},
        {"EST\n", false},
        {"a b", false},
        {"a.b", false},
        {"Am\xC3\xA9rica", false},
        {std::string("EST\0x", 5), false},
        {"C:\\zones", false},
        {std::string(255, 'A'), true},
        {std::string(256, 'A'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isZoneName(c.name), c.ok);
    }
}

// GoogleTest builds a new fixture object for each test, so files written by one test are not seen
// through the scratch member of another.
class ZoneDirectories : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Joins the path and creates nothing, so it can also name a directory that does not exist.
    std::string dir(const char* name) const { return (scratch.path() / name).string(); }
};

TEST_F(ZoneDirectories, FindsAZoneFiledUnderExactlyItsName) {
    scratch.write("first/EST", estZone());
    scratch.write("first/Europe/Paris", cetZone());
    const ZoneSource sources[] = {{dir("first"), false}};

    const auto est = lookupDatabaseZone("EST", sources);
    ASSERT_TRUE(est);
    EXPECT_EQ(est->kind, Zone::Kind::database);
    EXPECT_EQ(est->name, "EST");
    EXPECT_EQ(firstAbbrev(est), "EST");
    // estZone has a single type, so the choice of date does not matter to the offset.
    EXPECT_EQ(offsetAt(Instant{utc(2023, 3, 7), 0, est}), -18000);
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("Europe/Paris", sources)), "CET");

    // This differs from the filed name in letter case alone.
    EXPECT_FALSE(lookupDatabaseZone("est", sources));
    EXPECT_FALSE(lookupDatabaseZone("PST", sources));
    EXPECT_FALSE(lookupDatabaseZone("Europe", sources)); // a directory, not a zone
}

TEST_F(ZoneDirectories, SearchesTheSourcesInOrderPastDamagedOrMissingZones) {
    // The text begins with the TZif magic, so a test of the first bytes alone would take it for a
    // zone; the lookup has to go on to the next source when the rest cannot be read.
    scratch.write("first/EST", "TZif2 but damaged");
    scratch.write("second/EST", estZone());
    scratch.write("second/CET", cetZone());
    // Holds EST data under the name CET, so a search that reached the third source before the
    // second would answer "EST".
    scratch.write("third/CET", estZone());
    const ZoneSource sources[] = {{dir("missing"), false}, {dir("first"), false}, {dir("second"), false},
                                  {dir("third"), false}};
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("EST", sources)), "EST");
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("CET", sources)), "CET"); // the first readable one
}

TEST_F(ZoneDirectories, ANameCannotReachAFileOutsideTheSources) {
    // A readable zone, so the refusals below cannot come from its contents.
    scratch.write("outside", estZone());
    scratch.write("zones/EST", estZone());
    const ZoneSource sources[] = {{dir("zones"), false}};
    // Shows first that the source itself works; otherwise the two refusals would prove nothing.
    ASSERT_TRUE(lookupDatabaseZone("EST", sources));
    EXPECT_FALSE(lookupDatabaseZone("../outside", sources));
    EXPECT_FALSE(lookupDatabaseZone((scratch.path() / "outside").string(), sources));
}

TEST_F(ZoneDirectories, ReadsTheFileAfreshAtEachLookup) {
    scratch.write("zones/XST", estZone());
    const ZoneSource sources[] = {{dir("zones"), false}};
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("XST", sources)), "EST");
    // Replaces the file under the same name. A result kept from the first lookup would still say
    // "EST".
    scratch.write("zones/XST", cetZone());
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("XST", sources)), "CET");
}

class ZoneArchive : public ZoneDirectories {
protected:
    // Builds a zip of the files under in/, EST stored and the rest deflated, with Python's
    // zipfile.
    std::optional<std::string> makeZip() {
        const std::string zip = dir("zones.zip");
        const std::string script = scratch.write("make_zip.py", R"(
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w") as z:
    for base, dirs, files in os.walk(root):
        for f in sorted(files):
            path = os.path.join(base, f)
            name = os.path.relpath(path, root)
            method = zipfile.ZIP_STORED if name == "EST" else zipfile.ZIP_DEFLATED
            z.write(path, name, compress_type=method)
)").string();
        // Single quotes keep a path with blanks in one argument; the path itself must hold no
        // single quote.
        const std::string command = "python3 '" + script + "' '" + dir("in") + "' '" + zip + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        return zip;
    }
};

TEST_F(ZoneArchive, FindsStoredAndDeflatedEntriesByExactName) {
    scratch.write("in/EST", estZone());
    scratch.write("in/Europe/Paris", cetZone());
    const auto zip = makeZip();
    if (!zip) GTEST_SKIP() << "python3 with zipfile is needed to build the archive";
    const ZoneSource sources[] = {{*zip, true}};
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("EST", sources)), "EST");
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("Europe/Paris", sources)), "CET");
    EXPECT_FALSE(lookupDatabaseZone("europe/paris", sources));
    // The script adds files and no directory entries, so "Europe" is just the start of another
    // entry's name.
    EXPECT_FALSE(lookupDatabaseZone("Europe", sources));
    EXPECT_FALSE(lookupDatabaseZone("PST", sources));
}

TEST_F(ZoneArchive, ADamagedArchiveOrEntryGivesWayToTheNextSource) {
    scratch.write("in/EST", estZone());
    const auto zip = makeZip();
    if (!zip) GTEST_SKIP() << "python3 with zipfile is needed to build the archive";
    // The fallback files CET data under the name EST, so "CET" in the results shows that the
    // archive was passed over.
    scratch.write("fallback/EST", cetZone());
    scratch.write("not.zip", "PK but not an archive");
    const ZoneSource notZip[] = {{dir("not.zip"), true}, {dir("fallback"), false}};
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("EST", notZip)), "CET");

    // Change one letter of the stored entry's abbreviation: still a zone file, but its
    // CRC-32 no longer holds.
    std::ifstream in(*zip, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The NUL belongs to the search. The entry's file name is also EST, but the file data follows
    // it directly, so "EST\0" first matches the abbreviation in the zone data. This works because
    // EST is stored and its bytes stand unchanged in the archive.
    const size_t abbrev = bytes.find(std::string("EST\0", 4));
    ASSERT_NE(abbrev, std::string::npos);
    // If the checksum were not compared, the lookup would answer "XST" from the archive.
    bytes[abbrev] = 'X';
    const std::string damaged = scratch.write("damaged.zip", bytes).string();
    const ZoneSource sources[] = {{damaged, true}, {dir("fallback"), false}};
    EXPECT_EQ(firstAbbrev(lookupDatabaseZone("EST", sources)), "CET");
}

TEST_F(ZoneDirectories, ZoneinfoIsSearchedBeforeTheSystemDirectories) {
    scratch.write("zones/Test/Only_Here", estZone());
    {
        // The temporary string lives until the constructor returns, which is enough since setenv
        // copies the value. The inner block ends the setting before the next one is made.
        EnvVar zoneinfo("ZONEINFO", dir("zones").c_str());
        const auto sources = databaseZoneSources();
        // The ZONEINFO entry plus the three system directories.
        ASSERT_EQ(sources.size(), 4u);
        EXPECT_EQ(sources[0].path, dir("zones"));
        EXPECT_FALSE(sources[0].isZip);
        EXPECT_EQ(sources[1].path, "/usr/share/zoneinfo/");
        EXPECT_EQ(sources[2].path, "/usr/share/lib/zoneinfo/");
        EXPECT_EQ(sources[3].path, "/usr/lib/locale/TZ/");
        EXPECT_EQ(firstAbbrev(lookupDatabaseZone("Test/Only_Here")), "EST");
    }
    {
        // The test makes no file here, so the zip flag has to follow from the path.
        EnvVar zoneinfo("ZONEINFO", "/somewhere/zoneinfo.zip");
        const auto sources = databaseZoneSources();
        ASSERT_EQ(sources.size(), 4u);
        EXPECT_TRUE(sources[0].isZip);
    }
    // An empty value counts as unset. The cast gives both list elements the type const char*; with
    // a bare nullptr the list would have no common type to deduce.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        EnvVar zoneinfo("ZONEINFO", value);
        EXPECT_EQ(databaseZoneSources().size(), 3u);
        EXPECT_FALSE(lookupDatabaseZone("Test/Only_Here"));
    }
}

TEST_F(ZoneDirectories, TzChoosesTheLocalZone) {
    const std::string estFile = scratch.write("zones/EST", estZone()).string();
    const std::string damagedFile = scratch.write("zones/Damaged", "TZif").string();
    const ZoneSource sources[] = {{dir("zones"), false}};
    struct Case {
        std::optional<std::string> tz;
        const char* abbrev; // "" for UTC, a zone without types
    };
    // A leading colon makes no difference. An absolute path is read as a file, a relative name is
    // looked up in the sources, and whatever cannot be found or read ends as UTC.
    const Case cases[] = {
        {"", ""},
        {"UTC", ""},
        {":UTC", ""},
        {":", ""},
        {estFile, "EST"},
        {":" + estFile, "EST"},
        {"EST", "EST"},
        {":EST", "EST"},
        {"Missing", ""},
        {"/no/such/file", ""},
        {damagedFile, ""},
        {"Damaged", ""},
        {"../zones/EST", ""},
        {"EST5EDT,M3.2.0,M11.1.0", ""}, // a rule, not a zone of the database
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz ? *c.tz : "(unset)");
        const auto zone = makeLocalZone(c.tz, sources);
        // Even a TZ value that names nothing readable gives a zone, not null.
        ASSERT_TRUE(zone);
        EXPECT_EQ(zone->kind, Zone::Kind::local);
        EXPECT_EQ(firstAbbrev(zone), c.abbrev);
        // firstAbbrev also returns "" for rules without types, so this asks for null rules as
        // well.
        if (!*c.abbrev) {
            EXPECT_FALSE(zone->rules);
        }
    }
    const auto est = makeLocalZone("EST", sources);
    EXPECT_EQ(offsetAt(Instant{utc(2023, 3, 7), 0, est}), -18000);
    EXPECT_EQ(offsetAt(Instant{utc(2023, 3, 7), 0, makeLocalZone("", sources)}), 0);
}

TEST(LocalZone, UnsetTzReadsEtcLocaltime) {
    const auto zone = makeLocalZone(std::nullopt, systemZoneSources());
    ASSERT_TRUE(zone);
    EXPECT_EQ(zone->kind, Zone::Kind::local);
    std::ifstream in("/etc/localtime", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The machine may have no such file, or one that cannot be parsed. Both sides are therefore
    // compared as present or absent: an unopened file leaves bytes empty, and the local zone must
    // agree with what the parser makes of that.
    EXPECT_EQ(zone->rules != nullptr, ZoneRules::parse(bytes) != nullptr);
}

TEST(LocalZone, IsSetUpOnceForAllThreads) {
    std::vector<const Zone*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own slot of a vector that is not resized, so no lock is needed, and
    // the joins below come before any slot is read.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = localZone().get(); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(seen[0]);
    // Compares addresses, so a second zone with equal contents would fail too.
    for (const Zone* z : seen) EXPECT_EQ(z, seen[0]);
    EXPECT_EQ(localZone().get(), seen[0]);
    EXPECT_EQ(localZone()->kind, Zone::Kind::local);
}

} // namespace
} // namespace feedreader
