// Entries of RSS 0.9x, 1.0 and 2.0 documents. RSS 2.0 keeps its items in the channel,
// RSS 0.90 and 1.0 (RDF) beside it; one walk reads both.

#include "feedreader/formats/rss.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/xml/xml_reader.hpp"

namespace feedreader {

namespace {

Error unreadable(const char* what) { return Error(ErrorKind::unreadable, what); }

// Elements whose children are stepped to one by one (so their references are resolved
// and checked) with nothing kept.
void walkChildren(xml::Reader& reader) {
    xml::Element child;
    while (reader.nextChild(child)) reader.skip();
}

// cloud and enclosure carry everything in their attributes: text, comments and
// processing instructions may stand inside them, an element may not.
bool holdsNoElement(xml::Reader& reader) {
    xml::Element child;
    return !reader.nextChild(child);
}

struct Item {
    std::string title;
    std::string link;
    std::optional<Instant> pubDate; // in UTC
    // The first Dublin Core title and date filed for the item; later ones are never used.
    std::optional<std::string> dcTitle;
    std::optional<std::string> dcDate;
};

FeedEntry toEntry(Item&& item) {
    FeedEntry entry;
    entry.title = !item.title.empty() ? std::move(item.title) : std::move(item.dcTitle).value_or("");
    entry.link = std::move(item.link);
    if (item.pubDate) {
        entry.published = std::make_shared<const Instant>(*item.pubDate);
    } else if (item.dcDate) {
        // A Dublin Core date keeps the zone its text gives.
        if (auto t = readDate(*item.dcDate)) entry.published = std::make_shared<const Instant>(std::move(*t));
    }
    return entry;
}

// One item element, which the reader stands in. Error set on failure.
FeedEntry readItem(xml::Reader& reader, Error& error) {
    Item item;
    xml::Element child;
    while (reader.nextChild(child)) {
        if (child.extension) {
            if (child.filingPrefix == "dc" && child.localName == "title" && !item.dcTitle)
                item.dcTitle = reader.extensionValue();
            else if (child.filingPrefix == "dc" && child.localName == "date" && !item.dcDate)
                item.dcDate = reader.extensionValue();
            else
                reader.skip();
        } else if (child.name == "title") {
            item.title = reader.elementText();
        } else if (child.name == "link") {
            std::string text = reader.elementText();
            if (text.empty()) {
                // The href the reader resolved when it stepped to the link.
                if (const xml::Attribute* href = xml::findAttribute(child, "href")) text = href->value;
            }
            item.link = std::move(text);
        } else if (child.name == "pubdate") {
            // A date that cannot be read leaves an earlier one in place.
            if (auto t = readDate(reader.elementText())) {
                t->zone = utcZone();
                item.pubDate = std::move(t);
            }
        } else if (child.name == "enclosure") {
            if (!holdsNoElement(reader)) {
                error = unreadable("RSS enclosure holds an element");
                break;
            }
        } else {
            reader.skip();
        }
    }
    return toEntry(std::move(item));
}

// The channel, which the reader stands in: its items go to entries.
void readChannel(xml::Reader& reader, std::vector<FeedEntry>& entries, Error& error) {
    xml::Element child;
    while (!error && reader.nextChild(child)) {
        if (child.extension) {
            reader.skip();
        } else if (child.name == "item") {
            entries.push_back(readItem(reader, error));
        } else if (child.name == "image" || child.name == "textinput" || child.name == "skiphours" ||
                   child.name == "skipdays") {
            walkChildren(reader);
        } else if (child.name == "cloud") {
            if (!holdsNoElement(reader)) error = unreadable("RSS cloud holds an element");
        } else {
            reader.skip();
        }
    }
}

} // namespace

Result<ParsedFeed> readRss(std::string_view document) {
    xml::Reader reader(document);
    xml::Element root;
    if (!reader.rootElement(root)) return {{}, reader.error()};
    if (root.name != "rss" && root.name != "rdf") return {{}, unreadable("root element is neither rss nor RDF")};

    // Channel items come first, then the items that stand in the root itself (RSS 0.90
    // and 1.0), each in document order. Of several channels the last one counts.
    std::vector<FeedEntry> channelEntries;
    std::vector<FeedEntry> rootEntries;
    Error error;
    xml::Element child;
    while (!error && reader.nextChild(child)) {
        if (child.extension) {
            reader.skip();
        } else if (child.name == "channel") {
            channelEntries.clear();
            readChannel(reader, channelEntries, error);
        } else if (child.name == "item") {
            rootEntries.push_back(readItem(reader, error));
        } else if (child.name == "image" || child.name == "textinput") {
            walkChildren(reader);
        } else {
            reader.skip();
        }
    }
    if (reader.failed()) return {{}, reader.error()};
    if (error) return {{}, error};

    ParsedFeed feed;
    feed.entries = std::move(channelEntries);
    feed.entries.reserve(feed.entries.size() + rootEntries.size());
    for (FeedEntry& e : rootEntries) feed.entries.push_back(std::move(e));
    return {std::move(feed), {}};
}

} // namespace feedreader
