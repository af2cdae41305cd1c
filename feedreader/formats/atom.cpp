#include "feedreader/formats/atom.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/html/html.hpp"
#include "feedreader/text/ascii.hpp"
#include "feedreader/text/base64.hpp"
#include "feedreader/text/entities.hpp"
#include "feedreader/text/utf8.hpp"
#include "feedreader/xml/xml_reader.hpp"

// Atom 1.0 (RFC 4287) and Atom 0.3 documents, read by one procedure in which the 0.3
// names issued, modified and copyright stand beside published, updated and rights.
//
// Only an entry's title, link and date reach the digest. The other texts of a document
// (feed titles, summaries, contents, people, ...) are still read through the XML layer,
// which checks them, but are not decoded or parsed as HTML: the result would be dropped.

namespace feedreader {
namespace {

// Elements in these namespaces are Atom's own, whatever prefix the document binds them
// to, so that a feed that writes "atom:entry", or declares a second prefix for the Atom
// namespace, still has its entries.
constexpr std::string_view kAtom10Namespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03Namespace = "http://purl.org/atom/ns#";

bool isExtension(const xml::Element& e) {
    if (!e.extension) return false;
    std::string_view ns = text::trimUnicodeSpace(e.namespaceName);
    return ns != kAtom10Namespace && ns != kAtom03Namespace;
}

std::string attributeLower(const xml::Element& e, std::string_view localName) {
    const xml::Attribute* a = xml::findAttribute(e, localName);
    return a ? text::asciiLower(a->value) : std::string();
}

std::string entityDecoded(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    text::decodeEntities(t, out);
    return out;
}

// The text of an Atom text construct, decoded as its type and mode attributes direct.
// The rules are tried in order; the first that applies decides.
std::string atomText(std::string_view markup, const xml::Element& e) {
    const std::string_view t = text::trimUnicodeSpace(markup);
    const std::string type = attributeLower(e, "type");
    const std::string mode = attributeLower(e, "mode");
    const bool xhtml = type.find("xhtml") != std::string::npos;
    // Relative links in HTML content are resolved against the base in scope; with no
    // base they stay as written and the text is not serialized again.
    auto rewrite = [&](std::string s) { return e.base ? html::rewriteLinks(s, *e.base) : s; };

    if (xml::hasCdata(t)) {
        std::string s = xml::unwrapCdata(t);
        return type == "html" || xhtml ? rewrite(std::move(s)) : s;
    }
    if (type == "text" || type.starts_with("text/") || (type.empty() && mode.empty())) return entityDecoded(t);
    if (xhtml) return rewrite(html::divUnwrap(t));
    if (type == "html") return rewrite(entityDecoded(html::divUnwrap(t)));
    // Any other type (a media type such as image/png), and Atom 0.3's mode without a
    // type: Base64 where the text is Base64 (RFC 4648), otherwise the text as written.
    if (std::optional<std::string> bytes = text::decodeBase64(t)) return std::move(*bytes);
    return std::string(t);
}

// The children of author and contributor give Atom texts that nothing prints; reading
// them whole checks them as passing over does, so each child is passed over.
void walkPerson(xml::Reader& r) {
    xml::Element child;
    while (r.nextChild(child)) r.skip();
}

// A source element carries the metadata of the feed an entry came from: walked like the
// root, with any entry inside it passed over.
void walkSource(xml::Reader& r) {
    xml::Element child;
    while (r.nextChild(child)) {
        if (!isExtension(child) && (child.name == "author" || child.name == "contributor"))
            walkPerson(r);
        else
            r.skip();
    }
}

std::shared_ptr<const Instant> inUtc(const Instant& t) {
    return std::make_shared<const Instant>(Instant{t.seconds, t.nanos, utcZone()});
}

FeedEntry readEntry(xml::Reader& r) {
    std::string title;
    std::optional<std::string> link; // the href of the first candidate whose rel is "alternate"
    std::shared_ptr<const Instant> published, updated;

    xml::Element child;
    while (r.nextChild(child)) {
        const std::string& name = child.name;
        if (isExtension(child)) {
            r.skip();
        } else if (name == "title") {
            title = atomText(r.innerMarkup(), child);
        } else if (name == "link") {
            if (!link) {
                const xml::Attribute* rel = xml::findAttribute(child, "rel");
                // No rel, or an empty one, means "alternate" (RFC 4287 section 4.2.7.2).
                if (!rel || rel->value.empty() || rel->value == "alternate") {
                    const xml::Attribute* href = xml::findAttribute(child, "href");
                    link = href ? href->value : std::string();
                }
            }
            r.skip();
        } else if (name == "published" || name == "issued" || name == "updated" || name == "modified") {
            std::optional<Instant> when = readDate(atomText(r.innerMarkup(), child));
            // An unreadable date leaves an earlier one of the same kind in place.
            if (when) (name == "published" || name == "issued" ? published : updated) = inUtc(*when);
        } else if (name == "author" || name == "contributor") {
            walkPerson(r);
        } else if (name == "source") {
            walkSource(r);
        } else {
            // id, rights, summary, content, category and anything unknown.
            r.skip();
        }
    }
    return FeedEntry{std::move(title), link ? std::move(*link) : std::string(), published ? published : updated};
}

} // namespace

Result<ParsedFeed> readAtom(std::string_view document) {
    xml::Reader r(document);
    xml::Element root;
    if (!r.rootElement(root)) {
        if (r.failed()) return {{}, r.error()};
        return {{}, Error(ErrorKind::unreadable, "no root element")};
    }
    ParsedFeed feed;
    xml::Element child;
    while (r.nextChild(child)) {
        if (isExtension(child))
            r.skip(); // filed for the feed, which nothing reads
        else if (child.name == "entry")
            feed.entries.push_back(readEntry(r));
        else if (child.name == "author" || child.name == "contributor")
            walkPerson(r);
        else
            r.skip(); // the feed's own texts, links, categories and unknown elements
    }
    if (r.failed()) return {{}, r.error()};
    return {std::move(feed), {}};
}

} // namespace feedreader
