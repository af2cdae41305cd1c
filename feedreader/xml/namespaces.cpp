// The well-known namespace table: the canonical prefix under which feed readers file the
// elements of the common feed vocabularies, whatever prefix a document declares.

#include <algorithm>
#include <array>
#include <utility>

#include "feedreader/xml/xml_reader.hpp"

namespace feedreader::xml {

namespace {

struct KnownNamespace {
    std::string_view name;
    std::string_view prefix;
};

// In table order. Namespace names are those each vocabulary publishes; the rows marked
// "chosen" belong to modules that never published one, and hold the names their feeds
// were seen to use (they decide nothing a digest prints).
constexpr std::array<KnownNamespace, 53> knownNamespaces{{
    {"http://webns.net/mvcb/", "admin"},                                   // RSS 1.0 Admin
    {"http://purl.org/rss/1.0/modules/aggregation/", "ag"},                // RSS 1.0 Aggregation
    {"http://purl.org/rss/1.0/modules/annotate/", "annotate"},             // RSS 1.0 Annotation
    {"http://media.tangent.org/rss/1.0/", "audio"},                        // audio module (chosen)
    {"http://backend.userland.com/blogChannelModule", "blogChannel"},      // blogChannel
    {"http://creativecommons.org/ns#", "cc"},                              // Creative Commons licences
    {"http://web.resource.org/cc/", "cc"},                                 // older Creative Commons RDF
    {"http://backend.userland.com/creativeCommonsRssModule", "creativeCommons"},
    {"http://cyber.law.harvard.edu/rss/creativeCommonsRssModule.html", "creativeCommons"},
    {"http://purl.org/rss/1.0/modules/company", "co"},                     // RSS 1.0 Company
    {"http://purl.org/rss/1.0/modules/content/", "content"},               // RSS 1.0 Content
    {"http://my.theinfo.org/changed/1.0/rss/", "cp"},                      // changed pages (chosen)
    {"http://purl.org/dc/elements/1.1/", "dc"},                            // Dublin Core 1.1
    {"http://purl.org/dc/terms/", "dcterms"},                              // DCMI Metadata Terms
    {"http://purl.org/rss/1.0/modules/email/", "email"},                   // RSS 1.0 Email
    {"http://purl.org/rss/1.0/modules/event/", "ev"},                      // RSS 1.0 Event
    {"http://rssnamespace.org/feedburner/ext/1.0", "feedburner"},          // FeedBurner 1.0
    {"http://freshmeat.net/rss/fm/", "fm"},                                // freshmeat
    {"http://xmlns.com/foaf/0.1/", "foaf"},                                // FOAF 0.1
    {"http://www.w3.org/2003/01/geo/wgs84_pos#", "geo"},                   // W3C Basic Geo
    {"http://www.georss.org/georss", "georss"},                            // GeoRSS
    {"http://www.opengis.net/gml", "gml"},                                 // GML
    {"http://postneo.com/icbm/", "icbm"},                                  // ICBM geotags
    {"http://purl.org/rss/1.0/modules/image/", "image"},                   // RSS 1.0 Image
    {"http://www.itunes.com/dtds/podcast-1.0.dtd", "itunes"},              // iTunes podcasts
    {"http://www.itunes.com/DTDs/PodCast-1.0.dtd", "itunes"},              // its capitalised form (chosen)
    {"http://purl.org/rss/1.0/modules/link/", "l"},                        // RSS 1.0 Link
    {"http://search.yahoo.com/mrss/", "media"},                            // Media RSS
    {"http://search.yahoo.com/mrss", "media"},                             // Media RSS without the "/"
    {"http://madskills.com/public/xml/rss/module/pingback/", "pingback"},  // Pingback
    {"http://prismstandard.org/namespaces/1.2/basic/", "prism"},           // PRISM 1.2 basic
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},                // RDF syntax
    {"http://www.w3.org/2000/01/rdf-schema#", "rdfs"},                     // RDF Schema
    {"http://purl.org/rss/1.0/modules/reference/", "ref"},                 // RSS 1.0 Reference
    {"http://purl.org/rss/1.0/modules/richequiv/", "reqv"},                // RSS 1.0 Rich Equivalent
    {"http://purl.org/rss/1.0/modules/search/", "search"},                 // RSS 1.0 Search
    {"http://purl.org/rss/1.0/modules/slash/", "slash"},                   // RSS 1.0 Slash
    {"http://schemas.xmlsoap.org/soap/envelope/", "soap"},                 // SOAP 1.1 envelope
    {"http://purl.org/rss/1.0/modules/servicestatus/", "ss"},              // RSS 1.0 Service Status
    {"http://hacks.benhammersley.com/rss/streaming/", "str"},              // streaming (chosen)
    {"http://purl.org/rss/1.0/modules/subscription/", "sub"},              // RSS 1.0 Subscription
    {"http://purl.org/rss/1.0/modules/syndication/", "sy"},                // RSS 1.0 Syndication
    {"http://schemas.pocketsoap.com/rss/myDescModule/", "szf"},            // myDesc (chosen)
    {"http://purl.org/rss/1.0/modules/taxonomy/", "taxo"},                 // RSS 1.0 Taxonomy
    {"http://purl.org/rss/1.0/modules/threading/", "thr"},                 // RSS 1.0 Threading
    {"http://purl.org/rss/1.0/modules/textinput/", "ti"},                  // RSS 1.0 Textinput
    {"http://madskills.com/public/xml/rss/module/trackback/", "trackback"},// TrackBack
    {"http://wellformedweb.org/CommentAPI/", "wfw"},                       // Well-Formed Web comments
    {"http://purl.org/rss/1.0/modules/wiki/", "wiki"},                     // RSS 1.0 Wiki
    {"http://www.w3.org/1999/xhtml", "xhtml"},                             // XHTML
    {"http://www.w3.org/1999/xlink", "xlink"},                             // XLink
    {"http://www.w3.org/XML/1998/namespace", "xml"},                       // the XML namespace
    {"http://podlove.org/simple-chapters", "psc"},                         // Podlove Simple Chapters
}};

// The table sorted by namespace name, made once on first use and only read afterwards.
const std::array<KnownNamespace, 53>& byName() {
    static const std::array<KnownNamespace, 53> sorted = [] {
        auto t = knownNamespaces;
        std::sort(t.begin(), t.end(), [](const KnownNamespace& a, const KnownNamespace& b) { return a.name < b.name; });
        return t;
    }();
    return sorted;
}

} // namespace

std::string_view wellKnownPrefix(std::string_view namespaceName) {
    const auto& t = byName();
    const auto it = std::lower_bound(t.begin(), t.end(), namespaceName,
                                     [](const KnownNamespace& k, std::string_view n) { return k.name < n; });
    if (it != t.end() && it->name == namespaceName) return it->prefix;
    return {};
}

} // namespace feedreader::xml
