#pragma once
// Entries of Atom 0.3 and 1.0 documents (root feed).
#include <string_view>
#include "feedreader/core/error.hpp"
#include "feedreader/core/feed.hpp"

namespace feedreader {
// The whole document, from its first byte.
Result<ParsedFeed> readAtom(std::string_view document);
}
