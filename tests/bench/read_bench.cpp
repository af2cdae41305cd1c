// Throughput of reading one received feed document: detection of its kind and the kind's
// reading, everything a feed task does once the body is in. By kind, over the shared corpus
// and over large generated documents of the shape real publishers send. One thread, warm
// caches, the median of several runs. Prints figures and asserts nothing.
//
//   bench_read [corpus directory]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feedreader/dates/instant.hpp"
#include "feedreader/reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// An odd count gives the median a true middle: of seven sorted rates it is index 3, with three
// slower and three faster.
constexpr int runs = 7;
constexpr size_t bytesPerRun = 40'000'000; // each run reads the set again until about this much

// Results are added up here so the compiler cannot drop the work measured.
volatile size_t resultSink = 0;

// Takes its own copy, so the caller's order is left alone. The list must not be empty, as the
// middle element is read without a check; for an even count it gives the upper of the two middle
// values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------- documents

struct DocSet {
    // The documents are held in memory as whole texts, so neither disk reads nor the building of
    // generated texts fall inside the timing.
    std::string label;
    std::vector<std::string> docs;
};

// Reads the regular files directly in dir, without descending into subfolders, one string per
// file.
std::vector<std::string> loadFolder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    // A directory is listed in no particular order; sorting fixes the order of the documents, and
    // with it which failure is reported as the first.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> docs;
    for (const auto& p : paths) {
        // Binary mode keeps the bytes as they are on disk, which matters for the byte counts and
        // for whatever encoding the document is in.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        docs.push_back(std::move(s).str());
    }
    return docs;
}

// The civil time of entry i: entries an hour and a bit apart, going back from June 2023.
struct Stamp {
    // The fields are filled by position in stampOf, so their order here must match the order
    // there.
    int64_t year;
    int month, day, hour, minute, second, weekday; // weekday 0 = Sunday
};

// The start is 2023-06-01 00:00:00 UTC, and a higher i is always earlier. For i = 1, t is 4271 +
// 13 = 4284 seconds before it: day 19508 and second 82116 of that day, which is May 31, 22:48:36.
// The i % 7 term varies the gaps a little, so minutes and seconds do not follow one fixed step.
// Even at i = 20000 t stays well above zero, so plain / and % split it correctly.
Stamp stampOf(int i) {
    const int64_t t = 1'685'577'600 - int64_t{i} * 4271 - (i % 7) * 13;
    const int64_t days = t / 86400, rest = t % 86400;
    const feedreader::CivilDate d = feedreader::civilFromDays(days);
    // Day 0, 1970-01-01, was a Thursday, hence the 4. Day 19508 gives (19508 + 4) % 7 = 3, a
    // Wednesday, as May 31, 2023 was.
    return {d.year, d.month, d.day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60), static_cast<int>((days + 4) % 7)};
}

// Indexed by Stamp::weekday, so Sunday has to come first; the months are indexed by month - 1. The
// names are spelled out because the date format wants English ones in any locale.
const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// RFC 1123 as RSS writes it, with a numeric zone or GMT.
std::string rfc1123(int i) {
    // The zone is only a label put after the civil time; the time is not converted to it. Entry 1
    // reads "Wed, 31 May 2023 22:48:36 -0500", and its weekday still fits the written date. As
    // instants the entries are therefore not strictly in descending order: entry 1 is 03:48:36 UTC
    // on June 1, later than entry 0.
    static const char* const zones[] = {"+0000", "-0500", "GMT", "+0200"};
    const Stamp s = stampOf(i);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d %s", weekdays[s.weekday], s.day,
                  months[s.month - 1], static_cast<long long>(s.year), s.hour, s.minute, s.second, zones[i % 4]);
    return buf;
}

// RFC 3339 as Atom, RSS 1.0's Dublin Core dates and JSON Feed write it.
std::string rfc3339(int i) {
    // The same four-way rotation in this format's spelling, with UTC written both as Z and as
    // +00:00. Entry 1 gives "2023-05-31T22:48:36-05:00".
    static const char* const zones[] = {"Z", "-05:00", "+02:00", "+00:00"};
    const Stamp s = stampOf(i);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d%s", static_cast<long long>(s.year), s.month,
                  s.day, s.hour, s.minute, s.second, zones[i % 4]);
    return buf;
}

// A paragraph of HTML as it stands inside an XML element: its markup escaped.
const char* const escapedParagraph =
    "&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua &amp;amp; more. Ut enim ad minim veniam, &lt;a "
    "href=&quot;https://example.com/2023/05/notes/?ref=feed&amp;amp;utm_source=rss&quot;&gt;quis nostrud&lt;/a&gt; "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat &#8212; caf\xC3\xA9 "
    "na\xC3\xAFve \xE6\x97\xA5\xE6\x9C\xAC&#8230;&lt;/p&gt;\n";

// The same paragraph as raw HTML, for CDATA sections and XHTML content.
const char* const rawParagraph =
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua &amp; more. Ut enim ad minim veniam, <a "
    "href=\"https://example.com/2023/05/notes/?ref=feed&amp;utm_source=rss\">quis nostrud</a> exercitation "
    "ullamco laboris nisi ut aliquip ex ea commodo consequat <em>caf\xC3\xA9</em> na\xC3\xAFve "
    "\xE6\x97\xA5\xE6\x9C\xAC.</p>\n";

// The raw paragraph as a JSON string's content: quotes and the solidus escaped, some
// characters as \u escapes, as JSON writers commonly emit them.
const char* const jsonParagraph =
    "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
    "et dolore magna aliqua &amp; more. Ut enim ad minim veniam, <a "
    "href=\\\"https:\\/\\/example.com\\/2023\\/05\\/notes\\/?ref=feed&amp;utm_source=rss\\\">quis nostrud<\\/a> "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat <em>caf\\u00e9<\\/em> na\xC3\xAFve "
    "\\u65e5\\u672c.<\\/p>\\n";

// Appends text the given number of times; zero gives an empty string.
std::string repeat(const char* text, int times) {
    std::string s;
    for (int k = 0; k < times; ++k) s += text;
    return s;
}

// The text depends on nothing but the item count, so figures from different runs of the program
// are for identical bytes. The channel's build date is that of item 0.
std::string syntheticRss(int items) {
    std::string d =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"\n"
        "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:atom=\"http://www.w3.org/2005/Atom\"\n"
        "  xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns:slash=\"http://purl.org/rss/1.0/modules/slash/\">\n"
        "<channel>\n<title>Example Notes &#8211; a generated feed</title>\n"
        "<atom:link href=\"https://example.com/feed/\" rel=\"self\" type=\"application/rss+xml\" />\n"
        "<link>https://example.com/</link>\n<description>Notes, news &amp; more</description>\n"
        "<lastBuildDate>" + rfc1123(0) + "</lastBuildDate>\n<language>en-US</language>\n"
        "<generator>https://example.com/?v=6.2</generator>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        const std::string url = "https://example.com/2023/05/entry-" + n + "/";
        d += "<item>\n\t<title>Entry " + n + ": news &amp; notes &#8217;" + n + "&#8217; &lt;today&gt;</title>\n";
        d += "\t<link>" + url + "</link>\n";
        d += "\t<comments>" + url + "#respond</comments>\n";
        d += "\t<dc:creator><![CDATA[Writer " + std::to_string(i % 13) + "]]></dc:creator>\n";
        d += "\t<pubDate>" + rfc1123(i) + "</pubDate>\n";
        d += "\t<category><![CDATA[News]]></category>\n\t<category><![CDATA[Technology]]></category>\n";
        d += "\t<guid isPermaLink=\"false\">https://example.com/?p=" + n + "</guid>\n";
        d += "\t<description>" + repeat(escapedParagraph, 1) + "</description>\n";
        // Even items carry the long content as raw HTML in CDATA, odd items as escaped text. The
        // two need different work from a reader, since only the escaped form has references to
        // decode, and here each makes up about half of the items.
        if (i % 2 == 0)
            d += "\t<content:encoded><![CDATA[" + repeat(rawParagraph, 4) + "]]></content:encoded>\n";
        else
            d += "\t<content:encoded>" + repeat(escapedParagraph, 4) + "</content:encoded>\n";
        d += "\t<media:thumbnail url=\"https://example.com/img/" + n + "-150x150.jpg\" width=\"150\" height=\"150\" />\n";
        d += "\t<slash:comments>" + std::to_string(i % 9) + "</slash:comments>\n</item>\n";
    }
    d += "</channel>\n</rss>\n";
    return d;
}

// RSS 1.0: the items stand beside the channel, dated by Dublin Core dates.
std::string syntheticRdf(int items) {
    // The header stops inside the rdf:Seq, which the first loop fills and the text after that loop
    // closes together with the channel.
    std::string d =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\"\n"
        "  xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"\n"
        "  xmlns:syn=\"http://purl.org/rss/1.0/modules/syndication/\">\n"
        "<channel rdf:about=\"https://example.com/index.rdf\">\n<title>Example Notes</title>\n"
        "<link>https://example.com/</link>\n<description>Notes, news &amp; more</description>\n"
        "<syn:updatePeriod>hourly</syn:updatePeriod>\n<items>\n<rdf:Seq>\n";
    // The list names each item by the address that the second loop writes as its rdf:about, so
    // both loops must build the same address from i.
    for (int i = 0; i < items; ++i)
        d += "<rdf:li rdf:resource=\"https://example.com/2023/05/entry-" + std::to_string(i) + "/\" />\n";
    d += "</rdf:Seq>\n</items>\n</channel>\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        const std::string url = "https://example.com/2023/05/entry-" + n + "/";
        d += "<item rdf:about=\"" + url + "\">\n";
        d += "<title>Entry " + n + ": news &amp; notes &#8217;" + n + "&#8217;</title>\n";
        d += "<link>" + url + "</link>\n";
        d += "<description>" + repeat(escapedParagraph, 1) + "</description>\n";
        d += "<dc:creator>Writer " + std::to_string(i % 13) + "</dc:creator>\n";
        d += "<dc:subject>News</dc:subject>\n<dc:date>" + rfc3339(i) + "</dc:date>\n";
        d += "<content:encoded><![CDATA[" + repeat(rawParagraph, 4) + "]]></content:encoded>\n</item>\n";
    }
    d += "</rdf:RDF>\n";
    return d;
}

// Atom 1.0 with escaped-HTML summaries and contents, some XHTML and CDATA content. With a
// base, the feed and its contents carry xml:base and the links are relative, as some
// publishing software writes them; the HTML texts then also have their links rewritten.
std::string syntheticAtom(int entries, bool withBase) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<feed xmlns=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\"\n"
                    "  xmlns:thr=\"http://purl.org/syndication/thread/1.0\" xml:lang=\"en-US\"";
    // Either branch ends the feed's start tag, which the literal above leaves open.
    d += withBase ? " xml:base=\"https://example.com/blog/\">\n" : ">\n";
    d += "<title type=\"text\">Example Notes</title>\n<subtitle type=\"text\">Notes, news &amp; more</subtitle>\n"
         "<updated>" + rfc3339(0) + "</updated>\n<id>https://example.com/feed/atom/</id>\n"
         "<link rel=\"alternate\" type=\"text/html\" href=\"https://example.com/\" />\n"
         "<link rel=\"self\" type=\"application/atom+xml\" href=\"https://example.com/feed/atom/\" />\n"
         "<generator uri=\"https://example.com/\" version=\"6.2\">Generator</generator>\n";
    const std::string site = withBase ? "" : "https://example.com/blog/";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        const std::string url = site + "2023/05/entry-" + n + "/";
        d += "<entry>\n\t<author>\n\t\t<name>Writer " + std::to_string(i % 13) + "</name>\n"
             "\t\t<uri>https://example.com/</uri>\n\t</author>\n";
        // Entries 0, 3, 6 and so on have an HTML title in CDATA, where the references belong to
        // the HTML rather than to the XML. The others have a plain text title with the quotation
        // marks as UTF-8 bytes.
        if (i % 3 == 0)
            d += "\t<title type=\"html\"><![CDATA[Entry " + n + ": news &amp; notes &#8217;" + n + "&#8217;]]></title>\n";
        else
            d += "\t<title type=\"text\">Entry " + n + ": news &amp; notes \xE2\x80\x99" + n + "\xE2\x80\x99</title>\n";
        d += "\t<link rel=\"alternate\" type=\"text/html\" href=\"" + url + "\" />\n";
        d += "\t<id>https://example.com/?p=" + n + "</id>\n";
        d += "\t<updated>" + rfc3339(i + 1) + "</updated>\n\t<published>" + rfc3339(i) + "</published>\n";
        d += "\t<category scheme=\"https://example.com/\" term=\"News\" />\n";
        d += "\t<summary type=\"html\">" + repeat(escapedParagraph, 1) + "</summary>\n";
        if (i % 5 == 0)
            d += "\t<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">" + repeat(rawParagraph, 4) +
                 "</div></content>\n";
        else if (i % 5 == 1)
            d += "\t<content type=\"html\"><![CDATA[" + repeat(rawParagraph, 4) + "]]></content>\n";
        else
            d += "\t<content type=\"html\"" + (withBase ? " xml:base=\"" + url + "\"" : std::string()) + ">" +
                 repeat(escapedParagraph, 4) + "</content>\n";
        d += "\t<link rel=\"replies\" type=\"text/html\" href=\"" + url + "#comments\" thr:count=\"" +
             std::to_string(i % 9) + "\" />\n";
        d += "\t<media:thumbnail url=\"https://example.com/img/" + n + "-150x150.jpg\" width=\"150\" height=\"150\" />\n";
        d += "\t<thr:total>" + std::to_string(i % 9) + "</thr:total>\n</entry>\n";
    }
    d += "</feed>\n";
    return d;
}

std::string syntheticJsonFeed(int items) {
    std::string d = "{\n  \"version\": \"https://jsonfeed.org/version/1.1\",\n  \"title\": \"Example Notes\",\n"
                    "  \"home_page_url\": \"https://example.com/\",\n"
                    "  \"feed_url\": \"https://example.com/feed.json\",\n"
                    "  \"description\": \"Notes, news & more\",\n  \"language\": \"en-US\",\n"
                    "  \"authors\": [{\"name\": \"Example\", \"url\": \"https://example.com/\"}],\n  \"items\": [\n";
    for (int i = 0; i < items; ++i) {
        const std::string n = std::to_string(i);
        // The comma goes before each item but the first, since JSON allows none after the last.
        d += i ? ",\n    {\n" : "    {\n";
        d += "      \"id\": \"https://example.com/?p=" + n + "\",\n";
        d += "      \"url\": \"https://example.com/2023/05/entry-" + n + "/\",\n";
        d += "      \"title\": \"Entry " + n + ": news & \\\"notes\\\" \\u2019" + n + "\\u2019\",\n";
        d += "      \"summary\": \"Lorem ipsum dolor sit amet, consectetur adipiscing elit.\",\n";
        // Five paragraphs, as many as the XML kinds carry in description or summary and content
        // together.
        d += "      \"content_html\": \"" + repeat(jsonParagraph, 5) + "\",\n";
        d += "      \"image\": \"https://example.com/img/" + n + ".jpg\",\n";
        d += "      \"date_published\": \"" + rfc3339(i) + "\",\n";
        d += "      \"date_modified\": \"" + rfc3339(i + 1) + "\",\n";
        d += "      \"authors\": [{\"name\": \"Writer " + std::to_string(i % 13) + "\"}],\n";
        d += "      \"tags\": [\"News\", \"Technology\"]\n    }";
    }
    d += "\n  ]\n}\n";
    return d;
}

// ---------------------------------------------------------------- reading throughput

struct Outcome {
    // Bytes counts every document, readable or not, while entries and dated come only from
    // documents read without an error.
    size_t bytes = 0, entries = 0, dated = 0, failed = 0;
    std::string firstFailure;
};

// The untimed pass that gathers the counts to print. It is kept apart from readRun so that
// checking errors and dates adds nothing to the measured time.
Outcome checkOnce(const std::vector<std::string>& docs) {
    Outcome o;
    for (const auto& d : docs) {
        // Counted before the outcome is known, because the timed runs read the failing documents
        // too and the rate has to cover the same bytes.
        o.bytes += d.size();
        auto [feed, error] = feedreader::parseDocument(d);
        if (error) {
            // The post-increment makes the test true for the first failure alone; later ones only
            // raise the count.
            if (o.failed++ == 0) o.firstFailure = error.text();
            continue;
        }
        o.entries += feed.entries.size();
        // A null published marks an entry without a date; the comparison adds 1 or 0.
        for (const auto& e : feed.entries) o.dated += e.published != nullptr;
    }
    return o;
}

struct Section {
    std::string title;
    std::vector<DocSet> sets;
};

struct Measured {
    Outcome outcome;
    // Passes over the set in each timed run, settled once before the runs start so that each run
    // does equal work.
    size_t reps = 1;
    std::vector<double> rates; // MB/s of each run
};

// One timed pass: the set read reps times over; its seconds.
double readRun(const DocSet& set, size_t reps) {
    // Summing the entries gives each reading a result that is used. Errors are not looked at here;
    // checkOnce has already counted them.
    size_t entries = 0;
    const auto t0 = Clock::now();
    for (size_t k = 0; k < reps; ++k)
        for (const auto& d : set.docs) entries += feedreader::parseDocument(d).value.entries.size();
    // The clock is read before the volatile store below, which therefore stays outside the
    // measured time.
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    resultSink = resultSink + entries;
    return seconds;
}

// Takes m by non-const reference because it sorts the rates in place.
void printMeasured(const DocSet& set, Measured& m) {
    const Outcome& o = m.outcome;
    // Covers a set with no documents as well as one whose documents are all empty. Neither was
    // timed, so rates is empty, and the median and the front and back below would have nothing to
    // read.
    if (o.bytes == 0) {
        std::printf("  %-40s (no documents)\n", set.label.c_str());
        return;
    }
    // Once sorted, the first and last elements are the slowest and the fastest run.
    std::sort(m.rates.begin(), m.rates.end());
    const double rate = median(m.rates);
    // The last figure is entries per byte times million bytes per second, which is million entries
    // per second. A set of 2,000 entries in 8,000,000 bytes read at 400 MB/s gives 2000 * 400 /
    // 8,000,000 = 0.10.
    std::printf("  %-40s %5zu %8.2f %8zu %7.0f  (%4.0f-%4.0f) %8.2f\n", set.label.c_str(), set.docs.size(),
                o.bytes / 1e6, o.entries, rate, m.rates.front(), m.rates.back(),
                static_cast<double>(o.entries) * rate / static_cast<double>(o.bytes));
    if (o.failed)
        std::printf("  %-40s   %zu of %zu documents failed to read, first: %s\n", "", o.failed, set.docs.size(),
                    o.firstFailure.c_str());
    if (o.dated != o.entries)
        std::printf("  %-40s   %zu of %zu entries have no date\n", "", o.entries - o.dated, o.entries);
}

// Every set is read once unmeasured, then the runs go round all the sets in turn, so that a
// slow spell of the machine falls on one run of many sets rather than on every run of one.
void measureSections(const std::vector<Section>& sections) {
    // Runs parallel to sections: results[i][j] belongs to sections[i].sets[j]. The later loops
    // rely on it, so a set without documents still gets its place.
    std::vector<std::vector<Measured>> results;
    for (const Section& sec : sections) {
        // This reference is good only until the next emplace_back on results, so it must not be
        // kept beyond the present section.
        auto& row = results.emplace_back();
        for (const DocSet& set : sec.sets) {
            Measured m;
            m.outcome = checkOnce(set.docs);
            if (m.outcome.bytes) {
                // A set of 3,000,000 bytes is read 13 times per run, 39 MB in all. For a set above
                // 40 MB the division gives 0, and the lower bound of 1 still has it read once.
                m.reps = std::max<size_t>(1, bytesPerRun / m.outcome.bytes);
                readRun(set, m.reps); // warm: caches, the allocator, the local zone
            }
            row.push_back(std::move(m));
        }
    }
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < sections.size(); ++i)
            for (size_t j = 0; j < sections[i].sets.size(); ++j) {
                Measured& m = results[i][j];
                if (m.outcome.bytes == 0) continue;
                const double seconds = readRun(sections[i].sets[j], m.reps);
                // Bytes read in the run over its seconds, in millions: 3,000,000 bytes read 13
                // times in 0.1 s is 390 MB/s.
                m.rates.push_back(static_cast<double>(m.outcome.bytes * m.reps) / seconds / 1e6);
            }
    // Printing waits until all the runs are over, because the median needs every rate. The column
    // widths here have to match those in printMeasured, where the bracketed range takes the 11
    // characters of "(min-max)".
    for (size_t i = 0; i < sections.size(); ++i) {
        std::printf("\n%s\n  %-40s %5s %8s %8s %7s  %11s %8s\n", sections[i].title.c_str(), "", "docs", "MB",
                    "entries", "MB/s", "(min-max)", "M entr/s");
        for (size_t j = 0; j < sections[i].sets.size(); ++j) printMeasured(sections[i].sets[j], results[i][j]);
    }
}

// The corpus documents of all four kinds, grouped by size.
std::vector<DocSet> bySize(const std::vector<DocSet>& kinds) {
    struct Band {
        // The bound itself is excluded: a document of 8191 bytes is under 8 KiB, one of 8192 falls
        // in the next band.
        size_t below;
        const char* label;
    };
    // The bounds must ascend, as the search below takes the first band that fits. The last bound
    // is larger than any string can be, so the search always stops inside the array.
    const Band bands[] = {{8 << 10, "under 8 KiB"}, {64 << 10, "8 to 64 KiB"}, {512 << 10, "64 to 512 KiB"},
                          {SIZE_MAX, "512 KiB and over"}};
    std::vector<DocSet> out;
    // One set per band in the same order, so the index found in bands also serves for out. A band
    // that gets no document stays in the table as an empty set.
    for (const Band& b : bands) out.push_back({std::string("corpus, all kinds, ") + b.label, {}});
    for (const DocSet& k : kinds)
        for (const std::string& d : k.docs) {
            size_t i = 0;
            while (d.size() >= bands[i].below) ++i;
            // The document is copied, as its set by kind is measured as well.
            out[i].docs.push_back(d);
        }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path corpus = argc > 1 ? argv[1] : PELMOR_CORPUS_DIR;

    std::printf("Reading one received document (detection and the kind's reading), one thread, warm.\n"
                "MB/s: million document bytes read per second, median of %d runs (slowest-fastest run);\n"
                "M entr/s: million entries per second at the median.\n",
                runs);

    std::vector<Section> sections;
    // Without a corpus the generated documents are still measured; only this section is left out.
    if (std::filesystem::is_directory(corpus)) {
        std::vector<DocSet> kinds;
        for (const char* folder : {"rss", "rdf", "atom", "jsonfeed"}) {
            const auto dir = corpus / folder;
            // A missing folder becomes an empty set, which is printed as having no documents
            // instead of ending the run.
            kinds.push_back({std::string("corpus ") + folder + "/",
                             std::filesystem::is_directory(dir) ? loadFolder(dir) : std::vector<std::string>{}});
        }
        // Takes a copy of kinds, which bySize still reads on the next line. The section lists the
        // four kinds first and then the size bands, so each corpus document is measured in two
        // sets.
        Section real{"Real-world documents, " + corpus.string(), kinds};
        for (auto& band : bySize(kinds)) real.sets.push_back(std::move(band));
        sections.push_back(std::move(real));
    } else {
        std::printf("\nReal-world documents: skipped, no corpus at %s\n", corpus.c_str());
    }

    // The goals are only text in the title; nothing compares the figures with them.
    sections.push_back({"Generated documents of realistic shape, 2,000 entries (goals: RSS 400 MB/s, Atom 300 MB/s)",
                        {{"RSS 2.0", {syntheticRss(2000)}},
                         {"RSS 1.0 (RDF)", {syntheticRdf(2000)}},
                         {"Atom 1.0", {syntheticAtom(2000, false)}},
                         {"Atom 1.0, xml:base in scope", {syntheticAtom(2000, true)}},
                         {"JSON Feed 1.1", {syntheticJsonFeed(2000)}}}});

    // The 2,000-entry size is left out here because the section above has it. Comparing the sizes
    // shows whether the rate holds as a document grows.
    Section sizes{"Generated documents by entry count (the same shapes as above)", {}};
    for (int n : {20, 200, 20000})
        sizes.sets.push_back({"RSS 2.0, " + std::to_string(n) + " entries", {syntheticRss(n)}});
    for (int n : {20, 200, 20000})
        sizes.sets.push_back({"Atom 1.0, " + std::to_string(n) + " entries", {syntheticAtom(n, false)}});
    sections.push_back(std::move(sizes));

    // All documents are in memory by now, so no loading or generating goes on between the timed
    // runs.
    measureSections(sections);

    // Documents that fail to read show up in the printed table, not in the exit status.
    return 0;
}
