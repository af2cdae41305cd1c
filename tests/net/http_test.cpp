// Requests and responses over the local servers: headers sent, statuses, content codings,
// redirects, credentials, the URL checks made before anything is sent, the body bound.

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedreader/text/quote.hpp"
#include "http_test_support.hpp"

namespace {

using namespace pelmor_test;
using feedreader::ErrorKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(HttpTest, SendsHostUserAgentAndAcceptEncodingAndNothingElse) {
    const std::string token = uniqueToken("hdr");
    struct Case {
        const char* server;
        std::string userAgent;
        std::string expectedAgent;
    } cases[] = {
        {"https", "", "Pelmor-http-client/1.1"},
        {"http", "Pelmor/1.0", "Pelmor/1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        auto [response, error] = fetch(srv().url(c.server, "/echo?t=" + token), Fetch().agent(c.userAgent));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.statusText, "OK");
        EXPECT_FALSE(response.bodyError);
        EXPECT_THAT(response.body, ::testing::StartsWith("GET /echo?t=" + token + " HTTP/1.1\r\n"));
        const std::string host = "127.0.0.1:" + std::to_string(srv().port(c.server));
        EXPECT_THAT(headerLines(response.body),
                    ElementsAre("Host: " + host, "User-Agent: " + c.expectedAgent, "Accept-Encoding: gzip"));
    }
}

TEST_F(HttpTest, StatusReasonAndBodyPassThrough) {
    struct Case {
        std::string query;
        bool bodyOnlyOnSuccess;
        int status;
        const char* reason;
        const char* body;
    } cases[] = {
        {"code=200&body=fine", false, 200, "OK", "fine"},
        {"code=299&reason=Odd&body=fine", true, 299, "Odd", "fine"},
        {"code=404&reason=Nope&body=missing", false, 404, "Nope", "missing"},
        {"code=500&body=" + enc("<html>error</html>"), false, 500, "Internal Server Error", "<html>error</html>"},
        // the body of a final status outside 2xx is not read when only success is wanted
        {"code=404&body=missing", true, 404, "Not Found", ""},
        {"code=300&body=choices", true, 300, "Multiple Choices", ""},
        {"code=204", false, 204, "No Content", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto [response, error] = fetch(srv().url("http", "/status?" + c.query), Fetch().onlyOnSuccess(c.bodyOnlyOnSuccess));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.statusText, c.reason);
        EXPECT_EQ(response.body, c.body);
        EXPECT_FALSE(response.bodyError);
    }
}

TEST_F(HttpTest, GzipIsDecodedAndOtherCodingsArriveAsSent) {
    const std::string text = "<rss><channel><title>zipped</title></channel></rss>";
    struct Case {
        std::string path;
        std::string body;
    } cases[] = {
        {"/gzip?body=" + enc(text), text},
        {"/gzip?members=3&body=" + enc(text), text},
        {"/coded?coding=br&body=raw", "raw"},
        {"/coded?coding=x-gzip&body=raw", "raw"},
        {"/coded?coding=deflate&body=abc", std::string("\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto [response, error] = fetch(srv().url("https", c.path));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.body, c.body);
        EXPECT_FALSE(response.bodyError) << response.bodyError.text();
    }
}

TEST_F(HttpTest, DamagedGzipIsAReadFailureThatKeepsWhatWasDecoded) {
    const std::string text = "a document long enough to be worth compressing, twice: a document";
    struct Case {
        const char* damage;
        const char* error;
        bool wholeTextKept;
    } cases[] = {
        {"crc", "gzip: incorrect data check", true},
        {"header", "gzip: incorrect header check", false},
        {"trailing", "gzip: incorrect header check", true},
        {"trunc", "unexpected EOF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        auto [response, error] = fetch(srv().url("http", "/gzip?damage=" + std::string(c.damage) + "&body=" + enc(text)));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.bodyError.text(), c.error);
        EXPECT_EQ(response.bodyError.kind(), ErrorKind::body);
        if (c.wholeTextKept) {
            EXPECT_EQ(response.body, text);
        }
        EXPECT_TRUE(text.starts_with(response.body));
    }
}

TEST_F(HttpTest, NineRedirectsEndAtTheTenthResponseATenthRedirectFails) {
    const std::string token = uniqueToken("chain");
    auto [response, error] = fetch(srv().url("http", "/redirect?n=9&t=" + token));
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "end of chain " + token);
    const std::string log = serverLog(token);
    EXPECT_EQ(recordCount(log), 10);
    EXPECT_EQ(connectionCount(log), 1); // every request went over the first one's connection

    const std::string over = uniqueToken("over");
    auto failed = fetch(srv().url("http", "/redirect?n=10&t=" + over));
    EXPECT_EQ(failed.error.text(), "Get \"/redirect?n=0&t=" + over + "\": stopped after 10 redirects");
    EXPECT_EQ(failed.error.kind(), ErrorKind::transport);
    EXPECT_EQ(recordCount(serverLog(over)), 10); // the refused location is not requested
}

TEST_F(HttpTest, WhichRedirectsAreFollowed) {
    struct Case {
        int code;
        bool withLocation;
        bool followed;
    } cases[] = {
        {301, true, true}, {302, true, true}, {303, true, true}, {307, true, true}, {308, true, true},
        {300, true, false}, {304, true, false}, {305, true, false}, {302, false, false}, {301, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string path = "/redirect-to?code=" + std::to_string(c.code) + "&body=redirect-body";
        if (c.withLocation) path += "&loc=" + enc("/status?code=200&body=arrived");
        auto [response, error] = fetch(srv().url("http", path));
        ASSERT_FALSE(error) << error.text();
        if (c.followed) {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, "arrived");
        } else {
            EXPECT_EQ(response.status, c.code);
            EXPECT_EQ(response.body, c.code == 304 ? "" : "redirect-body");
        }
    }
}

TEST_F(HttpTest, ALocationThatCannotBeUsedFailsTheRequest) {
    const std::string base = srv().url("http", "/redirect-to?loc=");
    struct Case {
        std::string location;
        std::string text;
    } cases[] = {
        {"http://x/%zz", "Get \"" + base + "http%3A%2F%2Fx%2F%25zz\": failed to parse Location header \"http://x/%zz\""},
        {"ftp://127.0.0.1/feed", "Get \"ftp://127.0.0.1/feed\": unsupported protocol scheme \"ftp\""},
        {"http:///nohost", "Get \"http:///nohost\": http: no Host in request URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        auto [response, error] = fetch(base + enc(c.location));
        EXPECT_EQ(error.text(), c.text);
    }
}

TEST_F(HttpTest, RefererCarriesThePreviousUrlExceptFromHttpsToHttp) {
    const int http = srv().port("http"), https = srv().port("https");
    const std::string echoHttp = "http://127.0.0.1:" + std::to_string(http) + "/echo";
    const std::string echoHttps = "https://127.0.0.1:" + std::to_string(https) + "/echo";
    struct Case {
        std::string start;
        std::string referer; // "" for none
    } cases[] = {
        {srv().url("https", "/redirect-to?loc=" + enc(echoHttps)), srv().url("https", "/redirect-to?loc=" + enc(echoHttps))},
        {srv().url("https", "/redirect-to?loc=" + enc("/echo")), srv().url("https", "/redirect-to?loc=%2Fecho")},
        {srv().url("http", "/redirect-to?loc=" + enc(echoHttps)), srv().url("http", "/redirect-to?loc=" + enc(echoHttps))},
        {srv().url("https", "/redirect-to?loc=" + enc(echoHttp)), ""},
        // userinfo and fragment are left out
        {"https://user:pw@127.0.0.1:" + std::to_string(https) + "/redirect-to?loc=%2Fecho#part",
         srv().url("https", "/redirect-to?loc=%2Fecho")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto [response, error] = fetch(c.start);
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(headerValue(response.body, "Referer"), c.referer);
    }
    auto [direct, error] = fetch(echoHttp);
    EXPECT_THAT(direct.body, Not(HasSubstr("Referer")));
}

TEST_F(HttpTest, UserinfoIsSentAsBasicAuthorization) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(srv().port("http"));
    struct Case {
        std::string userinfo;
        const char* authorization;
    } cases[] = {
        {"user:pass", "Basic dXNlcjpwYXNz"},
        {"us%40er:p%3Aw", "Basic dXNAZXI6cDp3"}, // percent-decoded: us@er, p:w
        {"user", "Basic dXNlcjo="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        auto [response, error] = fetch("http://" + c.userinfo + "@" + hostPort + "/echo");
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(headerValue(response.body, "Authorization"), c.authorization);
    }
    // A relative redirect keeps the authority, credentials included.
    auto [redirected, error] = fetch("http://user:pass@" + hostPort + "/redirect-to?loc=%2Fecho");
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(headerValue(redirected.body, "Authorization"), "Basic dXNlcjpwYXNz");
}

TEST(MaskPassword, ReplacesThePasswordOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://user:secret@host/p?q#f", "http://user:xxxxx@host/p?q#f"},
        {"https://user:@host", "https://user:xxxxx@host"},
        {"http://user@host/", "http://user@host/"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"//u:p@host/x", "//u:xxxxx@host/x"},
        {"http://a:b@c:d@host:8080/", "http://a:xxxxx@host:8080/"},
        {"not a url", "not a url"},
        {" http://u:p@h/", " http://u:xxxxx@h/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(feedreader::http::maskPassword(c.in), c.out);
    }
}

TEST_F(HttpTest, FailureTextsNeverShowAPassword) {
    auto [response, error] = fetch("http://user:secret@127.0.0.1:9/feed");
    EXPECT_EQ(error.text(), "Get \"http://user:xxxxx@127.0.0.1:9/feed\": dial tcp 127.0.0.1:9: connect: connection refused");
    const std::string hostPort = "127.0.0.1:" + std::to_string(srv().port("http"));
    auto over = fetch("http://u:pw@" + hostPort + "/redirect-to?loc=" + enc("http://v:secret@x/%zz"));
    EXPECT_THAT(over.error.text(), HasSubstr("u:xxxxx@"));
    EXPECT_THAT(over.error.text(), HasSubstr("\"http://v:xxxxx@x/%zz\""));
    EXPECT_THAT(over.error.text(), Not(HasSubstr("pw")));
}

TEST_F(HttpTest, UnusableAddressesFailWithNoTrafficAtAll) {
    const std::string token = uniqueToken("bad");
    const std::string hostPort = "127.0.0.1:" + std::to_string(srv().port("http"));
    struct Case {
        std::string url;
        const char* cause;
    } cases[] = {
        {" http://" + hostPort + "/echo?t=" + token, "not a valid URL"},
        {"http://" + hostPort + "/echo?t=" + token + "\x01", "not a valid URL"},
        {"http://" + hostPort + "/echo?t=" + token + "%zz", "not a valid URL"},
        {hostPort + "/echo?t=" + token, "not a valid URL"},
        {"localhost:" + std::to_string(srv().port("http")) + "/echo?t=" + token, "unsupported protocol scheme \"localhost\""},
        {"ftp://" + hostPort + "/echo?t=" + token, "unsupported protocol scheme \"ftp\""},
        {"file:///etc/hostname?t=" + token, "unsupported protocol scheme \"file\""},
        {"/echo?t=" + token, "unsupported protocol scheme \"\""},
        {"http:///echo?t=" + token, "http: no Host in request URL"},
        {"http://127.0.0.1:99999/echo?t=" + token, "invalid port \":99999\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto [response, error] = fetch(c.url);
        EXPECT_EQ(error.kind(), ErrorKind::badAddress);
        EXPECT_EQ(error.text(), "Get " + feedreader::text::quote(c.url) + ": " + c.cause);
    }
    EXPECT_EQ(serverLog(token), "");
    // The scheme is case-insensitive.
    auto [upper, error] = fetch("HTTP://" + hostPort + "/echo?t=" + token);
    EXPECT_FALSE(error) << error.text();
    EXPECT_EQ(recordCount(serverLog(token)), 1);
}

TEST_F(HttpTest, AConnectionEndingBeforeTheAnnouncedLengthKeepsWhatArrived) {
    auto [response, error] = fetch(srv().url("http", "/cut?length=100&send=15"));
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(15, 'c'));
    EXPECT_EQ(response.bodyError.text(), "unexpected EOF");
    EXPECT_EQ(response.bodyError.kind(), ErrorKind::body);
}

TEST_F(HttpTest, TheBodyIsBoundedAfterDecoding) {
    const size_t bound = feedreader::http::maxBodyBytes;
    struct Case {
        std::string path;
        bool tooLarge;
    } cases[] = {
        {"/big?bytes=" + std::to_string(bound), false},
        {"/big?bytes=" + std::to_string(bound + 1), true},
        {"/big?gzip=1&bytes=" + std::to_string(bound + 1), true}, // about 33 KiB on the wire
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto [response, error] = fetch(srv().url("http", c.path));
        ASSERT_FALSE(error) << error.text();
        EXPECT_EQ(response.body.size(), bound);
        if (c.tooLarge) {
            EXPECT_EQ(response.bodyError.text(), "http: response body too large");
            EXPECT_EQ(response.bodyError.kind(), ErrorKind::tooLarge);
        } else {
            EXPECT_FALSE(response.bodyError) << response.bodyError.text();
        }
    }
}

TEST_F(HttpTest, ConnectionsArePooledAcrossRequests) {
    const std::string token = uniqueToken("pool");
    for (int i = 0; i < 3; ++i) {
        auto [response, error] = fetch(srv().url("https", "/echo?t=" + token));
        ASSERT_FALSE(error) << error.text();
    }
    const std::string log = serverLog(token);
    EXPECT_EQ(recordCount(log), 3);
    EXPECT_EQ(connectionCount(log), 1);
}

TEST_F(HttpTest, ManyThreadsAtOnce) {
    constexpr int threads = 200;
    const std::string token = uniqueToken("many");
    std::atomic<int> ok{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            const std::string server = i % 2 ? "https" : "http";
            auto [response, error] = fetch(srv().url(server, "/status?body=" + token + std::to_string(i)));
            if (!error && response.body == token + std::to_string(i)) ++ok;
        });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(ok.load(), threads);
}

} // namespace
