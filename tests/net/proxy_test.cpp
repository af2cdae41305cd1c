#include "feedreader/net/proxy.hpp"

#include <gtest/gtest.h>

#include "local_servers.hpp"

namespace {

using namespace feedreader::http::detail;

TEST(BypassesProxy, LoopbackAndNoProxyEntries) {
    struct Case {
        const char* noProxy;
        const char* host;
        const char* port;
        bool direct;
    } cases[] = {
        // localhost and loopback addresses never use a proxy
        {"", "localhost", "80", true},
        {"", "LocalHost", "80", true},
        {"", "127.0.0.1", "80", true},
        {"", "127.9.8.7", "80", true},
        {"", "[::1]", "443", true},
        {"", "::ffff:127.0.0.1", "80", true},
        {"", "feeds.localhost", "80", false},
        {"", "example.com", "80", false},
        {"*", "example.com", "80", true},
        {"a.org, * ,b.org", "example.com", "80", true},
        // a domain matches itself and its subdomains, not names that merely end alike
        {"example.com", "example.com", "80", true},
        {"example.com", "www.Example.COM", "80", true},
        {"example.com", "notexample.com", "80", false},
        {".example.com", "example.com", "80", false},
        {".example.com", "a.example.com", "80", true},
        {"*.example.com", "example.com", "80", false},
        {"*.example.com", "a.b.example.com", "80", true},
        {"  other.org ,example.com  ", "x.example.com", "80", true},
        // ports
        {"example.com:8080", "example.com", "8080", true},
        {"example.com:8080", "example.com", "80", false},
        // addresses and ranges
        {"10.1.2.3", "10.1.2.3", "80", true},
        {"10.1.2.3", "10.1.2.4", "80", false},
        {"10.1.2.3:443", "10.1.2.3", "80", false},
        {"10.0.0.0/8", "10.200.0.1", "80", true},
        {"10.0.0.0/8", "11.0.0.1", "80", false},
        {"192.168.1.0/24", "192.168.1.77", "8080", true},
        {"2001:db8::/32", "[2001:db8::5]", "443", true},
        {"2001:db8::/32", "[2001:db9::5]", "443", false},
        {"[2001:db8::1]:443", "[2001:db8::1]", "443", true},
        {"2001:db8::1", "[2001:db8::1]", "8443", true},
        // an address entry does not match names
        {"10.1.2.3", "example.com", "80", false},
        {":80", "example.com", "80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host + ":" + c.port);
        EXPECT_EQ(bypassesProxy(c.noProxy, c.host, c.port), c.direct);
    }
}

TEST(ProxyFor, ValuesAndSchemes) {
    struct Case {
        const char* scheme;
        const char* httpProxy;
        const char* httpsProxy;
        const char* url; // expected; "" for direct
        const char* hostPort;
        bool tunnels;
    } cases[] = {
        {"http", "http://proxy.lan:3128", "", "http://proxy.lan:3128", "proxy.lan:3128", true},
        {"http", "", "http://proxy.lan:3128", "", "", false},
        {"https", "http://proxy.lan:3128", "", "", "", false},
        {"https", "", "http://proxy.lan:3128", "http://proxy.lan:3128", "proxy.lan:3128", true},
        // no scheme means http://; no port means the scheme's
        {"https", "", "proxy.lan:8080", "http://proxy.lan:8080", "proxy.lan:8080", true},
        {"https", "", "192.0.2.1:3128", "http://192.0.2.1:3128", "192.0.2.1:3128", true},
        {"http", "http://proxy.lan", "", "http://proxy.lan:80", "proxy.lan:80", true},
        {"http", "HTTPS://Proxy.lan", "", "https://Proxy.lan:443", "Proxy.lan:443", true},
        {"http", "socks5://proxy.lan", "", "socks5h://proxy.lan:1080", "proxy.lan:1080", false},
        // credentials stay as written; libcurl sends them as Proxy-Authorization
        {"http", "http://u%40x:p%3Aw@proxy.lan:1", "", "http://u%40x:p%3Aw@proxy.lan:1", "proxy.lan:1", true},
        // values that cannot be read are ignored
        {"http", "ftp://proxy.lan", "", "", "", false},
        {"http", "http://", "", "", "", false},
        {"http", "http://proxy.lan:99999", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.httpProxy + " " + c.httpsProxy);
        ProxySettings s;
        s.httpProxy = c.httpProxy;
        s.httpsProxy = c.httpsProxy;
        auto [proxy, error] = proxyFor(s, c.scheme, "example.com", c.scheme == std::string("https") ? "443" : "80");
        EXPECT_FALSE(error);
        ASSERT_EQ(proxy.has_value(), *c.url != '\0');
        if (!proxy) continue;
        EXPECT_EQ(proxy->url, c.url);
        EXPECT_EQ(proxy->hostPort, c.hostPort);
        EXPECT_EQ(proxy->tunnels, c.tunnels);
    }
}

TEST(ProxyFor, UnderCgiAProxyForPlainHttpIsRefusedOnlyWhenItWouldBeUsed) {
    ProxySettings s;
    s.httpProxy = "http://proxy.lan:3128";
    s.httpsProxy = "http://proxy.lan:3128";
    s.noProxy = "intranet.lan";
    s.cgi = true;
    auto refused = proxyFor(s, "http", "example.com", "80");
    EXPECT_EQ(refused.error.text(), "refusing to use HTTP_PROXY value in CGI environment");
    EXPECT_FALSE(refused.value);
    EXPECT_TRUE(proxyFor(s, "https", "example.com", "443").value);
    auto bypassed = proxyFor(s, "http", "intranet.lan", "80");
    EXPECT_FALSE(bypassed.error);
    EXPECT_FALSE(bypassed.value);
    EXPECT_FALSE(proxyFor(s, "http", "localhost", "80").error);
}

TEST(ProxySettingsFromEnvironment, UpperCaseFirstThenLowerCase) {
    pelmor_test::ScopedEnv env{{"HTTP_PROXY", "upper:1"},
                                {"http_proxy", "lower:1"},
                                {"HTTPS_PROXY", std::nullopt},
                                {"https_proxy", "lower:2"},
                                {"NO_PROXY", ""},
                                {"no_proxy", "lower.lan"},
                                {"REQUEST_METHOD", std::nullopt}};
    ProxySettings s = proxySettingsFromEnvironment();
    EXPECT_EQ(s.httpProxy, "upper:1");
    EXPECT_EQ(s.httpsProxy, "lower:2");
    EXPECT_EQ(s.noProxy, "lower.lan"); // an empty value counts as unset
    EXPECT_FALSE(s.cgi);
    pelmor_test::ScopedEnv cgi{{"REQUEST_METHOD", "GET"}};
    EXPECT_TRUE(proxySettingsFromEnvironment().cgi);
}

} // namespace
