#pragma once
// The HTTP client: GET over one process-wide transport (one connection pool, HTTP/1.1 and
// HTTP/2 by ALPN, TLS 1.2 or later against the system's trust store, proxies from the
// environment, gzip decoded, redirects followed up to 10 requests in all).

#include <chrono>
#include <string>
#include <string_view>

#include "feedreader/core/error.hpp"

namespace feedreader::http {

// The transport's own User-Agent product token; the version follows: "/1.1", or "/2.0"
// on a connection where the server chose HTTP/2.
inline constexpr std::string_view defaultProduct = "Pelmor-http-client";

// The most body, after gzip decoding, that one response yields.
inline constexpr size_t maxBodyBytes = 32u << 20;

struct Request {
    std::string url;       // as the caller holds it; checked before anything is sent
    std::string userAgent; // empty: the transport's default
    // Bounds connecting, every request of a redirect chain, the head and the body.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // A final status outside 200..299 is answered with the head alone: the body is not read.
    bool bodyOnlyOnSuccess = false;
};

struct Response {
    int status = 0;
    std::string statusText; // the reason phrase as sent; HTTP/2 sends none, so the standard one
    std::string body;       // after gzip decoding; what arrived, also when reception was cut
    // Set when reception ended early: the deadline (ErrorKind::deadline), a connection that
    // ended before the announced length ("unexpected EOF"), damaged gzip data (the
    // decompressor's text), or the body bound (ErrorKind::tooLarge).
    Error bodyError;
};

// Sends the GET and waits for the final response's head and body; blocks the calling
// thread and may be called from many threads at once. A failure (no response) reads
// "Get \"URL\": cause", the URL shown with any password in it replaced by "xxxxx".
Result<Response> get(const Request& request);

// text with the password of a URL's userinfo part, if it has one, replaced by "xxxxx".
std::string maskPassword(std::string_view text);

} // namespace feedreader::http
