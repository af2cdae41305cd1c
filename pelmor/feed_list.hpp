#pragma once
// The feed-list client: one GET of the list endpoint, decoded into feed records.

#include <string>
#include <string_view>
#include <vector>

#include "feedreader/core/error.hpp"

namespace pelmor {

// One record of the feed list; only Url is used after decoding.
struct feed {
    std::string Slug;
    std::string Title;
    std::string Url;
};

// The list service's endpoint: a constant of the tool.
inline constexpr std::string_view listEndpoint = "https://list.pelmor.example/api/quorvane-list";

// Fetches and decodes the feed list. With a failure the list is not to be used.
feedreader::Result<std::vector<feed>> getFeeds();

// Decodes a feed-list document (the response body, whatever the status).
feedreader::Result<std::vector<feed>> decodeFeeds(std::string_view body);

} // namespace pelmor
