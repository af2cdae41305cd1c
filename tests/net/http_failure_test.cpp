// Failures over the local servers: connecting, TLS, misbehaving servers, the connect and
// handshake limits and the caller's deadline.

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedreader/net/transport.hpp"
#include "http_test_support.hpp"

namespace {

using namespace pelmor_test;
using feedreader::ErrorKind;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST_F(HttpTest, ConnectTlsAndServerFailuresHaveTheirOwnCauses) {
    const std::string p = std::to_string(srv().port("http"));
    struct Case {
        std::string url;
        std::string cause;
    } cases[] = {
        {"http://127.0.0.1:9/feed", "dial tcp 127.0.0.1:9: connect: connection refused"},
        {srv().url("expired", "/"), "x509: certificate has expired or is not yet valid"},
        {srv().url("wrongname", "/"), "x509: certificate is not valid for 127.0.0.1"},
        {srv().url("untrusted", "/", "localhost"), "x509: certificate signed by unknown authority"},
        {"https://127.0.0.1:" + p + "/", "http: server gave HTTP response to HTTPS client"},
        {srv().url("http", "/reset"), "read: connection reset by peer"},
        {srv().url("http", "/endless-headers"), "server response headers exceeded 262144 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto [response, error] = fetch(c.url);
        EXPECT_EQ(error.text(), "Get \"" + c.url + "\": " + c.cause);
        EXPECT_EQ(error.kind(), ErrorKind::transport);
    }
}

TEST_F(HttpTest, APooledConnectionResetByTheServerIsReplacedUnnoticed) {
    // Also shows that writing to a reset socket raises no SIGPIPE, which would end the test.
    const std::string token = uniqueToken("reset");
    ASSERT_FALSE(fetch(srv().url("http", "/reset-after?ms=20&t=" + token)).error);
    std::this_thread::sleep_for(milliseconds(100));
    for (int i = 0; i < 3; ++i) {
        auto [response, error] = fetch(srv().url("http", "/echo?t=" + token));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.status, 200);
    }
    EXPECT_EQ(connectionCount(serverLog(token)), 2);
}

// Shortens the TCP and TLS limits for one test.
class ShortConnectLimits {
public:
    ShortConnectLimits(milliseconds tcp, milliseconds tls) {
        feedreader::http::detail::setConnectLimitsForTesting(tcp, tls);
    }
    ~ShortConnectLimits() { feedreader::http::detail::setConnectLimitsForTesting(milliseconds(30'000), milliseconds(10'000)); }
};

TEST_F(HttpTest, TcpConnectAndTlsHandshakeHaveSeparateLimits) {
    ShortConnectLimits limits(milliseconds(400), milliseconds(250));
    struct Case {
        std::string url;
        std::string cause;
        milliseconds limit;
    } cases[] = {
        // a listener whose accept queue is full: the TCP handshake never completes
        {srv().url("full", "/"), "dial tcp 127.0.0.1:" + std::to_string(srv().port("full")) + ": i/o timeout", milliseconds(400)},
        // a listener that accepts and never answers the ClientHello
        {srv().url("mute", "/"), "TLS handshake timeout", milliseconds(250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = Clock::now();
        auto [response, error] = fetch(c.url);
        EXPECT_EQ(error.text(), "Get \"" + c.url + "\": " + c.cause);
        EXPECT_GE(since(start), c.limit);
        EXPECT_LT(since(start), c.limit + milliseconds(1500));
    }
}

TEST_F(HttpTest, TheLimitsDoNotCutAnAnswerThatIsMerelySlow) {
    ShortConnectLimits limits(milliseconds(300), milliseconds(300));
    auto [response, error] = fetch(srv().url("https", "/delay-head?ms=900&body=slow"));
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(response.body, "slow");
}

TEST_F(HttpTest, ADeadlineBeforeTheHeadFailsTheRequest) {
    struct Case {
        std::string url;
    } cases[] = {
        {srv().url("http", "/delay-head?ms=5000")},
        {srv().url("http", "/never")},
        {srv().url("mute", "/")}, // the TLS handshake hangs: the deadline comes first
        {srv().url("http", "/redirect-to?loc=" + enc("/delay-head?ms=5000"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto start = Clock::now();
        auto [response, error] = fetch(c.url, Fetch().within(milliseconds(300)));
        EXPECT_EQ(error.kind(), ErrorKind::deadline);
        EXPECT_THAT(error.text(), ::testing::EndsWith(": deadline exceeded"));
        EXPECT_GE(since(start), milliseconds(300));
        EXPECT_LT(since(start), milliseconds(2000));
    }
}

TEST_F(HttpTest, ADeadlineDuringTheBodyKeepsTheBytesReceived) {
    const std::string doc = "<feed><title>whole</title></feed>";
    struct Case {
        std::string path;
        bool whole;
    } cases[] = {
        {"/trickle?ms=30&count=1000&bytes=3", false},
        {"/trickle?ms=30&count=1000&length=100000", false},
        {"/hold?ms=10000&body=" + enc(doc), true}, // the document is in, only its end is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = Clock::now();
        auto [response, error] = fetch(srv().url("http", c.path), Fetch().within(milliseconds(400)));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.bodyError.kind(), ErrorKind::deadline);
        EXPECT_EQ(response.bodyError.text(), "deadline exceeded");
        EXPECT_LT(since(start), milliseconds(2000));
        if (c.whole) {
            EXPECT_EQ(response.body, doc);
        } else {
            EXPECT_FALSE(response.body.empty());
        }
    }
}

TEST_F(HttpTest, ADeadlineAlreadyPassedSendsNothing) {
    const std::string token = uniqueToken("late");
    feedreader::http::Request r;
    r.url = srv().url("http", "/echo?t=" + token);
    r.deadline = Clock::now() - milliseconds(1);
    auto [response, error] = feedreader::http::get(r);
    EXPECT_EQ(error.kind(), ErrorKind::deadline);
    EXPECT_EQ(serverLog(token), "");
}

TEST_F(HttpTest, ABodyNotWantedIsNotWaitedFor) {
    // A 404 whose body never ends: only its head is waited for.
    const auto start = Clock::now();
    auto [response, error] = fetch(srv().url("http", "/hold?code=404&ms=10000&body=held"),
                                   Fetch().within(milliseconds(5000)).onlyOnSuccess());
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "");
    EXPECT_FALSE(response.bodyError);
    EXPECT_LT(since(start), milliseconds(2000));
}

} // namespace
