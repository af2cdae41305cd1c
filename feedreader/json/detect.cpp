/*
 * Asks checkSyntax about the leading value only, after a first-byte test that rules out arrays and
 * scalars.
 */
#include "feedreader/json/detect.hpp"

#include "feedreader/json/syntax.hpp"

namespace feedreader::json {

bool isCompleteJsonObject(std::string_view textFromBrace) {
    return !textFromBrace.empty() && textFromBrace.front() == '{' &&
           checkSyntax(textFromBrace, Extent::leadingValue).fault == Fault::none;
}

} // namespace feedreader::json
