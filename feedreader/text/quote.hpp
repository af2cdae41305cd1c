#pragma once
// Quoting text for messages: a double-quoted form in which every character that would not
// show on a terminal is written as an escape, and the form a JSON parse failure uses to
// show its offending byte.

#include <string>
#include <string_view>

namespace feedreader::text {

// Whether cp is printable: a letter, mark, number, punctuation or symbol (Unicode general
// categories L, M, N, P, S), or U+0020.
bool isPrintable(char32_t cp);

// bytes between double quotes, with \" and \\, the escapes \a \b \f \n \r \t \v, printable
// characters as they are, and every other character as \xNN (below U+0080), \uNNNN or
// \UNNNNNNNN, lower-case hex. Each byte that is not part of well-formed UTF-8 is \xNN.
std::string quote(std::string_view bytes);

// The offending byte of a JSON syntax failure between single quotes. The byte is taken as
// the code point of the same number: printable ones stand as themselves in UTF-8 ("'ï'"
// for 0xEF), the single quote as \', the control escapes as above and other
// non-printables as \xNN or \u00NN.
std::string quoteJsonByte(unsigned char b);

} // namespace feedreader::text
