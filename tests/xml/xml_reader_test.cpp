/*
 * Exercises a pull reader for XML feeds by stepping through small documents. rootElement finds the
 * root; nextChild either steps to the next child of the innermost open element or ends that
 * element and returns false; elementText, innerMarkup and skip take the open element whole and end
 * it. A false result can also mean failure, which is told apart by failed() and is final for its
 * Reader. Reading happens as the walk asks for it: markup is checked when it is reached, and
 * nothing behind the root's end is read.
 */
#include "feedreader/xml/xml_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using feedreader::xml::Element;
using feedreader::xml::Reader;
using feedreader::xml::findAttribute;

using namespace std::string_literals;

// Steps to every element of the document, depth first, without recursion; one line
// per element: its depth and its lower-cased name.
struct Walk {
    std::string trace;
    std::string error; // empty when the whole walk succeeded
};

Walk walkAll(std::string_view document) {
    Walk w;
    Reader r(document);
    Element e;
    if (!r.rootElement(e)) {
        w.error = r.error().text();
        return w;
    }
    w.trace = "0" + e.name;
    // depth() counts the open elements, the one just stepped to included, which makes the root's
    // number 1 - 1 = 0. When nextChild returns false without a failure it has ended one element,
    // so the next turn goes on in the parent, and the loop is over once the root itself is closed.
    while (r.depth() > 0) {
        // Without the check for failure the loop could spin: a failed reader goes on returning
        // false and need not bring depth() down to 0.
        if (r.nextChild(e)) w.trace += " " + std::to_string(r.depth() - 1) + e.name;
        else if (r.failed()) break;
    }
    if (r.failed()) w.error = r.error().text();
    return w;
}

// The element text of the root.
struct Text {
    std::string text;
    bool ok = false;
};

Text rootText(std::string_view document) {
    Reader r(document);
    Element e;
    Text t;
    if (!r.rootElement(e)) return t;
    t.text = r.elementText();
    // elementText hands back plain text and has no result for failure, so that is asked for
    // afterwards.
    t.ok = !r.failed();
    return t;
}

// ---- What is read and what makes a document unreadable ----

struct ReadCase {
    std::string document;
    bool readable;
};

TEST(XmlReader, ToleratedDepartures) {
    // Much here is let through or stays as text: unknown entities, a lone "&", "&#12" without its
    // ";", attributes without a value or quotes, and end tags that match nothing open. An unquoted
    // value such as "b_c:d-e" may hold "_", ":" and "-". What follows the root's end is passed by,
    // so control bytes and stray brackets there cause no error.
    const ReadCase cases[] = {
        {"<rss/>", true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?><rss/>", true},
        {"\n\n  <?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss/>", true},
        {"<?xml version='1.0' encoding='UTF-8' standalone='yes' ?><rss/>", true},
        {"<?xml encoding=\"utf-8\"?><rss/>", true},
        {"<!-- c --><?xml-stylesheet href='a.xsl'?><!DOCTYPE rss PUBLIC \"-//N//DTD RSS 0.91//EN\" "
         "\"http://x/rss.dtd\"><rss/>",
         true},
        {"<!DOCTYPE rss [ <!ENTITY nbsp \"&#160;\"> <!ELEMENT rss ANY> <!ATTLIST rss v CDATA '>'> %pe; "
         "<!-- ] --> <?pi ]?> ]><rss>&nbsp;</rss>",
         true},
        {"<!DOCTYPE rss SYSTEM 'rss.dtd'><rss/>", true},
        {"stray text before the root <rss/>", true},
        {"<rss>&nbsp; &foo; &eacute;</rss>", true},
        {"<rss>a & b &#; &#x; &#12 &#X41; &;</rss>", true},
        {"<rss version=2 a=b_c:d-e/>", true},
        {"<rss checked/>", true},
        {"<rss a b = \"1\" c/>", true},
        {"<rss a='x\"y' b=\"x'y\" c=\"&amp;&#x10FFFF;\"/>", true},
        {"<rss><channel><title>x</channel></rss>", true},
        {"<rss><channel></nope>anything <after <<", true},
        {"<rss/>\x01\xFF<<<", true},
        {"<rss></rss  >trailing message from the server", true},
        {"<rss>\xC2\x80 &#x85; &#xFFFD; \xEF\xBF\xBD \xF0\x9F\x98\x80</rss>", true},
        {"<rss><![CDATA[ ]] > ]]]]></rss>", true},
        {"<rss>]] ] ]&gt;</rss>", true},
        {"<rss xmlns:a:b='x'><a:b:c/></rss>", true},
        {"<rss><\xC3\xA9t\xC3\xA9 \xC3\xA0='1'/></rss>", true},
        {"<rss><?php echo 1 ?><!----><!-- - --></rss>", true},
        {"<rss>\t\r\n</rss>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const Walk w = walkAll(c.document);
        EXPECT_EQ(w.error.empty(), c.readable) << w.error;
    }
}

TEST(XmlReader, UnreadableDocuments) {
    const std::string cases[] = {
        "",
        "  \n ",
        "<!-- only a comment -->",
        "<rss>",
        "<rss><a></a>",
        "<rss a='1'",
        "<rss>\xE9</rss>",                 // Latin-1 byte without a declaration
        "<rss>\xC0\xAF</rss>",             // overlong
        "<rss>\xED\xA0\x80</rss>",         // surrogate
        "<rss>\xE2\x82</rss>",             // cut short
        "<rss>\xF4\x90\x80\x80</rss>",     // above U+10FFFF
        "<rss>\xEF\xBF\xBF</rss>",         // U+FFFF
        "<rss>\xEF\xBF\xBE</rss>",         // U+FFFE
        "<rss>\x08</rss>",
        "<rss>&#8;</rss>",
        "<rss>&#x8;</rss>",
        "<rss>&#0;</rss>",
        "<rss>&#xD800;</rss>",
        "<rss>&#x110000;</rss>",
        "<rss>&#99999999999999999999;</rss>",
        "<rss>&#xFFFE;</rss>",
        "\x01<rss/>",
        "<!-- \x01 --><rss/>",
        "<rss a='&#8;'/>",
        "<rss a='\x01'/>",
        "<rss a='\xE9'/>",
        "<rss><![CDATA[\x01]]></rss>",
        "<rss><?pi \x02?></rss>",
        "<rss>a]]>b</rss>",
        "<rss a='<'/>",
        "<rss><!-- a -- b --></rss>",
        "<rss><!-- a ---></rss>",
        "< rss/>",
        "<1rss/>",
        "<rss><></rss>",
        "<rss>a < b</rss>",
        "<rss>a <= b</rss>",
        "<rss a='1'b='2'/>",
        "<rss a=/>",
        "<rss a=\"1/>",
        "<rss a=x\"y\"/>",
        "<rss version=2.0/>", // an unquoted value ends at the ".", which begins no attribute
        "<rss / >",
        "<rss></ rss>",
        "<rss></rss",
        "<rss></>",
        "</rss>",
        "<?xml version=\"1.1\"?><rss/>",
        "<?xml version=\"1.0\" encoding=\"bogus\"?><rss/>",
        "<?xml version=\"1.0\" encoding=\"  \"?><rss/>",
        "<?xml?xml version=\"1.0\" encoding=\"UTF-8\" ?" "?><rss/>",
        "<?xml version=1.0?><rss/>",
        "<?xml version=\"1.0\"><rss/>",
        "<rss><?xml version='1.0'?></rss>",
        "<?xml version='1.0'?><?xml version='1.0'?><rss/>",
        "<rss><?XML x?></rss>",
        "<rss><?></rss>",
        "<rss><?pi unterminated</rss>",
        "<rss><!DOCTYPE x></rss>",
        "<!DOCTYPE a><!DOCTYPE b><rss/>",
        "<!DOCTYPE rss SYSTEM><rss/>",
        "<!DOCTYPE rss PUBLIC 'x'><rss/>",
        "<!DOCTYPE rss [ <!BOGUS> ]><rss/>",
        "<!DOCTYPE rss [ <!ENTITY x 'unterminated> ]><rss/>",
        "<!DOCTYPE rss [ <!ELEMENT rss ANY> <rss/>",
        "<![CDATA[x]]><rss/>",
        "<!x><rss/>",
        "<rss><![CDATA[ unterminated</rss>",
        "<rss><![CDAT[x]]></rss>",
        "<rss><!-- unterminated</rss>",
        "<rss>&#8;",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        const Walk w = walkAll(c);
        EXPECT_FALSE(w.error.empty()) << w.trace;
    }
}

TEST(XmlReader, FailureIsUnreadableKind) {
    Reader r("<rss>\x08</rss>");
    Element e;
    // The bad byte lies behind the start tag, so the root is still found and the step into its
    // content is what fails.
    ASSERT_TRUE(r.rootElement(e));
    EXPECT_FALSE(r.nextChild(e));
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error().kind(), feedreader::ErrorKind::unreadable);
    // Once failed, nothing more is read.
    EXPECT_FALSE(r.nextChild(e));
    EXPECT_EQ(r.elementText(), "");
}

// ---- Encodings: one case per decoder family, read through the declaration ----

TEST(XmlReader, DeclaredEncodings) {
    struct Case {
        std::string document;
        std::string text; // the root's element text; empty with ok false: unreadable
        bool ok;
    };
    // Each character is two bytes, low byte first, and the s suffix keeps the NUL bytes that a
    // plain literal would end at. The declaration put in front is 41 single bytes, an odd number,
    // so pairs counted from the document's start would fall out of step: decoding has to begin
    // behind the declaration.
    const std::string utf16le = "<\0r\0s\0s\0>\0\xE9\0<\0/\0r\0s\0s\0>\0"s;
    // Labels are matched without regard to case or surrounding blanks, as " Latin1 " shows. The
    // ISO-8859-1 and ascii rows turn byte 80 into the euro sign, E2 82 AC, because these labels
    // stand for windows-1252, as in the WHATWG Encoding Standard.
    const Case cases[] = {
        {"<?xml version='1.0' encoding='ISO-8859-1'?><rss>\xE9\x80</rss>", "\xC3\xA9\xE2\x82\xAC", true},
        {"<?xml version='1.0' encoding=' Latin1 '?><rss>\xE9</rss>", "\xC3\xA9", true},
        {"<?xml version='1.0' encoding='ascii'?><rss>\x80</rss>", "\xE2\x82\xAC", true},
        {"<?xml version='1.0' encoding='windows-1251'?><rss>\xC0</rss>", "\xD0\x90", true},
        {"<?xml version='1.0' encoding='koi8-r'?><rss>\xC1</rss>", "\xD0\xB0", true},
        {"<?xml version='1.0' encoding='Shift_JIS'?><rss>\x82\xA0</rss>", "\xE3\x81\x82", true},
        {"<?xml version='1.0' encoding='euc-jp'?><rss>\xA4\xA2</rss>", "\xE3\x81\x82", true},
        {"<?xml version='1.0' encoding='iso-2022-jp'?><rss>\x1B$B$\"\x1B(B</rss>", "\xE3\x81\x82", true},
        {"<?xml version='1.0' encoding='gb2312'?><rss>\xC4\xE3</rss>", "\xE4\xBD\xA0", true},
        {"<?xml version='1.0' encoding='big5'?><rss>\xA4\xA4</rss>", "\xE4\xB8\xAD", true},
        {"<?xml version='1.0' encoding='euc-kr'?><rss>\xB0\xA1</rss>", "\xEA\xB0\x80", true},
        {"<?xml version='1.0' encoding='x-user-defined'?><rss>\x80</rss>", "\xEF\x9E\x80", true},
        {"<?xml version='1.0' encoding='utf-16le'?>" + utf16le, "\xC3\xA9", true},
        // "utf8" goes through the decoder, which replaces malformed bytes; "utf-8" does not.
        {"<?xml version='1.0' encoding='utf8'?><rss>\xE9</rss>", "\xEF\xBF\xBD", true},
        {"<?xml version='1.0' encoding='UTF-8'?><rss>\xE9</rss>", "", false},
        {"<rss>\xC3\xA9</rss>", "\xC3\xA9", true},
        // The replacement encoding leaves no element to read.
        {"<?xml version='1.0' encoding='csiso2022kr'?><rss/>", "", false},
        // A converted control character is still outside XML's range.
        {"<?xml version='1.0' encoding='windows-1252'?><rss>\x08</rss>", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const Text t = rootText(c.document);
        EXPECT_EQ(t.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(t.text, c.text);
        }
    }
}

TEST(XmlReader, InnerMarkupIsConvertedText) {
    Reader r("<?xml version=\"1.0\" encoding=\"windows-1252\"?><feed><t>\x93<b>x</b>\x94</t></feed>");
    Element e;
    ASSERT_TRUE(r.rootElement(e));
    ASSERT_TRUE(r.nextChild(e));
    // In windows-1252 the bytes 93 and 94 are the curly quotes U+201C and U+201D. The inner tags
    // stay as written.
    EXPECT_EQ(r.innerMarkup(), "\xE2\x80\x9C<b>x</b>\xE2\x80\x9D");
}

// ---- Element text, CDATA and references ----

TEST(XmlReader, ElementText) {
    struct Case {
        std::string document;
        std::string text;
    };
    // White space is trimmed before references are decoded: a raw no-break space at the ends is
    // removed, while one written as "&nbsp;" stays. Decoding happens once, so "&amp;amp;" gives
    // "&amp;", and it does not reach into CDATA. Inner tags and comments are kept as text.
    // "&notin" has no ";" ahead and stays.
    const Case cases[] = {
        {"<t>Fish &amp;amp; Chips</t>", "Fish &amp; Chips"},
        {"<t>AT&amp;T</t>", "AT&T"},
        {"<t><![CDATA[Foo & Bar]]></t>", "Foo & Bar"},
        {"<t>a &amp; <![CDATA[&amp; <b>]]> b &lt;</t>", "a & &amp; <b> b <"},
        {"<t>&nbsp;Cafe</t>", "\xC2\xA0" "Cafe"},
        {"<t>\xC2\xA0" "Cafe\xC2\xA0</t>", "Cafe"},
        {"<t>a <b>bold</b> c</t>", "a <b>bold</b> c"},
        {"<t>  \n x \r\n</t>", "x"},
        {"<t>&#x41;&#66;&eacute;&notin</t>", "AB\xC3\xA9&notin"},
        {"<t><!-- c -->x</t>", "<!-- c -->x"},
        {"<t/>", ""},
        {"<t></t>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const Text t = rootText(c.document);
        EXPECT_TRUE(t.ok);
        EXPECT_EQ(t.text, c.text);
    }
}

TEST(XmlReader, CdataUnwrapping) {
    using feedreader::xml::unwrapCdata;
    // The "&amp;" outside the section is decoded and the one inside is left alone; the empty
    // section adds nothing.
    EXPECT_EQ(unwrapCdata("a&amp;<![CDATA[&amp;]]>b<![CDATA[]]>&lt;"), "a&&amp;b<");
    // A section that no "]]>" ends opens none: the rest is decoded like any stretch.
    EXPECT_EQ(unwrapCdata("<![CDATA[x]]> <![CDATA[b &amp;"), "x <![CDATA[b &");
}

TEST(XmlReader, ExtensionValue) {
    struct Case {
        std::string document;
        std::string value;
    };
    // Unlike element text, this leaves out comments, processing instructions and child elements
    // with what they hold, and it decodes numbers and the five XML names but not "&nbsp;". Line
    // ends become "\n", inside CDATA too, yet "&#13;" keeps its "\r", so references must not be
    // decoded before the line ends are changed.
    const Case cases[] = {
        {"<x>a<b>inner</b>c</x>", "ac"},
        {"<x> &amp;&lt;&gt;&quot;&apos;&#65;&#x42;&nbsp;&foo; & </x>", "&<>\"'AB&nbsp;&foo; &"},
        {"<x>a\r\nb\rc<![CDATA[d\r\ne &amp;]]></x>", "a\nb\ncd\ne &amp;"},
        {"<x>  <!-- c --> v <?p?> </x>", "v"},
        {"<x>a&#13;b</x>", "a\rb"},
        {"<x>\xC2\xA0 2023-01-01 \xE2\x80\x83</x>", "2023-01-01"},
        {"<x/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Reader r(c.document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        EXPECT_EQ(r.extensionValue(), c.value);
        EXPECT_FALSE(r.failed());
    }
}

// ---- Names, attributes, namespaces and filing ----

TEST(XmlReader, NamesAreLowerCased) {
    // ASCII letters are lowered. In the next check the capital É, bytes C3 89, comes back
    // unchanged, unlike the two letters whose lower case is ASCII.
    EXPECT_EQ(walkAll("<RSS><Item><PUBDATE/></Item></RSS>").trace, "0rss 1item 2pubdate");
    // KELVIN SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE lower-case into ASCII.
    EXPECT_EQ(walkAll("<rss><lin\xE2\x84\xAA/><\xC4\xB0tem/><\xC3\x89t\xC3\xA9/></rss>").trace,
              "0rss 1link 1item 1\xC3\x89t\xC3\xA9");
}

TEST(XmlReader, AttributeValues) {
    // In "a" the references for a line feed and a tab keep those characters, while the raw "\r\n",
    // tab and line feed in "b" each turn into one blank. "c" has no value and gets its own name as
    // one.
    Reader r("<rss xmlns:p='urn:p' a=\"x&amp;y&#10;z&#x9;&lt;&nbsp;&\" b=\"1\r\n2\t3\n4\" c d=e p:e='f' q:g='h'/>");
    Element e;
    ASSERT_TRUE(r.rootElement(e));
    ASSERT_EQ(e.attributes.size(), 7u);
    EXPECT_EQ(findAttribute(e, "a")->value, "x&y\nz\t<&nbsp;&");
    EXPECT_EQ(findAttribute(e, "b")->value, "1 2 3 4");
    EXPECT_EQ(findAttribute(e, "c")->value, "c");
    EXPECT_EQ(findAttribute(e, "d")->value, "e");
    EXPECT_EQ(findAttribute(e, "e")->namespaceName, "urn:p");
    EXPECT_EQ(findAttribute(e, "e")->prefix, "p");
    EXPECT_EQ(findAttribute(e, "g")->namespaceName, "q"); // undeclared prefix stands for itself
    EXPECT_EQ(findAttribute(e, "a")->namespaceName, "");
    EXPECT_EQ(findAttribute(e, "p")->namespaceName, feedreader::xml::xmlnsNamespace);
    EXPECT_EQ(findAttribute(e, "missing"), nullptr);
    EXPECT_TRUE(e.emptyTag);
}

TEST(XmlReader, ExtensionElementsAndFiling) {
    struct Case {
        std::string document; // the root's first child is examined
        std::string namespaceName;
        bool extension;
        std::string filing;
    };
    const std::string dc = "http://purl.org/dc/elements/1.1/";
    // A prefix makes an element an extension, except for the prefixes rss, rdf and content in
    // these rows. The filing is the well-known prefix of the namespace where there is one, so
    // "foo:title" under the dc name files as "dc"; otherwise it is the element's own prefix in
    // lower case. An undeclared prefix serves as its own namespace name. The unprefixed "entry" is
    // an extension in the row where its namespace is also declared under the prefix atom.
    const Case cases[] = {
        {"<rss><dc:title/></rss>", "dc", true, "dc"},
        {"<rss xmlns:dc='http://purl.org/dc/terms/'><dc:date/></rss>", "http://purl.org/dc/terms/", true, "dcterms"},
        {"<rss xmlns:DC='http://example.com/x'><DC:title/></rss>", "http://example.com/x", true, "dc"},
        {"<rss xmlns:foo='" + dc + "'><foo:title/></rss>", dc, true, "dc"},
        {"<rss xmlns:dc=' " + dc + " '><dc:title/></rss>", " " + dc + " ", true, "dc"},
        {"<rss xmlns:media='http://search.yahoo.com/mrss'><media:content/></rss>", "http://search.yahoo.com/mrss",
         true, "media"},
        {"<rss xmlns:content='http://purl.org/rss/1.0/modules/content/'><content:encoded/></rss>",
         "http://purl.org/rss/1.0/modules/content/", false, ""},
        {"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'>"
         "<item/></rdf:RDF>",
         "http://purl.org/rss/1.0/", false, ""},
        {"<rss xmlns:a='http://x/'><a:item/></rss>", "http://x/", true, "a"},
        {"<rss xmlns:rss='http://x/'><rss:item/></rss>", "http://x/", false, ""},
        {"<rss xmlns:RDF='http://x/'><RDF:item/></rss>", "http://x/", false, ""},
        {"<rss><item/></rss>", "", false, ""},
        {"<feed xmlns='http://www.w3.org/2005/Atom' xmlns:atom='http://www.w3.org/2005/Atom'><entry/></feed>",
         "http://www.w3.org/2005/Atom", true, "atom"},
        {"<rss xmlns:a='http://x/'><b:c xmlns:b='http://x/'/></rss>", "http://x/", true, "b"},
        {"<rss xmlns='http://x/'><a xmlns=''/></rss>", "", false, ""},
        {"<rss><xml:lang/></rss>", "http://www.w3.org/XML/1998/namespace", true, "xml"},
        {"<rss xmlns:x='urn:a&amp;b'><x:y/></rss>", "urn:a&b", true, "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Reader r(c.document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        ASSERT_TRUE(r.nextChild(e));
        EXPECT_EQ(e.namespaceName, c.namespaceName);
        EXPECT_EQ(e.extension, c.extension);
        EXPECT_EQ(e.filingPrefix, c.filing);
    }
}

TEST(XmlReader, NamespaceScopeEndsWithItsElement) {
    Reader r("<rss><a xmlns:dc='http://example.com/'><dc:x/></a><dc:y/></rss>");
    Element root, a, x;
    ASSERT_TRUE(r.rootElement(root));
    ASSERT_TRUE(r.nextChild(a));
    ASSERT_TRUE(r.nextChild(x));
    EXPECT_EQ(x.namespaceName, "http://example.com/");
    EXPECT_EQ(x.filingPrefix, "dc");
    EXPECT_FALSE(r.nextChild(x)); // end of dc:x (an empty-element tag)
    EXPECT_FALSE(r.nextChild(x)); // end of a
    ASSERT_TRUE(r.nextChild(x));
    EXPECT_EQ(x.localName, "y");
    // The declaration went out of scope with its element, so the prefix is undeclared here and
    // stands for itself.
    EXPECT_EQ(x.namespaceName, "dc");
}

TEST(XmlReader, WellKnownTable) {
    using feedreader::xml::wellKnownPrefix;
    EXPECT_EQ(wellKnownPrefix("http://purl.org/dc/elements/1.1/"), "dc");
    EXPECT_EQ(wellKnownPrefix("http://www.itunes.com/dtds/podcast-1.0.dtd"), "itunes");
    EXPECT_EQ(wellKnownPrefix("http://search.yahoo.com/mrss/"), "media");
    EXPECT_EQ(wellKnownPrefix("http://podlove.org/simple-chapters"), "psc");
    EXPECT_EQ(wellKnownPrefix("http://purl.org/dc/elements/1.1"), ""); // compared exactly
    EXPECT_EQ(wellKnownPrefix("HTTP://purl.org/dc/elements/1.1/"), "");
}

// ---- Bases in scope and the resolution of references ----

TEST(XmlReader, BaseInScope) {
    struct Case {
        std::string document; // the value of the first attribute named below, on the first element stepped to
        std::string attribute;
        std::string value;
        bool ok;
    };
    // Bases chain: "b/" under a base ending in "/a/" makes "/a/b/", and "c" is resolved against
    // that. href and scheme are resolved whatever their case, while "other" stays as written. An
    // empty xml:base changes nothing, and with no base in scope a value is left as it is, even one
    // that could not be parsed.
    const Case cases[] = {
        {"<feed xml:base='http://example.com/blog'><link href='post/1'/></feed>", "href",
         "http://example.com/blog/post/1", true},
        {"<feed><link href='post/1'/></feed>", "href", "post/1", true},
        {"<feed><link xml:base='http://e.com/x/' href='y'/></feed>", "href", "http://e.com/x/y", true},
        {"<feed xml:base='http://e.com/a/'><link xml:base='b/' HREF='c'/></feed>", "HREF", "http://e.com/a/b/c", true},
        {"<feed xml:base='http://e.com/a/'><link xml:base='' src='c'/></feed>", "src", "http://e.com/a/c", true},
        {"<feed xml:base='http://e.com/'><x uri='u' Scheme='s' other='o'/></feed>", "Scheme", "http://e.com/s", true},
        {"<feed xml:base='http://e.com/'><x uri='u' Scheme='s' other='o'/></feed>", "other", "o", true},
        {"<feed xml:base='/blog'><link href='post/1'/></feed>", "href", "/blog/post/1", true},
        // A base that cannot be read sets nothing.
        {"<feed xml:base='http://e.com/a/'><link xml:base='http://[::1' href='c'/></feed>", "href",
         "http://e.com/a/c", true},
        {"<feed xml:base='http://[::1'><link href='c'/></feed>", "href", "c", true},
        // With a base in scope, a reference that cannot be read makes the document unreadable.
        {"<feed xml:base='http://e.com/'><link href='http://[::1'/></feed>", "href", "", false},
        {"<feed><link href='http://[::1'/></feed>", "href", "http://[::1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        Reader r(c.document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        // Attributes are resolved as part of the step, so a bad reference makes nextChild itself
        // fail and not some later look at the attribute.
        EXPECT_EQ(r.nextChild(e), c.ok);
        EXPECT_EQ(r.failed(), !c.ok);
        if (!c.ok) continue;
        const auto* a = findAttribute(e, c.attribute);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value, c.value);
    }
}

TEST(XmlReader, BaseIsKeptOnTheElement) {
    Reader r("<feed xml:base='http://e.com/a/' href='x'><entry xml:base='b/'><t/></entry></feed>");
    Element root, entry, t;
    ASSERT_TRUE(r.rootElement(root));
    ASSERT_NE(root.base, nullptr);
    EXPECT_EQ(*root.base, "http://e.com/a/");
    EXPECT_EQ(findAttribute(root, "href")->value, "x"); // the root is not stepped to
    ASSERT_TRUE(r.nextChild(entry));
    ASSERT_TRUE(r.nextChild(t));
    r.skip();
    // skip has ended t by now, yet its base can still be read. t carries no xml:base and has the
    // one in scope from entry.
    ASSERT_NE(t.base, nullptr);
    EXPECT_EQ(*t.base, "http://e.com/a/b/");
    EXPECT_EQ(*entry.base, "http://e.com/a/b/");
}

// ---- End tags that match no open element, and where the reading stops ----

// Steps through root > item children, taking each grandchild's element text.
std::vector<std::string> itemTitles(std::string_view document, std::string* error = nullptr) {
    std::vector<std::string> titles;
    Reader r(document);
    Element root, item, child;
    if (!r.rootElement(root)) return titles;
    while (r.nextChild(item)) {
        // The "-" stands for an item without children; with several, the text of the last one
        // wins.
        std::string title = "-";
        while (r.nextChild(child)) title = r.elementText();
        titles.push_back(title);
    }
    // Asked for even when nothing failed, in which case the text is expected to be empty.
    if (error) *error = r.error().text();
    return titles;
}

TEST(XmlReader, MismatchedEndTags) {
    struct Case {
        std::string document;
        std::vector<std::string> titles;
    };
    // An end tag closes the open element of its name and whatever is open inside it. The oops tag
    // matches none, so title, item and rss all end there, and neither the third item nor the stray
    // brackets at the very end are read. In the third row the title's text stops in front of the
    // stray c tag and keeps the unclosed b.
    const Case cases[] = {
        // The item's end tag closes the unclosed title, which ends there.
        {"<rss><item><title>Hello</item><item><title>Two</title></item></rss>", {"Hello", "Two"}},
        // An end tag no open element has closes them all: the third item is never read.
        {"<rss><item><title>one</title></item><item><title>two</oops> more</title></item>"
         "<item><title>three</title></item></rss><<",
         {"one", "two"}},
        // A stray end tag inside a title text that is taken whole ends everything as well.
        {"<rss><item><title>a<b>x</c>y</title></item><item/></rss>", {"a<b>x"}},
        // The root's end tag closes everything inside it.
        {"<rss><item><title>t</rss><item><title>never</title></item>", {"t"}},
        {"<rss><item><title>t</title></ITEM></item></rss>", {"t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        std::string error;
        EXPECT_EQ(itemTitles(c.document, &error), c.titles);
        // A tag that matches nothing ends the reading without counting as a failure.
        EXPECT_EQ(error, "");
    }
}

TEST(XmlReader, InnerMarkupEndsAtTheEndTagThatClosedIt) {
    Reader r("<rss><a>x<b>y</a>z<c/></rss>");
    Element e;
    ASSERT_TRUE(r.rootElement(e));
    ASSERT_TRUE(r.nextChild(e));
    // The end tag of a closes the open b along with it, and the markup stops in front of that tag.
    // The "z" behind it is passed over on the way to c.
    EXPECT_EQ(r.innerMarkup(), "x<b>y");
    ASSERT_TRUE(r.nextChild(e));
    EXPECT_EQ(e.localName, "c");
    EXPECT_EQ(r.innerMarkup(), "");
    EXPECT_FALSE(r.nextChild(e));
    EXPECT_FALSE(r.failed());
}

TEST(XmlReader, ReadsNoFurtherThanTheWalk) {
    using feedreader::xml::firstElementLocalName;
    // The local name comes back in its own case and without the prefix. The stray brackets behind
    // the start tag do not matter because reading stops at the tag's end, whereas a start tag that
    // is cut short gives nothing.
    EXPECT_EQ(firstElementLocalName("<?xml version='1.0'?><rdf:RDF xmlns:rdf='x'><<<"), "RDF");
    EXPECT_EQ(firstElementLocalName("<!-- x --><Feed/>"), "Feed");
    EXPECT_EQ(firstElementLocalName("<feed"), std::nullopt);
    EXPECT_EQ(firstElementLocalName("<?xml version='1.1'?><feed/>"), std::nullopt);
    EXPECT_EQ(firstElementLocalName("just text"), std::nullopt);

    // After the root's end tag nothing is read, even by a walk that goes on asking.
    Reader r("<rss><a/></rss>\x01<broken");
    Element e;
    ASSERT_TRUE(r.rootElement(e));
    while (r.nextChild(e)) r.skip();
    EXPECT_FALSE(r.nextChild(e));
    EXPECT_FALSE(r.failed());
}

TEST(XmlReader, SkipStillChecksTheMarkup) {
    // The bad attribute belongs to a nested element that the test does not step to, so skip has to
    // read the tags it passes and cannot just look for the end tag.
    Reader r("<rss><description><p>a</p><x a='\x01'/></description></rss>");
    Element e;
    ASSERT_TRUE(r.rootElement(e));
    ASSERT_TRUE(r.nextChild(e));
    r.skip();
    EXPECT_TRUE(r.failed());
}

// ---- Depth ----

TEST(XmlReader, MillionLevelsDeep) {
    // A reader that made a nested call for each level would exhaust a usual stack at this depth,
    // whether on the way down or while closing.
    constexpr size_t depth = 1'000'000;
    std::string open, close;
    open.reserve(depth * 3);
    close.reserve(depth * 4);
    for (size_t i = 0; i < depth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    {
        SCOPED_TRACE("stepped to at every level");
        const std::string document = open + close;
        Reader r(document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        // The root is already open here, so the count starts at 1 and reaches a million at the
        // innermost element.
        size_t deepest = 1;
        while (r.depth() > 0)
            if (r.nextChild(e)) deepest = std::max(deepest, r.depth());
            else if (r.failed()) break;
        EXPECT_FALSE(r.failed());
        EXPECT_EQ(deepest, depth);
    }
    {
        SCOPED_TRACE("passed over whole");
        const std::string document = "<rss>" + open + close + "</rss>";
        Reader r(document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        ASSERT_TRUE(r.nextChild(e));
        r.skip();
        EXPECT_FALSE(r.nextChild(e));
        EXPECT_FALSE(r.failed());
    }
    {
        SCOPED_TRACE("taken as text, closed by a stray end tag");
        // The zz tag matches nothing and closes the million elements, t and rss at one stroke. The
        // markup is therefore the whole run of opening tags, 3,000,000 bytes, and the two end tags
        // behind it are not read.
        const std::string document = "<rss><t>" + open + "</zz></t></rss>";
        Reader r(document);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        ASSERT_TRUE(r.nextChild(e));
        EXPECT_EQ(r.innerMarkup().size(), open.size());
        EXPECT_FALSE(r.nextChild(e));
        EXPECT_FALSE(r.failed());
    }
    {
        SCOPED_TRACE("never closed");
        // The input ends with a million elements still open, which is a failure although each tag
        // is well formed.
        Reader r(open);
        Element e;
        ASSERT_TRUE(r.rootElement(e));
        r.skip();
        EXPECT_TRUE(r.failed());
    }
}

// ---- The shared corpus: every well-formed document walks whole ----

std::string readFile(const std::filesystem::path& p) {
    // Binary mode hands over the bytes unchanged, line ends included, since the reader does its
    // own decoding. A file that cannot be opened yields an empty string, which the walk reports as
    // unreadable.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(XmlReader, CorpusDocumentsWalk) {
    const std::filesystem::path corpus = PELMOR_CORPUS_DIR;
    // The other three folders have to exist beside "rss", since directory_iterator throws for one
    // that is missing.
    if (!std::filesystem::is_directory(corpus / "rss")) GTEST_SKIP() << "no corpus at " << corpus;
    size_t walked = 0;
    for (const char* folder : {"rss", "rdf", "atom", "odd"}) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
            const std::string document = readFile(entry.path());
            if (!document.empty() && document[0] == '{') continue;
            SCOPED_TRACE(entry.path().string());
            const Walk w = walkAll(document);
            // Documents in "odd" may be unreadable; for them it is enough that the walk comes to
            // an end.
            if (std::string_view(folder) != "odd") {
                EXPECT_EQ(w.error, "");
            }
            ++walked;
        }
    }
    // Keeps the test from passing on folders that hold nothing to walk.
    EXPECT_GT(walked, 0u);
}

} // namespace
