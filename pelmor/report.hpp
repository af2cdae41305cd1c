#pragma once
// The report printer: one digest block per kept entry.

#include <memory>
#include <string>

#include "feedreader/dates/instant.hpp"

namespace pelmor {

struct item {
    std::string link;
    std::shared_ptr<const feedreader::Instant> published; // shared with the parsed feed's entry
    std::string title;

    // Writes the item block to standard output in one write.
    void show() const;
};

// "March 5, 2023": the date of the instant in its own zone.
std::string dateLine(const feedreader::Instant& t);

// The whole block: date line, title, link, each with a line feed, then an empty line.
// it.published must refer to an instant.
std::string itemBlock(const item& it);

} // namespace pelmor
