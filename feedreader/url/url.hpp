#pragma once
// URL references (RFC 3986): reading, resolution, and the form handed to the wire.
//
// Every component is kept exactly as written: reading and resolving never percent-encode,
// decode or change letter case. Only toWireForm escapes, for the request line.

#include <optional>
#include <string>
#include <string_view>

namespace feedreader::url {

// A reference split as RFC 3986 Appendix B does, each component as written.
struct Reference {
    std::optional<std::string> scheme;    // without the ":"
    std::optional<std::string> authority; // without the "//"
    std::string path;
    std::optional<std::string> query;     // without the "?"
    std::optional<std::string> fragment;  // without the "#"
};

struct Authority {
    std::optional<std::string> userinfo; // without the "@"
    std::string host;                    // brackets of an IP literal kept
    std::optional<std::string> port;     // digits only, possibly empty
};

// The reference, or nullopt when the text cannot be read as a URL reference: a control
// character (0x00-0x1F, 0x7F) anywhere, a "%" not followed by two hexadecimal digits,
// a scheme that is not ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) (so also a blank ahead
// of the scheme), a relative reference whose first path segment holds a ":", or an
// authority that splitAuthority cannot read. Blanks, non-ASCII bytes and characters such
// as | [ ] { } ^ ` are accepted in the path, query and fragment.
std::optional<Reference> parse(std::string_view text);

// The reference written back, components as they are held (RFC 3986 section 5.3).
std::string toString(const Reference& r);

// RFC 3986 section 5.2.2 (strict: a scheme in the reference always counts), with
// remove_dot_segments of section 5.2.4.
Reference resolve(const Reference& base, const Reference& ref);

// Resolution against the base in scope of a feed document: as resolve, except that a
// non-empty reference against a base whose path is non-empty and does not end in "/"
// first has "/" appended to that path. nullopt when either text cannot be read.
std::optional<std::string> resolveInScope(std::string_view base, std::string_view ref);

// The authority split into its subcomponents, or nullopt when it cannot be read: an "["
// that opens no well-formed IP literal, a bracket anywhere else in the host, or a port
// (after the first ":" of a host name) that is not all digits. The userinfo runs to the
// last "@".
std::optional<Authority> splitAuthority(std::string_view authority);

// The reference with every byte that may not stand raw in a request line percent-encoded:
// blanks and other bytes up to 0x20, 0x7F and non-ASCII bytes, " < > \ ^ ` { | } (the
// characters RFC 3986 excludes from URIs) and a "#" inside the fragment. Brackets in a
// path or query stay raw, as browsers send them. A "%" that already opens an escape is
// kept; a stray one becomes "%25". Non-ASCII bytes of a host name stay raw, for the HTTP
// client's international domain name handling.
std::string toWireForm(const Reference& r);

} // namespace feedreader::url
