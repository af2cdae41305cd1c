#include "pelmor/feed_list.hpp"

#include "feedreader/json/feed_list.hpp"
#include "feedreader/net/http.hpp"

namespace pelmor {

using feedreader::Result;

Result<std::vector<feed>> decodeFeeds(std::string_view body) {
    auto [records, error] = feedreader::json::decodeFeedList(body);
    std::vector<feed> feeds;
    feeds.reserve(records.size());
    for (auto& r : records) feeds.push_back(feed{std::move(r.slug), std::move(r.title), std::move(r.url)});
    return {std::move(feeds), error};
}

Result<std::vector<feed>> getFeeds() {
    // The default client: its own User-Agent, no deadline of ours.
    feedreader::http::Request request;
    request.url = std::string(listEndpoint);
    auto [response, error] = feedreader::http::get(request);
    if (error) return {{}, error};
    // The status is not examined: only the body decides.
    if (response.bodyError) return {{}, response.bodyError};
    return decodeFeeds(response.body);
}

} // namespace pelmor
