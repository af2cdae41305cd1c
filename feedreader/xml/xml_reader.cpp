// The XML layer's pull reader: tokens, the open-element stack, namespaces and bases.

#include "feedreader/xml/xml_reader.hpp"

#include <algorithm>

#include "feedreader/text/encoding.hpp"
#include "feedreader/text/utf8.hpp"
#include "feedreader/url/url.hpp"
#include "feedreader/xml/xml_chars.hpp"

namespace feedreader::xml {

using namespace detail;

namespace {

// Both parts are views into the name handed to splitName, so they stay valid only as long as that
// text does.
struct SplitName {
    std::string_view prefix;
    std::string_view local;
};

// Namespaces in XML: prefix ":" local part. A name with a colon only at its start or end
// has no prefix; one with several colons splits at the first.
SplitName splitName(std::string_view qname) {
    // For example "dc:creator" gives "dc" and "creator", "a:b:c" gives "a" and "b:c", while ":a"
    // and "a:" come back whole with an empty prefix.
    const size_t colon = qname.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == qname.size()) return {{}, qname};
    return {qname.substr(0, colon), qname.substr(colon + 1)};
}

// Lower-casing for names matched against the ASCII names of feed vocabularies: ASCII
// letters, and U+0130 and U+212A, the only letters whose (simple) lower case is ASCII.
void lowerName(std::string_view in, std::string& out) {
    // The old content goes first, so one buffer can serve several names. Bytes that no case
    // matches are copied as they are, which leaves other non-ASCII letters in their original case.
    out.clear();
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c >= 'A' && c <= 'Z') {
            // The bytes C4 B0 are U+0130 and E2 84 AA are U+212A. The extra step of i skips the
            // trailing bytes, which would otherwise be copied after the ASCII letter.
            out += static_cast<char>(c + ('a' - 'A'));
        } else if (c == 0xC4 && i + 1 < n && static_cast<unsigned char>(in[i + 1]) == 0xB0) {
            out += 'i';
            i += 1;
        } else if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(in[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(in[i + 2]) == 0xAA) {
            out += 'k';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
}

// A cheap test that lets the caller skip a copy. It may say true without need, since C4 and E2
// also begin other characters; lowerName then returns the same bytes. It does not miss a name that
// lowerName would change.
bool needsLowering(std::string_view s) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || c == 0xC4 || c == 0xE2) return true;
    }
    return false;
}

// Folds A-Z only, so bytes of 0x80 and more must match exactly and the result does not depend on a
// locale.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
        if (x != y) return false;
    }
    return true;
}

// The attributes that name a resource, which are resolved against the base in scope.
bool isReferenceAttribute(std::string_view localName) {
    // Switching on the length first spares most names a comparison. Only the local name counts, so
    // a prefixed "xlink:href" is treated like "href".
    switch (localName.size()) {
    case 3: return equalsIgnoringAsciiCase(localName, "src") || equalsIgnoringAsciiCase(localName, "uri");
    case 4: return equalsIgnoringAsciiCase(localName, "href");
    case 6: return equalsIgnoringAsciiCase(localName, "scheme");
    default: return false;
    }
}

// Prefixes that keep an element in the feed's own vocabulary.
bool isOrdinaryPrefix(std::string_view p) { return p.empty() || p == "rss" || p == "rdf" || p == "content"; }

} // namespace

// Prefixes are ignored: with both "x:href" and "href" present, the one written first is returned.
// The pointer leads into element.attributes and lasts only until that list changes. The comparison
// is case-sensitive.
const Attribute* findAttribute(const Element& element, std::string_view localName) {
    for (const Attribute& a : element.attributes)
        if (a.localName == localName) return &a;
    return nullptr;
}

// text_ is a view, not a copy, so the document must outlive the reader and the views taken from
// it.
Reader::Reader(std::string_view document) : text_(document) {}

// Every failure ends here. The first error is kept, so a caller may report a general failure after
// a more exact one without hiding it. The result is always false, which lets scanners write
// "return fail(...)".
bool Reader::fail(const char* what) {
    if (!error_) error_ = Error(ErrorKind::unreadable, std::string("unreadable XML: ") + what + " at byte " + std::to_string(pos_));
    // The message has already taken pos_, which is why callers set pos_ to the offending byte
    // beforehand. Moving to the end and emptying the stack stops further reading: a later
    // nextToken yields Token::end.
    pos_ = text_.size();
    open_.clear();
    return false;
}

// ---- Scanners. Each starts at pos_ and leaves pos_ after what it read. ----

bool Reader::skipSpace() {
    const size_t start = pos_;
    const auto* s = bytes();
    const size_t n = text_.size();
    while (pos_ < n && hasClass(s[pos_], cSpace)) ++pos_;
    // Tells whether anything was skipped, since several rules demand white space rather than just
    // allow it.
    return pos_ != start;
}

// Needs pos_ to be at most text_.size(), as substr throws beyond that. At the very end the rest is
// empty and a non-empty what does not match.
bool Reader::startsWith(std::string_view what) const { return text_.substr(pos_).starts_with(what); }

// A character that the fast scans stop at for a closer look: a control (never a Char
// here: tab, LF and CR do not stop them) or the first byte of a multi-byte sequence.
bool Reader::passChar(size_t& i) {
    // On success only i moves on and pos_ stays, so a scanner can still cut its token from pos_ to
    // i. On failure pos_ moves to the bad byte for the message.
    const auto* s = bytes();
    if (s[i] < 0x80) {
        pos_ = i;
        return fail("control character");
    }
    char32_t cp = 0;
    const size_t len = decodeMultiByte(s, i, text_.size(), cp);
    if (len == 0) {
        pos_ = i;
        return fail("bytes that are not UTF-8");
    }
    if (!isXmlChar(cp)) {
        pos_ = i;
        return fail("character outside XML's range");
    }
    i += len;
    return true;
}

// At "&": a numeric reference must name a Char; anything else is tolerated, and the scan
// goes on over its characters.
bool Reader::passReference(size_t& i) {
    char32_t cp = 0;
    const size_t next = readNumericReference(text_, i + 1, cp);
    // Named references such as "&nbsp;" and a lone "&" land here: one step past the "&" and the
    // scan carries on. Zero is free to mean "none", because a real reference ends at an index
    // above zero.
    if (next == 0) {
        ++i;
        return true;
    }
    // "&#65;" passes and i jumps five bytes, past the ";". "&#0;" fails, and so does a number too
    // large for Unicode, which arrives as 0x110000.
    if (!isXmlChar(cp)) {
        pos_ = i;
        return fail("reference to a character outside XML's range");
    }
    i = next;
    return true;
}

// Reads the longest name at pos_. Any byte that cannot continue it, malformed UTF-8 included,
// simply ends the name and is left for the caller to judge. It fails only when not even one
// character fits, and pos_ then stays put.
bool Reader::scanName(std::string_view& name) {
    const auto* s = bytes();
    const size_t n = text_.size();
    size_t i = pos_;
    bool first = true;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // The first character has the narrower class: "a1" is a name, while "1a" stops at once
            // with first still true.
            if (!hasClass(c, first ? cNameStart : cNameChar)) break;
            ++i;
        } else {
            char32_t cp = 0;
            const size_t len = decodeMultiByte(s, i, n, cp);
            if (len == 0 || !(first ? isNameStartCp(cp) : isNameCp(cp))) break;
            i += len;
        }
        first = false;
    }
    if (first) return fail("not an XML name");
    name = text_.substr(pos_, i - pos_);
    pos_ = i;
    return true;
}

// Takes the text up to the next "<" or the end of the document. Reaching the end is no error here;
// the following nextToken reports Token::end and its caller decides.
bool Reader::scanText() {
    const auto* s = bytes();
    const size_t n = text_.size();
    size_t i = pos_;
    for (;;) {
        i = scanUntil(s, i, n, cTextStop | cCheck);
        if (i == n || s[i] == '<') break;
        const unsigned char c = s[i];
        if (c == '&') {
            if (!passReference(i)) return false;
        } else if (c == ']') {
            // A "]" that does not begin "]]>" is ordinary text. Stepping by one byte matters: in
            // "]]]>" the first "]" passes and the second one then matches.
            if (i + 2 < n && s[i + 1] == ']' && s[i + 2] == '>') {
                pos_ = i;
                return fail("\"]]>\" in character data");
            }
            ++i;
        } else if (!passChar(i)) {
            return false;
        }
    }
    // The token is the raw text, with references and line ends untouched. Whoever wants the value
    // decodes it, so skipped text costs no copy.
    tokenText_ = text_.substr(pos_, i - pos_);
    pos_ = i;
    return true;
}

// pos_ at the opening quote.
bool Reader::scanQuotedValue(RawAttribute& attribute) {
    const auto* s = bytes();
    const size_t n = text_.size();
    const unsigned char quote = s[pos_];
    // The other kind of quote is not a stop, so "it's" is read whole between double quotes. cCheck
    // is added so that controls and multi-byte characters are validated on the way.
    const uint16_t stop = (quote == '"' ? cDquoteStop : cSquoteStop) | cCheck;
    size_t i = pos_ + 1;
    for (;;) {
        i = scanUntil(s, i, n, stop);
        if (i == n) return fail("document ends inside an attribute value");
        const unsigned char c = s[i];
        if (c == quote) break;
        if (c == '<') {
            pos_ = i;
            return fail("\"<\" in an attribute value");
        }
        if (c == '&') {
            // Only marks the value as needing appendXmlDecoded later. Values without references,
            // tabs or line ends can be used straight from the text.
            attribute.decode = true;
            if (!passReference(i)) return false;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            attribute.decode = true;
            ++i;
        } else if (!passChar(i)) {
            return false;
        }
    }
    // pos_ still stands at the opening quote, so the value starts one byte on and excludes both
    // quotes; then pos_ moves past the closing one.
    attribute.value = text_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return true;
}

// A run up to the next terminator byte, checking its characters; pos_ is left at the
// terminator's first byte. term names the class of that byte, ends the whole terminator.
bool Reader::scanTo(uint16_t term, std::string_view ends, const char* unterminated) {
    const auto* s = bytes();
    const size_t n = text_.size();
    size_t i = pos_;
    for (;;) {
        i = scanUntil(s, i, n, term | cCheck);
        if (i == n) {
            pos_ = n;
            return fail(unterminated);
        }
        // A terminator byte that does not begin the whole terminator is passed over singly: the
        // "-" in "a-b" does not end a comment, and the first "]" of "]]]>" does not end a CDATA
        // section.
        if (hasClass(s[i], term)) {
            if (text_.substr(i).starts_with(ends)) break;
            ++i;
        } else if (!passChar(i)) {
            return false;
        }
    }
    pos_ = i;
    return true;
}

// ---- Markup. Each reader starts at the "<" and leaves pos_ after the markup. ----

bool Reader::readStartTag() {
    const auto* s = bytes();
    const size_t n = text_.size();
    // tokenStart_ marks the "<". For end tags this is the point where an element's content stops,
    // which closeByEndTag passes on.
    tokenStart_ = pos_;
    ++pos_;
    if (!scanName(tokenName_)) return false;
    rawAttributes_.clear();
    bool spaced = false;
    for (;;) {
        // The old value is kept as well, because the white space after an attribute without a
        // value was already skipped while looking for "=". Without it "<a b c>" would fail at "c".
        spaced = skipSpace() || spaced;
        if (pos_ >= n) return fail("document ends inside a start tag");
        const unsigned char c = s[pos_];
        if (c == '>') {
            ++pos_;
            tokenEmpty_ = false;
            return true;
        }
        if (c == '/') {
            if (pos_ + 1 < n && s[pos_ + 1] == '>') {
                pos_ += 2;
                tokenEmpty_ = true;
                return true;
            }
            return fail("\"/\" not followed by \">\" in a start tag");
        }
        if (!spaced) return fail("attribute not preceded by white space");
        // Attributes are gathered raw and in document order. Nothing is resolved yet, since a
        // namespace declaration may stand after the attributes that use it.
        RawAttribute& a = rawAttributes_.emplace_back();
        if (!scanName(a.name)) return false;
        spaced = skipSpace();
        if (pos_ < n && s[pos_] == '=') {
            ++pos_;
            skipSpace();
            if (pos_ >= n) return fail("document ends inside a start tag");
            if (s[pos_] == '"' || s[pos_] == '\'') {
                if (!scanQuotedValue(a)) return false;
            } else {
                // Tolerated: a value without quotes, up to the first other character.
                const size_t start = pos_;
                while (pos_ < n && hasClass(s[pos_], cBare)) ++pos_;
                // An unquoted value ends at the first byte outside cBare: in "<a b=1/>" it is "1"
                // and the "/" closes the tag.
                if (pos_ == start) return fail("attribute value missing");
                a.value = text_.substr(start, pos_ - start);
            }
            // White space is needed again before the next attribute, so a="1"b="2" is refused.
            spaced = false;
        } else {
            a.bare = true; // tolerated: no "=value"; takes its local name as value
        }
    }
}

bool Reader::readEndTag() {
    tokenStart_ = pos_;
    // nextToken has seen both "<" and "/", so the two-byte step stays inside the document. The
    // readers below likewise skip an opening that was already matched.
    pos_ += 2;
    if (!scanName(tokenName_)) return false;
    skipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '>') return fail("end tag not closed by \">\"");
    ++pos_;
    return true;
}

bool Reader::readComment() {
    pos_ += 4;
    // "--" may stand only in the closing "-->".
    if (!scanTo(cDash, "--", "document ends inside a comment")) return false;
    // scanTo stops at the first "--", so only a ">" directly after it is accepted. A comment
    // ending in "--->" therefore fails, as XML requires.
    if (!startsWith("-->")) return fail("\"--\" inside a comment");
    pos_ += 3;
    return true;
}

bool Reader::readCdata() {
    pos_ += 9;
    const size_t start = pos_;
    // Markup characters and "&" mean nothing here, but controls and malformed UTF-8 are still
    // refused. tokenText_ holds what stands between the brackets, undecoded.
    if (!scanTo(cBracket, "]]>", "document ends inside a CDATA section")) return false;
    tokenText_ = text_.substr(start, pos_ - start);
    pos_ += 3;
    return true;
}

bool Reader::readPi() {
    pos_ += 2;
    std::string_view target;
    if (!scanName(target)) return false;
    // The flags allow one declaration, before the root and before any document type declaration.
    // White space or comments may precede it, as rootElement skips them. A name such as
    // "xml-stylesheet" was scanned whole and does not match.
    if (target == "xml" && open_.empty() && !seenDeclaration_ && !seenRoot_) return readDeclaration();
    // Reached by a second or misplaced declaration, and by other spellings such as "XML".
    if (equalsIgnoringAsciiCase(target, "xml")) return fail("processing instruction named xml");
    if (startsWith("?>")) {
        pos_ += 2;
        return true;
    }
    if (!skipSpace()) return fail("processing instruction target not followed by white space");
    // The target needs white space only when data follows: "<?a?>" has already returned, while in
    // "<?a b?>" the data is scanned up to the "?>".
    if (!scanTo(cQuestion, "?>", "document ends inside a processing instruction")) return false;
    pos_ += 2;
    return true;
}

// The XML declaration: pseudo-attributes up to "?>". version must be 1.0; an encoding
// other than UTF-8 converts the rest of the document to UTF-8 by the WHATWG decoder.
bool Reader::readDeclaration() {
    seenDeclaration_ = true;
    const auto* s = bytes();
    const size_t n = text_.size();
    std::optional<std::string_view> version, encoding;
    for (;;) {
        const bool spaced = skipSpace();
        if (startsWith("?>")) {
            pos_ += 2;
            break;
        }
        if (!spaced) return fail("malformed XML declaration");
        const size_t nameStart = pos_;
        while (pos_ < n && ((s[pos_] >= 'a' && s[pos_] <= 'z') || (s[pos_] >= 'A' && s[pos_] <= 'Z'))) ++pos_;
        const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
        skipSpace();
        if (name.empty() || pos_ >= n || s[pos_] != '=') return fail("malformed XML declaration");
        ++pos_;
        skipSpace();
        if (pos_ >= n || (s[pos_] != '"' && s[pos_] != '\'')) return fail("malformed XML declaration");
        const char quote = static_cast<char>(s[pos_]);
        const size_t end = text_.find(quote, pos_ + 1);
        if (end == std::string_view::npos) return fail("document ends inside the XML declaration");
        const std::string_view value = text_.substr(pos_ + 1, end - pos_ - 1);
        // Values must be printable ASCII without "<". This also bounds the damage of a missing
        // quote, as the search for the closing one runs over the whole document.
        for (const char c : value)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '<')
                return fail("malformed XML declaration");
        pos_ = end + 1;
        // Other names, such as "standalone", are accepted and ignored. If a name is repeated, the
        // last value counts.
        if (name == "version") version = value;
        else if (name == "encoding") encoding = value;
    }
    if (version && *version != "1.0") return fail("XML version other than 1.0");
    // No encoding given, an empty one and "utf-8" in any case need no conversion; the text stays a
    // view of the caller's document.
    if (!encoding || encoding->empty() || equalsIgnoringAsciiCase(*encoding, "utf-8")) return true;
    const text::Encoding* enc = text::findEncoding(*encoding);
    if (!enc) return fail("encoding label the Encoding Standard does not list");
    // The part already read is copied byte for byte, so pos_ still points just after "?>" in the
    // new text.
    std::string converted(text_.substr(0, pos_));
    converted += text::decodeToUtf8(enc, text_.substr(pos_));
    converted_ = std::move(converted);
    // The view is set after the move, onto the member and not the local string that is about to
    // die. Views and byte pointers taken earlier still refer to the old text; this is harmless to
    // elements, because a declaration is read only before the root.
    text_ = converted_;
    return true;
}

// Used inside the document type declaration. The literal runs to the next quote of the same kind,
// and "<", ">" and "&" are plain characters in it.
bool Reader::readQuotedLiteral() {
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return fail("literal without quotes");
    const char quote = text_[pos_];
    const auto* s = bytes();
    const size_t n = text_.size();
    size_t i = pos_ + 1;
    while (i < n && s[i] != static_cast<unsigned char>(quote)) {
        if (hasClass(s[i], cCheck)) {
            if (!passChar(i)) return false;
        } else {
            ++i;
        }
    }
    if (i >= n) return fail("document ends inside a literal");
    pos_ = i + 1;
    return true;
}

// <!DOCTYPE name ExternalID? [internal subset]? >. Declarations are checked for their
// shape, not read: their entities are never expanded.
bool Reader::readDoctype() {
    seenDoctype_ = true;
    seenDeclaration_ = true; // none may follow, nor stand inside the internal subset
    pos_ += 9;
    if (!skipSpace()) return fail("malformed document type declaration");
    std::string_view name;
    if (!scanName(name)) return false;
    bool spaced = skipSpace();
    if (spaced && startsWith("SYSTEM")) {
        pos_ += 6;
        // When the literal itself failed, its more exact message stands, since fail keeps the
        // first error. PUBLIC, below, demands two literals with white space between them.
        if (!skipSpace() || !readQuotedLiteral()) return fail("malformed document type declaration");
        spaced = skipSpace();
    } else if (spaced && startsWith("PUBLIC")) {
        pos_ += 6;
        if (!skipSpace() || !readQuotedLiteral() || !skipSpace() || !readQuotedLiteral())
            return fail("malformed document type declaration");
        skipSpace();
    }
    const auto* s = bytes();
    const size_t n = text_.size();
    if (pos_ < n && s[pos_] == '[') {
        ++pos_;
        for (;;) {
            skipSpace();
            if (pos_ >= n) return fail("document ends inside a document type declaration");
            if (s[pos_] == ']') {
                ++pos_;
                break;
            }
            // A parameter-entity reference is checked for its form "%name;" and passed over;
            // nothing is put in its place.
            if (s[pos_] == '%') {
                ++pos_;
                std::string_view ref;
                if (!scanName(ref)) return false;
                if (pos_ >= n || s[pos_] != ';') return fail("malformed parameter-entity reference");
                ++pos_;
            } else if (startsWith("<!--")) {
                if (!readComment()) return false;
            } else if (startsWith("<?")) {
                // seenDeclaration_ was set above, so an XML declaration in here goes to the
                // failing branch of readPi and cannot swap text_ while s and n are in use.
                if (!readPi()) return false;
            } else if (startsWith("<!ELEMENT") || startsWith("<!ATTLIST") || startsWith("<!ENTITY") ||
                       startsWith("<!NOTATION")) {
                pos_ += 2;
                while (pos_ < n && s[pos_] != '>') {
                    // Literals are skipped whole, so a ">" inside quotes, as in <!ENTITY a "x>y">,
                    // does not end the declaration.
                    if (s[pos_] == '"' || s[pos_] == '\'') {
                        if (!readQuotedLiteral()) return false;
                    } else if (s[pos_] == '<') {
                        return fail("\"<\" inside a markup declaration");
                    } else if (hasClass(s[pos_], cCheck)) {
                        // passChar advances its argument and leaves pos_ alone on success, hence
                        // the copy and the assignment back.
                        size_t i = pos_;
                        if (!passChar(i)) return false;
                        pos_ = i;
                    } else {
                        ++pos_;
                    }
                }
                if (pos_ >= n) return fail("document ends inside a markup declaration");
                ++pos_;
            } else {
                return fail("malformed document type declaration");
            }
        }
        skipSpace();
    }
    if (pos_ >= n || s[pos_] != '>') return fail("malformed document type declaration");
    ++pos_;
    return true;
}

// Lets nextToken record an error and return its token in one step.
Reader::Token Reader::bad(const char* what) {
    fail(what);
    return Token::bad;
}

// One token from pos_. Once the root is closed nothing calls it again, so what follows
// the root's end tag is never read.
Reader::Token Reader::nextToken() {
    const size_t n = text_.size();
    if (pos_ >= n) return Token::end;
    const auto* s = bytes();
    // Whatever does not begin with "<" is text, also outside the root; rootElement skips it there.
    if (s[pos_] != '<') return scanText() ? Token::text : Token::bad;
    if (pos_ + 1 >= n) return bad("document ends after \"<\"");
    const unsigned char c = s[pos_ + 1];
    if (c == '/') return readEndTag() ? Token::endTag : Token::bad;
    if (c == '?') return readPi() ? Token::other : Token::bad;
    if (c == '!') {
        if (startsWith("<!--")) return readComment() ? Token::other : Token::bad;
        if (startsWith("<![CDATA[")) {
            // rootElement relies on this check: before the root a CDATA section always arrives
            // there as Token::bad with an error set.
            if (open_.empty()) return bad("CDATA section outside the root");
            return readCdata() ? Token::cdata : Token::bad;
        }
        if (startsWith("<!DOCTYPE")) {
            if (seenRoot_ || seenDoctype_) return bad("document type declaration out of place");
            return readDoctype() ? Token::other : Token::bad;
        }
        return bad("\"<!\" that begins no comment, CDATA section or document type declaration");
    }
    // Looks one character ahead so that text such as "1 < 2" gets a message about the "<" itself.
    // scanName reads the name again from the start.
    bool name = c < 0x80 ? hasClass(c, cNameStart) : false;
    if (c >= 0x80) {
        char32_t cp = 0;
        name = decodeMultiByte(s, pos_ + 1, n, cp) != 0 && isNameStartCp(cp);
    }
    if (!name) return bad("\"<\" not followed by a name, \"/\", \"?\" or \"!\"");
    return readStartTag() ? Token::startTag : Token::bad;
}

// ---- The open-element stack. ----

void Reader::closeTop(size_t endTagStart) {
    // After the pop, index is the place the element had. walk_ holds only elements stepped into,
    // while open_ also holds those readToEnd passes over; the latter have no scope to update.
    open_.pop_back();
    const size_t index = open_.size();
    if (index < walk_.size()) walk_[index].contentEnd = endTagStart;
}

// An end tag closes the innermost open element of its local name and every element
// inside it. Where no open element has that name, it closes them all, and the reading
// ends with what it has read.
void Reader::closeByEndTag() {
    // Matching by local name lets "</item>" close "<x:item>". With a, b and c open, "</b>" finds k
    // = 2 and keeps 1, closing c and b. With no match k reaches 0 and all are closed.
    const std::string_view local = splitName(tokenName_).local;
    size_t k = open_.size();
    while (k > 0 && open_[k - 1] != local) --k;
    const size_t keep = k == 0 ? 0 : k - 1;
    while (open_.size() > keep) closeTop(tokenStart_);
}

bool Reader::rootElement(Element& out) {
    // Works once per reader; a second call returns false without setting an error.
    if (started_) return false;
    started_ = true;
    for (;;) {
        switch (nextToken()) {
        case Token::text:
        case Token::other:
            continue;
        case Token::startTag:
            seenRoot_ = true;
            // The name goes on open_ before enterElement adds to walk_, so both have the same size
            // while the reading stands in an open element. nextChild depends on this.
            open_.push_back(splitName(tokenName_).local);
            // The root's own reference attributes stay as written, whereas nextChild asks for
            // resolving.
            if (!enterElement(out, false)) return false;
            // Must follow enterElement, because closeTop writes the content end into the scope
            // made there. The empty root then has equal start and end, and nextChild finds it
            // closed.
            if (tokenEmpty_) closeTop(pos_);
            return true;
        case Token::endTag:
            return fail("end tag before the root element");
        case Token::end:
            return fail("no element");
        case Token::cdata:
        case Token::bad:
            return false;
        }
    }
}

// Steps into the next child of the element the reading stands in, or leaves that element and
// returns false at its end. A child that was returned must be left first, by running its own
// children to the end or by skip or a reading method; otherwise the next call returns the child's
// children. False can also mean failure.
bool Reader::nextChild(Element& out) {
    if (error_ || walk_.empty()) return false;
    // One end tag may close several levels, but each call leaves only one. In "<a><b><c></a>" the
    // tag ends c, and the calls for b and then a return false here without reading on.
    if (open_.size() < walk_.size()) { // closed already (empty-element tag, or by an end tag below it)
        leave();
        return false;
    }
    for (;;) {
        switch (nextToken()) {
        case Token::text:
        case Token::other:
        case Token::cdata:
            continue;
        case Token::startTag:
            open_.push_back(splitName(tokenName_).local);
            if (!enterElement(out, true)) return false;
            if (tokenEmpty_) closeTop(pos_);
            return true;
        case Token::endTag:
            closeByEndTag();
            leave();
            return false;
        case Token::end:
            return fail("document ends inside an element");
        case Token::bad:
            return false;
        }
    }
}

// Reads on until the element the reading stands in is closed. With value, gathers the
// character data standing directly in it, decoded as an extension element's value is.
bool Reader::readToEnd(std::string* value) {
    if (error_ || walk_.empty()) return false;
    const size_t self = walk_.size() - 1; // its index among the open elements
    while (open_.size() > self) {
        switch (nextToken()) {
        case Token::text:
            // Size self + 1 means the element itself is innermost. "<a>x<b>y</b>z</a>" gives "xz",
            // without the text of b.
            if (value && open_.size() == self + 1) appendXmlDecoded(tokenText_, false, *value);
            break;
        case Token::cdata:
            if (value && open_.size() == self + 1) appendNormalisedLineEnds(tokenText_, *value);
            break;
        case Token::other:
            break;
        case Token::startTag:
            // Elements inside are tracked by name only. They get no scope, bindings or resolved
            // attributes, which keeps skipping cheap; only their nesting matters for finding the
            // end.
            if (!tokenEmpty_) open_.push_back(splitName(tokenName_).local);
            break;
        case Token::endTag:
            closeByEndTag();
            break;
        case Token::end:
            return fail("document ends inside an element");
        case Token::bad:
            return false;
        }
    }
    return true;
}

void Reader::skip() {
    // After a failure the element is not left, but error_ then stops further reading anyway.
    if (readToEnd(nullptr)) leave();
}

std::string_view Reader::innerMarkup() {
    if (!readToEnd(nullptr)) return {};
    const Scope& scope = walk_.back();
    // Raw markup with tags and references as written. It is a view into text_, so it outlives the
    // scope that leave removes next. Content that a parent's end tag cut off stops at that tag.
    const std::string_view markup = text_.substr(scope.contentStart, scope.contentEnd - scope.contentStart);
    leave();
    return markup;
}

std::string Reader::elementText() { return elementTextOf(innerMarkup()); }

std::string Reader::extensionValue() {
    std::string value;
    // An empty string stands for both a failure and an empty value.
    if (!readToEnd(&value)) return {};
    leave();
    const std::string_view trimmed = text::trimUnicodeSpace(value);
    // When nothing was trimmed, the string itself is returned instead of a second copy.
    if (trimmed.size() == value.size()) return value;
    return std::string(trimmed);
}

void Reader::leave() {
    const Scope& scope = walk_.back();
    // Undoes exactly what enterElement added since its marks. Bindings go before the strings they
    // may view, and the scope goes last because both marks are read from it.
    bindings_.resize(scope.bindingMark);
    while (bindingText_.size() > scope.textMark) bindingText_.pop_back();
    walk_.pop_back();
}

// ---- Namespaces and bases of the elements the reading steps to. ----

std::string_view Reader::keep(std::string text) { return bindingText_.emplace_back(std::move(text)); }

std::string_view Reader::namespaceOf(std::string_view prefix) const {
    if (prefix == "xml") return xmlNamespace;
    if (prefix == "xmlns") return xmlnsNamespace;
    // Searching from the back finds the innermost declaration first. The two reserved prefixes are
    // answered before that, so no declaration can rebind them.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->prefix == prefix) return it->name;
    return prefix; // undeclared: the prefix stands for itself; no prefix: no namespace
}

// The reverse lookup, by trimmed namespace name. If two prefixes name the same namespace, the
// latest declared wins, whichever one the element used. The pointer is valid until bindings_ next
// changes.
const Reader::Binding* Reader::mappingOf(std::string_view namespaceName) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->mapName == namespaceName) return &*it;
    return nullptr;
}

// Turns the raw start tag into an Element and opens its scope: first declarations, then the name
// and filing, then attributes and base, and last the references. Each step uses what the earlier
// ones set. The caller may pass the same Element again, as its fields are overwritten.
bool Reader::enterElement(Element& out, bool resolveReferences) {
    Scope& scope = walk_.emplace_back();
    // The marks are taken before any declaration is added, so leave restores the state the parent
    // had.
    scope.bindingMark = static_cast<uint32_t>(bindings_.size());
    scope.textMark = bindingText_.size();
    // pos_ is just after the start tag's ">". contentEnd gets its real value from closeTop.
    scope.contentStart = scope.contentEnd = pos_;
    // Shares the parent's base. An own xml:base later replaces the pointer, not the string, so the
    // parent keeps its value.
    if (walk_.size() > 1) scope.base = walk_[walk_.size() - 2].base;

    // Declarations first: they apply to the element's own name and attributes.
    for (const RawAttribute& a : rawAttributes_) {
        std::string_view prefix;
        if (a.name == "xmlns") prefix = {};
        else if (a.name.size() > 6 && a.name.starts_with("xmlns:")) prefix = splitName(a.name).local;
        else continue;
        // A declaration without a value follows the same rule as other bare attributes: "xmlns:a"
        // alone binds "a" to the name "a".
        std::string_view value = a.bare ? splitName(a.name).local : a.value;
        if (a.decode) {
            std::string decoded;
            appendXmlDecoded(a.value, true, decoded);
            value = keep(std::move(decoded));
        }
        Binding& b = bindings_.emplace_back();
        b.prefix = prefix;
        b.name = value;
        // name keeps the value as declared for namespaceOf; mapName and mapPrefix are the trimmed
        // and lower-cased forms used only for filing.
        b.mapName = text::trimUnicodeSpace(value);
        b.mapPrefix = prefix;
        if (needsLowering(prefix)) {
            std::string lowered;
            lowerName(prefix, lowered);
            b.mapPrefix = keep(std::move(lowered));
        }
    }

    const SplitName name = splitName(tokenName_);
    out.prefix = name.prefix;
    out.localName = name.local;
    lowerName(name.local, out.name);
    out.namespaceName.assign(namespaceOf(name.prefix));
    out.emptyTag = tokenEmpty_;

    const std::string_view ns = text::trimUnicodeSpace(out.namespaceName);
    const Binding* mapped = ns.empty() ? nullptr : mappingOf(ns);
    // An element counts as an extension if it has a namespace and that namespace is undeclared or
    // mapped to a prefix outside isOrdinaryPrefix. A default namespace has the empty prefix, so
    // its elements stay in the feed's own vocabulary.
    out.extension = !ns.empty() && (!mapped || !isOrdinaryPrefix(mapped->mapPrefix));
    out.filingPrefix.clear();
    if (out.extension) {
        std::string_view filing = wellKnownPrefix(ns);
        if (filing.empty()) filing = mapped ? mapped->mapPrefix : ns;
        out.filingPrefix.assign(filing);
    }

    out.attributes.resize(rawAttributes_.size());
    bool baseSeen = false;
    for (size_t i = 0; i < rawAttributes_.size(); ++i) {
        const RawAttribute& raw = rawAttributes_[i];
        Attribute& a = out.attributes[i];
        const SplitName an = splitName(raw.name);
        a.prefix = an.prefix;
        a.localName = an.local;
        // An attribute without a prefix gets no namespace, as the default namespace does not apply
        // to attributes. Only "xmlns" itself is given one.
        if (!an.prefix.empty()) a.namespaceName.assign(namespaceOf(an.prefix));
        else if (raw.name == "xmlns") a.namespaceName.assign(xmlnsNamespace);
        else a.namespaceName.clear();
        a.value.clear();
        if (raw.bare) a.value.assign(an.local);
        else if (raw.decode) appendXmlDecoded(raw.value, true, a.value);
        else a.value.assign(raw.value);

        // Only the first non-empty xml:base counts, even if it turns out to be unusable. The test
        // is on the namespace, not the spelling of the prefix.
        if (!baseSeen && a.localName == "base" && a.namespaceName == xmlNamespace && !a.value.empty()) {
            baseSeen = true;
            // A value that cannot be read as a URL reference sets nothing.
            std::optional<std::string> base;
            // A relative value is joined to the inherited base. Without one the value must parse
            // as a URL by itself, or the element stays without a base.
            if (scope.base) base = url::resolveInScope(*scope.base, a.value);
            else if (url::parse(a.value)) base = a.value;
            if (base) scope.base = std::make_shared<const std::string>(std::move(*base));
        }
    }
    out.base = scope.base;

    // Done after all attributes are read, so an xml:base written after "href" still applies to it.
    // With no base in scope the values stay as written.
    if (resolveReferences && scope.base) {
        for (Attribute& a : out.attributes) {
            if (!isReferenceAttribute(a.localName)) continue;
            std::optional<std::string> resolved = url::resolveInScope(*scope.base, a.value);
            // Unlike a bad xml:base, a reference that does not resolve ends the whole reading.
            if (!resolved) return fail("attribute that cannot be read as a URL reference");
            a.value = std::move(*resolved);
        }
    }
    return true;
}

std::optional<std::string> firstElementLocalName(std::string_view document) {
    Reader reader(document);
    Element root;
    // Reading stops after the root's start tag, so errors later in the document do not matter
    // here. Any failure before that gives nullopt.
    if (!reader.rootElement(root)) return std::nullopt;
    // Returned as an own string, because the reader and any converted text it holds end with this
    // function.
    return std::string(root.localName);
}

} // namespace feedreader::xml
