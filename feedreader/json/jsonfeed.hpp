#pragma once
// Entries of JSON Feed documents (versions 1.0 and 1.1).

#include <string_view>

#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"

namespace feedreader {

// The whole document, from its first byte: one JSON text (RFC 8259) with nothing but
// blanks around it, whose objects hold values of the kinds JSON Feed gives their
// members. Every element of "items" that is an object gives one entry, in order. Any
// departure fails the whole document (ErrorKind::unreadable) with no entries.
Result<ParsedFeed> readJsonFeed(std::string_view document);

} // namespace feedreader
