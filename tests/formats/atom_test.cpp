/*
 * Runs small Atom documents through readAtom and compares the entries it returns, written as lines
 * of text, with the lines a table expects. The builders nest: title puts markup into an entry,
 * entry puts children into a feed, and feed adds the XML declaration and the root. check then
 * passes the document to the shared case checker, which calls readAtom, turns the entries into
 * lines with show, and compares those lines and whether there was an error. The last test leaves
 * the builders aside and reads documents from a directory.
 */
#include "feedreader/formats/atom.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/formats/entry_cases.hpp"

namespace {

using feedreader::FeedEntry;
using feedreader::Instant;
using feedreader::readAtom;

// An entry as one line: title | link | date, which an Atom reading gives in UTC.
std::string show(const FeedEntry& e) {
    // A missing date counts as UTC here so that showInstant can print "none". A date with no zone,
    // or one of another kind, prints "not in UTC", which no table expects, so the case fails even
    // when the clock time is right.
    const bool utc = !e.published || (e.published->zone && e.published->zone->kind == feedreader::Zone::Kind::utc);
    return entry_cases::showEntry(e, utc ? entry_cases::showInstant(e.published) : "not in UTC");
}

using entry_cases::Case;
// Shares its name with the function it calls; the number of arguments tells the two apart.
void check(const Case& c) { entry_cases::check(c, readAtom, show); }

// The whole attribute, not just the address, so it can be joined with further root attributes such
// as xml:base.
const std::string atomNs = "xmlns='http://www.w3.org/2005/Atom'";

// rootAttributes replaces the namespace declaration and does not add to it, so a caller that wants
// both passes atomNs plus the rest. The feed's own title is in each document built here and must
// not turn up in an entry.
std::string feed(const std::string& body, const std::string& rootAttributes = atomNs) {
    return "<?xml version='1.0' encoding='utf-8'?>\n<feed " + rootAttributes + ">\n<title>Feed</title>\n" + body +
           "\n</feed>\n";
}

// A feed of one entry holding the given children.
std::string entry(const std::string& children, const std::string& rootAttributes = atomNs) {
    return feed("<entry>" + children + "</entry>", rootAttributes);
}

// Both arguments go in as XML source: the markup "AT&amp;T" is what the reader sees before any
// decoding. The blank is added only when there are attributes.
std::string title(const std::string& attributes, const std::string& markup) {
    return entry("<title" + (attributes.empty() ? "" : " " + attributes) + ">" + markup + "</title>");
}

// An entry counts when it is a direct child of the root and not an extension element. In the
// nesting case that leaves "real" and "outer": the entries inside unknown, source and x:wrap, the
// x:entry itself and the inner entry all give nothing. Element names match in any letter case, but
// attribute names do not, so HREF is ignored beside href. The last case puts broken XML after the
// root's end tag, which would be an error if it were read.
TEST(AtomReading, EntriesAndTheirOrder) {
    const Case cases[] = {
        {"three entries in document order",
         feed("<entry><title>a</title></entry><entry><title>b</title></entry><entry><title>c</title></entry>"),
         {"a |  | none", "b |  | none", "c |  | none"}},
        {"no entries", feed("<subtitle>nothing yet</subtitle>"), {}},
        {"an entry without title, link or date is still one", feed("<entry/>"), {" |  | none"}},
        {"entries nest only in the root",
         feed("<unknown><entry><title>in unknown</title></entry></unknown>"
              "<entry><title>real</title><source><entry><title>in source</title></entry></source></entry>"
              "<x:wrap xmlns:x='urn:x'><entry><title>in extension</title></entry></x:wrap>"
              "<x:entry xmlns:x='urn:x'><title>extension named entry</title></x:entry>"
              "<entry><entry><title>inner</title></entry><title>outer</title></entry>"),
         {"real |  | none", "outer |  | none"}},
        {"names in any letter case",
         feed("<Entry><TITLE>t</TITLE><Link HREF='ignored' href='h'/><Published>2023-05-01T00:00:00Z</Published>"
              "</Entry>"),
         {"t | h | 2023-05-01 00:00:00 +0000"}},
        {"Atom 0.3", feed("<entry><title mode='xml'>old</title><issued>2004-01-02T03:04:05Z</issued></entry>",
                          "version='0.3' xmlns='http://purl.org/atom/ns#'"),
         {"old |  | 2004-01-02 03:04:05 +0000"}},
        {"Atom elements under a prefix",
         "<atom:feed xmlns:atom='http://www.w3.org/2005/Atom'><atom:entry><atom:title>p</atom:title>"
         "<atom:link href='l'/></atom:entry></atom:feed>",
         {"p | l | none"}},
        {"a second prefix for the Atom namespace",
         feed("<entry><title>t</title></entry>", atomNs + " xmlns:atom='http://www.w3.org/2005/Atom'"),
         {"t |  | none"}},
        {"extension elements give nothing",
         feed("<entry><dc:title xmlns:dc='http://purl.org/dc/elements/1.1/'>dc</dc:title><title>t</title>"
              "<media:title xmlns:media='http://search.yahoo.com/mrss/'>m</media:title>"
              "<x:link xmlns:x='urn:x' href='x'/></entry>"),
         {"t |  | none"}},
        {"the people and sources of an entry",
         feed("<author><name>A</name><uri>u</uri></author>"
              "<entry><author><name>B</name><email>b@x</email><title>not the title</title></author>"
              "<contributor><name>C</name></contributor>"
              "<source><title>source title</title><link href='s'/><author><name>D</name></author></source>"
              "<title>t</title></entry>"),
         {"t |  | none"}},
        {"text after the root's end tag is not read", feed("<entry><title>t</title></entry>") + "<oops>&#1;<",
         {"t |  | none"}},
    };
    for (const Case& c : cases) check(c);
}

// The type picks the treatment. Text and html are decoded once, so "Fish &amp;amp; Chips" becomes
// "Fish &amp; Chips"; xhtml keeps its references escaped. Other types are tried as Base64, "aGk="
// giving "hi", and stay as written when that fails. A blank after html is enough to make it such
// an other type. Trimming comes before decoding, so a leading &nbsp; is still a reference at that
// point and its no-break space survives.
TEST(AtomReading, TitleText) {
    const Case cases[] = {
        {"no type decodes references", title("", "AT&amp;T"), {"AT&T |  | none"}},
        {"references are decoded once", title("", "Fish &amp;amp; Chips"), {"Fish &amp; Chips |  | none"}},
        {"markup stays", title("", "a <b>bold</b> move"), {"a <b>bold</b> move |  | none"}},
        {"trimmed at both ends", title("", " \n\t Title \r\n "), {"Title |  | none"}},
        {"trimmed before decoding", title("", "&nbsp;Cafe"), {"\u00a0Cafe |  | none"}},
        {"type text", title("type='text'", "&lt;b&gt;"), {"<b> |  | none"}},
        {"type text/plain", title("type='text/plain'", "x &amp; y"), {"x & y |  | none"}},
        {"type text/html by decoding alone", title("type='text/html'", "&lt;b&gt;bold&lt;/b&gt;"),
         {"<b>bold</b> |  | none"}},
        {"type html", title("type='html'", "&lt;b&gt;bold&lt;/b&gt;"), {"<b>bold</b> |  | none"}},
        {"type in capitals", title("type='HTML'", "&lt;b&gt;bold&lt;/b&gt;"), {"<b>bold</b> |  | none"}},
        {"escaped reference in html", title("type='html'", "AT&amp;amp;T"), {"AT&amp;T |  | none"}},
        {"html: one literal div is unwrapped", title("type='html'", "<div class='c'>x &amp; y</div>"),
         {"x & y |  | none"}},
        {"html: two divs stay", title("type='html'", "<div>a</div><div>b</div>"),
         {"<div>a</div><div>b</div> |  | none"}},
        {"xhtml: the div's content, escaped again",
         title("type='xhtml'", "<div xmlns='http://www.w3.org/1999/xhtml'>AT&amp;T <em>x</em></div>"),
         {"AT&amp;T <em>x</em> |  | none"}},
        {"xhtml: text beside the div does not count", title("type='xhtml'", "<div>in</div> out"),
         {"in |  | none"}},
        {"xhtml: no div keeps the text", title("type='xhtml'", "plain &amp; simple"),
         {"plain &amp; simple |  | none"}},
        {"a type that contains xhtml",
         title("type='application/xhtml+xml'", "<div><b>b</b></div>"), {"<b>b</b> |  | none"}},
        {"CDATA whatever the type", title("type='html'", "<![CDATA[<b>x</b> &amp;]]>"),
         {"<b>x</b> &amp; |  | none"}},
        {"CDATA with text around it", title("", "a &amp; <![CDATA[<i>]]> b"), {"a & <i> b |  | none"}},
        {"Base64 for other types", title("type='image/png'", "aGk="), {"hi |  | none"}},
        {"Base64 across lines", title("type='application/octet-stream'", "aGVs\nbG8="), {"hello |  | none"}},
        {"not Base64 stays as written", title("type='image/png'", "hi there &amp;"),
         {"hi there &amp; |  | none"}},
        {"mode without type", title("mode='escaped'", "AT&amp;T"), {"AT&amp;T |  | none"}},
        {"html followed by a blank", title("type='html '", "&lt;b&gt;"), {"&lt;b&gt; |  | none"}},
        {"empty type with a mode", title("type='' mode='base64'", "aGk="), {"hi |  | none"}},
        {"the last title counts, even empty", entry("<title>first</title><title></title>"), {" |  | none"}},
    };
    for (const Case& c : cases) check(c);
}

// With a base in scope an html or xhtml title is parsed and written out again, which changes more
// than its links: the apostrophe becomes &#39; and the ampersand is escaped again. The last case
// gives the same text without a base, and there it comes out simply decoded. Titles of type text
// are not rewritten.
TEST(AtomReading, LinkRewritingWithABase) {
    const std::string base = atomNs + " xml:base='http://ex.com/blog'";
    // Works like title, but puts the base on the root. It captures base by reference and is used
    // within this test only.
    auto titled = [&](const std::string& attributes, const std::string& markup) {
        return entry("<title " + attributes + ">" + markup + "</title>", base);
    };
    // Of the attributes that can hold a URL, the first on the element is resolved, so src changes
    // and usemap does not. A value that cannot be read as a URL, such as %zz, stays as it is. In
    // the head content case, the parser moves the title element into a head, and the output keeps
    // the opening tags of html and body without their end tags.
    const Case cases[] = {
        {"the text is serialized again", titled("type='html'", "it's Fish &amp; Chips"),
         {"it&#39;s Fish &amp; Chips |  | none"}},
        {"relative links are resolved", titled("type='html'", "&lt;a href='post/1'&gt;p&lt;/a&gt;"),
         {"<a href=\"http://ex.com/blog/post/1\">p</a> |  | none"}},
        {"only the first URL attribute", titled("type='html'", "&lt;img src='i.png' usemap='#m'&gt;"),
         {"<img src=\"http://ex.com/blog/i.png\" usemap=\"#m\"/> |  | none"}},
        {"xhtml", titled("type='xhtml'", "<div xmlns='http://www.w3.org/1999/xhtml'><a href='../up'>u</a></div>"),
         {"<a href=\"http://ex.com/up\">u</a> |  | none"}},
        {"CDATA of type html", titled("type='html'", "<![CDATA[<a href=\"x\">x</a>]]>"),
         {"<a href=\"http://ex.com/blog/x\">x</a> |  | none"}},
        {"CDATA of type text is left alone", titled("type='text'", "<![CDATA[<a href=\"x\">x</a>]]>"),
         {"<a href=\"x\">x</a> |  | none"}},
        {"head content keeps the document's start", titled("type='html'", "&lt;title&gt;t&lt;/title&gt;x"),
         {"<html><head><title>t</title></head><body>x |  | none"}},
        {"an unreadable URL stays", titled("type='html'", "&lt;a href='%zz'&gt;z&lt;/a&gt;"),
         {"<a href=\"%zz\">z</a> |  | none"}},
        {"the title's own base", entry("<title type='html' xml:base='/other/'>&lt;a href='x'&gt;x&lt;/a&gt;</title>", base),
         {"<a href=\"http://ex.com/other/x\">x</a> |  | none"}},
        {"no base: the apostrophe and references as decoded", title("type='html'", "it's Fish &amp; Chips"),
         {"it's Fish & Chips |  | none"}},
    };
    for (const Case& c : cases) check(c);
}

// A link is a candidate when rel is missing, empty or exactly "alternate"; capitals do not match.
// The first candidate settles the matter, so one without href leaves the link empty although a
// later one has it. Attributes are matched by local name in the order written, so
// x:rel='alternate' is taken before rel='self' and x:href before href.
TEST(AtomReading, LinkCandidates) {
    const Case cases[] = {
        {"self, then no rel", entry("<link rel='self' href='s'/><link href='a'/>"), {" | a | none"}},
        {"rel in capitals is no alternate", entry("<link rel='ALTERNATE' href='a'/>"), {" |  | none"}},
        {"related and enclosure", entry("<link rel='related' href='r'/><link rel='enclosure' href='e'/>"),
         {" |  | none"}},
        {"an empty rel is alternate", entry("<link rel='' href='e'/>"), {" | e | none"}},
        {"the first alternate decides, even without href",
         entry("<link rel='alternate'/><link rel='alternate' href='later'/>"), {" |  | none"}},
        {"rel and href in any namespace",
         entry("<link xmlns:x='urn:x' x:rel='alternate' rel='self' x:href='first' href='second'/>"),
         {" | first | none"}},
        {"no base: taken as written", entry("<link href='post/1 a b'/>"), {" | post/1 a b | none"}},
        {"a base path counts as a directory",
         entry("<link href='post/1'/>", atomNs + " xml:base='http://ex.com/blog'"), {" | http://ex.com/blog/post/1 | none"}},
        {"the entry's own base",
         feed("<entry xml:base='http://ex.com/a/'><link href='b'/></entry>"), {" | http://ex.com/a/b | none"}},
        {"an unreadable xml:base sets nothing", entry("<link href='p'/>", atomNs + " xml:base='%zz'"),
         {" | p | none"}},
    };
    for (const Case& c : cases) check(c);
}

// published wins over updated wherever the two stand, and updated is used when no published can be
// read. Among several published elements the last readable one counts, so garbage after a good
// date changes nothing. The first case adds five hours to 23:30 and so moves into the next day,
// 04:30 on 2 May. The Atom 0.3 names issued and modified play the same two parts.
TEST(AtomReading, Dates) {
    const Case cases[] = {
        {"published, converted to UTC", entry("<published>2023-05-01T23:30:00-05:00</published>"),
         {" |  | 2023-05-02 04:30:00 +0000"}},
        {"unreadable published, readable updated",
         entry("<published>yesterday</published><updated>2023-01-02T03:04:05Z</updated>"),
         {" |  | 2023-01-02 03:04:05 +0000"}},
        {"both readable: published",
         entry("<updated>2023-01-02T00:00:00Z</updated><published>2022-12-31T00:00:00Z</published>"),
         {" |  | 2022-12-31 00:00:00 +0000"}},
        {"an earlier readable published stays",
         entry("<published>2023-03-03T00:00:00Z</published><published>garbage</published>"),
         {" |  | 2023-03-03 00:00:00 +0000"}},
        {"a later readable published replaces",
         entry("<published>2023-03-03T00:00:00Z</published><published>2023-04-04T00:00:00Z</published>"),
         {" |  | 2023-04-04 00:00:00 +0000"}},
        {"no dates", entry("<title>t</title>"), {"t |  | none"}},
        {"Atom 0.3 issued and modified", entry("<modified>2004-02-02T00:00:00Z</modified><issued>nope</issued>"),
         {" |  | 2004-02-02 00:00:00 +0000"}},
        {"the feed's own updated is not an entry's", feed("<updated>2023-01-01T00:00:00Z</updated><entry/>"),
         {" |  | none"}},
    };
    for (const Case& c : cases) check(c);
}

// A failed reading returns no entries, even when some were complete before the error: the document
// with a finished entry ahead of the broken unknown element gives an empty list.
TEST(AtomReading, Failures) {
    // The base matters to the failures below. URL attributes are read for resolving only when a
    // base is in scope, so href='%zz' is an error with it and is taken as written without it.
    const std::string base = atomNs + " xml:base='http://ex.com/'";
    // The false at the end of a row expects an error; rows that leave it out expect success. The
    // URLs that fail have a percent sign without two hex digits after it. Broken XML fails the
    // reading even inside an element that is passed over, while a bad URL there does not.
    const Case cases[] = {
        {"broken XML in a summary", entry("<title>t</title><summary>a < b</summary>"), {}, false},
        {"an unclosed tag inside content is tolerated", entry("<title>t</title><content>a <b>b</content>"),
         {"t |  | none"}},
        {"broken XML in a passed-over element", feed("<entry/><unknown>a ]]> b</unknown>"), {}, false},
        {"a control character in a title", title("", "a&#8;b"), {}, false},
        {"the document ends inside an entry", "<feed><entry><title>t</title>", {}, false},
        {"an unreadable href on a link with a base", entry("<link href='%zz'/>", base), {}, false},
        {"an unreadable src on an element stepped to", entry("<foo src='a%'/>", base), {}, false},
        {"an unreadable uri in an author", entry("<author><uri uri='%g0'/></author>", base), {}, false},
        // Elements inside texts, passed-over elements and extension elements are not
        // stepped to, and neither is a link without a base.
        {"unreadable hrefs that are not stepped to",
         entry("<content type='xhtml'><div><a href='%zz'>x</a></div></content><unknown><link href='%zz'/></unknown>"
               "<x:e xmlns:x='urn:x'><link href='%zz'/></x:e>",
               base),
         {" |  | none"}},
        {"an unreadable href without a base", entry("<link href='%zz'/>"), {" | %zz | none"}},
    };
    for (const Case& c : cases) check(c);
}

// Real-world documents: every well-formed Atom document reads; odd ones never crash.
TEST(AtomReading, Corpus) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(PELMOR_CORPUS_DIR);
    // Without the atom folder the test is skipped. With it, the odd folder must exist too, since
    // directory_iterator throws when it cannot open a directory.
    if (!fs::is_directory(dir / "atom")) GTEST_SKIP() << "no corpus at " << dir;
    size_t documents = 0, entries = 0;
    for (const char* folder : {"atom", "odd"}) {
        for (const auto& file : fs::directory_iterator(dir / folder)) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            const auto [parsed, error] = readAtom(bytes);
            // Files from odd are read just to see that the reader returns; neither their errors
            // nor their entries are looked at. The string_view compares the text, where two char
            // pointers would compare addresses.
            if (std::string_view(folder) == "atom") {
                EXPECT_FALSE(error) << file.path() << ": " << error.text();
                ++documents;
                entries += parsed.entries.size();
            }
        }
    }
    // An empty folder would run no checks in the loop and pass, so at least one document is
    // required.
    EXPECT_GT(documents, 0u);
    // Asks for more than one entry per document on average, which catches a reader that reports no
    // error but drops entries.
    EXPECT_GT(entries, documents);
}

} // namespace
