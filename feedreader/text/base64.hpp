#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4), as used by
// Atom content of type base64 and by PEM certificate files.

#include <optional>
#include <string>
#include <string_view>

namespace feedreader::text {

// The bytes that text encodes, or nothing when it is not Base64. Line feeds and carriage
// returns are passed over anywhere; every other character must be of the alphabet or
// the padding, and the encoded length must be a multiple of four.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace feedreader::text
