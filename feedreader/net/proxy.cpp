/*
 * Decides from environment values whether a request goes through a proxy and, if so, which.
 * proxyFor picks the value for the scheme, parses it into a Proxy, and then lets bypassesProxy
 * compare the target with the loopback rules and the no-proxy list. Addresses of both families are
 * brought to one 16-byte form, so equality and range tests need no case for the family. Host names
 * are compared as text and not looked up, so an address entry does not match a name that resolves
 * to it.
 */
#include "feedreader/net/proxy.hpp"

#include <array>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>

#include "feedreader/text/ascii.hpp"
#include "feedreader/url/url.hpp"

namespace feedreader::http::detail {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "[::1]" becomes "::1", the form inet_pton accepts; a host without both brackets is returned as
// it is.
std::string_view unbracket(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// A variable that is set but empty does not end the search, so an empty upper-case name still lets
// the lower-case one count.
std::string firstSet(const char* upper, const char* lowerName) {
    for (const char* name : {upper, lowerName})
        if (const char* v = std::getenv(name); v && *v) return v;
    return {};
}

// An IP address as 16 bytes, IPv4 in its IPv4-mapped IPv6 form (RFC 4291 2.5.5.2), so
// that one comparison serves both families.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parseAddress(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    // inet_pton needs a terminated string, which a view does not promise; the length check above
    // keeps the copy small.
    const std::string s(text);
    Address a{};
    unsigned char v4[4];
    if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
        a[10] = a[11] = 0xff;
        std::memcpy(a.data() + 12, v4, 4);
        return a;
    }
    if (inet_pton(AF_INET6, s.c_str(), a.data()) == 1) return a;
    return std::nullopt;
}

bool isMappedV4(const Address& a) {
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0) return false;
    return a[10] == 0xff && a[11] == 0xff;
}

bool isLoopback(const Address& a) {
    if (isMappedV4(a)) return a[12] == 127; // 127.0.0.0/8
    for (int i = 0; i < 15; ++i)
        if (a[i] != 0) return false;
    return a[15] == 1; // ::1
}

struct Range {
    Address base{};
    int bits = 0; // of the 128
};

// nullopt also means "not a range": bypassesProxy then reads the entry as an address or a name.
std::optional<Range> parseRange(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto base = parseAddress(text.substr(0, slash));
    std::string_view digits = text.substr(slash + 1);
    // At most three digits, so bits stays below 1000 and cannot overflow before its range check.
    if (!base || digits.empty() || digits.size() > 3) return std::nullopt;
    int bits = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        bits = bits * 10 + (c - '0');
    }
    const bool v4 = text.substr(0, slash).find(':') == std::string_view::npos;
    if (bits > (v4 ? 32 : 128)) return std::nullopt;
    return Range{*base, v4 ? bits + 96 : bits};
}

bool contains(const Range& r, const Address& a) {
    for (int bit = 0; bit < r.bits; ++bit) {
        const int byte = bit / 8;
        // Bits count from the top of each byte, in network order: bit 0 is mask 0x80 of byte 0,
        // bit 9 is mask 0x40 of byte 1.
        const int mask = 0x80 >> (bit % 8);
        if ((r.base[byte] & mask) != (a[byte] & mask)) return false;
    }
    return true;
}

// "host:port", "[v6]:port", "[v6]", or a bare host (an IPv6 address has several colons).
void splitEntry(std::string_view e, std::string_view& host, std::string_view& port) {
    // Both results are views into e and are valid just as long as its text is. This default stands
    // for a bare host, and also for an entry with several colons such as "::1".
    host = e;
    port = {};
    if (e.starts_with('[')) {
        const size_t close = e.find(']');
        if (close == std::string_view::npos) return;
        // "[::1]:8080" gives host "::1" and port "8080"; the brackets are what lets an IPv6
        // address carry a port.
        host = e.substr(1, close - 1);
        if (close + 1 < e.size() && e[close + 1] == ':') port = e.substr(close + 2);
        return;
    }
    const size_t colon = e.find(':');
    // Exactly one colon separates a port; a second one marks an IPv6 address, which stays whole.
    if (colon != std::string_view::npos && e.find(':', colon + 1) == std::string_view::npos) {
        host = e.substr(0, colon);
        port = e.substr(colon + 1);
    }
}

std::string_view defaultPort(std::string_view scheme) {
    if (scheme == "https") return "443";
    if (scheme == "socks5" || scheme == "socks5h") return "1080";
    return "80";
}

std::optional<Proxy> readProxy(std::string_view text) {
    auto ref = url::parse(text);
    if (!ref || !ref->scheme || !ref->authority) return std::nullopt;
    const std::string scheme = text::asciiLower(*ref->scheme);
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") return std::nullopt;
    auto authority = url::splitAuthority(*ref->authority);
    if (!authority || authority->host.empty()) return std::nullopt;
    std::string port = authority->port && !authority->port->empty() ? *authority->port : std::string(defaultPort(scheme));
    // Bounds the sum below: five digits reach 99999 at most, so "70000" gets past this line and is
    // refused by the numeric check.
    if (port.size() > 5) return std::nullopt;
    long number = 0;
    for (char c : port) number = number * 10 + (c - '0');
    if (number > 65535) return std::nullopt;
    Proxy p;
    // SOCKS5 with the name resolved by the proxy, as a proxy for names is expected to.
    p.url = (scheme == "socks5" ? std::string("socks5h") : scheme) + "://";
    if (authority->userinfo) p.url += *authority->userinfo + "@";
    p.url += authority->host + ":" + port;
    p.host = authority->host;
    // Built without the userinfo, so messages that show it do not reveal the proxy's credentials.
    p.hostPort = authority->host + ":" + port;
    // The transport starts the TLS limit of an https target at the answer to CONNECT when this is
    // set; for a SOCKS proxy it starts once the socket is connected.
    p.tunnels = scheme == "http" || scheme == "https";
    return p;
}

// A value without a scheme ("127.0.0.1:3128", "proxy.lan:3128") means an HTTP proxy.
std::optional<Proxy> parseProxy(std::string_view value) {
    // Looks for "://" instead of trying a parse first, because "proxy.lan:3128" is itself a valid
    // URI whose scheme would be "proxy.lan".
    if (value.find("://") != std::string_view::npos) return readProxy(value);
    return readProxy("http://" + std::string(value));
}

} // namespace

ProxySettings proxySettingsFromEnvironment() {
    ProxySettings s;
    s.httpProxy = firstSet("HTTP_PROXY", "http_proxy");
    s.httpsProxy = firstSet("HTTPS_PROXY", "https_proxy");
    s.noProxy = firstSet("NO_PROXY", "no_proxy");
    // Presence alone counts here, even with an empty value, unlike the variables read through
    // firstSet.
    s.cgi = std::getenv("REQUEST_METHOD") != nullptr;
    return s;
}

bool bypassesProxy(std::string_view noProxy, std::string_view hostIn, std::string_view port) {
    const std::string host = text::asciiLower(unbracket(hostIn));
    if (host == "localhost") return true;
    // Empty for a host name; the address and range entries below then cannot match.
    const std::optional<Address> ip = parseAddress(host);
    if (ip && isLoopback(*ip)) return true;
    while (!noProxy.empty()) {
        const size_t comma = noProxy.find(',');
        const std::string entry = text::asciiLower(trim(noProxy.substr(0, comma)));
        // Moves on before any of the continue statements below, so a skipped entry cannot stall
        // the loop. An empty list, or the last entry, leaves an empty view and ends it.
        noProxy = comma == std::string_view::npos ? std::string_view{} : noProxy.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (auto range = parseRange(entry)) {
            if (ip && contains(*range, *ip)) return true;
            // A valid range that does not cover the host is finished with, and is not tried again
            // as a name.
            continue;
        }
        std::string_view entryHost, entryPort;
        splitEntry(entry, entryHost, entryPort);
        // An entry such as ":8080" names no host and is ignored; this also guarantees that suffix
        // below has a front character.
        if (entryHost.empty()) continue;
        const bool portMatches = entryPort.empty() || entryPort == port;
        if (auto entryIp = parseAddress(entryHost)) {
            if (ip && *entryIp == *ip && portMatches) return true;
            continue;
        }
        // "example.com" matches example.com and its subdomains; ".example.com" and
        // "*.example.com" only the subdomains.
        std::string suffix(entryHost.starts_with("*.") ? entryHost.substr(1) : entryHost);
        const bool alsoItself = suffix.front() != '.';
        if (alsoItself) suffix.insert(suffix.begin(), '.');
        const bool hostMatches = host.ends_with(suffix) || (alsoItself && host == std::string_view(suffix).substr(1));
        if (hostMatches && portMatches) return true;
    }
    return false;
}

Result<std::optional<Proxy>> proxyFor(const ProxySettings& settings, std::string_view scheme,
                                      std::string_view host, std::string_view port) {
    // scheme is compared as is and must be lower case, or an https target would get the proxy for
    // http.
    const std::string& value = scheme == "https" ? settings.httpsProxy : settings.httpProxy;
    // An empty result means no failure and no proxy: the request goes direct.
    if (value.empty()) return {};
    std::optional<Proxy> proxy = parseProxy(value);
    // Comes before the CGI refusal below, so a loopback target or one on the no-proxy list still
    // goes direct under CGI instead of failing.
    if (!proxy || bypassesProxy(settings.noProxy, host, port)) return {};
    // Under CGI the environment's HTTP_PROXY may have been set by the client's request
    // ("httpoxy"), so it is not trusted for plain-HTTP targets.
    if (scheme == "http" && settings.cgi)
        return {{}, Error(ErrorKind::transport, "refusing to use HTTP_PROXY value in CGI environment")};
    return {std::move(proxy), {}};
}

} // namespace feedreader::http::detail
