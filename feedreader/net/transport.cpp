#include "feedreader/net/transport.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "feedreader/net/gzip_stream.hpp"
#include "feedreader/text/ascii.hpp"
#include "feedreader/net/http.hpp"
#include "feedreader/net/trust_store.hpp"

namespace feedreader::http::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<long long> tcpLimitMs{30'000};
std::atomic<long long> tlsLimitMs{10'000};

// A response head larger than this is refused: a server sending header lines without end
// would otherwise hold the fetch for ever. (libcurl has a bound of its own a little above.)
constexpr size_t maxHeaderBytes = 256u << 10;

std::string headersTooLarge() {
    return "server response headers exceeded " + std::to_string(maxHeaderBytes) + " bytes";
}
// The body of a redirect is read up to this much so that its connection can be kept;
// beyond it the connection is dropped instead.
constexpr size_t maxDrainBytes = 2048;
// How often connections still being made are looked at for the TCP and TLS limits.
constexpr milliseconds connectCheckEvery{50};
// The concurrent HTTP/2 streams this client opens on one connection (the server's own
// limit, if lower, applies).
constexpr long maxStreamsPerConnection = 1000;

// How far a response has come.
enum class Stage {
    head,  // the head is still arriving
    drain, // a redirect to follow: its body is read and dropped
    keep,  // the body is taken in
    skip,  // the body is not wanted and none is expected
};

// Why the transport ended a transfer itself.
enum class Stop { none, deadline, tcpTimeout, tlsTimeout, headersTooLarge, skipBody, drainDone, bodyTooLarge };

struct Hop {
    const HopRequest* request = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char* userAgentLine = nullptr; // inside headers; its version is edited in place
    char errors[CURL_ERROR_SIZE] = {};
    milliseconds tcpLimit{0};
    milliseconds tlsLimit{0};

    // Everything below is touched by the transport thread alone until `done` is released.
    Stage stage = Stage::head;
    bool connected = false; // the request is about to go out: connecting is over
    int status = 0;
    std::string statusText;
    bool http2 = false;
    std::optional<std::string> location;
    std::optional<std::string> contentEncoding;
    std::optional<std::string> contentLength;
    size_t headerBytes = 0;
    size_t drained = 0;
    std::string body;
    bool gzip = false; // the body comes in the gzip coding
    Stop stop = Stop::none;

    std::optional<Clock::time_point> connectStart; // name lookup or first socket
    std::optional<Clock::time_point> tcpUp;        // a socket of ours is connected
    std::optional<Clock::time_point> tunnelUp;     // the proxy answered CONNECT
    std::vector<curl_socket_t> sockets;
    bool socketOpened = false;
    std::multimap<Clock::time_point, Hop*>::iterator deadlineEntry;
    bool hasDeadline = false;

    HopResult result;
    std::binary_semaphore done{0};
};

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The reason phrases of RFC 9110 section 15, for HTTP/2, whose responses carry none.
std::string_view standardReason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

// A system error as a short lower-case phrase.
std::string errnoText(long e) {
    char buffer[128];
    std::string text = strerror_r(static_cast<int>(e), buffer, sizeof buffer);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

// libcurl's own words for a failure: its error buffer, else the code's text.
std::string curlDetail(const Hop& hop, CURLcode rc) {
    std::string text = hop.errors[0] ? std::string(hop.errors) : std::string(curl_easy_strerror(rc));
    // "OpenSSL/3.0.19: error:0A000086:SSL routines::certificate verify failed" and the like.
    if (text.starts_with("OpenSSL/")) {
        const size_t colon = text.find(": ");
        if (colon != std::string::npos) text.erase(0, colon + 2);
    }
    return text;
}

// The part of "Recv failure: Connection reset by peer" after its label.
std::string afterLabel(const std::string& text) {
    const size_t colon = text.find(": ");
    return lowerFirst(colon == std::string::npos ? text : text.substr(colon + 2));
}

std::string certificateFailure(const Hop& hop, const std::string& detail) {
    // libcurl checks the name itself once OpenSSL has accepted the chain.
    if (detail.find("subject name") != std::string::npos) return "x509: certificate is not valid for " + hop.request->host;
    long code = X509_V_OK;
    curl_easy_getinfo(hop.easy, CURLINFO_SSL_VERIFYRESULT, &code);
    switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "x509: certificate has expired or is not yet valid";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "x509: certificate signed by unknown authority";
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return "x509: certificate is not valid for " + hop.request->host;
    case X509_V_OK:
        return "x509: " + detail;
    default:
        return std::string("x509: ") + X509_verify_cert_error_string(code);
    }
}

// The cause of a request that got no response head.
Error requestFailure(const Hop& hop, CURLcode rc) {
    const HopRequest& r = *hop.request;
    const Proxy* proxy = r.proxy ? &*r.proxy : nullptr;
    const std::string via = proxy ? "proxyconnect tcp: " : "";
    const std::string dialed = proxy ? proxy->hostPort : r.hostPort;
    const std::string detail = curlDetail(hop, rc);
    std::string cause;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        cause = "dial tcp: lookup " + r.host + ": no such host";
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        cause = "proxyconnect tcp: dial tcp: lookup " + (proxy ? proxy->host : std::string()) + ": no such host";
        break;
    case CURLE_COULDNT_CONNECT: {
        long e = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &e);
        cause = via + "dial tcp " + dialed + ": connect: " + (e ? errnoText(e) : lowerFirst(detail));
        break;
    }
    case CURLE_OPERATION_TIMEDOUT:
        cause = via + "dial tcp " + dialed + ": i/o timeout";
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        cause = certificateFailure(hop, detail);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        // OpenSSL's reading of "HTTP/1.1 400 ..." as a TLS record header.
        cause = detail.find("wrong version number") != std::string::npos
                    ? "http: server gave HTTP response to HTTPS client"
                    : "tls: " + lowerFirst(detail);
        break;
    case CURLE_GOT_NOTHING:
        cause = "EOF: the server closed the connection without a response";
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (detail.starts_with("CONNECT tunnel failed"))
            cause = "proxyconnect: " + detail;
        else if (detail.starts_with("Too large response headers"))
            cause = headersTooLarge();
        else
            cause = (rc == CURLE_RECV_ERROR ? "read: " : "write: ") + afterLabel(detail);
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        cause = "malformed HTTP response: " + lowerFirst(detail);
        break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        cause = "http2: " + lowerFirst(detail);
        break;
    case CURLE_PROXY:
        cause = "proxyconnect: " + lowerFirst(detail);
        break;
    case CURLE_OK:
        cause = "malformed HTTP response: no response head";
        break;
    default:
        cause = lowerFirst(detail);
    }
    return Error(ErrorKind::transport, std::move(cause));
}

// The cause of a body that ended before its end.
Error bodyFailure(const Hop& hop, CURLcode rc) {
    const std::string detail = curlDetail(hop, rc);
    switch (rc) {
    case CURLE_PARTIAL_FILE:
        return Error(ErrorKind::body, "unexpected EOF");
    case CURLE_RECV_ERROR:
        if (detail.find("chunk") != std::string::npos) return Error(ErrorKind::body, "malformed chunked encoding");
        return Error(ErrorKind::body, "read: " + afterLabel(detail));
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return Error(ErrorKind::body, "http2: " + lowerFirst(detail));
    default:
        return Error(ErrorKind::body, lowerFirst(detail));
    }
}

HopResult outcome(Hop& hop, CURLcode rc) {
    HopResult r;
    const bool headArrived = hop.stage != Stage::head;
    if (hop.stop == Stop::tcpTimeout) {
        const HopRequest& q = *hop.request;
        const std::string via = q.proxy ? "proxyconnect tcp: " : "";
        if (!hop.socketOpened)
            r.failure = Error(ErrorKind::transport, via + "dial tcp: lookup " + (q.proxy ? q.proxy->host : q.host) + ": i/o timeout");
        else
            r.failure = Error(ErrorKind::transport, via + "dial tcp " + (q.proxy ? q.proxy->hostPort : q.hostPort) + ": i/o timeout");
        return r;
    }
    if (hop.stop == Stop::tlsTimeout) {
        r.failure = Error(ErrorKind::transport, "TLS handshake timeout");
        return r;
    }
    if (hop.stop == Stop::headersTooLarge) {
        r.failure = Error(ErrorKind::transport, headersTooLarge());
        return r;
    }
    if (!headArrived) {
        r.failure = hop.stop == Stop::deadline ? Error(ErrorKind::deadline, "deadline exceeded") : requestFailure(hop, rc);
        return r;
    }
    r.status = hop.status;
    r.statusText = hop.http2 ? std::string(standardReason(hop.status)) : hop.statusText;
    if (hop.stage == Stage::drain) {
        // Whatever became of its body, a redirect is followed.
        r.location = hop.location;
        return r;
    }
    if (hop.stage == Stage::skip) return r;
    r.body = std::move(hop.body);
    switch (hop.stop) {
    case Stop::deadline:
        r.bodyError = Error(ErrorKind::deadline, "deadline exceeded");
        break;
    case Stop::bodyTooLarge:
        r.bodyError = Error(ErrorKind::tooLarge, "http: response body too large");
        break;
    default:
        if (rc != CURLE_OK) r.bodyError = bodyFailure(hop, rc);
    }
    r.gzipCoded = hop.gzip;
    return r;
}

// Decodes a gzip body as it arrived. Damage, or a decoded size beyond the bound, comes
// first in the byte stream and so outranks how reception ended; a body that ends inside
// a member without any other failure was cut short.
void decodeGzipBody(HopResult& r) {
    GzipStream gzip;
    std::string decoded;
    switch (gzip.feed(r.body, decoded, maxBodyBytes)) {
    case GzipStream::Status::damaged:
        r.bodyError = Error(ErrorKind::body, gzip.error());
        break;
    case GzipStream::Status::full:
        r.bodyError = Error(ErrorKind::tooLarge, "http: response body too large");
        break;
    case GzipStream::Status::ok:
        if (!r.bodyError && !gzip.atMemberBoundary()) r.bodyError = Error(ErrorKind::body, "unexpected EOF");
        break;
    }
    r.body = std::move(decoded);
    r.gzipCoded = false;
}

// ---------------------------------------------------------------- the transport thread

class Transport {
public:
    static Transport& instance();

    void submit(Hop* hop) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(hop);
        }
        wake();
    }

    void noteSocket(curl_socket_t s, Hop* hop) { socketOwners_[s] = hop; }
    void watchConnecting(Hop* hop) { connecting_.insert(hop); }
    void forgetSocket(curl_socket_t s) { socketOwners_.erase(s); }
    void setTimer(long ms) {
        if (ms < 0)
            curlTimer_.reset();
        else
            curlTimer_ = Clock::now() + milliseconds(ms);
    }
    void watchSocket(curl_socket_t s, int what) {
        if (what == CURL_POLL_REMOVE) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, s, nullptr);
            return;
        }
        epoll_event ev{};
        ev.data.fd = s;
        if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) ev.events |= EPOLLIN;
        if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) ev.events |= EPOLLOUT;
        if (epoll_ctl(epoll_, EPOLL_CTL_MOD, s, &ev) != 0 && errno == ENOENT) epoll_ctl(epoll_, EPOLL_CTL_ADD, s, &ev);
    }

private:
    Transport();
    void run();
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
    void stopAndJoin() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
    }
    int waitMs(Clock::time_point now) const;
    void admit(Hop* hop);
    void checkDeadlines(Clock::time_point now);
    void checkConnecting(Clock::time_point now);
    void collectFinished();
    void abort(Hop* hop, Stop why);
    void complete(Hop* hop, CURLcode rc);

    CURLM* multi_ = nullptr;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;

    std::mutex mutex_;
    std::vector<Hop*> incoming_;
    bool stopping_ = false;

    // The transport thread's own.
    std::optional<Clock::time_point> curlTimer_;
    std::multimap<Clock::time_point, Hop*> deadlines_;
    std::unordered_set<Hop*> connecting_;
    std::unordered_map<curl_socket_t, Hop*> socketOwners_;
};

Transport* theTransport = nullptr;

int onSocket(CURL*, curl_socket_t s, int what, void* transport, void*) {
    static_cast<Transport*>(transport)->watchSocket(s, what);
    return 0;
}

int onTimer(CURLM*, long ms, void* transport) {
    static_cast<Transport*>(transport)->setTimer(ms);
    return 0;
}

curl_socket_t onOpenSocket(void* p, curlsocktype purpose, curl_sockaddr* address) {
    Hop& hop = *static_cast<Hop*>(p);
    const curl_socket_t s = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s == CURL_SOCKET_BAD || purpose != CURLSOCKTYPE_IPCXN) return s;
    hop.sockets.push_back(s);
    hop.socketOpened = true;
    if (hop.connected) {
        // A fresh connection after one that was ready (libcurl retries a request whose
        // reused connection turned out dead): connecting, and its limits, start over.
        hop.connected = false;
        hop.connectStart.reset();
        hop.tcpUp.reset();
        hop.tunnelUp.reset();
        theTransport->watchConnecting(&hop);
    }
    if (!hop.connectStart) hop.connectStart = Clock::now();
    theTransport->noteSocket(s, &hop);
    return s;
}

// The connection, and so this callback, may outlive the hop that opened the socket: it
// takes no hop.
int onCloseSocket(void*, curl_socket_t s) {
    theTransport->forgetSocket(s);
    return close(s);
}

int onResolverStart(void*, void*, void* p) {
    Hop& hop = *static_cast<Hop*>(p);
    if (!hop.connectStart) hop.connectStart = Clock::now();
    return 0;
}

// Called once the connection is ready, TLS handshake included, before the request is
// written: the first moment ALPN's outcome is known and the last one the User-Agent can
// still change (libcurl reads the header list after this).
int onPrereq(void* p, char*, char*, int, int) {
    Hop& hop = *static_cast<Hop*>(p);
    hop.connected = true;
    if (hop.userAgentLine && hop.request->https) {
        curl_tlssessioninfo* tls = nullptr;
        if (curl_easy_getinfo(hop.easy, CURLINFO_TLS_SSL_PTR, &tls) == CURLE_OK && tls &&
            tls->backend == CURLSSLBACKEND_OPENSSL && tls->internals) {
            const unsigned char* alpn = nullptr;
            unsigned int length = 0;
            SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &alpn, &length);
            if (length == 2 && std::memcmp(alpn, "h2", 2) == 0) {
                char* version = hop.userAgentLine + std::strlen(hop.userAgentLine) - 3;
                std::memcpy(version, "2.0", 3);
            }
        }
    }
    return CURL_PREREQFUNC_OK;
}

void readStatusLine(Hop& hop, std::string_view line) {
    // "HTTP/1.1 200 OK", "HTTP/2 200"
    hop.http2 = line.starts_with("HTTP/2") || line.starts_with("HTTP/3");
    hop.status = 0;
    hop.statusText.clear();
    hop.location.reset();
    hop.contentEncoding.reset();
    hop.contentLength.reset();
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    std::string_view rest = line.substr(space + 1);
    int status = 0;
    size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9')
        status = status * 10 + (rest[digits++] - '0');
    hop.status = status;
    rest.remove_prefix(digits);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    hop.statusText = std::string(trimBlanks(rest));
}

// The head is complete: decide what becomes of the body. False: end the transfer.
bool headComplete(Hop& hop) {
    if (isFollowedRedirect(hop.status, hop.location)) {
        hop.stage = Stage::drain;
        return true;
    }
    if (hop.request->bodyOnlyOnSuccess && (hop.status < 200 || hop.status > 299)) {
        hop.stage = Stage::skip;
        const bool noBody = hop.status == 204 || hop.status == 304 || hop.contentLength == "0";
        if (noBody) return true;
        hop.stop = Stop::skipBody;
        return false;
    }
    hop.stage = Stage::keep;
    if (hop.contentEncoding && text::equalsIgnoringAsciiCase(*hop.contentEncoding, "gzip")) hop.gzip = true;
    return true;
}

size_t onHeader(char* data, size_t, size_t n, void* p) {
    Hop& hop = *static_cast<Hop*>(p);
    const std::string_view line(data, n);
    if (!hop.connected) {
        // Before the request goes out only a proxy's answer to CONNECT arrives here.
        if (trimBlanks(line).empty()) hop.tunnelUp = Clock::now();
        return n;
    }
    if (hop.stage != Stage::head) return n; // trailer fields after a chunked body
    hop.headerBytes += n;
    if (hop.headerBytes > maxHeaderBytes) {
        hop.stop = Stop::headersTooLarge;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        readStatusLine(hop, line);
        return n;
    }
    const std::string_view field = trimBlanks(line);
    if (field.empty()) {
        if (hop.status >= 100 && hop.status < 200) return n; // an interim response; the final one follows
        return headComplete(hop) ? n : 0;
    }
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = field.substr(0, colon);
    const std::string value(trimBlanks(field.substr(colon + 1)));
    // The first field of each name counts.
    if (text::equalsIgnoringAsciiCase(name, "location") && !hop.location) hop.location = value;
    if (text::equalsIgnoringAsciiCase(name, "content-encoding") && !hop.contentEncoding) hop.contentEncoding = value;
    if (text::equalsIgnoringAsciiCase(name, "content-length") && !hop.contentLength) hop.contentLength = value;
    return n;
}

size_t onBody(char* data, size_t, size_t n, void* p) {
    Hop& hop = *static_cast<Hop*>(p);
    if (hop.stage == Stage::drain) {
        hop.drained += n;
        if (hop.drained <= maxDrainBytes) return n;
        hop.stop = Stop::drainDone;
        return 0;
    }
    if (hop.stage != Stage::keep) return n;
    // A gzip body is taken in as sent and decoded by the caller's thread (decodeGzipBody),
    // so one transport thread is not the bottleneck of many compressed feeds. Its coded
    // size may exceed the bound by the little gzip adds to data that does not compress.
    const size_t bound = hop.gzip ? maxBodyBytes + maxBodyBytes / 16 : maxBodyBytes;
    if (hop.body.size() + n > bound) {
        hop.body.append(data, bound - hop.body.size());
        hop.stop = Stop::bodyTooLarge;
        return 0;
    }
    hop.body.append(data, n);
    return n;
}

CURLcode onSslContext(CURL*, void* context, void*) {
    if (X509_STORE* store = processTrustStore()) SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
    return CURLE_OK;
}

// Descriptors for sockets are what many concurrent fetches run out of first.
long connectionCap() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur, 1u << 20) : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const long descriptors = limit.rlim_cur == RLIM_INFINITY ? (1L << 20) : static_cast<long>(limit.rlim_cur);
    // A connection being made may hold up to four: its socket, a second one while both
    // address families are tried, and the name lookup's socket pair. A few stay for the
    // rest of the process.
    return std::max(16L, (descriptors - 64) / 4);
}

Transport::Transport() {
    const long cap = connectionCap();
    multi_ = curl_multi_init();
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, long{CURLPIPE_MULTIPLEX});
    curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, maxStreamsPerConnection);
    // Beyond the cap transfers wait in libcurl's queue rather than fail for want of a
    // descriptor; idle connections are kept up to the same number (the default would
    // shrink the pool as finished transfers leave).
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, cap);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, cap);
}

Transport& Transport::instance() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Never destroyed: requests may still be in flight on other threads at exit. The
        // thread is stopped at exit, before libcurl's and OpenSSL's own cleanup (atexit
        // runs handlers in reverse order of registration).
        theTransport = new Transport();
        theTransport->thread_ = std::thread([] { theTransport->run(); });
        std::atexit([] { theTransport->stopAndJoin(); });
    });
    return *theTransport;
}

int Transport::waitMs(Clock::time_point now) const {
    std::optional<Clock::time_point> next = curlTimer_;
    auto sooner = [&](Clock::time_point t) {
        if (!next || t < *next) next = t;
    };
    if (!deadlines_.empty()) sooner(deadlines_.begin()->first);
    if (!connecting_.empty()) sooner(now + connectCheckEvery);
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up, so that the wait never ends just short of the moment.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*next - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, INT_MAX));
}

void Transport::run() {
    std::vector<epoll_event> events(512);
    std::vector<Hop*> batch;
    int running = 0;
    for (;;) {
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), waitMs(Clock::now()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                uint64_t count;
                [[maybe_unused]] ssize_t r = read(wake_, &count, sizeof count);
                continue;
            }
            int flags = 0;
            if (events[i].events & EPOLLIN) flags |= CURL_CSELECT_IN;
            if (events[i].events & EPOLLOUT) flags |= CURL_CSELECT_OUT;
            if (events[i].events & (EPOLLERR | EPOLLHUP)) flags |= CURL_CSELECT_ERR;
            curl_multi_socket_action(multi_, fd, flags, &running);
        }
        if (curlTimer_ && *curlTimer_ <= Clock::now()) {
            curlTimer_.reset();
            curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            batch.swap(incoming_);
        }
        for (Hop* hop : batch) admit(hop);
        batch.clear();
        const Clock::time_point now = Clock::now();
        checkDeadlines(now);
        checkConnecting(now);
        collectFinished();
    }
}

void Transport::admit(Hop* hop) {
    if (hop->request->deadline <= Clock::now()) {
        hop->stop = Stop::deadline;
        complete(hop, CURLE_OK);
        return;
    }
    if (curl_multi_add_handle(multi_, hop->easy) != CURLM_OK) {
        complete(hop, CURLE_FAILED_INIT);
        return;
    }
    if (hop->request->deadline != Clock::time_point::max()) {
        hop->deadlineEntry = deadlines_.emplace(hop->request->deadline, hop);
        hop->hasDeadline = true;
    }
    connecting_.insert(hop);
}

void Transport::checkDeadlines(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) abort(deadlines_.begin()->second, Stop::deadline);
}

// The TCP limit runs from the name lookup (or the first socket) until a socket is
// connected; the TLS limit from then, or, through a proxy, from its answer to CONNECT,
// until the request is ready to go out.
void Transport::checkConnecting(Clock::time_point now) {
    std::vector<std::pair<Hop*, Stop>> late;
    for (auto it = connecting_.begin(); it != connecting_.end();) {
        Hop* hop = *it;
        if (hop->connected) {
            it = connecting_.erase(it);
            continue;
        }
        ++it;
        if (!hop->connectStart) continue; // waiting in libcurl's queue: nothing started yet
        if (!hop->tcpUp) {
            for (curl_socket_t s : hop->sockets) {
                auto owner = socketOwners_.find(s);
                sockaddr_storage peer{};
                socklen_t size = sizeof peer;
                if (owner != socketOwners_.end() && owner->second == hop &&
                    getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
                    hop->tcpUp = now;
                    break;
                }
            }
        }
        if (!hop->tcpUp) {
            if (now - *hop->connectStart >= hop->tcpLimit) late.emplace_back(hop, Stop::tcpTimeout);
            continue;
        }
        if (!hop->request->https) continue;
        const bool tunnel = hop->request->proxy && hop->request->proxy->tunnels;
        const std::optional<Clock::time_point> tlsStart = tunnel ? hop->tunnelUp : hop->tcpUp;
        if (tlsStart && now - *tlsStart >= hop->tlsLimit) late.emplace_back(hop, Stop::tlsTimeout);
    }
    for (auto [hop, why] : late) abort(hop, why);
}

void Transport::collectFinished() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode rc = msg->data.result;
        Hop* hop = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &hop);
        curl_multi_remove_handle(multi_, easy);
        complete(hop, rc);
    }
}

void Transport::abort(Hop* hop, Stop why) {
    hop->stop = why;
    curl_multi_remove_handle(multi_, hop->easy); // closes the connection unless it is reusable
    complete(hop, CURLE_OK);
}

void Transport::complete(Hop* hop, CURLcode rc) {
    if (hop->hasDeadline) deadlines_.erase(hop->deadlineEntry);
    hop->hasDeadline = false;
    connecting_.erase(hop);
    for (curl_socket_t s : hop->sockets) {
        auto owner = socketOwners_.find(s);
        if (owner != socketOwners_.end() && owner->second == hop) socketOwners_.erase(owner);
    }
    hop->result = outcome(*hop, rc);
    hop->done.release(); // the hop belongs to its sender again from here
}

void configure(Hop& hop) {
    const HopRequest& r = *hop.request;
    CURL* e = hop.easy;
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, r.wireUrl.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &hop);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, hop.errors);

    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
    // No fetch waits for another's connection to learn whether it multiplexes: a stalled
    // handshake would hold every fetch to that host past its own limits. An HTTP/2
    // connection, once up, carries the fetches that come after it.
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 0L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust store is ours, shared by every connection; libcurl loads no file itself.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSslContext);

    // The proxy is chosen by us; libcurl consults no environment variable of its own.
    curl_easy_setopt(e, CURLOPT_PROXY, r.proxy ? r.proxy->url.c_str() : "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    curl_easy_setopt(e, CURLOPT_HEADEROPT, long{CURLHEADER_SEPARATE});

    // gzip is asked for, and decoded, by us: any other coding reaches the caller as sent.
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, hop.headers);

    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((hop.tcpLimit + hop.tlsLimit).count()));
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &hop);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, onResolverStart);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, &hop);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &hop);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
}

// Host, User-Agent, Accept-Encoding and, when due, Authorization and Referer: nothing else.
void buildHeaders(Hop& hop) {
    const HopRequest& r = *hop.request;
    curl_slist* list = curl_slist_append(nullptr, ("User-Agent: " + r.userAgent).c_str());
    if (r.adaptUserAgent) hop.userAgentLine = list->data;
    list = curl_slist_append(list, "Accept-Encoding: gzip");
    list = curl_slist_append(list, "Accept:"); // no Accept: */* of libcurl's
    if (r.proxy && !r.https) list = curl_slist_append(list, "Proxy-Connection:");
    if (r.authorization) list = curl_slist_append(list, ("Authorization: " + *r.authorization).c_str());
    if (r.referer) list = curl_slist_append(list, ("Referer: " + *r.referer).c_str());
    hop.headers = list;
}

} // namespace

bool isFollowedRedirect(int status, const std::optional<std::string>& location) {
    switch (status) {
    case 301: case 302: case 303: case 307: case 308:
        return location && !location->empty();
    default:
        return false;
    }
}

Exchange::Exchange() {
    Transport::instance(); // libcurl is set up before the first easy handle
    easy_ = curl_easy_init();
}

Exchange::~Exchange() {
    if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

HopResult Exchange::send(const HopRequest& request) {
    if (!easy_) return {Error(ErrorKind::transport, "cannot set up a transfer"), 0, {}, {}, {}, {}};
    auto hop = std::make_unique<Hop>();
    hop->request = &request;
    hop->easy = static_cast<CURL*>(easy_);
    hop->tcpLimit = milliseconds(tcpLimitMs.load());
    hop->tlsLimit = milliseconds(tlsLimitMs.load());
    if (request.https || (request.proxy && request.proxy->url.starts_with("https:")))
        processTrustStore(); // built here, not on the transport thread
    buildHeaders(*hop);
    configure(*hop);
    Transport::instance().submit(hop.get());
    hop->done.acquire();
    curl_slist_free_all(hop->headers);
    if (hop->result.gzipCoded) decodeGzipBody(hop->result);
    return std::move(hop->result);
}

void setConnectLimitsForTesting(std::chrono::milliseconds tcp, std::chrono::milliseconds tls) {
    tcpLimitMs = tcp.count();
    tlsLimitMs = tls.count();
}

} // namespace feedreader::http::detail
