// Proxies from the environment, through the local forward proxy. Names other than
// localhost are never resolved here: list.pelmor.example is only reached through the
// proxy, and *.localhost names resolve to loopback without a lookup.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedreader/net/transport.hpp"
#include "http_test_support.hpp"

namespace {

using namespace pelmor_test;
using ::testing::HasSubstr;
using ::testing::Not;

class HttpProxyTest : public HttpTest {
protected:
    std::string proxy() const { return "http://127.0.0.1:" + std::to_string(srv().port("proxy")); }
    static std::vector<std::pair<std::string, std::optional<std::string>>> unset() {
        return {{"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                {"https_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}, {"no_proxy", std::nullopt},
                {"REQUEST_METHOD", std::nullopt}};
    }
};

TEST_F(HttpProxyTest, PlainHttpGoesToTheProxyInAbsoluteForm) {
    const std::string token = uniqueToken("fwd");
    struct Case {
        const char* variable;
        std::string value;
    } cases[] = {
        {"HTTP_PROXY", proxy()},
        {"http_proxy", proxy()},
        {"HTTP_PROXY", "127.0.0.1:" + std::to_string(srv().port("proxy"))}, // no scheme: http://
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        ScopedEnv clean(unset());
        ScopedEnv env{{c.variable, c.value}};
        const std::string url = "http://list.pelmor.example/echo?t=" + token + c.variable;
        auto [response, error] = fetch(url, Fetch().agent("Pelmor/1.0"));
        ASSERT_FALSE(error) << error.text();
        EXPECT_THAT(response.body, HasSubstr("GET /echo?t=" + token + c.variable + " HTTP/1.1"));
        const std::string seen = serverLog(token + c.variable);
        EXPECT_THAT(seen, HasSubstr("server=proxy"));
        EXPECT_THAT(seen, HasSubstr("GET " + url + " HTTP/1.1\nHost: list.pelmor.example\nUser-Agent: Pelmor/1.0\n"
                                    "Accept-Encoding: gzip\n\n"));
    }
}

TEST_F(HttpProxyTest, HttpsGoesThroughAConnectTunnel) {
    ScopedEnv clean(unset());
    ScopedEnv env{{"HTTPS_PROXY", proxy()}, {"HTTP_PROXY", "http://127.0.0.1:9"}};
    const std::string token = uniqueToken("tunnel");
    auto [response, error] = fetch("https://list.pelmor.example/echo?t=" + token);
    ASSERT_FALSE(error) << error.text();
    EXPECT_EQ(response.status, 200);
    EXPECT_THAT(response.body, HasSubstr("Host: list.pelmor.example\r\n"));
    EXPECT_THAT(serverLog("CONNECT list.pelmor.example:443"), HasSubstr("server=proxy"));
    EXPECT_THAT(serverLog(token), HasSubstr("server=https"));
}

TEST_F(HttpProxyTest, LoopbackAndNoProxyGoDirect) {
    const std::string feeds = "http://feeds.localhost:" + std::to_string(srv().port("http"));
    struct Case {
        std::string url;
        std::optional<std::string> noProxy;
        bool viaProxy;
    } cases[] = {
        {srv().url("http", "/echo"), std::nullopt, false},
        {srv().url("http", "/echo", "localhost"), std::nullopt, false},
        {feeds + "/echo", std::nullopt, true},
        {feeds + "/echo", "localhost", false},
        {feeds + "/echo", ".localhost", false},
        {feeds + "/echo", "other.localhost", true},
        {feeds + "/echo", "*", false},
        {feeds + "/echo", "feeds.localhost:1", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " NO_PROXY=" + c.noProxy.value_or("(unset)"));
        ScopedEnv clean(unset());
        ScopedEnv env{{"HTTP_PROXY", proxy()}, {"NO_PROXY", c.noProxy}};
        const std::string token = uniqueToken("np") + "n" + std::to_string(n++);
        auto [response, error] = fetch(c.url + "?t=" + token);
        ASSERT_FALSE(error) << error.text();
        const std::string seen = serverLog(token);
        EXPECT_EQ(seen.find("server=proxy") != std::string::npos, c.viaProxy) << seen;
        EXPECT_THAT(seen, HasSubstr("server=http"));
    }
}

TEST_F(HttpProxyTest, EachRequestOfARedirectChainChoosesItsOwnProxy) {
    ScopedEnv clean(unset());
    ScopedEnv env{{"HTTP_PROXY", proxy()}};
    const std::string token = uniqueToken("hop");
    const std::string direct = srv().url("http", "/echo?t=" + token + "b");
    auto [response, error] = fetch("http://list.pelmor.example/redirect-to?t=" + token + "a&loc=" + enc(direct));
    ASSERT_FALSE(error) << error.text();
    const std::string seen = serverLog(token);
    EXPECT_THAT(seen, HasSubstr("request server=proxy conn="));
    EXPECT_THAT(seen, HasSubstr("GET http://list.pelmor.example/redirect-to?t=" + token));
    EXPECT_THAT(seen, Not(HasSubstr("GET http://127.0.0.1:"))); // the second request went direct
    EXPECT_THAT(seen, HasSubstr("GET /echo?t=" + token + "b HTTP/1.1"));
    EXPECT_EQ(headerValue(response.body, "Referer"), "http://list.pelmor.example/redirect-to?t=" + token + "a&loc=" + enc(direct));
}

TEST_F(HttpProxyTest, UnderCgiAProxyForPlainHttpIsRefused) {
    ScopedEnv clean(unset());
    ScopedEnv env{{"HTTP_PROXY", proxy()}, {"HTTPS_PROXY", proxy()}, {"REQUEST_METHOD", "GET"}};
    const std::string token = uniqueToken("cgi");
    auto [response, error] = fetch("http://list.pelmor.example/echo?t=" + token);
    EXPECT_EQ(error.text(), "Get \"http://list.pelmor.example/echo?t=" + token +
                                "\": refusing to use HTTP_PROXY value in CGI environment");
    EXPECT_EQ(serverLog(token), "");
    // https targets may still use theirs, and loopback needs none.
    EXPECT_FALSE(fetch("https://list.pelmor.example/echo?t=" + token).error);
    EXPECT_FALSE(fetch(srv().url("http", "/echo?t=" + token)).error);
}

TEST_F(HttpProxyTest, ThroughATunnelTheTlsLimitRunsFromTheProxysAnswer) {
    feedreader::http::detail::setConnectLimitsForTesting(std::chrono::milliseconds(400), std::chrono::milliseconds(250));
    ScopedEnv clean(unset());
    ScopedEnv env{{"HTTPS_PROXY", proxy()}};
    const std::string url = "https://mute.localhost:" + std::to_string(srv().port("mute")) + "/";
    auto [response, error] = fetch(url);
    feedreader::http::detail::setConnectLimitsForTesting(std::chrono::milliseconds(30'000), std::chrono::milliseconds(10'000));
    EXPECT_EQ(error.text(), "Get \"" + url + "\": TLS handshake timeout");
    EXPECT_THAT(serverLog("CONNECT mute.localhost:"), HasSubstr("server=proxy"));
}

TEST_F(HttpProxyTest, ProxyFailures) {
    struct Case {
        std::string proxy;
        std::string url;
        std::string cause;
    } cases[] = {
        {"http://127.0.0.1:9", "https://list.pelmor.example/", "proxyconnect tcp: dial tcp 127.0.0.1:9: connect: connection refused"},
        {"http://127.0.0.1:" + std::to_string(srv().port("refusing")), "https://list.pelmor.example/",
         "proxyconnect: CONNECT tunnel failed, response 403"},
        {proxy(), "https://elsewhere.example/", "proxyconnect: CONNECT tunnel failed, response 502"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy);
        ScopedEnv clean(unset());
        ScopedEnv env{{"HTTPS_PROXY", c.proxy}};
        auto [response, error] = fetch(c.url);
        EXPECT_EQ(error.text(), "Get \"" + c.url + "\": " + c.cause);
    }
}

} // namespace
