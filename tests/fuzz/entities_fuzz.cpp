// Character references: HTML references in feed text, XML references, on any text.

#include <string>

#include "feedreader/text/entities.hpp"
#include "fuzz_support.hpp"

namespace text = feedreader::text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw = fuzz::asText(data, size);

    // Decoding well-formed UTF-8 gives well-formed UTF-8, and text without "&" is copied.
    const std::string input = text::toValidUtf8(raw);
    std::string decoded = "kept";
    text::decodeEntities(input, decoded);
    FUZZ_CHECK(decoded.starts_with("kept"));
    FUZZ_CHECK(text::isValidUtf8(decoded));
    if (input.find('&') == std::string::npos) FUZZ_CHECK(decoded.substr(4) == input);

    if (const text::NamedReference* ref = text::longestNamedReference(raw)) {
        FUZZ_CHECK(raw.starts_with(ref->name));
        FUZZ_CHECK(ref->first != 0);
    }

    // The text up to the first ";" as the name of an XML reference.
    const std::string_view name = raw.substr(0, raw.find(';'));
    std::string out = "x";
    switch (text::decodeXmlReference(name, out)) {
    case text::XmlReference::decoded: {
        FUZZ_CHECK(out.size() > 1 && text::isValidUtf8(out));
        const auto step = text::decodeUtf8(out, 1);
        FUZZ_CHECK(static_cast<size_t>(step.len) == out.size() - 1);
        FUZZ_CHECK(text::isXmlChar(step.cp));
        break;
    }
    case text::XmlReference::notReference:
    case text::XmlReference::notXmlChar: FUZZ_CHECK(out == "x"); break;
    }
    return 0;
}
