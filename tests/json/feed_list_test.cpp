// The decoding stage of the feed-list document: records, kinds, keys, nulls and strings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feedreader/json/feed_list.hpp"

namespace feedreader::json {

// Stands outside the unnamed namespace because std::vector's comparison and the gmock matchers
// find it by argument-dependent lookup, which does not look in there. A field left out here would
// differ without failing a test.
bool operator==(const FeedRecord& a, const FeedRecord& b) {
    return a.slug == b.slug && a.title == b.title && a.url == b.url;
}

// GoogleTest calls this by name when an expectation fails; without it a record may print as raw
// bytes. Quotes inside a field are not escaped.
void PrintTo(const FeedRecord& r, std::ostream* os) {
    *os << "{slug=\"" << r.slug << "\", title=\"" << r.title << "\", url=\"" << r.url << "\"}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Decodes a body that must not fail.
std::vector<FeedRecord> decoded(const std::string& body) {
    auto result = decodeFeedList(body);
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failure the
    // caller still gets whatever was decoded.
    EXPECT_FALSE(result.error) << result.error.text();
    return result.value;
}

std::string urlOf(const std::string& body) {
    const auto records = decoded(body);
    EXPECT_EQ(records.size(), 1u);
    // The size check above does not stop the test, so an empty list must not be indexed.
    return records.empty() ? std::string() : records[0].url;
}

TEST(FeedList, ArrayGivesOneRecordPerElementInOrder) {
    // Members may come in another order, and a missing one leaves its field an empty string.
    EXPECT_THAT(decoded(R"([
        {"slug": "a", "title": "Alpha", "url": "https://a.example/feed"},
        {"url": "https://b.example/rss", "slug": "b"},
        {"title": "no url"}
    ])"),
                ElementsAre(FeedRecord{"a", "Alpha", "https://a.example/feed"},
                            FeedRecord{"b", "", "https://b.example/rss"}, FeedRecord{"", "no url", ""}));
}

TEST(FeedList, EmptyAndNullDocumentsAreEmptyLists) {
    for (const char* body : {"[]", "[]\n", "null", " null \r\n"}) {
        SCOPED_TRACE(body);
        EXPECT_THAT(decoded(body), IsEmpty());
    }
}

TEST(FeedList, NullElementIsAnEmptyRecordAndNullMembersLeaveFields) {
    // A null element still takes its place in the list: three elements give three records.
    EXPECT_THAT(decoded(R"([null, {}, {"url": null, "slug": null}])"),
                ElementsAre(FeedRecord{}, FeedRecord{}, FeedRecord{}));
}

// A body, the exact error text, and the records that must come back along with that error.
struct MismatchCase {
    std::string body;
    std::string text;
    std::vector<FeedRecord> records;
};

TEST(FeedList, TypeMismatchNamesKindAndPlaceAndKeepsDecoding) {
    // A mismatch at the top level leaves no records; one further in empties only its own element
    // or field. In the last case the 3 sets the error and gives an empty second record, then the
    // bad slug gives an empty third one without replacing the error. Field names in the text are
    // the lower-case ones, whatever the key's spelling.
    const MismatchCase cases[] = {
        {R"({"url": "x"})", "json: cannot unmarshal object into value of type []feed", {}},
        {R"("https://a.example")", "json: cannot unmarshal string into value of type []feed", {}},
        {"12", "json: cannot unmarshal number into value of type []feed", {}},
        {"true", "json: cannot unmarshal bool into value of type []feed", {}},
        {R"(["https://a.example", {"url": "u"}])",
         "json: cannot unmarshal string into value of type feed",
         {{}, {"", "", "u"}}},
        {"[[], 1, false]", "json: cannot unmarshal array into value of type feed", {{}, {}, {}}},
        {R"([{"url": 1, "slug": "s"}])",
         "json: cannot unmarshal number into field feed.url of type string",
         {{"s", "", ""}}},
        {R"([{"URL": true}])", "json: cannot unmarshal bool into field feed.url of type string", {{}}},
        {R"([{"Title": {"text": "x"}}])", "json: cannot unmarshal object into field feed.title of type string", {{}}},
        {R"([{"slug": ["a"]}])", "json: cannot unmarshal array into field feed.slug of type string", {{}}},
        // A mismatch leaves the field as an earlier member set it.
        {R"([{"url": "a", "url": 7}])",
         "json: cannot unmarshal number into field feed.url of type string",
         {{"", "", "a"}}},
        // The first in document order wins.
        {R"([{"title": false, "url": 1}, "x"])",
         "json: cannot unmarshal bool into field feed.title of type string",
         {{}, {}}},
        {R"([{"url": "u"}, 3, {"slug": {}}])",
         "json: cannot unmarshal number into value of type feed",
         {{"", "", "u"}, {}, {}}},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.body);
        const auto result = decodeFeedList(c.body);
        EXPECT_EQ(result.error.kind(), ErrorKind::typeMismatch);
        EXPECT_EQ(result.error.text(), c.text);
        EXPECT_EQ(result.value, c.records);
    }
}

TEST(FeedList, KeysMatchExactlyThenUnderCaseFolding) {
    struct KeyCase {
        // Pasted unescaped between JSON quotes, so a backslash here reaches the decoder as an
        // escape.
        std::string key;
        FeedRecord record;
    };
    // A key that matches no field leaves the record empty and is no error. The bytes C5 BF are
    // U+017F, which folds to s, so that key selects slug; a stray FF after it makes a different
    // key.
    const KeyCase cases[] = {
        {"url", {"", "", "v"}},
        {"URL", {"", "", "v"}},
        {"Url", {"", "", "v"}},
        {"uRl", {"", "", "v"}},
        {"Title", {"", "v", ""}},
        {"SLUG", {"v", "", ""}},
        {"\xC5\xBFlug", {"v", "", ""}},   // U+017F LATIN SMALL LETTER LONG S
        {"\\u017Flug", {"v", "", ""}},    // the same, escaped
        {"\\u0075rl", {"", "", "v"}},     // escapes resolve before matching
        {"urls", {}},
        {"ur", {}},
        {"url ", {}},
        {"\xC5\xBFlug\xFF", {}},
        {"t\xC4\xB1tle", {}},             // U+0131 dotless i does not fold to i
        {"link", {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_THAT(decoded("[{\"" + c.key + "\": \"v\"}]"), ElementsAre(c.record));
    }
}

TEST(FeedList, RepeatedKeysApplyInOrderAndNullNeverClears) {
    EXPECT_EQ(urlOf(R"([{"url": "a", "url": "b"}])"), "b");
    EXPECT_EQ(urlOf(R"([{"url": "a", "url": null}])"), "a");
    // An exact key has no precedence over a folded one: the later member wins, here and in the
    // reverse order below.
    EXPECT_EQ(urlOf(R"([{"url": "a", "URL": "c"}])"), "c");
    EXPECT_EQ(urlOf(R"([{"URL": "c", "url": "a"}])"), "a");
}

TEST(FeedList, UnselectedMembersAreSkippedWhateverTheyHold) {
    // The number under the inner "url" is neither taken nor reported as a mismatch. The escaped
    // quote and bracket in "x\"]" must not end the string or the list early.
    EXPECT_EQ(urlOf(R"([{"extra": {"url": 1, "list": [1, {"title": []}, "x\"]"]},
                        "tags": [[[]]], "n": -1.5e3, "b": true, "url": "u"}])"),
              "u");
}

TEST(FeedList, StringsAreDecoded) {
    struct StringCase {
        std::string json;
        std::string text;
    };
    // A surrogate pair joins into one character: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600
    // in hexadecimal. A half without its partner becomes U+FFFD, and what follows is read afresh,
    // so in D83D D83D DE00 the second half still pairs. Invalid bytes are replaced singly: the cut
    // sequence E2 82 gives two U+FFFD, not one.
    const StringCase cases[] = {
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        {R"(caf\u00e9)", "caf\xC3\xA9"},
        {R"(\u0000)", std::string(1, '\0')},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
        {R"(\ud83d)", "\xEF\xBF\xBD"},
        {R"(\ud83dx)", "\xEF\xBF\xBDx"},
        {R"(\ud83d\u0041)", "\xEF\xBF\xBD" "A"},
        {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        // Valid UTF-8 is kept; each byte outside it becomes U+FFFD.
        {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\x80\\n\xE9", "\xEF\xBF\xBD\n\xEF\xBF\xBD"},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(urlOf("[{\"url\":\"" + c.json + "\"}]"), c.text);
    }
}

TEST(FeedList, LongListsKeepEveryRecord) {
    std::string body = "[";
    // The comma goes before each element but the first, as a trailing one would not be valid JSON.
    for (int i = 0; i < 5000; ++i) body += (i ? "," : "") + std::string(R"({"url":"https://e.example/)") + std::to_string(i) + "\"}";
    body += "]";
    const auto records = decoded(body);
    // ASSERT here, because the next line indexes the last record.
    ASSERT_EQ(records.size(), 5000u);
    EXPECT_EQ(records[4999].url, "https://e.example/4999");
}

} // namespace
} // namespace feedreader::json
