// JSON Feed documents: entries, the document's shape and the kinds of its members.

#include <gtest/gtest.h>

#include <string>

#include "feedreader/dates/instant.hpp"
#include "feedreader/json/jsonfeed.hpp"

namespace feedreader {
namespace {

// The error check is non-fatal: on failure the error's text is reported and the value is still
// returned. Callers that index into entries therefore check the size with ASSERT first, or else
// only compare sizes or go through at().
ParsedFeed readOk(const std::string& document) {
    auto result = readJsonFeed(document);
    EXPECT_FALSE(result.error) << result.error.text();
    return result.value;
}

// A document holding one item object with the given members.
std::string withItem(const std::string& members) {
    // The members are pasted in unescaped and unchecked, so a caller can hand in duplicates, wrong
    // kinds or broken syntax and have them reach the reader unchanged. The tail closes the item,
    // the array and the document in that order.
    return R"({"version": "https://jsonfeed.org/version/1.1", "items": [{)" + members + "}]}";
}

FeedEntry onlyEntry(const std::string& itemMembers) {
    const ParsedFeed feed = readOk(withItem(itemMembers));
    EXPECT_EQ(feed.entries.size(), 1u);
    return feed.entries.empty() ? FeedEntry{} : feed.entries[0];
}

// An unreadable document has to show three things together: an error, the unreadable kind, and no
// entries left over from before the fault. The trace puts the document into the message, since
// many calls share these lines.
void expectUnreadable(const std::string& document) {
    SCOPED_TRACE(document);
    const auto result = readJsonFeed(document);
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.error.kind(), ErrorKind::unreadable);
    EXPECT_TRUE(result.value.entries.empty());
}

TEST(JsonFeed, ItemsGiveEntriesInOrder) {
    const ParsedFeed feed = readOk(R"({
        "version": "https://jsonfeed.org/version/1.1",
        "title": "Example",
        "items": [
            {"id": "1", "title": "First", "url": "https://e.example/1",
             "date_published": "2023-05-01T23:30:00-05:00"},
            {"id": "2", "title": "Second", "url": "https://e.example/2", "external_url": "https://x.example/"}
        ]
    })");
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(feed.entries.size(), 2u);
    const FeedEntry& first = feed.entries[0];
    EXPECT_EQ(first.title, "First");
    EXPECT_EQ(first.link, "https://e.example/1");
    // Fatal as well: the instant is optional and is dereferenced from here on.
    ASSERT_TRUE(first.published);
    // 23:30 at -05:00 is 04:30 UTC on May 2, which is 1683001800 seconds after the epoch.
    EXPECT_EQ(first.published->seconds, 1683001800);
    // Kept in the zone its text gives, so its calendar date is still May 1.
    EXPECT_EQ(offsetAt(*first.published), -5 * 3600);
    // The date has to be computed with the entry's own offset. Taken in UTC, the same instant
    // would fall on May 2 and the day check below would fail.
    const CivilDate date = dateInOwnZone(*first.published);
    EXPECT_EQ(date.year, 2023);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, 1);

    EXPECT_EQ(feed.entries[1].title, "Second");
    // This item also carries an external_url with another address; the link still comes from url.
    EXPECT_EQ(feed.entries[1].link, "https://e.example/2");
    // A missing date leaves the optional empty instead of giving a zero instant.
    EXPECT_FALSE(feed.entries[1].published);
}

TEST(JsonFeed, MissingNullOrEmptyItemsGiveNoEntries) {
    // A missing list, a null one, an empty one and one of nulls alone count as a valid feed
    // without entries, not as an error. Neither version nor title is required, as "{}" is read
    // too.
    for (const char* document : {R"({"version": "1"})", R"({"items": null})", R"({"items": []})", "{}",
                                 R"({"items": [null, null]})"}) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(readOk(document).entries.empty());
    }
}

TEST(JsonFeed, NullItemIsSkipped) {
    const ParsedFeed feed = readOk(R"({"items": [null, {"title": "a"}, null, {"title": "b"}]})");
    // A null leaves no placeholder behind: "b" is fourth in the array but second among the
    // entries.
    ASSERT_EQ(feed.entries.size(), 2u);
    EXPECT_EQ(feed.entries[0].title, "a");
    EXPECT_EQ(feed.entries[1].title, "b");
}

TEST(JsonFeed, KeysMatchExactlyThenIgnoringAsciiCase) {
    const FeedEntry e = onlyEntry(R"("Title": "T", "URL": "https://e.example/", "Date_Published": "2023-05-01T00:00:00Z")");
    EXPECT_EQ(e.title, "T");
    EXPECT_EQ(e.link, "https://e.example/");
    EXPECT_TRUE(e.published);
    // Only ASCII letters fold here: U+017F LATIN SMALL LETTER LONG S is no s.
    EXPECT_EQ(onlyEntry("\"\xC5\xBFummary\": 1, \"title\": \"x\"").title, "x");
    // The case-insensitive match still checks the kind.
    expectUnreadable(withItem(R"("TITLE": 3)"));
    // Top-level names fold in the same way, so "ITEMS" is held to be an array just as "items" is.
    expectUnreadable(R"({"ITEMS": {}})");
}

TEST(JsonFeed, TextsAreTakenAsDecoded) {
    // A null text reads as empty, the same result as for the absent title on the next line.
    EXPECT_EQ(onlyEntry(R"("title": null)").title, "");
    EXPECT_EQ(onlyEntry(R"("url": "https://e.example/a")").title, "");
    // Blanks and line breaks at the ends and inside are kept, for titles and links alike. Code
    // that needs a trimmed link has to trim it itself.
    EXPECT_EQ(onlyEntry(R"("title": "  two\nlines \t")").title, "  two\nlines \t");
    EXPECT_EQ(onlyEntry(R"("url": " https://e.example/\r\n")").link, " https://e.example/\r\n");
    EXPECT_EQ(onlyEntry(R"("title": "caf\u00e9")").title, "caf\xC3\xA9");
    EXPECT_EQ(onlyEntry(R"("title": "\uD83D\uDE00")").title, "\xF0\x9F\x98\x80");
    // A low surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the text goes on
    // after it. The expected literal is split in two because a directly following b would be read
    // as one more hex digit of \xBD.
    EXPECT_EQ(onlyEntry(R"("title": "a\uDE00b")").title, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(onlyEntry(R"("title": "\"\\\/\b\f\n\r\t")").title, "\"\\/\b\f\n\r\t");
    // Bytes that are not UTF-8 are kept as they are.
    EXPECT_EQ(onlyEntry("\"title\": \"a\xFF\xC0\x80\\n\xE9\"").title, "a\xFF\xC0\x80\n\xE9");
    // external_url does not stand in for url.
    EXPECT_EQ(onlyEntry(R"("external_url": "https://x.example/")").link, "");
}

TEST(JsonFeed, PublicationInstantOnlyFromReadableDatePublished) {
    EXPECT_FALSE(onlyEntry(R"("date_modified": "2023-05-01T00:00:00Z")").published);
    EXPECT_FALSE(onlyEntry(R"("date_published": "")").published);
    EXPECT_FALSE(onlyEntry(R"("date_published": null)").published);
    // Text that is no date costs the entry only its instant. The document stays readable, unlike a
    // number in the same member, which makes it unreadable.
    EXPECT_FALSE(onlyEntry(R"("date_published": "last Tuesday")").published);
    EXPECT_TRUE(onlyEntry(R"("date_published": "2023-05-01T00:00:00+02:00")").published);
}

TEST(JsonFeed, RepeatedMembersTheLastDecides) {
    EXPECT_EQ(onlyEntry(R"("title": "a", "title": "b")").title, "b");
    // A later null resets the member to empty and does not leave the earlier value standing.
    EXPECT_EQ(onlyEntry(R"("title": "a", "title": null)").title, "");
    // The same holds for dates: the empty text clears the instant that the first value had set.
    EXPECT_FALSE(onlyEntry(R"("date_published": "2023-05-01T00:00:00Z", "date_published": "")").published);
    // A later "items" array replaces the earlier one whole.
    const ParsedFeed feed = readOk(R"({"items": [{"title": "a"}, {"title": "b"}], "items": [{"url": "u"}]})");
    ASSERT_EQ(feed.entries.size(), 1u);
    // The first entry of the replaced array was titled "a". An empty title here shows that the new
    // item starts fresh and is not merged into the old one at the same position.
    EXPECT_EQ(feed.entries[0].title, "");
    EXPECT_EQ(feed.entries[0].link, "u");
    EXPECT_TRUE(readOk(R"({"items": [{"title": "a"}], "items": null})").entries.empty());
}

TEST(JsonFeed, DocumentIsOneJsonTextWithBlanksAround) {
    // Space, tab, carriage return and line feed are the only blanks JSON allows around a value.
    // The byte order mark, vertical tab and NUL below are none of them, even at the edges of the
    // text.
    EXPECT_EQ(readOk(" \t\r\n{\"items\": [{\"title\": \"x\"}]} \n").entries.size(), 1u);
    expectUnreadable("\xEF\xBB\xBF{}");
    // The length is passed explicitly because construction from a plain literal would stop at the
    // NUL and give an empty string, which is unreadable for another reason.
    expectUnreadable(std::string("\0{}", 3));
    expectUnreadable("\v{}");
    expectUnreadable("{} {}");
    expectUnreadable("{}x");
    expectUnreadable(std::string("{}\0", 3));
    // Eleven bytes: two for the braces, one NUL and eight for "trailing".
    expectUnreadable(std::string("{}\0trailing", 11));
    // Only an object can be the document. A null is accepted for members and items, but not in
    // place of the whole.
    expectUnreadable("[]");
    expectUnreadable("null");
    expectUnreadable("");
    expectUnreadable(R"({"items": [{"title": "cut)");
}

// RFC 8259 throughout, also where more lenient decoders let text through.
TEST(JsonFeed, SyntaxIsStrict) {
    expectUnreadable(withItem(R"("title": "\q")"));
    // C++ turns \t into a raw tab byte before the reader sees it, and JSON forbids unescaped
    // control bytes in strings. In the next two cases a valid escape comes first, so the check has
    // to go on after an escape was decoded.
    expectUnreadable(withItem("\"title\": \"a\tb\""));
    expectUnreadable(withItem("\"title\": \"\\u0041\x01\""));
    expectUnreadable(withItem("\"summary\": \"\\n\x1F\""));
    expectUnreadable(R"({"title": "t", null: 1})");
    expectUnreadable(withItem(R"("title": "t", null: 1)"));
    // An unlisted member is exempt from the kind checks but not from the syntax: a key that is no
    // string spoils the document even there.
    expectUnreadable(R"({"_x": {"a": 1, null: 2}})");
    expectUnreadable(R"({"title": 'single'})");
    expectUnreadable(R"({"items": [{"title": "a"},]})");
    expectUnreadable(R"({"expired": True})");
}

TEST(JsonFeed, EveryListedMemberHasItsKind) {
    // Holds one document and whether it has to be read. Nothing but kinds varies here, since the
    // documents are all well-formed JSON.
    struct KindCase {
        std::string document;
        bool readable;
    };
    // The ends of the signed 64-bit range, both still readable. One step beyond either end fails,
    // as does a fraction or an exponent, even where the value is whole: 1e3 is refused although it
    // equals 1000.
    const std::string longMax = "9223372036854775807", longMin = "-9223372036854775808";
    const KindCase cases[] = {
        // Texts, top level and item.
        {R"({"version": 1})", false},
        {R"({"title": true})", false},
        {R"({"home_page_url": {}})", false},
        {R"({"feed_url": [], "description": null})", false},
        {R"({"user_comment": "c", "next_url": "n", "icon": "i", "favicon": "f", "language": "en"})", true},
        {R"({"language": 2})", false},
        {withItem(R"("id": 42)"), false},
        {withItem(R"("id": "42", "content_html": "<p>", "content_text": "t", "summary": null)"), true},
        {withItem(R"("url": 1)"), false},
        {withItem(R"("external_url": false)"), false},
        {withItem(R"("image": "i", "banner_image": "b", "date_modified": "d", "language": "l")"), true},
        {withItem(R"("banner_image": ["b"])"), false},
        {withItem(R"("date_published": 1683001800)"), false},
        {withItem(R"("date_modified": {})"), false},
        // Flags.
        {R"({"expired": true})", true},
        {R"({"expired": false})", true},
        {R"({"expired": null})", true},
        {R"({"expired": "yes"})", false},
        {R"({"expired": 0})", false},
        // Author objects and their arrays.
        {R"({"author": {"name": "n", "url": "u", "avatar": "a", "x": 1}})", true},
        {R"({"author": null})", true},
        {R"({"author": "n"})", false},
        {R"({"author": {"name": 1}})", false},
        {R"({"author": {"AVATAR": []}})", false},
        {R"({"authors": [{"name": "n"}, null]})", true},
        {R"({"authors": {"name": "n"}})", false},
        {R"({"authors": ["n"]})", false},
        {withItem(R"("author": {"url": null}, "authors": [])"), true},
        {withItem(R"("authors": [{"url": 3}])"), false},
        {withItem(R"("author": [])"), false},
        // Items.
        {R"({"items": {}})", false},
        {R"({"items": "none"})", false},
        {R"({"items": [1]})", false},
        {R"({"items": [[]]})", false},
        // Tags.
        {withItem(R"("tags": ["a", null, "b"])"), true},
        {withItem(R"("tags": "a")"), false},
        {withItem(R"("tags": [1])"), false},
        {withItem(R"("tags": [["a"]])"), false},
        // Attachments and their integers.
        {withItem(R"("attachments": [{"url": "u", "mime_type": "audio/mpeg", "title": "t",
                                      "size_in_bytes": 123, "duration_in_seconds": -0}, null])"),
         true},
        {withItem(R"("attachments": {"url": "u"})"), false},
        {withItem(R"("attachments": ["u"])"), false},
        {withItem(R"("attachments": [{"mime_type": 1}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": 1.5}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": 1e3}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": 10E0}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": "123"}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": true}])"), false},
        {withItem(R"("attachments": [{"size_in_bytes": null, "duration_in_seconds": null}])"), true},
        {withItem(R"("attachments": [{"size_in_bytes": )" + longMax + "}]"), true},
        {withItem(R"("attachments": [{"size_in_bytes": )" + longMin + "}]"), true},
        {withItem(R"("attachments": [{"size_in_bytes": 9223372036854775808}])"), false},
        {withItem(R"("attachments": [{"duration_in_seconds": -9223372036854775809}])"), false},
        // Unlisted members are passed over whatever they hold; listed names in them mean nothing.
        {R"({"_ext": {"items": 1, "title": [], "expired": "x"}, "feed_extra": [1, {"a": null}]})", true},
        {withItem(R"("_meta": {"title": 1}, "content": [1, 2], "id_": 3)"), true},
        {R"({"author": {"_x": {"name": 1}}})", true},
        {withItem(R"("attachments": [{"_x": 1.5e300, "width": 3.5}])"), true},
        // Item members are no top-level members, and top-level ones none of an item.
        {R"({"id": 5})", true},
        {withItem(R"("expired": "x", "items": 1, "version": 2)"), true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.document);
        const auto result = readJsonFeed(c.document);
        // The negation makes "no error" equal to "readable", so one line checks both directions.
        // The error's text explains a document that was refused unexpectedly.
        EXPECT_EQ(!result.error, c.readable) << result.error.text();
    }
}

TEST(JsonFeed, FailureDiscardsEverythingRead) {
    // The first item is good and the second has a number for its title. The fault takes the first
    // entry with it, so a caller never gets part of a feed.
    const auto result = readJsonFeed(R"({"items": [{"title": "a"}, {"title": 1}]})");
    EXPECT_TRUE(result.error);
    EXPECT_TRUE(result.value.entries.empty());
}

TEST(JsonFeed, DeepUnlistedValuesAreSteppedOver) {
    // With the document, the items array and the item around it, the nesting reaches 9003 levels.
    // The title comes after the deep value, so finding it shows that reading resumed exactly
    // behind the last bracket.
    const std::string deep = std::string(9000, '[') + std::string(9000, ']');
    EXPECT_EQ(readOk(withItem("\"_deep\": " + deep + ", \"title\": \"t\"")).entries.at(0).title, "t");
}

} // namespace
} // namespace feedreader
