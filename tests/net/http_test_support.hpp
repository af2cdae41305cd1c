#pragma once
// Shorthands for the HTTP client tests that run against the local servers.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feedreader/net/http.hpp"
#include "local_servers.hpp"

namespace pelmor_test {

// A test that needs the local servers.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_LOCAL_SERVERS(); }
    const LocalServers& srv() const { return localServers(); }
};

// How to fetch: Fetch().within(300ms).onlyOnSuccess().agent("Pelmor/1.0").
struct Fetch {
    std::chrono::milliseconds deadline{0}; // 0: none
    bool bodyOnlyOnSuccess = false;
    std::string userAgent;

    Fetch& within(std::chrono::milliseconds d) { deadline = d; return *this; }
    Fetch& onlyOnSuccess(bool on = true) { bodyOnlyOnSuccess = on; return *this; }
    Fetch& agent(std::string ua) { userAgent = std::move(ua); return *this; }
};

inline feedreader::Result<feedreader::http::Response> fetch(const std::string& url, const Fetch& how = Fetch()) {
    feedreader::http::Request r;
    r.url = url;
    r.userAgent = how.userAgent;
    r.bodyOnlyOnSuccess = how.bodyOnlyOnSuccess;
    if (how.deadline.count() > 0) r.deadline = std::chrono::steady_clock::now() + how.deadline;
    return feedreader::http::get(r);
}

// Every byte but the unreserved ones percent-encoded, for a query value.
inline std::string enc(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The header lines of a request head as /echo returns it.
inline std::vector<std::string> headerLines(const std::string& head) {
    std::vector<std::string> lines;
    size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const size_t next = head.find("\r\n", at + 2);
        if (next == std::string::npos || next == at + 2) break;
        lines.push_back(head.substr(at + 2, next - at - 2));
        at = next;
    }
    return lines;
}

// The value of a header line of an echoed head, or "" (names compared as written).
inline std::string headerValue(const std::string& head, const std::string& name) {
    for (const std::string& line : headerLines(head))
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    return {};
}

} // namespace pelmor_test
