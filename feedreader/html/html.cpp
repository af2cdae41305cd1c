#include "feedreader/html/html.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "feedreader/text/ascii.hpp"
#include "feedreader/text/utf8.hpp"
#include "feedreader/url/url.hpp"

namespace feedreader::html {
namespace {

// ---------------------------------------------------------------------------------------
// Memory: gumbo allocates through us into an arena that is dropped whole. Nothing is freed
// node by node, since the library's own tree destructor recurses once per nesting level.

class Arena {
public:
    void* allocate(size_t n) {
        n = (n + kAlign - 1) & ~(kAlign - 1);
        if (n > kBlock / 4) {
            blocks_.push_back(std::make_unique<std::byte[]>(n));
            return blocks_.back().get();
        }
        if (!current_ || used_ + n > kBlock) {
            blocks_.push_back(std::make_unique<std::byte[]>(kBlock));
            current_ = blocks_.back().get();
            used_ = 0;
        }
        void* p = current_ + used_;
        used_ += n;
        return p;
    }
    void clear() {
        blocks_.clear();
        current_ = nullptr;
        used_ = 0;
    }

    static void* gumboAllocate(void* self, size_t n) { return static_cast<Arena*>(self)->allocate(n); }
    static void gumboDeallocate(void*, void*) {}

private:
    static constexpr size_t kAlign = alignof(std::max_align_t);
    static constexpr size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* current_ = nullptr;
    size_t used_ = 0;
};

// ---------------------------------------------------------------------------------------
// Input: the parser reads UTF-8 as the Encoding Standard decodes it, each invalid
// sequence (its maximal subpart) becoming U+FFFD.

void appendSanitizedUtf8(std::string& out, std::string_view in) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (need == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (size_t k = 0; k < need; ++k, ++j) {
            if (j >= in.size()) break;
            unsigned char d = static_cast<unsigned char>(in[j]);
            if (d < lo || d > hi) break;
            lo = 0x80;
            hi = 0xBF;
        }
        if (j - i == need + 1) {
            out.append(in.substr(i, need + 1));
        } else {
            out += kReplacement; // the byte that broke the sequence is read again
        }
        i = j;
    }
}

// Controls (other than white space and U+0000) and noncharacters: the HTML algorithm
// keeps them in the input, reporting only a parse error, while the library turns each
// into U+FFFD. Ahead of the parse each is swapped for a private-use character that the
// input does not hold, which every tokenizer state and tree rule treats the same way,
// and swapped back in what we write.
bool replacedByLibrary(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The code point at s[i], stepping past it; a byte that starts no well-formed sequence
// is stepped over alone and gives U+FFFD, which is never a stand-in.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const text::Utf8Step step = text::decodeUtf8(s, i);
    i += step.len ? static_cast<size_t>(step.len) : 1;
    return step.cp;
}

struct Placeholders {
    static constexpr char32_t kFirst = 0xF0000; // Supplementary Private Use Area-A
    std::vector<std::pair<char32_t, char32_t>> swapped; // placeholder, original
    std::vector<bool> taken = std::vector<bool>(0x10000); // of the plane, in the input or given out
    char32_t next = 0;

    bool empty() const { return swapped.empty(); }

    // A private-use character that the input does not hold. At most 131 are given out,
    // and an input within the bound holds far fewer than the 65534 of the plane.
    char32_t fresh() {
        while (taken[next]) ++next;
        taken[next] = true;
        return kFirst + next;
    }

    // Private-use characters of other text that reaches the output are not given out.
    void avoid(std::string_view other) {
        for (size_t i = 0; i < other.size();) {
            char32_t c = nextCodePoint(other, i);
            if (c >= kFirst && c < kFirst + 0x10000) taken[c - kFirst] = true;
        }
    }

    // The input with every character the library would replace swapped out.
    std::string apply(std::string_view in) {
        bool any = false;
        for (size_t i = 0; i < in.size();) {
            char32_t c = nextCodePoint(in, i);
            if (replacedByLibrary(c)) any = true;
            if (c >= kFirst && c < kFirst + 0x10000) taken[c - kFirst] = true;
        }
        if (!any) return std::string(in);
        std::string out;
        out.reserve(in.size() + in.size() / 2);
        for (size_t i = 0; i < in.size();) {
            size_t from = i;
            char32_t c = nextCodePoint(in, i);
            if (!replacedByLibrary(c)) {
                out.append(in.substr(from, i - from));
                continue;
            }
            char32_t ph = 0;
            for (const auto& [p, original] : swapped)
                if (original == c) ph = p;
            if (!ph) {
                ph = fresh();
                swapped.emplace_back(ph, c);
            }
            text::appendUtf8(out, ph);
        }
        return out;
    }

    std::string restore(std::string_view in) const {
        std::string out;
        out.reserve(in.size());
        for (size_t i = 0; i < in.size();) {
            size_t from = i;
            char32_t c = nextCodePoint(in, i);
            char32_t original = 0;
            if (c >= kFirst)
                for (const auto& [p, o] : swapped)
                    if (p == c) original = o;
            if (original)
                text::appendUtf8(out, original);
            else
                out.append(in.substr(from, i - from));
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------
// The scripting flag. The library parses with it off; with it on, a noscript start tag
// seen in head or body starts raw text that runs to the next "</noscript". Up to that tag
// both parses agree, so each such element found is replaced, in a copy of the input, by
// an element that the algorithm treats the same way in that place but that holds no
// markup: noframes in head, noembed elsewhere (the same raw-text rules, no reconstruction
// of formatting elements). Its raw text is kept aside and the input parsed again, until
// no noscript element is left. The serializer writes such an element back as noscript.

struct RawTextElement {
    size_t offset = 0;   // of its start tag's "<" in the parsed input
    std::string text;    // its raw text, line ends normalised
};

bool isHtmlSpace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Where raw text opened at `from` ends: the first "</noscript" followed by white space,
// "/" or ">", or the end of the input.
size_t rawTextEnd(std::string_view in, size_t from) {
    static constexpr std::string_view kEnd = "</noscript";
    for (size_t p = in.find("</", from); p != std::string_view::npos; p = in.find("</", p + 1)) {
        if (p + kEnd.size() >= in.size()) break;
        if (!text::equalsIgnoringAsciiCase(in.substr(p, kEnd.size()), kEnd)) continue;
        char next = in[p + kEnd.size()];
        if (isHtmlSpace(next) || next == '/' || next == '>') return p;
    }
    return in.size();
}

// The input stream's own normalisation (CR LF and CR become LF), and U+0000 in raw text
// becoming U+FFFD.
std::string normaliseRawText(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else if (in[i] == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += in[i];
        }
    }
    return out;
}

const GumboVector& childrenOf(const GumboNode* n) {
    return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

bool isElement(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

bool isHtmlTag(const GumboElement& e, GumboTag tag) {
    return e.tag == tag && e.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// ---------------------------------------------------------------------------------------
// The document type's identifiers: the library gives an absent identifier as an empty
// one, so whether each was written is read from the DOCTYPE token itself, by the
// tokenizer's DOCTYPE states.

struct DoctypeIds {
    bool hasPublic = false;
    bool hasSystem = false;
};

DoctypeIds scanDoctype(std::string_view in) {
    enum State {
        beforeName, name, afterName, afterPublicKeyword, beforePublic, publicId,
        afterPublic, betweenIds, afterSystemKeyword, beforeSystem, systemId, afterSystem, bogus
    };
    DoctypeIds ids;
    State st = beforeName;
    char quote = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        bool space = isHtmlSpace(c);
        if (c == '>' && st != publicId && st != systemId) return ids;
        switch (st) {
        case beforeName:
            if (!space) st = name;
            break;
        case name:
            if (space) st = afterName;
            break;
        case afterName:
            if (space) break;
            if (text::equalsIgnoringAsciiCase(in.substr(i, 6), "public")) {
                st = afterPublicKeyword;
                i += 5;
            } else if (text::equalsIgnoringAsciiCase(in.substr(i, 6), "system")) {
                st = afterSystemKeyword;
                i += 5;
            } else {
                st = bogus;
            }
            break;
        case afterPublicKeyword:
        case beforePublic:
            if (space) {
                st = beforePublic;
            } else if (c == '"' || c == '\'') {
                ids.hasPublic = true;
                quote = c;
                st = publicId;
            } else {
                st = bogus;
            }
            break;
        case publicId:
            if (c == quote) st = afterPublic;
            else if (c == '>') return ids;
            break;
        case afterPublic:
        case betweenIds:
            if (space) {
                st = betweenIds;
            } else if (c == '"' || c == '\'') {
                ids.hasSystem = true;
                quote = c;
                st = systemId;
            } else {
                st = bogus;
            }
            break;
        case afterSystemKeyword:
        case beforeSystem:
            if (space) {
                st = beforeSystem;
            } else if (c == '"' || c == '\'') {
                ids.hasSystem = true;
                quote = c;
                st = systemId;
            } else {
                st = bogus;
            }
            break;
        case systemId:
            if (c == quote) st = afterSystem;
            else if (c == '>') return ids;
            break;
        case afterSystem:
            if (!space) st = bogus;
            break;
        case bogus:
            break;
        }
    }
    return ids;
}

// ---------------------------------------------------------------------------------------

struct Tree {
    std::string input; // what the library parsed; the tree points into it
    Arena arena;
    GumboOutput* output = nullptr;
    std::vector<RawTextElement> rawText;
    Placeholders placeholders;
    std::string marker; // the text of comments we added, which are not written
    DoctypeIds doctype;
    unsigned doctypeBefore = 0; // the document child that the DOCTYPE precedes

    const RawTextElement* rawTextOf(const GumboElement& e) const {
        if (!e.original_tag.data) return nullptr;
        size_t off = static_cast<size_t>(e.original_tag.data - input.data());
        for (const RawTextElement& r : rawText)
            if (r.offset == off) return &r;
        return nullptr;
    }
};

void runParser(Tree& t) {
    t.arena.clear();
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::gumboAllocate;
    options.deallocator = &Arena::gumboDeallocate;
    options.userdata = &t.arena;
    // Each recorded parse error copies the stack of open elements; we read none.
    options.max_errors = 0;
    t.output = gumbo_parse_with_options(&options, t.input.data(), t.input.size());
}

struct NoscriptTag {
    size_t start = 0;  // offset of its "<"
    size_t tagEnd = 0; // offset just past its ">"
    bool inHead = false;
};

// The noscript element, in the HTML namespace, whose start tag comes first in the input.
std::optional<NoscriptTag> firstNoscript(const Tree& t) {
    const GumboNode* best = nullptr;
    std::vector<const GumboNode*> stack{t.output->document};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (isElement(n) && n->v.element.tag == GUMBO_TAG_NOSCRIPT &&
            n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && n->v.element.original_tag.data &&
            (!best || n->v.element.original_tag.data < best->v.element.original_tag.data))
            best = n;
        if (n->type == GUMBO_NODE_DOCUMENT || isElement(n)) {
            const GumboVector& kids = childrenOf(n);
            for (unsigned i = 0; i < kids.length; ++i) stack.push_back(static_cast<const GumboNode*>(kids.data[i]));
        }
    }
    if (!best) return std::nullopt;
    const GumboElement& e = best->v.element;
    NoscriptTag tag;
    tag.start = static_cast<size_t>(e.original_tag.data - t.input.data());
    tag.tagEnd = tag.start + e.original_tag.length;
    // Only the rules for head put a noscript element straight into head.
    const GumboNode* parent = best->parent;
    tag.inHead = parent && parent->type == GUMBO_NODE_ELEMENT && isHtmlTag(parent->v.element, GUMBO_TAG_HEAD);
    return tag;
}

// A frameset element that took the place of the body.
const GumboNode* framesetOf(const GumboNode* document) {
    const GumboVector& top = document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i) {
        const GumboNode* html = static_cast<const GumboNode*>(top.data[i]);
        if (html->type != GUMBO_NODE_ELEMENT || !isHtmlTag(html->v.element, GUMBO_TAG_HTML)) continue;
        const GumboVector& kids = html->v.element.children;
        for (unsigned k = 0; k < kids.length; ++k) {
            const GumboNode* n = static_cast<const GumboNode*>(kids.data[k]);
            if (n->type == GUMBO_NODE_ELEMENT && isHtmlTag(n->v.element, GUMBO_TAG_FRAMESET) &&
                n->v.element.original_tag.data)
                return n;
        }
    }
    return nullptr;
}

// Text ahead of a form end tag: the library adds pending text to the tree only when it
// inserts the next node, and a form end tag takes the form off the stack first, so
// "<form>x</form>" would give x after the form. A comment ahead of such an end tag makes
// it add the text in time; the comment holds a private-use character of its own and is
// not written. These are the offsets of the "</form" tags whose text went astray.
std::vector<size_t> formEndTagsAfterText(const Tree& t) {
    static constexpr std::string_view kEnd = "</form";
    std::vector<size_t> at;
    std::vector<const GumboNode*> stack{t.output->document};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        const GumboVector& kids = childrenOf(n);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* c = static_cast<const GumboNode*>(kids.data[i]);
            if (isElement(c)) stack.push_back(c);
            if (c->type != GUMBO_NODE_ELEMENT || !isHtmlTag(c->v.element, GUMBO_TAG_FORM) || i + 1 == kids.length)
                continue;
            const GumboNode* next = static_cast<const GumboNode*>(kids.data[i + 1]);
            if (next->type != GUMBO_NODE_TEXT && next->type != GUMBO_NODE_WHITESPACE) continue;
            std::string_view original(next->v.text.original_text.data, next->v.text.original_text.length);
            for (size_t k = original.find("</", 1); k != std::string_view::npos; k = original.find("</", k + 1)) {
                if (k + kEnd.size() >= original.size()) break;
                char after = original[k + kEnd.size()];
                if (text::equalsIgnoringAsciiCase(original.substr(k, kEnd.size()), kEnd) &&
                    (isHtmlSpace(after) || after == '/' || after == '>')) {
                    at.push_back(static_cast<size_t>(original.data() + k - t.input.data()));
                    break;
                }
            }
        }
    }
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

void readDoctype(Tree& t) {
    const GumboDocument& doc = t.output->document->v.document;
    if (!doc.has_doctype) return;
    // The DOCTYPE counts only ahead of everything but white space and comments.
    std::string_view in = t.input;
    size_t p = 0;
    unsigned child = 0;
    for (;;) {
        while (p < in.size() && isHtmlSpace(in[p])) ++p;
        if (child < doc.children.length) {
            const GumboNode* n = static_cast<const GumboNode*>(doc.children.data[child]);
            if (n->type == GUMBO_NODE_COMMENT && n->v.text.original_text.data == in.data() + p) {
                p += n->v.text.original_text.length;
                ++child;
                continue;
            }
        }
        break;
    }
    t.doctypeBefore = child;
    if (p + 9 <= in.size() && text::equalsIgnoringAsciiCase(in.substr(p, 9), "<!doctype")) t.doctype = scanDoctype(in.substr(p + 9));
}

// A numeric character reference beyond U+10FFFF stands for U+FFFD, but the library
// wraps such values round (&#x100000041; would give "A"), so each one is written as the
// character it stands for before the parse. Only raw text and comments, which read no
// references, see the difference.
std::string clampNumericReferences(std::string_view in) {
    std::string out;
    size_t copied = 0;
    for (size_t amp = in.find("&#"); amp != std::string_view::npos; amp = in.find("&#", amp + 2)) {
        size_t i = amp + 2;
        const bool hex = i < in.size() && (in[i] == 'x' || in[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        uint64_t value = 0;
        for (; i < in.size(); ++i) {
            const char c = in[i];
            int d = c >= '0' && c <= '9' ? c - '0' : -1;
            if (hex && d < 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) d = (c | 0x20) - 'a' + 10;
            if (d < 0) break;
            value = std::min<uint64_t>(value * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x110000);
        }
        if (i == digits || value <= 0x10FFFF) continue;
        if (i < in.size() && in[i] == ';') ++i;
        out.append(in.substr(copied, amp - copied));
        out += "\xEF\xBF\xBD"; // U+FFFD
        copied = i;
    }
    if (copied == 0) return std::string(in);
    out.append(in.substr(copied));
    return out;
}

// The text parsed, or null when it is over the bound or the budget of parses. base is
// the one other text that the serialization may write.
std::unique_ptr<Tree> parse(std::string_view text, std::string_view base = {}) {
    if (text.size() > kMaxParsedBytes) return nullptr;
    auto t = std::make_unique<Tree>();
    std::string sane;
    sane.reserve(text.size());
    appendSanitizedUtf8(sane, text);
    if (!base.empty()) {
        std::string saneBase;
        appendSanitizedUtf8(saneBase, base);
        t->placeholders.avoid(saneBase);
    }
    t->input = t->placeholders.apply(clampNumericReferences(sane));
    // Each noscript element costs one more parse; their sum is bounded too.
    size_t parsedBytes = 0;
    auto withinBudget = [&](size_t more) {
        parsedBytes += more;
        return parsedBytes <= 4 * kMaxParsedBytes;
    };
    bool formsMended = false;
    for (;;) {
        runParser(*t);
        std::optional<NoscriptTag> ns = firstNoscript(*t);
        if (const GumboNode* frameset = framesetOf(t->output->document)) {
            // A frameset start tag takes the body out of the tree, and any noscript
            // element with it; the text ahead of the frameset still holds them.
            size_t cut = static_cast<size_t>(frameset->v.element.original_tag.data - t->input.data());
            Tree ahead;
            ahead.input = t->input.substr(0, cut);
            if (!withinBudget(cut)) return nullptr;
            runParser(ahead);
            ns = firstNoscript(ahead);
        }
        if (!ns) {
            if (formsMended) break;
            std::vector<size_t> at = formEndTagsAfterText(*t);
            if (at.empty()) break;
            formsMended = true;
            if (!withinBudget(t->input.size())) return nullptr;
            text::appendUtf8(t->marker, t->placeholders.fresh());
            const std::string comment = "<!--" + t->marker + "-->";
            std::string next;
            next.reserve(t->input.size() + at.size() * comment.size());
            size_t from = 0;
            for (size_t p : at) {
                next.append(t->input, from, p - from);
                next.append(comment);
                from = p;
            }
            next.append(t->input, from, std::string::npos);
            for (RawTextElement& r : t->rawText)
                r.offset += comment.size() * static_cast<size_t>(std::lower_bound(at.begin(), at.end(), r.offset) - at.begin());
            t->input = std::move(next);
            continue;
        }
        if (!withinBudget(t->input.size())) return nullptr;

        size_t end = rawTextEnd(t->input, ns->tagEnd);
        std::string_view stand = ns->inHead ? "noframes" : "noembed";
        RawTextElement raw;
        raw.offset = ns->start;
        raw.text = normaliseRawText(std::string_view(t->input).substr(ns->tagEnd, end - ns->tagEnd));
        std::string next;
        next.reserve(t->input.size());
        next.append(t->input, 0, ns->start + 1);
        next.append(stand);
        next.append(t->input, ns->start + 9, ns->tagEnd - (ns->start + 9)); // "<noscript" is 9 bytes
        if (end < t->input.size()) {
            next.append("</");
            next.append(stand);
            next.append(t->input, end + 10, std::string::npos); // past "</noscript"
        }
        t->input = std::move(next);
        t->rawText.push_back(std::move(raw));
    }
    readDoctype(*t);
    return t;
}

// ---------------------------------------------------------------------------------------
// Serialization.

void appendEscaped(std::string& out, std::string_view s) {
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char* rep;
        switch (s[i]) {
        case '&': rep = "&amp;"; break;
        case '\'': rep = "&#39;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&#34;"; break;
        case '\r': rep = "&#13;"; break;
        default: continue;
        }
        out.append(s, from, i - from);
        out.append(rep);
        from = i + 1;
    }
    out.append(s, from, std::string_view::npos);
}

void appendComment(std::string& out, std::string_view s) {
    out += "<!--";
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '>' && (i == 0 || s[i - 1] == '!' || s[i - 1] == '-'))
            out += "&gt;";
        else
            out += c;
    }
    out += "-->";
}

void appendQuoted(std::string& out, std::string_view id) {
    char q = id.find('"') == std::string_view::npos ? '"' : '\'';
    out += q;
    out += id;
    out += q;
}

void appendDoctype(std::string& out, const Tree& t) {
    const GumboDocument& d = t.output->document->v.document;
    std::string_view name = d.name ? d.name : "";
    std::string_view pub = d.public_identifier ? d.public_identifier : "";
    std::string_view sys = d.system_identifier ? d.system_identifier : "";
    bool hasPublic = t.doctype.hasPublic || !pub.empty();
    bool hasSystem = t.doctype.hasSystem || !sys.empty();
    out += "<!DOCTYPE ";
    appendEscaped(out, name);
    if (hasPublic) {
        out += " PUBLIC ";
        appendQuoted(out, pub);
        if (hasSystem) {
            out += ' ';
            appendQuoted(out, sys);
        }
    } else if (hasSystem) {
        out += " SYSTEM ";
        appendQuoted(out, sys);
    }
    out += '>';
}

void appendLower(std::string& out, std::string_view s) {
    for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

void appendName(std::string& out, const GumboElement& e) {
    // The name as the start tag wrote it, where the element came from one.
    // The parser may join a nameless end tag ("</>") that it dropped to the text of the
    // start tag after it, so the start tag is the first "<" followed by a letter.
    GumboStringPiece written = kGumboEmptyString;
    if (e.original_tag.data) {
        const std::string_view text(e.original_tag.data, e.original_tag.length);
        for (size_t i = 0; i + 2 < text.size(); ++i) {
            const char c = text[i + 1];
            if (text[i] == '<' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
                written.data = text.data() + i;
                written.length = text.size() - i;
                gumbo_tag_from_original_text(&written);
                break;
            }
        }
    }
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG && written.length) {
        // SVG keeps the camel case of names such as foreignObject and clipPath.
        if (const char* svg = gumbo_normalize_svg_tagname(&written)) {
            out += svg;
            return;
        }
    }
    if (e.tag != GUMBO_TAG_UNKNOWN)
        out += gumbo_normalized_tagname(e.tag);
    else if (written.data)
        appendLower(out, std::string_view(written.data, written.length));
}

bool isVoid(const GumboElement& e) {
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (e.tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BR: case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED: case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN: case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Text children of these are written as they are.
bool holdsRawText(const GumboNode* n) {
    if (!isElement(n) || n->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
    switch (n->v.element.tag) {
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE: case GUMBO_TAG_XMP:
        return true;
    default:
        return false;
    }
}

bool isText(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}

// The HTML URL attributes.
bool isUrlAttribute(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "action", "background", "cite", "codebase", "data", "href",
        "poster", "profile", "scheme", "src", "uri", "usemap"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

struct Serializer {
    const Tree& tree;
    std::optional<std::string_view> base; // set: URL attributes are resolved against it
    std::string out;
    bool doctypeWritten = false;

    void startTag(const GumboElement& e, const RawTextElement* raw) {
        out += '<';
        if (raw)
            out += "noscript";
        else
            appendName(out, e);
        bool resolved = !base;
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            std::string_view name = a->name;
            out += ' ';
            switch (a->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK: out += "xlink:"; break;
            case GUMBO_ATTR_NAMESPACE_XML: out += "xml:"; break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (name != "xmlns") out += "xmlns:";
                break;
            default: break;
            }
            out += name;
            out += "=\"";
            if (!resolved && isUrlAttribute(name)) {
                resolved = true;
                std::string value = tree.placeholders.empty() ? std::string(a->value)
                                                              : tree.placeholders.restore(a->value);
                std::optional<std::string> abs = url::resolveInScope(*base, value);
                appendEscaped(out, abs ? *abs : value);
            } else {
                appendEscaped(out, a->value);
            }
            out += '"';
        }
    }

    void endTag(const GumboElement& e, const RawTextElement* raw) {
        out += "</";
        if (raw)
            out += "noscript";
        else
            appendName(out, e);
        out += '>';
    }

    // Writes the children of `root` in document order, walking with an explicit stack
    // so that nesting depth costs heap, not call stack.
    void children(const GumboNode* root) {
        struct Frame {
            const GumboNode* node;
            unsigned next;
        };
        std::vector<Frame> stack{{root, 0}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboNode* parent = top.node;
            const GumboVector& kids = childrenOf(parent);
            if (parent->type == GUMBO_NODE_DOCUMENT && parent->v.document.has_doctype &&
                top.next == tree.doctypeBefore && !doctypeWritten) {
                appendDoctype(out, tree);
                doctypeWritten = true;
            }
            if (top.next == kids.length) {
                stack.pop_back();
                if (parent != root) endTag(parent->v.element, nullptr);
                continue;
            }
            const GumboNode* n = static_cast<const GumboNode*>(kids.data[top.next++]);
            switch (n->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA:
                if (holdsRawText(parent))
                    out += n->v.text.text;
                else
                    appendEscaped(out, n->v.text.text);
                break;
            case GUMBO_NODE_COMMENT:
                if (tree.marker.empty() || tree.marker != n->v.text.text) appendComment(out, n->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                const GumboElement& e = n->v.element;
                const RawTextElement* raw = tree.rawTextOf(e);
                startTag(e, raw);
                if (isVoid(e)) {
                    out += "/>";
                    break;
                }
                out += '>';
                if (raw) {
                    out += raw->text;
                    endTag(e, raw);
                    break;
                }
                if ((isHtmlTag(e, GUMBO_TAG_PRE) || isHtmlTag(e, GUMBO_TAG_LISTING) || isHtmlTag(e, GUMBO_TAG_TEXTAREA)) &&
                    e.children.length > 0) {
                    const GumboNode* first = static_cast<const GumboNode*>(e.children.data[0]);
                    if (isText(first) && first->v.text.text[0] == '\n') out += '\n';
                }
                stack.push_back({n, 0});
                break;
            }
            case GUMBO_NODE_DOCUMENT:
                break;
            }
        }
    }

    void document() { children(tree.output->document); }

    std::string result() {
        std::string written = tree.placeholders.empty() ? std::move(out) : tree.placeholders.restore(out);
        // The library writes a numeric reference beyond U+10FFFF as bytes that are not
        // UTF-8; the HTML algorithm gives U+FFFD for it.
        return text::isValidUtf8(written) ? written : text::toValidUtf8(written);
    }
};

const GumboNode* findBody(const GumboNode* document) {
    const GumboNode* root = nullptr;
    const GumboVector& top = document->v.document.children;
    for (unsigned i = 0; i < top.length && !root; ++i) {
        const GumboNode* n = static_cast<const GumboNode*>(top.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT && isHtmlTag(n->v.element, GUMBO_TAG_HTML)) root = n;
    }
    if (!root) return nullptr;
    const GumboVector& kids = root->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const GumboNode* n = static_cast<const GumboNode*>(kids.data[i]);
        if (n->type == GUMBO_NODE_ELEMENT && isHtmlTag(n->v.element, GUMBO_TAG_BODY)) return n;
    }
    return nullptr;
}

} // namespace

std::optional<std::string> serializeDocument(std::string_view text) {
    std::unique_ptr<Tree> tree = parse(text);
    if (!tree) return std::nullopt;
    Serializer s{*tree, std::nullopt, {}, false};
    s.document();
    return s.result();
}

std::string divUnwrap(std::string_view text) {
    std::unique_ptr<Tree> tree = parse(text);
    if (!tree) return std::string(text);
    const GumboNode* body = findBody(tree->output->document);
    if (!body) return std::string(text);
    const GumboNode* only = nullptr;
    const GumboVector& kids = body->v.element.children;
    for (unsigned i = 0; i < kids.length; ++i) {
        const GumboNode* n = static_cast<const GumboNode*>(kids.data[i]);
        if (!isElement(n)) continue;
        if (only) return std::string(text);
        only = n;
    }
    if (!only || only->type != GUMBO_NODE_ELEMENT || !isHtmlTag(only->v.element, GUMBO_TAG_DIV))
        return std::string(text);
    Serializer s{*tree, std::nullopt, {}, false};
    s.children(only);
    return s.result();
}

std::string rewriteLinks(std::string_view text, std::string_view base) {
    std::unique_ptr<Tree> tree = parse(text, base);
    if (!tree) return std::string(text);
    Serializer s{*tree, base, {}, false};
    s.document();
    std::string whole = s.result();
    std::string_view out = whole;
    static constexpr std::string_view kHead = "<html><head></head><body>";
    static constexpr std::string_view kTail = "</body></html>";
    if (out.starts_with(kHead)) out.remove_prefix(kHead.size());
    if (out.ends_with(kTail)) out.remove_suffix(kTail.size());
    return std::string(out);
}

} // namespace feedreader::html
