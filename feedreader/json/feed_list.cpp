#include "feedreader/json/feed_list.hpp"

#include "feedreader/json/cursor.hpp"
#include "feedreader/json/syntax.hpp"

namespace feedreader::json {

namespace {

// Whether key equals name (lower-case ASCII) under Unicode simple case folding. Besides
// the ASCII letters in either case, the only character that folds to a letter of slug,
// title or url is U+017F LATIN SMALL LETTER LONG S, to s.
bool equalFolded(std::string_view key, std::string_view name) {
    size_t i = 0;
    for (const char want : name) {
        if (i == key.size()) return false;
        const unsigned char c = key[i];
        if (c < 0x80) {
            const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : static_cast<char>(c);
            if (lower != want) return false;
            ++i;
        } else if (want == 's' && key.substr(i, 2) == "\xC5\xBF") {
            i += 2;
        } else {
            return false;
        }
    }
    return i == key.size();
}

struct Field {
    std::string_view key; // as the record declares it
    std::string FeedRecord::*member;
};

constexpr Field fields[] = {
    {"slug", &FeedRecord::slug},
    {"title", &FeedRecord::title},
    {"url", &FeedRecord::url},
};

// The field a member key selects: the exact key first, then under case folding.
const Field* selectField(std::string_view key) {
    for (const Field& f : fields)
        if (key == f.key) return &f;
    for (const Field& f : fields)
        if (equalFolded(key, f.key)) return &f;
    return nullptr;
}

struct Decoder {
    Cursor cursor;
    std::string scratch, keyScratch;
    Error mismatch; // the first one in the document

    void note(ValueKind found, std::string_view place) {
        if (mismatch) return;
        std::string text = "json: cannot unmarshal ";
        text += kindName(found);
        text += place;
        mismatch = Error(ErrorKind::typeMismatch, std::move(text));
    }

    // At an object: sets the fields its members select.
    void record(FeedRecord& r) {
        enter(cursor);
        std::string_view key;
        while (nextMember(cursor, keyScratch, InvalidUtf8::replace, key)) {
            const Field* field = selectField(key);
            const ValueKind kind = kindAt(cursor);
            if (field && kind == ValueKind::string) {
                r.*field->member = readString(cursor, scratch, InvalidUtf8::replace);
                continue;
            }
            // Null leaves the field as it was; a key that selects nothing is passed over.
            if (field && kind != ValueKind::null)
                note(kind, " into field feed." + std::string(field->key) + " of type string");
            skipValue(cursor);
        }
    }
};

} // namespace

Result<std::vector<FeedRecord>> decodeFeedList(std::string_view body) {
    if (const SyntaxFault fault = checkSyntax(body, Extent::wholeText); fault.fault != Fault::none)
        return {{}, Error(ErrorKind::syntax, faultText(fault))};

    Decoder d{cursorOver(body), {}, {}, {}};
    skipBlanks(d.cursor);
    const ValueKind document = kindAt(d.cursor);
    if (document == ValueKind::null) return {};
    if (document != ValueKind::array) {
        d.note(document, " into value of type []feed");
        return {{}, d.mismatch};
    }

    std::vector<FeedRecord> records;
    enter(d.cursor);
    while (nextElement(d.cursor)) {
        FeedRecord& r = records.emplace_back();
        const ValueKind kind = kindAt(d.cursor);
        if (kind == ValueKind::object) {
            d.record(r);
            continue;
        }
        // A null element is a record with empty fields; any other stands as one.
        if (kind != ValueKind::null) d.note(kind, " into value of type feed");
        skipValue(d.cursor);
    }
    return {std::move(records), d.mismatch};
}

} // namespace feedreader::json
