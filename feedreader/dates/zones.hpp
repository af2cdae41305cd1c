#pragma once
// The local zone, chosen by TZ once per run, and zones of the system's time-zone database
// found by name.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feedreader/dates/instant.hpp"

namespace feedreader {

// A place that holds compiled zone files under their names: a directory, or a zip archive.
struct ZoneSource {
    std::string path;
    bool isZip = false;
};

// The system's zone directories, in the order they are searched.
std::span<const ZoneSource> systemZoneSources();

// Where a zone named in a feed date is looked for: the place ZONEINFO names, when it is
// set and not empty (a zip archive when its name ends in ".zip"), then the system's
// zone directories.
std::vector<ZoneSource> databaseZoneSources();

// Whether a name can be a zone of the database: letters, digits, "/", "_", "-" and "+",
// in segments that are not empty and do not begin with "/". Only such names are looked
// up, so a name a feed writes cannot reach a file outside the zone directories.
bool isZoneName(std::string_view name);

// The zone filed under exactly that name in the first source that holds a readable one,
// read afresh; null when no source does.
std::shared_ptr<const Zone> lookupDatabaseZone(std::string_view name, std::span<const ZoneSource> sources);
std::shared_ptr<const Zone> lookupDatabaseZone(std::string_view name);

// The local zone for a value of TZ (none: TZ is unset), built afresh. Unset reads
// /etc/localtime; empty or "UTC" is UTC, a zone without any types; a leading ":" is
// ignored; a value starting with "/" names a zone file, any other value a zone in the
// given sources. A zone that cannot be loaded is UTC.
std::shared_ptr<const Zone> makeLocalZone(std::optional<std::string_view> tz, std::span<const ZoneSource> sources);

// The process's local zone, from TZ and the system's zone directories, set up on first use.
const std::shared_ptr<const Zone>& localZone();

} // namespace feedreader
