// URL references: reading, writing back, resolution and the wire form. The input is a
// base, a NUL byte and a reference (or a reference alone).

#include <string>

#include "feedreader/url/url.hpp"
#include "fuzz_support.hpp"

namespace url = feedreader::url;

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A reference read from text writes back to exactly that text: reading keeps every
// component as written (RFC 3986, Appendix B and section 5.3).
std::optional<url::Reference> readBack(std::string_view text) {
    std::optional<url::Reference> r = url::parse(text);
    if (r) FUZZ_CHECK(url::toString(*r) == text);
    return r;
}

// The wire form holds nothing that may not stand raw in a request line, outside the host
// (whose non-ASCII bytes are left to the HTTP client), and reads back as itself: escaping
// twice changes nothing.
void checkWireForm(const url::Reference& r) {
    const std::string wire = url::toWireForm(r);
    size_t hostFrom = 0, hostTo = 0; // the host's bytes within wire, when there is one
    if (r.authority) {
        if (const auto a = url::splitAuthority(*r.authority)) {
            hostFrom = (r.scheme ? r.scheme->size() + 1 : 0) + 2;
            if (a->userinfo) hostFrom += url::toWireForm(url::Reference{{}, {}, *a->userinfo, {}, {}}).size() + 1;
            hostTo = hostFrom + url::toWireForm(url::Reference{{}, a->host, "", {}, {}}).size() - 2;
            FUZZ_CHECK(hostTo <= wire.size());
        }
    }
    for (size_t i = 0; i < wire.size(); ++i) {
        const auto c = static_cast<unsigned char>(wire[i]);
        FUZZ_CHECK(c > 0x20 && c != 0x7F);
        if (i >= hostFrom && i < hostTo) continue;
        FUZZ_CHECK(c < 0x80);
        FUZZ_CHECK(std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) == std::string_view::npos);
        if (c == '%') FUZZ_CHECK(i + 2 < wire.size() && isHex(wire[i + 1]) && isHex(wire[i + 2]));
    }
    if (!r.authority && r.path.starts_with("//")) return; // would read back with an authority
    const auto again = url::parse(wire);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(url::toWireForm(*again) == wire);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in{fuzz::asText(data, size)};
    const std::string_view first = in.upToNul();
    const bool pair = !in.empty();
    const std::string_view second = in.rest;

    const auto base = readBack(first);
    if (base) checkWireForm(*base);
    if (!pair) return 0;
    const auto ref = readBack(second);
    if (ref) checkWireForm(*ref);

    if (base && ref && base->scheme) {
        // Against an absolute base every reference resolves to an absolute one, which
        // reads back as a reference again.
        const url::Reference target = url::resolve(*base, *ref);
        FUZZ_CHECK(target.scheme.has_value());
        if (ref->scheme) FUZZ_CHECK(target.scheme == ref->scheme);
        if (!ref->scheme && !ref->authority) FUZZ_CHECK(target.authority == base->authority);
        FUZZ_CHECK(target.fragment == ref->fragment);
        // Also where dot segments leave a path that begins with "//" and there is no
        // authority: it is written so that it reads back as a path.
        const std::string written = url::toString(target);
        const auto reread = url::parse(written);
        FUZZ_CHECK(reread.has_value());
        FUZZ_CHECK(url::toString(*reread) == written);
        checkWireForm(target);
    }

    const auto inScope = url::resolveInScope(first, second);
    FUZZ_CHECK(inScope.has_value() == (base && ref));
    // An absolute base gives a URL that reads back.
    if (inScope && base->scheme) FUZZ_CHECK(url::parse(*inScope).has_value());
    return 0;
}
