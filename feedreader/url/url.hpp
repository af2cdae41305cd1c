#pragma once
// URL references (RFC 3986): reading, resolution, and the form handed to the wire.

#include <optional>
#include <string>
#include <string_view>

namespace feedreader::url {

// A reference split as RFC 3986 Appendix B does, each part as written.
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
    std::optional<std::string> port;     // digits only
};

// The reference, or nullopt when the text cannot be read as a URL reference.
std::optional<Reference> parse(std::string_view text);

// The reference written back, parts as they are held.
std::string toString(const Reference& r);

// RFC 3986 section 5.2.2, with remove_dot_segments.
Reference resolve(const Reference& base, const Reference& ref);

// Resolution against the base in scope of a feed document: as resolve, except that a
// non-empty reference against a base whose path is non-empty and does not end in "/"
// first has "/" appended to that path. nullopt when either text cannot be read.
std::optional<std::string> resolveInScope(std::string_view base, std::string_view ref);

// The authority split into its parts, or nullopt when it cannot be read.
std::optional<Authority> splitAuthority(std::string_view authority);

// The reference with every byte that may not stand raw in a request line
// (blanks, non-ASCII, and the characters RFC 3986 excludes) percent-encoded.
std::string toWireForm(const Reference& r);

} // namespace feedreader::url
