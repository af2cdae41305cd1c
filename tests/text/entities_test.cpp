/*
 * Holds the decoding of character references to tables of input and expected output, both as UTF-8
 * bytes. Whole text is decoded first, with named and numeric references mixed; then the search for
 * the longest name at the start of a string is tried alone; last comes the XML form, where the
 * result tells a decoded name from one that is no reference and from a number XML allows no
 * character for. Both decoders append to a string the caller owns, so the tests seed it with a "["
 * and expect to find it again.
 */
#include "feedreader/text/entities.hpp"

#include <gtest/gtest.h>

#include <string>

namespace feedreader::text {
namespace {

// Were the decoder to clear or overwrite its output instead of appending, the "[" would be lost
// and even the row for empty text would fail.
std::string decoded(std::string_view text) {
    std::string out = "[";
    decodeEntities(text, out);
    return out;
}

TEST(EntitiesTest, DecodesReferencesInText) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A literal is split where a hex digit follows a \x escape: "\xA0Cafe" would be read as one
    // overlong escape. In "&lt&gt;" the first name has no ";" of its own, but the one after "gt"
    // lies ahead of it with no space between, so both are decoded.
    const Case cases[] = {
        {"", ""},
        {"no references here", "no references here"},
        {"Fish &amp; Chips", "Fish & Chips"},
        {"Fish &amp;amp; Chips", "Fish &amp; Chips"}, // decoded once
        {"&lt;b&gt;bold&lt;/b&gt; &quot;q&quot; &apos;", "<b>bold</b> \"q\" '"},
        {"&nbsp;Cafe", "\xC2\xA0" "Cafe"},
        {"caf&eacute; &Eacute;&AMP;", "caf\xC3\xA9 \xC3\x89&"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"}, // two code points
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
        // The longest name wins and the rest of the run is text.
        {"&notin;", "\xE2\x88\x89"},
        {"&notit;", "\xC2\xAC" "it;"},
        {"&ampx;", "&x;"},
        {"&copy2024;", "\xC2\xA9" "2024;"},
        // Names that need their ";" are not found without it, nor unknown ones at all.
        {"&hellipx;&foo;&Amp;", "&hellipx;&foo;&Amp;"},
        {"&lt&gt;", "<>"},
        {"&&amp;", "&&"},
        {"AT&T;", "AT&T;"},
        {"&;", "&;"},
        // Numeric references.
        {"&#65;&#x42;&#X43;&#0067;", "ABCC"},
        {"&#65x;", "Ax;"},
        {"&#;&#x;&#xg;", "&#;&#x;&#xg;"},
        {"&#0;", "\xEF\xBF\xBD"},
        {"&#xD800;&#xDFFF;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#128;&#x9F;&#150;", "\xE2\x82\xAC\xC5\xB8\xE2\x80\x93"}, // windows-1252 for C1 controls
        {"&#x81;&#x8D;", "\xC2\x81\xC2\x8D"},                         // those it has no character for
        {"&#8;&#xFFFE;&#13;", "\x08\xEF\xBF\xBE\r"},                  // controls and noncharacters stay
        // Without a ";" ahead nothing more is decoded.
        {"a & b", "a & b"},
        {"&amp", "&amp"},
        {"&amp; &amp", "& &amp"},
        {"x&", "x&"},
        // A space between "&" and the next ";" stops decoding for the rest of the text.
        {"Q & A; &amp;", "Q & A; &amp;"},
        {"Q&A; &amp;", "Q&A; &"},
        {"&amp; then &a b; &lt;", "& then &a b; &lt;"},
        {"&amp\t&lt;", "&\t<"}, // only U+0020 counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(decoded(c.in), "[" + c.out);
    }
}

TEST(EntitiesTest, LongestNamedReference) {
    struct Case {
        std::string text;
        std::string name; // empty for none
    };
    // The text starts behind the "&". A name comes back with its ";" where the matching entry has
    // one: "notin;x" gives "notin;", while "notinx" falls back to the shorter "not". "hellip" has
    // no entry without the ";" and so finds nothing.
    const Case cases[] = {
        {"amp;", "amp;"},   {"amp", "amp"},         {"ampere;", "amp"}, {"notin;x", "notin;"},
        {"notinx", "not"},  {"hellip;", "hellip;"}, {"hellip", ""},     {"a", ""},
        {"", ""},           {";", ""},              {"#65;", ""},       {"AElig", "AElig"},
        {"CounterClockwiseContourIntegral;", "CounterClockwiseContourIntegral;"},
        {"CounterClockwiseContourIntegralX;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NamedReference* r = longestNamedReference(c.text);
        // No match is a null pointer, shown as an empty string so that one column covers both
        // outcomes.
        EXPECT_EQ(r ? std::string(r->name) : std::string(), c.name);
    }
}

TEST(EntitiesTest, XmlReferences) {
    struct Case {
        std::string name;
        XmlReference result;
        std::string out;
    };
    const Case cases[] = {
        {"lt", XmlReference::decoded, "<"},
        {"gt", XmlReference::decoded, ">"},
        {"amp", XmlReference::decoded, "&"},
        {"apos", XmlReference::decoded, "'"},
        {"quot", XmlReference::decoded, "\""},
        {"#65", XmlReference::decoded, "A"},
        {"#x41", XmlReference::decoded, "A"},
        {"#x20AC", XmlReference::decoded, "\xE2\x82\xAC"},
        {"#9", XmlReference::decoded, "\t"},
        {"#x10FFFF", XmlReference::decoded, "\xF4\x8F\xBF\xBF"},
        {"nbsp", XmlReference::notReference, ""},
        {"AMP", XmlReference::notReference, ""},
        {"", XmlReference::notReference, ""},
        {"#", XmlReference::notReference, ""},
        {"#x", XmlReference::notReference, ""},
        {"#X41", XmlReference::notReference, ""}, // XML writes the x in lower case
        {"#6a", XmlReference::notReference, ""},
        {"#-1", XmlReference::notReference, ""},
        {"#0", XmlReference::notXmlChar, ""},
        {"#8", XmlReference::notXmlChar, ""},
        {"#xD800", XmlReference::notXmlChar, ""},
        {"#xFFFE", XmlReference::notXmlChar, ""},
        {"#x110000", XmlReference::notXmlChar, ""},
        {"#99999999999999999999", XmlReference::notXmlChar, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "[";
        EXPECT_EQ(decodeXmlReference(c.name, out), c.result);
        // Where the result is not decoded the expected text is empty, so a refused name must leave
        // the output as it was.
        EXPECT_EQ(out, "[" + c.out);
    }
}

} // namespace
} // namespace feedreader::text
