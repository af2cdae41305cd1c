// The date reader on any text, against a local zone with daylight saving time and a
// database that holds a zone under every name it is asked for.

#include <memory>
#include <string>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/dates/zones.hpp"
#include "fuzz_support.hpp"

using feedreader::Zone;

namespace {

struct Zones {
    std::shared_ptr<const Zone> local;
    std::shared_ptr<const feedreader::ZoneRules> rules; // of the zone the database hands out
};

const Zones& zones() {
    static const Zones z = [] {
        Zones made;
        // A zone with daylight saving time, so that abbreviations have two offsets.
        made.local = feedreader::makeLocalZone("America/New_York", feedreader::systemZoneSources());
        const auto berlin = feedreader::lookupDatabaseZone("Europe/Berlin", feedreader::systemZoneSources());
        if (berlin) made.rules = berlin->rules;
        return made;
    }();
    return z;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    const Zones& z = zones();
    std::string asked;
    const feedreader::DatabaseLookup database = [&](std::string_view name) -> std::shared_ptr<const Zone> {
        // Only names that can be zone names may reach the database.
        FUZZ_CHECK(feedreader::isZoneName(name));
        asked = name;
        if (!z.rules) return nullptr;
        return std::make_shared<const Zone>(Zone{Zone::Kind::database, std::string(name), 0, z.rules});
    };

    const auto t = feedreader::readDate(text, z.local, database);
    if (!t) return 0;
    fuzz::checkInstant(*t);
    if (t->zone->kind == Zone::Kind::database) FUZZ_CHECK(t->zone->name == asked);
    // A zone name the text wrote is part of the text.
    if (t->zone->kind == Zone::Kind::fixed && !t->zone->name.empty())
        FUZZ_CHECK(text.find(t->zone->name) != std::string_view::npos);
    return 0;
}
