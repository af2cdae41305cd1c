#pragma once
// The process-wide transport: one libcurl multi handle driven by one thread, started on
// first use. It is the connection pool of every fetch. Internal to the HTTP client, which
// checks URLs, chooses proxies and follows redirects; the transport sends one request and
// takes in its response.

#include <chrono>
#include <optional>
#include <string>

#include "feedreader/core/error.hpp"
#include "feedreader/net/proxy.hpp"

namespace feedreader::http::detail {

// One request of a redirect chain, ready for the wire.
struct HopRequest {
    std::string wireUrl;  // without userinfo and fragment, percent-encoded
    bool https = false;
    std::string host;     // as in the URL, for messages
    std::string hostPort; // host:port, for messages
    std::optional<Proxy> proxy;
    std::string userAgent;
    bool adaptUserAgent = false; // the default one: its "/1.1" becomes "/2.0" on HTTP/2
    std::optional<std::string> authorization;
    std::optional<std::string> referer;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool bodyOnlyOnSuccess = false;
};

// What came of it: a failure (no response), or a response head and what arrived of its body.
struct HopResult {
    Error failure; // the cause alone, without verb or URL
    int status = 0;
    std::string statusText;
    std::optional<std::string> location; // as sent, on a redirect that is to be followed
    std::string body;
    Error bodyError;
    bool gzipCoded = false; // body still as sent in the gzip coding; the caller decodes it
};

// A redirect the client follows: 301, 302, 303, 307 or 308 with a non-empty Location.
bool isFollowedRedirect(int status, const std::optional<std::string>& location);

// One libcurl easy handle, used for every request of one redirect chain.
class Exchange {
public:
    Exchange();
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Hands the request to the transport thread and waits for its outcome.
    HopResult send(const HopRequest& request);

private:
    void* easy_;
};

// Tests only: the limits on connecting over TCP (30 s, name lookup included) and on the
// TLS handshake (10 s). Takes effect for requests sent afterwards.
void setConnectLimitsForTesting(std::chrono::milliseconds tcp, std::chrono::milliseconds tls);

} // namespace feedreader::http::detail
