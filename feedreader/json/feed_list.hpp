#pragma once
// The feed-list document: a JSON array of objects with the text members "slug", "title"
// and "url", decoded into records.

#include <string>
#include <string_view>
#include <vector>

#include "feedreader/core/error.hpp"

namespace feedreader::json {

struct FeedRecord {
    std::string slug;
    std::string title;
    std::string url;
};

// The whole text is checked for JSON syntax before anything is decoded: a syntax
// failure (ErrorKind::syntax) comes with an empty list. A value of the wrong kind
// (ErrorKind::typeMismatch) does not stop decoding: the first one in the document is
// returned beside every record decoded. A null document is an empty list.
Result<std::vector<FeedRecord>> decodeFeedList(std::string_view body);

} // namespace feedreader::json
