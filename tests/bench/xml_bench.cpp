// Throughput of the XML layer: the RSS reading over RSS and RDF documents, an Atom-style
// walk over Atom documents, and a plain pass over each root, on the shared corpus and on
// large generated documents. Prints MB/s, the median of several runs; asserts nothing.
//
//   bench_xml [corpus directory]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "feedreader/formats/rss.hpp"
#include "feedreader/xml/xml_reader.hpp"

namespace {

using feedreader::xml::Element;
using feedreader::xml::Reader;

// Feeds XML documents held in memory through three readings of differing depth and times each one.
// main fills lists of documents, read from folders or generated, and hands each list with one
// function to measure, which calls that function on every document over and over. File reading and
// generation finish before the first measurement, so disk speed and string building stay out of
// the figures. The three functions share one signature, document in and size_t out, and their
// results serve as something the timing loop can add up. A folder that does not exist gives an
// empty list, which measure reports instead of timing.
std::vector<std::string> loadFolder(const std::filesystem::path& dir) {
    std::vector<std::string> docs;
    if (!std::filesystem::is_directory(dir)) return docs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Binary mode keeps newline bytes untranslated, so size() is the true byte count that the
        // rates are computed from.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        docs.push_back(s.str());
    }
    return docs;
}

// HTML escaped once for XML: decoding turns &lt;p&gt; into a tag and &amp;amp; into &amp;, which
// is still an HTML entity. The hex escapes spell UTF-8 bytes; a hex escape swallows every hex
// digit after it, so keep a character other than 0-9 or a-f behind each one when editing.
const char* paragraph =
    "&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
    "aliquip ex ea commodo consequat &amp; more: &lt;a href=&quot;https://example.com/x?a=1&amp;amp;b=2&quot;&gt;"
    "a link&lt;/a&gt; \xE2\x80\x94 caf\xC3\xA9 na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC.&lt;/p&gt;\n";

std::string syntheticRss(int items) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
                    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
                    "<channel>\n<title>Synthetic feed</title>\n<link>https://example.com/</link>\n"
                    "<description>A generated feed</description>\n"
                    "<atom:link href=\"https://example.com/feed\" rel=\"self\" type=\"application/rss+xml\"/>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        d += "<item>\n  <title>Entry number " + n + " &amp; friends</title>\n";
        d += "  <link>https://example.com/posts/" + n + "</link>\n";
        d += "  <guid isPermaLink=\"false\">urn:uuid:" + n + "-0000-4000-8000</guid>\n";
        d += "  <pubDate>Mon, 02 Jan 2023 23:30:00 -0500</pubDate>\n";
        d += "  <dc:creator>Writer " + n + "</dc:creator>\n";
        d += "  <category>news</category><category>tech</category>\n";
        d += "  <description>";
        // Each item carries text in two shapes: a description full of entities to decode, then a
        // CDATA section whose tags are plain characters to the XML layer.
        for (int k = 0; k < 4; ++k) d += paragraph;
        d += "</description>\n  <content:encoded><![CDATA[";
        for (int k = 0; k < 3; ++k) d += "<p>Body text with <b>markup</b> and caf\xC3\xA9, repeated for length.</p>\n";
        d += "]]></content:encoded>\n  <enclosure url=\"https://example.com/a.mp3\" length=\"1234\" type=\"audio/mpeg\"/>\n";
        d += "</item>\n";
    }
    d += "</channel>\n</rss>\n";
    return d;
}

std::string syntheticAtom(int entries) {
    std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"https://example.com/\">\n"
                    "<title>Synthetic feed</title>\n<id>urn:x</id>\n<updated>2023-01-02T00:00:00Z</updated>\n";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        // Escaped twice because the title is of type html: XML decoding leaves &amp;, and reading
        // that as HTML gives a bare ampersand.
        d += "<entry>\n  <title type=\"html\">Entry " + n + " &amp;amp; friends</title>\n";
        d += "  <link rel=\"alternate\" type=\"text/html\" href=\"posts/" + n + "\"/>\n";
        d += "  <id>urn:uuid:" + n + "</id>\n  <published>2023-05-01T23:30:00-05:00</published>\n";
        d += "  <updated>2023-05-02T00:00:00Z</updated>\n  <author><name>Writer</name></author>\n";
        d += "  <summary type=\"html\">";
        for (int k = 0; k < 2; ++k) d += paragraph;
        d += "</summary>\n  <content type=\"html\">";
        for (int k = 0; k < 4; ++k) d += paragraph;
        d += "</content>\n</entry>\n";
    }
    d += "</feed>\n";
    return d;
}

// The Atom reading's walk: entries stepped into, their texts taken whole, the rest passed over.
size_t walkAtom(const std::string& doc) {
    Reader r(doc);
    Element root, child, field;
    size_t n = 0;
    if (!r.rootElement(root)) return 0;
    while (r.nextChild(child)) {
        // Passes over the feed's own title, id and updated, which are siblings of the entries, so
        // only texts inside entries are counted.
        if (child.name != "entry" || child.extension) {
            r.skip();
            continue;
        }
        // Runs until the entry has no more children, which leaves the reader ready for the outer
        // loop's next sibling; the entry itself therefore needs no skip().
        while (r.nextChild(field)) {
            if (field.name == "title" || field.name == "published" || field.name == "updated")
                n += r.elementText().size();
            else if (field.name == "summary" || field.name == "content")
                n += r.innerMarkup().size();
            else
                r.skip();
        }
    }
    return n;
}

// Unlike the other two functions this runs the complete RSS reading, building the entries, so its
// rate includes that work on top of the XML layer's.
size_t readRssDoc(const std::string& doc) { return feedreader::readRss(doc).value.entries.size(); }

// Skipping the root takes the reader across the whole element without handing out any content, a
// baseline for the two readings that do. failed() is asked after the skip, since an error may turn
// up anywhere inside the root.
size_t passRoot(const std::string& doc) {
    Reader r(doc);
    Element root;
    if (!r.rootElement(root)) return 0;
    r.skip();
    return r.failed() ? 0 : 1;
}

void measure(const char* label, const std::vector<std::string>& docs, const std::function<size_t(const std::string&)>& f) {
    size_t bytes = 0;
    for (const auto& d : docs) bytes += d.size();
    // Guards the division below; a list holding nothing but empty files ends here too.
    if (bytes == 0) {
        std::printf("%-34s (no documents)\n", label);
        return;
    }
    // Enough repetitions per run for about 50 MB, and seven runs.
    const int reps = static_cast<int>(std::max<size_t>(1, 50'000'000 / bytes));
    std::vector<double> rates;
    // Volatile makes every addition an observable effect, so the optimizer cannot discard the
    // calls as unused.
    volatile size_t sink = 0;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < reps; ++k)
            for (const auto& d : docs) sink = sink + f(d);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Bytes handled divided by seconds, in units of 10^6 bytes: a 2 MB list gets 25
        // repetitions, and if those take 0.1 s the rate is 500 MB/s. A list above 50 MB is run
        // once.
        rates.push_back(static_cast<double>(bytes) * reps / s / 1e6);
    }
    // Sorting puts the median of the seven at index 3 and the extremes at the ends. Changing the
    // number of runs means changing that index and the printed text as well.
    std::sort(rates.begin(), rates.end());
    std::printf("%-34s %8.2f MB in %3zu docs  %8.0f MB/s (median of 7; min %.0f, max %.0f)\n", label, bytes / 1e6,
                docs.size(), rates[3], rates.front(), rates.back());
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path corpus = argc > 1 ? argv[1] : PELMOR_CORPUS_DIR;
    std::vector<std::string> rss = loadFolder(corpus / "rss");
    const std::vector<std::string> rdf = loadFolder(corpus / "rdf");
    // RDF documents go through the same RSS reading, so both folders are measured as one list.
    rss.insert(rss.end(), rdf.begin(), rdf.end());
    const std::vector<std::string> atom = loadFolder(corpus / "atom");
    // One large document per list, so the cost of starting a reader hardly counts, whereas in the
    // corpus lists it is paid for each file.
    const std::vector<std::string> bigRss{syntheticRss(2000)};
    const std::vector<std::string> bigAtom{syntheticAtom(2000)};

    std::printf("corpus: %s\n", corpus.c_str());
    measure("RSS reading, corpus rss+rdf", rss, readRssDoc);
    measure("RSS reading, generated", bigRss, readRssDoc);
    measure("Atom walk, corpus atom", atom, walkAtom);
    measure("Atom walk, generated", bigAtom, walkAtom);
    measure("root passed over, corpus rss+rdf", rss, passRoot);
    measure("root passed over, corpus atom", atom, passRoot);
    measure("root passed over, generated RSS", bigRss, passRoot);
    return 0;
}
