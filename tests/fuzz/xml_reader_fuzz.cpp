// The XML layer: a walk over the whole document that steps to every child it can, taking
// some elements whole instead (passed over, inner markup, element text, extension value),
// chosen by the document's own bytes so that the fuzzer steers the mix.

#include <optional>
#include <string>

#include "feedreader/xml/xml_reader.hpp"
#include "fuzz_support.hpp"

using feedreader::text::isValidUtf8;
using feedreader::xml::Attribute;
using feedreader::xml::Element;
using feedreader::xml::Reader;

namespace {

void checkElement(const Element& e) {
    FUZZ_CHECK(!e.localName.empty());
    FUZZ_CHECK(isValidUtf8(e.localName) && isValidUtf8(e.prefix) && isValidUtf8(e.name));
    // Extension elements, and they alone, are filed under a prefix.
    FUZZ_CHECK(e.extension == !e.filingPrefix.empty());
    // An ASCII local name matches feed vocabulary by its ASCII lower case.
    bool ascii = true;
    std::string lower;
    for (char c : e.localName) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    }
    if (ascii) FUZZ_CHECK(e.name == lower);
    for (const Attribute& a : e.attributes) {
        FUZZ_CHECK(!a.localName.empty());
        FUZZ_CHECK(isValidUtf8(a.value));
        FUZZ_CHECK(feedreader::xml::findAttribute(e, a.localName) != nullptr);
    }
}

// Takes the element the reading stands in whole, in one of four ways.
void takeWhole(Reader& r, uint8_t how) {
    switch (how % 4) {
    case 0: r.skip(); break;
    case 1: {
        const std::string_view inner = r.innerMarkup();
        if (!r.failed()) FUZZ_CHECK(isValidUtf8(inner));
        break;
    }
    case 2: {
        const std::string text = r.elementText();
        if (!r.failed()) FUZZ_CHECK(isValidUtf8(text));
        break;
    }
    default: {
        const std::string value = r.extensionValue();
        if (!r.failed()) FUZZ_CHECK(isValidUtf8(value));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view document = fuzz::asText(data, size);
    // Which way each element is read: a byte of the document, picked by the step count.
    size_t step = 0;
    auto choice = [&]() -> uint8_t { return size == 0 ? 0 : data[(step++ * 7919) % size]; };

    Reader r(document);
    Element e;
    const bool hasRoot = r.rootElement(e);
    const std::optional<std::string> first = feedreader::xml::firstElementLocalName(document);
    // Detection's view of the first start tag agrees with the walk's.
    FUZZ_CHECK(first.has_value() == hasRoot);
    if (!hasRoot) return 0;
    FUZZ_CHECK(*first == e.localName);
    FUZZ_CHECK(r.depth() == 1);
    checkElement(e);

    if (choice() % 8 == 0) {
        takeWhole(r, choice());
        FUZZ_CHECK(r.failed() || r.depth() == 0);
        return 0;
    }
    while (r.depth() > 0) {
        const size_t before = r.depth();
        if (r.nextChild(e)) {
            FUZZ_CHECK(r.depth() == before + 1);
            checkElement(e);
            // Walk most children; take about a third of them whole.
            if (const uint8_t c = choice(); c % 3 == 0) {
                takeWhole(r, c / 3);
                if (r.failed()) break;
                FUZZ_CHECK(r.depth() == before);
            }
        } else {
            if (r.failed()) break;
            FUZZ_CHECK(r.depth() == before - 1);
        }
    }
    if (r.failed()) {
        // A failed reading stays failed and steps nowhere.
        FUZZ_CHECK(!r.error().text().empty());
        FUZZ_CHECK(!r.nextChild(e));
    }
    return 0;
}
