// HTML texts as Atom titles carry them: parsed as whole documents and serialized again,
// div-unwrapped, and with their links rewritten against a base.

#include <string>

#include "feedreader/html/html.hpp"
#include "fuzz_support.hpp"

namespace html = feedreader::html;

namespace {

// Whether a serialization holds what no serialization can carry through another round,
// since the serializer escapes where the parser reads no references:
//   - a plaintext element, whose end tag is text to the parser, so that each round wraps
//     the document's end once more;
//   - a comment with "&" or a leading ">", written "&amp;" and "&gt;";
//   - a document type name with an "&", escaped as text is.
// Each round escapes these once more. And the HTML algorithm builds nested forms, which
// no markup can give again: each round drops one level of them.
bool cannotSettle(std::string_view serialized) {
    if (serialized.find("<plaintext") != std::string_view::npos) return true;
    if (const size_t form = serialized.find("<form"); form != std::string_view::npos)
        if (serialized.find("<form", form + 5) != std::string_view::npos) return true;
    for (size_t at = serialized.find("<!--"); at != std::string_view::npos; at = serialized.find("<!--", at + 4)) {
        const std::string_view comment = serialized.substr(at, serialized.find("-->", at) - at);
        if (comment.find('&') != std::string_view::npos) return true;
    }
    const size_t at = serialized.find("<!DOCTYPE ");
    if (at == std::string_view::npos) return false;
    const std::string_view doctype = serialized.substr(at, serialized.find('>', at) - at);
    return doctype.substr(0, doctype.find_first_of("\"'", 10)).find('&') != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::asText(data, size);

    const auto once = html::serializeDocument(text);
    FUZZ_CHECK(once.has_value() == (text.size() <= html::kMaxParsedBytes));
    if (once) {
        FUZZ_CHECK(feedreader::text::isValidUtf8(*once));
        FUZZ_CHECK(once->ends_with("</html>") || once->ends_with("-->"));
        // A serialization parsed and serialized again settles: the second round gives the
        // same text as the first. (The first round need not: the parser rearranges
        // misnested markup, and serializing can write markup that parses differently.)
        const auto twice = cannotSettle(*once) ? std::nullopt : html::serializeDocument(*once);
        if (twice) {
            const auto thrice = html::serializeDocument(*twice);
            FUZZ_CHECK(thrice.has_value());
            FUZZ_CHECK(*thrice == *twice);
        }
    }

    const std::string unwrapped = html::divUnwrap(text);
    if (unwrapped != text) FUZZ_CHECK(feedreader::text::isValidUtf8(unwrapped));
    const std::string rewritten = html::rewriteLinks(text, "http://example.com/blog/");
    if (text.size() <= html::kMaxParsedBytes) FUZZ_CHECK(feedreader::text::isValidUtf8(rewritten));
    return 0;
}
