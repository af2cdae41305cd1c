#pragma once
// The character encodings of the WHATWG Encoding Standard: their labels, and a decoder
// for each that turns a document's bytes into UTF-8.

#include <string>
#include <string_view>

namespace feedreader::text {

struct Encoding;

// The encoding a label names, after trimming ASCII white space and ASCII lower-casing,
// or nullptr when the standard does not list the label.
const Encoding* findEncoding(std::string_view label);

// The encoding's name as the standard writes it, e.g. "UTF-8", "windows-1252".
std::string_view name(const Encoding* encoding);

// The UTF-8 for bytes decoded by the encoding, with malformed input replaced by U+FFFD
// as the standard's decoder does. A byte order mark is not treated specially.
std::string decodeToUtf8(const Encoding* encoding, std::string_view bytes);

// The UTF-8 encoding, for callers that want to compare.
const Encoding* utf8Encoding();

} // namespace feedreader::text
