/*
 * Runs RSS documents through readRss and compares the resulting entries, written as "title | link
 * | date" lines, with the lines each table expects. The documents are written out whole, because
 * the place of an item inside or beside the channel is part of what is tested. check hands a case
 * to the shared checker, which calls readRss, formats the entries with show and compares both the
 * lines and whether an error came back. The last test reads files from a directory through
 * readFile and looks at errors and the total number of entries instead of single lines.
 */
#include "feedreader/formats/rss.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/formats/entry_cases.hpp"

namespace {

using feedreader::FeedEntry;
using feedreader::Instant;
using feedreader::readRss;

// An entry as one line: title | link | date in its own zone.
std::string show(const FeedEntry& e) { return entry_cases::showEntry(e, entry_cases::showInstant(e.published)); }

using entry_cases::Case;
// A case whose ok field is left out expects a reading without error.
void check(const Case& c) { entry_cases::check(c, readRss, show); }

// Goes into the root tag right after "<rss ", and binds dc to the Dublin Core 1.1 namespace. The
// cases that test an undeclared or differently bound prefix write their own root tag instead.
const std::string dcNs = "xmlns:dc='http://purl.org/dc/elements/1.1/'";

// Items of the channel come before those of the root, whatever their order in the document: r1
// stands first in its document but is listed third. A later channel replaces the items of an
// earlier one and leaves the root's items alone, so "dropped" disappears while "r" stays. An item
// counts as a direct child of the channel or the root, not inside image, textInput or foo.
TEST(RssReading, EntriesAndTheirOrder) {
    const Case cases[] = {
        {"RSS 2.0: items in the channel",
         "<rss version='2.0'><channel><title>Feed</title><link>http://e.com/</link>"
         "<item><title>A</title></item><item><title>B</title></item><item><title>C</title></item>"
         "</channel></rss>",
         {"A |  | none", "B |  | none", "C |  | none"}},
        {"RSS 1.0: items beside the channel",
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns='http://purl.org/rss/1.0/'>"
         "<channel rdf:about='x'><title>Feed</title><items><rdf:Seq><rdf:li resource='a'/></rdf:Seq></items>"
         "</channel><item rdf:about='a'><title>A</title><link>http://e.com/a</link></item>"
         "<item><title>B</title></item><item><title>C</title></item></rdf:RDF>",
         {"A | http://e.com/a | none", "B |  | none", "C |  | none"}},
        {"channel items first, then the root's, each in document order",
         "<rss><item><title>r1</title></item><channel><item><title>c1</title></item>"
         "<item><title>c2</title></item></channel><item><title>r2</title></item></rss>",
         {"c1 |  | none", "c2 |  | none", "r1 |  | none", "r2 |  | none"}},
        {"the last channel counts",
         "<rss><channel><item><title>dropped</title></item></channel><item><title>r</title></item>"
         "<channel><item><title>kept</title></item></channel></rss>",
         {"kept |  | none", "r |  | none"}},
        {"names in any letter case",
         "<RSS><Channel><Item><Title>A</Title><LINK>l</LINK><PUBDATE>Mon, 02 Jan 2023 23:30:00 -0500</PUBDATE>"
         "</Item></Channel></RSS>",
         {"A | l | 2023-01-03 04:30:00 +0000"}},
        {"an item in a foreign namespace is no entry",
         "<rss xmlns:x='http://example.com/x'><channel><x:item><title>no</title></x:item>"
         "<item><title>yes</title></item></channel><x:item/></rss>",
         {"yes |  | none"}},
        {"items inside other elements are no entries",
         "<rss><channel><image><item><title>no</title></item></image><textInput><item/></textInput>"
         "<description><item/></description></channel><foo><item/></foo></rss>",
         {}},
        {"an empty channel", "<rss><channel></channel></rss>", {}},
        {"no channel, no items", "<rss version='0.91'/>", {}},
        {"an entry with nothing is still an entry", "<rss><channel><item/><item></item></channel></rss>",
         {" |  | none", " |  | none"}},
    };
    for (const auto& c : cases) check(c);
}

// Plain and Dublin Core elements follow opposite rules: the last title counts, but the first
// dc:title, and that one is used only when the title is empty after trimming. So two blanks in
// title lead to "DC one". Dublin Core names are matched with their letter case and by namespace,
// whatever the prefix; an undeclared dc prefix is accepted too, while dc bound to another
// namespace is not.
TEST(RssReading, TitleAndLink) {
    const Case cases[] = {
        {"the last title counts, even empty",
         "<rss><channel><item><title>first</title><title></title></item></channel></rss>",
         {" |  | none"}},
        {"an empty title gives way to the first Dublin Core title",
         "<rss " + dcNs + "><channel><item><title>  </title><dc:title>DC one</dc:title>"
         "<dc:title>DC two</dc:title></item></channel></rss>",
         {"DC one |  | none"}},
        {"a Dublin Core title keeps other references as written",
         "<rss " + dcNs + "><channel><item><dc:title>&nbsp;Caf&#233; &amp; <![CDATA[<b>]]></dc:title>"
         "</item></channel></rss>",
         {"&nbsp;Caf\xC3\xA9 & <b> |  | none"}},
        {"dc:Title is not a Dublin Core title",
         "<rss " + dcNs + "><channel><item><dc:Title>no</dc:Title></item></channel></rss>",
         {" |  | none"}},
        {"an undeclared dc prefix files under dc",
         "<rss><channel><item><dc:title>undeclared</dc:title></item></channel></rss>",
         {"undeclared |  | none"}},
        {"the Dublin Core namespace under another prefix files under dc",
         "<rss xmlns:d='http://purl.org/dc/elements/1.1/'><channel><item><d:title>T</d:title></item>"
         "</channel></rss>",
         {"T |  | none"}},
        {"DCMI terms under the prefix dc are not Dublin Core 1.1",
         "<rss xmlns:dc='http://purl.org/dc/terms/'><channel><item><dc:title>no</dc:title></item>"
         "</channel></rss>",
         {" |  | none"}},
        {"a title holds markup and decoded references",
         "<rss><channel><item><title> AT&amp;T <b>x</b> &amp;amp; </title></item></channel></rss>",
         {"AT&T <b>x</b> &amp; |  | none"}},
        {"the last link counts, even empty",
         "<rss><channel><item><link>http://e.com/1</link><link></link></item></channel></rss>",
         {" |  | none"}},
        {"guid does not stand in for the link",
         "<rss><channel><item><guid>http://e.com/g</guid><comments>http://e.com/c</comments></item>"
         "</channel></rss>",
         {" |  | none"}},
        {"an empty link takes its href",
         "<rss><channel><item><link href='http://e.com/h' HREF='no'/></item></channel></rss>",
         {" | http://e.com/h | none"}},
        {"the href resolved against the base in scope",
         "<rss xml:base='http://e.com/blog'><channel><item><link href='post/1'></link></item></channel></rss>",
         {" | http://e.com/blog/post/1 | none"}},
        {"link text is taken as written, not resolved",
         "<rss xml:base='http://e.com/blog'><channel><item><link href='x'>post/1</link></item></channel></rss>",
         {" | post/1 | none"}},
    };
    for (const auto& c : cases) check(c);
}

// The two kinds of date keep different zones. A pubDate is converted to UTC, so 23:30 at -0500
// becomes 04:30 the next day, while a Dublin Core date keeps its own offset and shows as 10:00
// +0200. The last readable pubDate counts, and the Dublin Core date is used when there is none.
// Just the first dc:date is tried: junk there gives "none" although a good date follows.
TEST(RssReading, Dates) {
    const Case cases[] = {
        {"pubDate converted to UTC",
         "<rss><channel><item><pubDate>Mon, 02 Jan 2023 23:30:00 -0500</pubDate></item></channel></rss>",
         {" |  | 2023-01-03 04:30:00 +0000"}},
        {"an unreadable pubDate gives way to a Dublin Core date in its own zone",
         "<rss " + dcNs + "><channel><item><pubDate>someday</pubDate><dc:date>2023-01-02T10:00:00+02:00</dc:date>"
         "</item></channel></rss>",
         {" |  | 2023-01-02 10:00:00 +0200"}},
        {"a readable pubDate wins over a Dublin Core date",
         "<rss " + dcNs + "><channel><item><dc:date>2023-01-02T10:00:00+02:00</dc:date>"
         "<pubDate>Tue, 03 Jan 2023 08:00:00 GMT</pubDate></item></channel></rss>",
         {" |  | 2023-01-03 08:00:00 +0000"}},
        {"an unreadable later pubDate leaves the earlier one",
         "<rss><channel><item><pubDate>Mon, 02 Jan 2023 10:00:00 +0000</pubDate><pubDate>junk</pubDate>"
         "</item></channel></rss>",
         {" |  | 2023-01-02 10:00:00 +0000"}},
        {"a readable later pubDate replaces the earlier one",
         "<rss><channel><item><pubDate>Mon, 02 Jan 2023 10:00:00 +0000</pubDate>"
         "<pubDate>Wed, 04 Jan 2023 10:00:00 +0100</pubDate></item></channel></rss>",
         {" |  | 2023-01-04 09:00:00 +0000"}},
        {"only the first Dublin Core date is tried",
         "<rss " + dcNs + "><channel><item><dc:date>junk</dc:date><dc:date>2023-01-02T10:00:00Z</dc:date>"
         "</item></channel></rss>",
         {" |  | none"}},
    };
    for (const auto& c : cases) check(c);
}

// Elements that are passed over may hold whatever they like as long as the XML is well formed; a
// bare ]]> in their text still fails the document. An enclosure, or a cloud in the channel, is
// stricter: text, comments and processing instructions are accepted, a child element is an error.
// The same cloud outside the channel is merely passed over.
TEST(RssReading, PassedOverAndUnreadable) {
    // The rows ending in false expect an error and an empty list, even where an item had been read
    // before it. In the href rows the address has an opening bracket that is not closed; it
    // matters on url, which the reader steps to, and not on the link inside the passed-over
    // description.
    const Case cases[] = {
        {"encoded in any namespace is passed over, later children still read",
         "<rss xmlns:content='http://purl.org/rss/1.0/modules/content/'><channel><item>"
         "<content:encoded><![CDATA[<p>x</p>]]></content:encoded><encoded><b>y</b></encoded>"
         "<title>T</title></item></channel></rss>",
         {"T |  | none"}},
        {"an enclosure holding text or a comment",
         "<rss><channel><item><enclosure url='u' length='1'>text<!-- c --><?pi?></enclosure><title>T</title>"
         "</item><cloud domain='d'> </cloud></channel></rss>",
         {"T |  | none"}},
        {"an enclosure holding an element", "<rss><channel><item><enclosure><x/></enclosure></item></channel></rss>",
         {},
         false},
        {"a cloud holding an element", "<rss><channel><cloud><x/></cloud></channel></rss>", {}, false},
        {"a cloud outside the channel is passed over", "<rss><cloud><x/></cloud></rss>", {}},
        {"the root is neither rss nor RDF", "<feed><item/></feed>", {}, false},
        {"RDF in any namespace", "<x:rdf xmlns:x='urn:x'><item><title>A</title></item></x:rdf>",
         {"A |  | none"}},
        {"broken XML inside a passed-over element",
         "<rss><channel><item><description>a]]>b</description></item></channel></rss>",
         {},
         false},
        {"a document cut short", "<rss><channel><item><title>A</title></item>", {}, false},
        {"text after the root does not matter",
         "<rss><channel><item><title>A</title></item></channel></rss>\n<!-- served in 0.1s -->\x01<<",
         {"A |  | none"}},
        {"an href that cannot be read, with a base in scope, on an element stepped to",
         "<rss xml:base='http://e.com/'><channel><image><url href='http://[::1'/></image></channel></rss>",
         {},
         false},
        {"the same inside a passed-over element does not matter",
         "<rss xml:base='http://e.com/'><channel><description><a href='http://[::1'/></description></channel></rss>",
         {}},
    };
    for (const auto& c : cases) check(c);
}

// A wrong end tag is not an error here, unlike a document cut short. The item's end tag also
// closes an open title, so the link before it becomes part of the title's markup and the entry has
// no link. A stray end tag such as </stray> stops the reading and keeps what has been read so far:
// "two" is still an entry and "three" is not reached.
TEST(RssReading, MismatchedEndTags) {
    // In the last case the stray tag comes inside the second channel. That channel has already
    // taken the place of the first, so the result is "b" alone, without "a" and without the item
    // after the stray tag.
    const Case cases[] = {
        {"a title closed by the item's end tag",
         "<rss><channel><item><title>cut<link>l</link></item><item><title>next</title></item></channel></rss>",
         {"cut<link>l</link> |  | none", "next |  | none"}},
        {"a stray end tag ends the reading with what it has read",
         "<rss><channel><item><title>one</title></item><item><title>two</stray></title></item>"
         "<item><title>three</title></item></channel></rss>",
         {"one |  | none", "two |  | none"}},
        {"a stray end tag in a channel still counts that channel",
         "<rss><channel><item><title>a</title></item></channel><channel><item><title>b</title></item></x>"
         "<item><title>never</title></item></channel></rss>",
         {"b |  | none"}},
    };
    for (const auto& c : cases) check(c);
}

// ---- The shared corpus: no crash, no hang; well-formed RSS and RDF read ----

std::string readFile(const std::filesystem::path& p) {
    // Binary mode leaves the bytes and line ends as they are in the file, since the reader has to
    // deal with them itself. A file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(RssReading, CorpusDocuments) {
    const std::filesystem::path corpus = PELMOR_CORPUS_DIR;
    // Tests for the rss folder alone, but the loop also opens rdf and odd, so the three must be
    // present together; a missing one makes directory_iterator throw.
    if (!std::filesystem::is_directory(corpus / "rss")) GTEST_SKIP() << "no corpus at " << corpus;
    size_t entries = 0;
    for (const char* folder : {"rss", "rdf", "odd"}) {
        for (const auto& file : std::filesystem::directory_iterator(corpus / folder)) {
            // Names the file in the message of a failed expectation, which would otherwise point
            // to the same source line for all documents.
            SCOPED_TRACE(file.path().string());
            const std::string document = readFile(file.path());
            const auto [feed, error] = readRss(document);
            // Documents from odd may fail to read, so their errors are ignored and their entries
            // are left out of the total.
            if (std::string_view(folder) != "odd") {
                EXPECT_FALSE(error) << error.text();
                entries += feed.entries.size();
            }
        }
    }
    // A lower bound over the rss and rdf folders together. It catches a reader that returns
    // without error but loses items, which the check on error cannot see.
    EXPECT_GT(entries, 1000u);
}

} // namespace
