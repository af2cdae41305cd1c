#pragma once
// HTML texts inside feeds: parsed as complete documents by the HTML Living Standard's
// parsing algorithm (with the scripting flag set) and written back by our serializer.
//
// A text that is too large to parse within a bounded time (see kMaxParsedBytes) is not
// parsed at all: each function then gives the text back unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace feedreader::html {

// Texts longer than this are not parsed. The HTML algorithm is quadratic in places
// (nesting depth times tags, the attributes of one tag), so only a size bound keeps the
// worst case, a deeply nested or attribute-laden text, near 20 ms per text. Titles,
// the texts that are parsed, are rarely longer than a few hundred bytes.
inline constexpr std::size_t kMaxParsedBytes = 16 * 1024;

// The text parsed as a complete document (html, head and body added where missing)
// and serialized whole. nullopt when the text is over the bound.
std::optional<std::string> serializeDocument(std::string_view text);

// When the body of the text, parsed as a complete document, has exactly one child
// element and it is a div, the serialization of that div's children; otherwise the
// text itself, unchanged.
std::string divUnwrap(std::string_view text);

// The text parsed as a complete document with the first HTML URL attribute of each
// element resolved against base (url::resolveInScope; a value that cannot be read as a
// URL reference stays as written), serialized, without a leading
// "<html><head></head><body>" and a trailing "</body></html>".
std::string rewriteLinks(std::string_view text, std::string_view base);

} // namespace feedreader::html
