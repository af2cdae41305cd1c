/*
 * Carries a GET from a URL string to its final response, walking redirects one hop at a time.
 * checkTarget turns a URL into a Target, which holds both the wire form of the request and the
 * values needed to choose a proxy and resolve a later Location. The loop in get adds proxy, agent,
 * referer and deadline, hands the hop to one Exchange kept for the whole chain, and puts a
 * Location through checkTarget as it did the first URL. Failures come back as errors that name the
 * URL, which goes through maskPassword first.
 */
#include "feedreader/net/http.hpp"

#include <optional>

#include <openssl/evp.h>

#include "feedreader/net/proxy.hpp"
#include "feedreader/net/transport.hpp"
#include "feedreader/text/quote.hpp"
#include "feedreader/text/ascii.hpp"
#include "feedreader/url/url.hpp"

namespace feedreader::http {
namespace {

// Requests of one chain, the first included.
constexpr int maxRequests = 10;

// The value 0..15 of a hex digit in either case, -1 for any other character, so callers test >= 0
// before using it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound needs both digits inside s: for "%41" i + 2 is 2, below the size 3, and 'A'
        // comes out. A '%' without two hex digits after it, as in "%4" or "%zz", is kept literally
        // rather than refused.
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes but leaves out of its result. Four bytes give 4 * 2 + 1 = 9, and the
    // resize then cuts the string to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

Error requestFailure(const std::string& shownUrl, const Error& cause) {
    // The kind of the cause is kept, so a caller can still tell a deadline from a bad address
    // after the text gains its prefix. shownUrl is put in as given and must already be masked.
    return Error::wrap(cause.kind(), "Get " + text::quote(shownUrl) + ": ", cause);
}

Error badAddress(const std::string& shownUrl, std::string cause) {
    return requestFailure(shownUrl, Error(ErrorKind::badAddress, std::move(cause)));
}

// One request's URL, checked and ready for the wire.
struct Target {
    // Keeps userinfo and the original form, unlike wireUrl, because a relative Location is
    // resolved against it.
    url::Reference ref;       // as held: the caller's, or a resolved Location
    std::string shown;        // for failure texts
    std::string scheme;       // lower case
    std::string host;         // without the brackets of an IP literal, for proxy choice
    std::string port;         // written or the scheme's default
    detail::HopRequest wire;  // URL, host names for messages, authorization
};

// A registered name may hold percent-escapes (RFC 3986 3.2.2); the wire gets the name
// itself. nullopt: what they stand for cannot be in a host name.
std::optional<std::string> wireHost(std::string_view host) {
    // An IP literal keeps its brackets and is not decoded.
    if (host.starts_with('[')) return std::string(host);
    // Checked after decoding, because an escape can hide a delimiter: "a%2Fb" becomes "a/b", which
    // would end the host early in the rebuilt URL. "ex%61mple.com" passes as "example.com". A '%'
    // left over is refused too, since it could be read as a second escape.
    std::string name = percentDecode(host);
    for (unsigned char c : name)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '?' || c == '#' || c == '@' || c == ':' || c == '[' ||
            c == ']' || c == '%' || c == '\\')
            return std::nullopt;
    return name;
}

Result<Target> checkTarget(const url::Reference& ref, const std::string& text) {
    Target t;
    t.ref = ref;
    // Masked before the first possible failure, so the error texts below can use it freely.
    t.shown = maskPassword(text);
    t.scheme = ref.scheme ? text::asciiLower(*ref.scheme) : std::string();
    if (t.scheme != "http" && t.scheme != "https")
        return {{}, badAddress(t.shown, "unsupported protocol scheme " + text::quote(t.scheme))};
    std::optional<url::Authority> authority = ref.authority ? url::splitAuthority(*ref.authority) : std::nullopt;
    if (!authority || authority->host.empty()) return {{}, badAddress(t.shown, "http: no Host in request URL")};
    const bool portWritten = authority->port && !authority->port->empty();
    t.port = portWritten ? *authority->port : (t.scheme == "https" ? "443" : "80");
    long portNumber = 0;
    for (char c : t.port.substr(0, 6)) portNumber = portNumber * 10 + (c - '0');
    if (portNumber > 65535) return {{}, badAddress(t.shown, "invalid port " + text::quote(":" + t.port))};
    std::optional<std::string> host = wireHost(authority->host);
    if (!host) return {{}, badAddress(t.shown, "invalid host " + text::quote(authority->host))};
    const std::string& h = authority->host;
    // "[::1]" becomes "::1" here, while wire.host keeps the brackets.
    t.host = h.starts_with('[') ? h.substr(1, h.size() - 2) : *host;

    // Userinfo and fragment stay here: credentials go as a header, fragments nowhere.
    url::Reference onWire;
    onWire.scheme = t.scheme;
    // The port goes into the URL just when the caller wrote one; hostPort below carries it in
    // either case, since messages name the port dialed.
    onWire.authority = *host + (portWritten ? ":" + t.port : std::string());
    onWire.path = ref.path;
    onWire.query = ref.query;
    t.wire.wireUrl = url::toWireForm(onWire);
    t.wire.https = t.scheme == "https";
    t.wire.host = *host;
    t.wire.hostPort = *host + ":" + t.port;
    if (authority->userinfo) {
        // HTTP Basic authentication (RFC 7617) from the percent-decoded user and password.
        const std::string& info = *authority->userinfo;
        const size_t colon = info.find(':');
        // Split at the first raw colon, then decoded, so that an escaped colon is not taken for
        // the separator: "a:b%3Ac" gives user "a" and password "b:c". Without a colon substr takes
        // the whole text as user and the password is empty, so "user" is encoded as "user:".
        const std::string user = percentDecode(info.substr(0, colon));
        const std::string password = colon == std::string::npos ? std::string() : percentDecode(info.substr(colon + 1));
        t.wire.authorization = "Basic " + base64(user + ":" + password);
    }
    return {std::move(t), {}};
}

} // namespace

std::string maskPassword(std::string_view text) {
    // Split as RFC 3986 Appendix B does: [scheme ":"] ["//" authority] ...
    size_t start = 0;
    const size_t stop = text.find_first_of(":/?#");
    // A ':' found first ends a scheme; if '/', '?' or '#' comes first there is none, and start
    // stays 0 so that "//user:pw@host" is handled as well.
    if (stop != std::string_view::npos && text[stop] == ':') start = stop + 1;
    if (text.substr(start, 2) != "//") return std::string(text);
    const size_t authorityStart = start + 2;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    const std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // The last '@' ends the userinfo, so a password that itself holds a raw '@' is covered whole.
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(text);
    // The first colon before the '@' starts the password; a later one is a port or part of the
    // password.
    const size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, authorityStart + colon + 1));
    out += "xxxxx";
    out += text.substr(authorityStart + at);
    return out;
}

Result<Response> get(const Request& request) {
    std::optional<url::Reference> ref = url::parse(request.url);
    if (!ref) return {{}, badAddress(maskPassword(request.url), "not a valid URL")};
    auto [target, bad] = checkTarget(*ref, request.url);
    if (bad) return {{}, bad};

    // Read once, so a chain sees one set of proxy values even though the choice is made anew for
    // each hop.
    const detail::ProxySettings proxies = detail::proxySettingsFromEnvironment();
    const bool defaultAgent = request.userAgent.empty();
    // The default ends in "/1.1" on purpose: on an HTTP/2 connection the transport overwrites the
    // last three characters in place, which needs a version of equal length. A caller's own agent
    // is sent unchanged.
    const std::string userAgent = defaultAgent ? std::string(defaultProduct) + "/1.1" : request.userAgent;
    detail::Exchange exchange;
    std::optional<std::string> referer;
    for (int sent = 1;; ++sent) {
        detail::HopRequest hop = target.wire;
        // Asked again per hop, as a redirect may change scheme, host or port and with them the
        // proxy.
        auto [proxy, refused] = detail::proxyFor(proxies, target.scheme, target.host, target.port);
        if (refused) return {{}, requestFailure(target.shown, refused)};
        hop.proxy = std::move(proxy);
        hop.userAgent = userAgent;
        hop.adaptUserAgent = defaultAgent;
        hop.referer = referer;
        // A point in time, not a duration, so later hops get what the earlier ones left.
        hop.deadline = request.deadline;
        hop.bodyOnlyOnSuccess = request.bodyOnlyOnSuccess;

        detail::HopResult got = exchange.send(hop);
        if (got.failure) return {{}, requestFailure(target.shown, got.failure)};
        if (!got.location) {
            // A status such as 404, or a body cut short, still counts as a response; the latter is
            // told through bodyError and not as a failure of get.
            return {Response{got.status, std::move(got.statusText), std::move(got.body), std::move(got.bodyError)}, {}};
        }

        const std::string& location = *got.location;
        std::optional<url::Reference> next = url::parse(location);
        if (!next) {
            return {{}, requestFailure(target.shown, Error(ErrorKind::transport,
                                                           "failed to parse Location header " + text::quote(maskPassword(location))))};
        }
        // sent counts requests already made, so a redirect in the tenth response ends the chain
        // before an eleventh goes out. The text shows the Location as received, not resolved.
        if (sent >= maxRequests)
            return {{}, requestFailure(maskPassword(location), Error(ErrorKind::transport, "stopped after 10 redirects"))};
        const url::Reference resolved = url::resolve(target.ref, *next);
        // A URL fetched over https is not disclosed to a plain-http target, so the Referer is
        // dropped for that hop. It must be worked out before target is replaced below.
        const bool downgrade = target.scheme == "https" && resolved.scheme && text::asciiLower(*resolved.scheme) == "http";
        // The previous URL without userinfo and fragment (RFC 9110 10.1.3), as it went out.
        referer = downgrade ? std::nullopt : std::optional<std::string>(target.wire.wireUrl);
        // Authorization is built afresh from the resolved URL, so a Location that names a host
        // without userinfo does not carry the previous credentials along.
        auto [nextTarget, badNext] = checkTarget(resolved, url::toString(resolved));
        if (badNext) return {{}, badNext};
        target = std::move(nextTarget);
    }
}

} // namespace feedreader::http
