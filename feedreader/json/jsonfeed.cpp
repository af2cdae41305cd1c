#include "feedreader/json/jsonfeed.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "feedreader/dates/date_reader.hpp"
#include "feedreader/json/cursor.hpp"
#include "feedreader/json/syntax.hpp"

namespace feedreader {

namespace {

using json::Cursor;
using json::InvalidUtf8;
using json::ValueKind;

// The kinds of value that JSON Feed gives its members, or the elements of their arrays.
// Null stands for each of them: the empty text, or no object, flag or number.
enum class Shape : unsigned char {
    text,
    flag,    // true or false
    integer, // signed 64 bits, no fraction or exponent
    author,  // an author object
    attachment,
    item,
};

// The members of an item object that make its entry.
enum class Use : unsigned char { none, title, link, published };

struct Member {
    std::string_view key;
    Shape shape;
    bool array = false; // an array of such values, whose elements may also be null
    Use use = Use::none;
};

constexpr Member topLevelMembers[] = {
    {"version", Shape::text},
    {"title", Shape::text},
    {"home_page_url", Shape::text},
    {"feed_url", Shape::text},
    {"description", Shape::text},
    {"user_comment", Shape::text},
    {"next_url", Shape::text},
    {"icon", Shape::text},
    {"favicon", Shape::text},
    {"language", Shape::text},
    {"author", Shape::author},
    {"authors", Shape::author, true},
    {"expired", Shape::flag},
    {"items", Shape::item, true},
};

constexpr Member itemMembers[] = {
    {"id", Shape::text},
    {"url", Shape::text, false, Use::link},
    {"external_url", Shape::text},
    {"title", Shape::text, false, Use::title},
    {"content_html", Shape::text},
    {"content_text", Shape::text},
    {"summary", Shape::text},
    {"image", Shape::text},
    {"banner_image", Shape::text},
    {"date_published", Shape::text, false, Use::published},
    {"date_modified", Shape::text},
    {"language", Shape::text},
    {"author", Shape::author},
    {"authors", Shape::author, true},
    {"tags", Shape::text, true},
    {"attachments", Shape::attachment, true},
};

constexpr Member authorMembers[] = {
    {"name", Shape::text},
    {"url", Shape::text},
    {"avatar", Shape::text},
};

constexpr Member attachmentMembers[] = {
    {"url", Shape::text},
    {"mime_type", Shape::text},
    {"title", Shape::text},
    {"size_in_bytes", Shape::integer},
    {"duration_in_seconds", Shape::integer},
};

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The member a key names: exactly first, then with ASCII letters in either case.
const Member* findMember(std::span<const Member> members, std::string_view key) {
    for (const Member& m : members)
        if (key == m.key) return &m;
    for (const Member& m : members)
        if (equalIgnoringAsciiCase(key, m.key)) return &m;
    return nullptr;
}

std::string_view shapeWords(Shape shape) {
    switch (shape) {
    case Shape::text: return "a text";
    case Shape::flag: return "true or false";
    case Shape::integer: return "an integer";
    case Shape::author: return "an author object";
    case Shape::attachment: return "an attachment object";
    case Shape::item: return "an item object";
    }
    return {};
}

// An integer of JSON Feed: an optional minus sign and digits, within 64 bits.
bool isInt64(std::string_view number) {
    int64_t value;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    return error == std::errc{} && stop == end;
}

// What an item object gives its entry. The date is read once the object is complete,
// since the last of repeated members decides.
struct ItemTexts {
    std::string title, link, published;

    std::string* field(Use use) {
        switch (use) {
        case Use::title: return &title;
        case Use::link: return &link;
        case Use::published: return &published;
        case Use::none: break;
        }
        return nullptr;
    }
};

// One document's reading. The functions call each other as the tables nest, never as
// the document does: objects nest at most three deep (top level, item, attachment),
// and whatever the tables do not list is stepped over without descending.
struct Reading {
    Cursor cursor;
    std::string scratch, keyScratch;
    std::vector<FeedEntry> entries;
    Error failure;

    // At the value that does not fit.
    bool fail(std::string_view key, std::string_view expected) {
        std::string text = "JSON Feed member \"";
        text += key;
        text += "\" holds ";
        text += json::kindName(json::kindAt(cursor));
        text += " where ";
        text += expected;
        text += " belongs";
        failure = Error(ErrorKind::unreadable, std::move(text));
        return false;
    }

    // At an object's opening brace; item is where an item object's texts go.
    bool readObject(std::span<const Member> members, ItemTexts* item) {
        json::enter(cursor);
        std::string_view key;
        while (json::nextMember(cursor, keyScratch, InvalidUtf8::keep, key)) {
            const Member* member = findMember(members, key);
            if (!member)
                json::skipValue(cursor); // its syntax was checked with the rest of the document
            else if (!readMember(*member, item))
                return false;
        }
        return true;
    }

    bool readMember(const Member& member, ItemTexts* item) {
        std::string* target = item ? item->field(member.use) : nullptr;
        if (member.shape == Shape::item) entries.clear(); // a repeated "items" replaces the earlier one
        if (json::kindAt(cursor) == ValueKind::null) {
            json::skipValue(cursor);
            if (target) target->clear();
            return true;
        }
        if (!member.array) return readSingle(member, target);
        if (json::kindAt(cursor) != ValueKind::array) return fail(member.key, "an array");
        json::enter(cursor);
        while (json::nextElement(cursor)) {
            if (json::kindAt(cursor) == ValueKind::null)
                json::skipValue(cursor); // no object, so no entry
            else if (!readSingle(member, nullptr))
                return false;
        }
        return true;
    }

    // At a value other than null, of the member or one element of its array.
    bool readSingle(const Member& member, std::string* target) {
        const ValueKind kind = json::kindAt(cursor);
        switch (member.shape) {
        case Shape::text:
            if (kind != ValueKind::string) break;
            if (target)
                *target = json::readString(cursor, scratch, InvalidUtf8::keep);
            else
                json::skipValue(cursor);
            return true;
        case Shape::flag:
            if (kind != ValueKind::boolean) break;
            json::skipValue(cursor);
            return true;
        case Shape::integer: {
            if (kind != ValueKind::number) break;
            Cursor past = cursor;
            if (!isInt64(json::readNumber(past))) break;
            cursor = past;
            return true;
        }
        case Shape::author:
            if (kind != ValueKind::object) break;
            return readObject(authorMembers, nullptr);
        case Shape::attachment:
            if (kind != ValueKind::object) break;
            return readObject(attachmentMembers, nullptr);
        case Shape::item: {
            if (kind != ValueKind::object) break;
            ItemTexts texts;
            if (!readObject(itemMembers, &texts)) return false;
            FeedEntry& entry = entries.emplace_back();
            entry.title = std::move(texts.title);
            entry.link = std::move(texts.link);
            if (!texts.published.empty()) {
                if (std::optional<Instant> t = readDate(texts.published))
                    entry.published = std::make_shared<const Instant>(std::move(*t));
            }
            return true;
        }
        }
        return fail(member.key, shapeWords(member.shape));
    }
};

} // namespace

Result<ParsedFeed> readJsonFeed(std::string_view document) {
    if (const json::SyntaxFault fault = json::checkSyntax(document, json::Extent::wholeText);
        fault.fault != json::Fault::none)
        return {{}, Error(ErrorKind::unreadable, json::faultText(fault))};

    Reading reading{json::cursorOver(document), {}, {}, {}, {}};
    json::skipBlanks(reading.cursor);
    if (json::kindAt(reading.cursor) != ValueKind::object)
        return {{}, Error(ErrorKind::unreadable, "a JSON Feed document is one JSON object")};
    if (!reading.readObject(topLevelMembers, nullptr)) return {{}, reading.failure};
    return {ParsedFeed{std::move(reading.entries)}, {}};
}

} // namespace feedreader
