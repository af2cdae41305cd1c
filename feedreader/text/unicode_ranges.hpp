#pragma once
// Internal to the text area: the generated Unicode property tables and their lookup.

#include <algorithm>
#include <iterator>

namespace feedreader::text {

struct CodePointRange {
    char32_t first;
    char32_t last; // inclusive
};

#include "feedreader/text/unicode_tables.inc"

// Whether cp lies in one of the sorted, disjoint ranges.
template <size_t N>
bool inRanges(const CodePointRange (&ranges)[N], char32_t cp) {
    const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                      [](char32_t c, const CodePointRange& r) { return c < r.first; });
    return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

} // namespace feedreader::text
