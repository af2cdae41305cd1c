#pragma once
// Publication dates as feeds write them: a fixed catalogue of date forms, tried in order,
// the first that reads the whole text deciding.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "feedreader/dates/instant.hpp"

namespace feedreader {

// A zone of the time-zone database by name, or null when it holds none.
using DatabaseLookup = std::function<std::shared_ptr<const Zone>(std::string_view name)>;

// The instant a date text gives, with its zone: UTC, the local zone, a fixed offset (named
// with the zone name the text wrote, when it wrote one) or, for the forms that end in a
// zone name, a zone of the database. None when no form reads the text.
std::optional<Instant> readDate(std::string_view text);

// The same against a given local zone and database.
std::optional<Instant> readDate(std::string_view text, const std::shared_ptr<const Zone>& local,
                                const DatabaseLookup& database);

} // namespace feedreader
