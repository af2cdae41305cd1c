#pragma once
// Detection's test for a JSON Feed document.

#include <string_view>

namespace feedreader::json {

// Whether the text begins with "{" and that brace opens one complete, well-formed JSON
// object nested no deeper than maxDepth levels. What follows the object is not looked at.
bool isCompleteJsonObject(std::string_view textFromBrace);

} // namespace feedreader::json
