#pragma once
// The XML layer of the feed reader: a forward pull reader over one whole document.
//
// A reading walks the document from the root down: it steps to the children of the
// element it stands in, one by one, and for each child either walks its children in
// turn or takes it whole (passes over it, takes its inner markup, its element text or its
// value as an extension element). Everything the reader passes on its way is checked as
// XML, with the departures real feeds make tolerated:
//   - entity references XML does not predefine stay as written; a "&" that begins no
//     reference stays a literal "&";
//   - attribute values without quotes (ASCII letters, digits, "_", ":", "-"), and
//     attributes without "=value", which take their local name as value;
//   - an end tag that does not match the innermost open element closes open elements
//     until one of its local name is closed; where none has that name, every open
//     element is closed and the reading ends with what it has read.
// Anything else that breaks XML 1.0 (bytes that are not UTF-8, characters outside XML's
// Char production, a document that ends inside an element, broken markup) makes the
// document unreadable. Text after the root's end tag is never read.
//
// A walk, in short:
//     Reader reader(document);
//     Element root, child;
//     if (!reader.rootElement(root)) return reader.error();
//     while (reader.nextChild(child)) {
//         if (child.name == "title") title = reader.elementText();
//         else reader.skip();
//     }
//     if (reader.failed()) return reader.error();
// Every child stepped to is either walked (nextChild until it returns false) or taken
// whole (skip, innerMarkup, elementText, extensionValue) before its next sibling.
//
// Depth costs no recursion: open elements are an explicit stack of small frames, and
// namespace scopes are shared between an element and its descendants, not copied.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feedreader/core/error.hpp"

namespace feedreader::xml {

inline constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlnsNamespace = "http://www.w3.org/2000/xmlns/";

struct Attribute {
    std::string_view prefix;    // as written; empty when the name has none
    std::string_view localName; // as written
    std::string namespaceName;  // empty for an unprefixed attribute; an undeclared prefix stands for itself
    // Decoded as XML decodes attribute values (references resolved, white space
    // normalised; references XML does not predefine kept as written). On an element
    // stepped to with a base in scope, href, src, scheme and uri (local name in any
    // letter case) hold the reference resolved against that base.
    std::string value;
};

struct Element {
    std::string_view prefix;    // as written; empty when the name has none
    std::string_view localName; // as written (views stay valid for the reader's lifetime)
    // The local name lower-cased, for matching feed vocabulary names. ASCII letters are
    // lower-cased, and the two other letters whose lower case is ASCII (U+0130, U+212A);
    // other characters stay as written, since they cannot turn a name into an ASCII one.
    std::string name;
    // By the prefix's declaration in scope; the default namespace for an unprefixed
    // name; the prefix itself for a prefix that nothing declares.
    std::string namespaceName;
    // In a foreign namespace: one the scope maps to a prefix other than "", "rss", "rdf"
    // and "content", or one the scope does not map at all.
    bool extension = false;
    // For extension elements, the prefix they are filed under: the well-known
    // namespace table's, else the scope's (trimmed, lower-cased), else the namespace
    // name itself. Empty for ordinary elements.
    std::string filingPrefix;
    // The base in scope, the element's own xml:base included; null for none.
    std::shared_ptr<const std::string> base;
    std::vector<Attribute> attributes; // in document order, namespace declarations included
    bool emptyTag = false;             // written as an empty-element tag "<name/>"
};

// The first attribute whose local name is exactly localName, in any namespace.
const Attribute* findAttribute(const Element& element, std::string_view localName);

class Reader {
public:
    // The whole document, from its first byte. Nothing is read until the first step.
    // The bytes must outlive the reader, whose views point into them (or into its own
    // copy, where the document's encoding needs converting).
    explicit Reader(std::string_view document);
    explicit Reader(const char* document) : Reader(std::string_view(document)) {}
    Reader(std::string&&) = delete; // the views would outlive a temporary
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Steps to the first start tag, passing over the prolog: byte-order mark, white
    // space, the XML declaration (whose encoding, when not UTF-8, converts the rest of
    // the document), comments, processing instructions, a document type declaration and
    // other character data. False when the document is unreadable that far or has no
    // element; failed() tells which. The root's attributes are not resolved.
    bool rootElement(Element& out);

    // Steps to the next child element of the element the reading stands in, passing
    // over character data, comments and processing instructions. The child becomes the
    // element the reading stands in, until its children have been walked to their end
    // or it has been taken whole. False at the end of the element the reading stands
    // in, which the reading then leaves (back to its parent), or on failure.
    bool nextChild(Element& out);

    // Pass over the rest of the element the reading stands in, and leave it.
    void skip();

    // Takes the element the reading stands in whole and leaves it. Its inner markup:
    // the text between its start tag and the end tag that closed it, as written (after
    // encoding conversion). Empty for an empty-element tag. The view stays valid for
    // the reader's lifetime.
    std::string_view innerMarkup();

    // Takes the element whole: its inner markup trimmed of Unicode white space, then
    // CDATA-unwrapped where it contains "<![CDATA[", else entity-decoded.
    std::string elementText();

    // Takes an extension element whole: the character data standing directly in it
    // (XML's five entities and numeric references resolved, other references kept,
    // CDATA sections included, line ends normalised), joined and trimmed of Unicode
    // white space. Text inside its child elements does not count.
    std::string extensionValue();

    // How many elements the reading stands in (the root counts one).
    size_t depth() const { return walk_.size(); }

    bool failed() const { return static_cast<bool>(error_); }
    const Error& error() const { return error_; }

private:
    // What the tokenizer read: the start or end of an element, character data, a CDATA
    // section, anything else that is passed over (comments, processing instructions, the
    // XML and document type declarations), the end of the document, or a failure.
    enum class Token { startTag, endTag, text, cdata, other, end, bad };

    struct RawAttribute {
        std::string_view name;  // qualified name as written
        std::string_view value; // as written, quotes removed
        bool decode = false;    // holds "&", tab, LF or CR, which decoding changes
        bool bare = false;      // written without "=value"
    };

    // One element the reading has entered (stepped to and not yet left).
    struct Scope {
        uint32_t bindingMark = 0; // namespace bindings in force before its own
        size_t textMark = 0;      // the same for bindingText_
        size_t contentStart = 0;  // just past its start tag
        size_t contentEnd = 0;    // where the end tag that closed it begins
        std::shared_ptr<const std::string> base;
    };

    // One namespace declaration in force. Prefix to name resolves the names of elements
    // and attributes; name to prefix decides extension elements and their filing.
    struct Binding {
        std::string_view prefix;    // as declared; empty for the default namespace
        std::string_view name;      // the namespace name as declared
        std::string_view mapPrefix; // lower-cased
        std::string_view mapName;   // trimmed
    };

    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(text_.data()); }
    bool startsWith(std::string_view what) const;
    bool skipSpace();
    bool passChar(size_t& i);
    bool passReference(size_t& i);
    bool scanName(std::string_view& name);
    bool scanText();
    bool scanQuotedValue(RawAttribute& attribute);
    bool scanTo(uint16_t term, std::string_view ends, const char* unterminated);
    bool readQuotedLiteral();

    Token nextToken();
    Token bad(const char* what);
    bool readStartTag();
    bool readEndTag();
    bool readComment();
    bool readCdata();
    bool readPi();
    bool readDeclaration();
    bool readDoctype();

    void closeTop(size_t endTagStart);
    void closeByEndTag();
    bool enterElement(Element& out, bool resolveReferences);
    bool readToEnd(std::string* value);
    void leave();
    std::string_view keep(std::string text);
    std::string_view namespaceOf(std::string_view prefix) const;
    const Binding* mappingOf(std::string_view namespaceName) const;
    bool fail(const char* what);

    std::string_view text_; // the document, or converted_ once its encoding is known
    std::string converted_; // the document converted to UTF-8, where its encoding asks
    size_t pos_ = 0;
    bool started_ = false;
    bool seenRoot_ = false;
    bool seenDeclaration_ = false;
    bool seenDoctype_ = false;
    Error error_;

    // What the last token held.
    size_t tokenStart_ = 0;
    std::string_view tokenName_; // start and end tags: the qualified name
    std::string_view tokenText_; // character data and CDATA content
    bool tokenEmpty_ = false;    // a start tag written "<name/>"
    std::vector<RawAttribute> rawAttributes_;

    std::vector<std::string_view> open_; // local names of the open elements
    std::vector<Scope> walk_;            // the elements the reading has entered
    std::vector<Binding> bindings_;
    std::deque<std::string> bindingText_; // decoded namespace names, lower-cased prefixes
};

// The local name of the document's first element, or nullopt when the document is
// unreadable up to and including its first start tag or has no element.
std::optional<std::string> firstElementLocalName(std::string_view document);

// The canonical prefix the well-known namespace table gives a namespace name, or empty.
std::string_view wellKnownPrefix(std::string_view namespaceName);

// Text helpers for readings that take inner markup themselves.
// Whether text contains "<![CDATA[".
bool hasCdata(std::string_view text);
// Sections from "<![CDATA[" to the next "]]>" give their content unchanged; the
// stretches around them are entity-decoded. A section that no "]]>" ends is a stretch.
std::string unwrapCdata(std::string_view text);
// The element text rule applied to inner markup: trim, then unwrap CDATA or decode.
std::string elementTextOf(std::string_view innerMarkup);

} // namespace feedreader::xml
