#pragma once
// Proxy selection from the environment, made per request (so per hop of a redirect
// chain, whose scheme and host may change) and handed to libcurl explicitly.

#include <optional>
#include <string>
#include <string_view>

#include "feedreader/core/error.hpp"

namespace feedreader::http::detail {

// The variables, each upper-case name first, then its lower-case form; empty counts as unset.
struct ProxySettings {
    std::string httpProxy;  // HTTP_PROXY, http_proxy: for http targets
    std::string httpsProxy; // HTTPS_PROXY, https_proxy: for https targets
    std::string noProxy;    // NO_PROXY, no_proxy
    bool cgi = false;       // REQUEST_METHOD is set: HTTP_PROXY may come from a client's "Proxy:" header
};

ProxySettings proxySettingsFromEnvironment();

struct Proxy {
    std::string url;      // for libcurl: scheme://[userinfo@]host:port, the port always written
    std::string host;     // for messages
    std::string hostPort; // host:port, for messages
    bool tunnels = false; // an HTTP proxy, which carries https targets through CONNECT
};

// The proxy for a request to scheme://host:port (scheme in lower case, host as in the URL),
// nullopt to go direct. A proxy value that cannot be read is ignored. A failure: the
// request must not be sent (a plain-HTTP target through a proxy under CGI).
Result<std::optional<Proxy>> proxyFor(const ProxySettings& settings, std::string_view scheme,
                                      std::string_view host, std::string_view port);

// Whether a request to host:port goes direct whatever the proxy: localhost and loopback
// addresses always; then NO_PROXY's comma-separated entries: "*"; a domain, which matches
// itself and its subdomains ("*.d" and ".d" its subdomains only); an IP address; a CIDR
// range; each but the range with an optional ":port".
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port);

} // namespace feedreader::http::detail
