/*
 * Splits URL references into components, resolves one against another and writes them back.
 * Parsing checks the whole text first, then peels scheme, authority, path, query and fragment off
 * the front in that order; resolution picks components from the base or the reference and removes
 * dot segments from the paths it builds. An optional component that is present but empty stays
 * distinct from an absent one throughout, so its delimiter survives writing. Only the wire form
 * escapes bytes, and it splits the authority again because the host follows a different rule.
 */
#include "feedreader/url/url.hpp"

namespace feedreader::url {
namespace {

// Setting bit 0x20 folds upper case onto lower case. Neighbours stay outside the range: "@"
// becomes 0x60 and "[" becomes 0x7B, just either side of a to z.
bool isAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// RFC 3986 section 2.3 and 2.2.
bool isUnreserved(unsigned char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// No control character, and every "%" opens a two-digit escape.
bool readableBytes(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c == '%') {
            // Both digits must lie inside the text, so "%4" at the end is refused.
            if (i + 2 >= s.size()) return false;
            if (!isHex(static_cast<unsigned char>(s[i + 1])) ||
                !isHex(static_cast<unsigned char>(s[i + 2])))
                return false;
            i += 2;
        }
    }
    return true;
}

// RFC 3986 section 5.2.4, on a path that is only ever shortened or copied.
std::string removeDotSegments(std::string_view in) {
    // Moves segments from in to out, with out acting as a stack. For "/a/b/../c", out grows to
    // "/a/b", the "/../" cuts it back to "/a", and "/c" gives "/a/c".
    std::string out;
    out.reserve(in.size());
    static constexpr std::string_view slash = "/";
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Removes two characters, not three: the second slash stays to open the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = slash;
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? slash : in.substr(3);
            // With nothing left to remove, out stays empty and the ".." is dropped, so "/../x"
            // becomes "/x".
            size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 because a leading slash belongs to this segment. At least one
            // character is therefore taken each time, which ends the loop, and empty segments as
            // in "a//b" are kept.
            size_t end = in.find('/', 1);
            if (end == std::string_view::npos) end = in.size();
            out.append(in.substr(0, end));
            in.remove_prefix(end);
        }
    }
    return out;
}

// RFC 3986 section 5.2.3.
std::string merge(const Reference& base, std::string_view refPath) {
    if (base.authority && base.path.empty()) {
        std::string merged(1, '/');
        merged.append(refPath);
        return merged;
    }
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(refPath);
    // Everything after the base's last slash is replaced: "/a/b" with "c" gives "/a/c".
    std::string merged = base.path.substr(0, slash + 1);
    merged.append(refPath);
    return merged;
}

// "#" can stand only in a fragment, where it is escaped too.
void appendEscaped(std::string& out, std::string_view component, bool keepNonAscii) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < component.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(component[i]);
        bool escape;
        switch (c) {
        case '"': case '<': case '>': case '\\': case '^': case '`':
        case '{': case '|': case '}': case '#':
            escape = true;
            break;
        case '%':
            // Leaving an existing escape alone keeps "%20" from turning into "%2520". Its two
            // digits then pass through the default case unchanged, while "%zz" becomes "%25zz".
            escape = !(i + 2 < component.size() && isHex(static_cast<unsigned char>(component[i + 1])) &&
                       isHex(static_cast<unsigned char>(component[i + 2])));
            break;
        default:
            escape = c <= 0x20 || c == 0x7f || (c >= 0x80 && !keepNonAscii);
        }
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

} // namespace

std::optional<Authority> splitAuthority(std::string_view a) {
    Authority out;
    // Splitting at the last "@" means "a@b@h" has userinfo "a@b" and host "h". This comes before
    // the port search, since userinfo may itself hold a ":".
    size_t at = a.rfind('@');
    if (at != std::string_view::npos) {
        out.userinfo = std::string(a.substr(0, at));
        a.remove_prefix(at + 1);
    }
    std::string_view host = a;
    std::string_view rest;
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(']');
        // A close of 1 is the empty literal "[]".
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        // IPv6address, IPvFuture and a zone identifier use only these (RFC 3986 3.2.2, RFC 6874).
        for (unsigned char c : a.substr(1, close - 1))
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':' && c != '%') return std::nullopt;
        host = a.substr(0, close + 1);
        rest = a.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return std::nullopt;
    } else {
        // An IPv6 address without brackets fails through this: "::1" leaves an empty host and the
        // port text ":1", which is not all digits.
        size_t colon = a.find(':'); // a reg-name holds no ":" (RFC 3986 3.2.2)
        if (colon != std::string_view::npos) {
            host = a.substr(0, colon);
            rest = a.substr(colon);
        }
        if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    // rest still starts with its ":", so "h:" gives a port that is present but empty, unlike "h".
    if (!rest.empty()) {
        std::string_view port = rest.substr(1);
        for (unsigned char c : port)
            if (!isDigit(c)) return std::nullopt;
        out.port = std::string(port);
    }
    out.host = std::string(host);
    return out;
}

std::optional<Reference> parse(std::string_view text) {
    // Runs on the whole text before splitting, so every component of a returned reference has
    // complete "%" escapes and no control characters.
    if (!readableBytes(text)) return std::nullopt;
    Reference r;
    // Appendix B: ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?
    std::string_view rest = text;
    // A colon ends a scheme only if it comes before any "/", "?" or "#": "a:b" has a scheme,
    // "/a:b" does not.
    size_t stop = rest.find_first_of(":/?#");
    if (stop != std::string_view::npos && stop > 0 && rest[stop] == ':') {
        std::string_view scheme = rest.substr(0, stop);
        if (!validScheme(scheme)) return std::nullopt;
        r.scheme = std::string(scheme);
        rest.remove_prefix(stop + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        if (end == std::string_view::npos) end = rest.size();
        std::string_view authority = rest.substr(0, end);
        // The split serves only as a check here; the authority is stored whole, so it can be
        // written back exactly as it was.
        if (!splitAuthority(authority)) return std::nullopt;
        r.authority = std::string(authority);
        rest.remove_prefix(end);
    }
    size_t end = rest.find_first_of("?#");
    if (end == std::string_view::npos) end = rest.size();
    r.path = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
    if (rest.starts_with('?')) {
        end = rest.find('#');
        if (end == std::string_view::npos) end = rest.size();
        // The "?" is skipped, and "a?" gives an empty query rather than none. This matters in
        // resolve, where an empty query still overrides the base's.
        r.query = std::string(rest.substr(1, end - 1));
        rest.remove_prefix(end);
    }
    if (rest.starts_with('#')) r.fragment = std::string(rest.substr(1));

    // A relative-path reference may not hold ":" in its first segment (RFC 3986 4.2):
    // ":x" would otherwise be read as a reference with an empty scheme.
    if (!r.scheme && !r.authority) {
        std::string_view first = std::string_view(r.path).substr(0, r.path.find('/'));
        if (first.find(':') != std::string_view::npos) return std::nullopt;
    }
    return r;
}

std::string toString(const Reference& r) {
    std::string out;
    if (r.scheme) {
        out += *r.scheme;
        out += ':';
    }
    if (r.authority) {
        out += "//";
        out += *r.authority;
    } else if (r.path.starts_with("//")) {
        // Resolution can leave such a path without an authority (RFC 3986 section 5.2.4
        // on "/..//x"); written as it is, it would read back as an authority.
        out += "/.";
    }
    out += r.path;
    if (r.query) {
        out += '?';
        out += *r.query;
    }
    if (r.fragment) {
        out += '#';
        out += *r.fragment;
    }
    return out;
}

Reference resolve(const Reference& base, const Reference& ref) {
    Reference t;
    if (ref.scheme) {
        t.scheme = ref.scheme;
        t.authority = ref.authority;
        t.path = removeDotSegments(ref.path);
        t.query = ref.query;
    } else {
        if (ref.authority) {
            t.authority = ref.authority;
            t.path = removeDotSegments(ref.path);
            t.query = ref.query;
        } else {
            if (ref.path.empty()) {
                // The base path is copied as it stands, so dot segments in it remain in this case.
                t.path = base.path;
                t.query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path[0] == '/')
                    t.path = removeDotSegments(ref.path);
                else
                    t.path = removeDotSegments(merge(base, ref.path));
                t.query = ref.query;
            }
            t.authority = base.authority;
        }
        t.scheme = base.scheme;
    }
    // A base fragment never carries over, even for an empty reference.
    t.fragment = ref.fragment;
    return t;
}

// Parses its own copy of the base, so the added slash does not reach the caller. A reference with
// no path sees the slash too: "?x" against "/blog" gives "/blog/?x". An empty reference returns
// the base without its fragment.
std::optional<std::string> resolveInScope(std::string_view baseText, std::string_view refText) {
    std::optional<Reference> base = parse(baseText);
    if (!base) return std::nullopt;
    std::optional<Reference> ref = parse(refText);
    if (!ref) return std::nullopt;
    // The base's last segment counts as a directory: /blog and post/1 give /blog/post/1.
    if (!refText.empty() && !base->path.empty() && base->path.back() != '/') base->path += '/';
    return toString(resolve(*base, *ref));
}

std::string toWireForm(const Reference& r) {
    std::string out;
    if (r.scheme) {
        out += *r.scheme;
        out += ':';
    }
    if (r.authority) {
        out += "//";
        // Split so that userinfo and host can be escaped differently. A Reference can be filled in
        // without parse, so the split may fail; the authority is then escaped as one piece,
        // non-ASCII bytes included.
        std::optional<Authority> a = splitAuthority(*r.authority);
        if (!a) {
            appendEscaped(out, *r.authority, false);
        } else {
            if (a->userinfo) {
                appendEscaped(out, *a->userinfo, false);
                out += '@';
            }
            appendEscaped(out, a->host, true);
            if (a->port) {
                out += ':';
                // Copied raw because splitAuthority lets only digits through.
                out += *a->port;
            }
        }
    }
    // The "?" and "#" delimiters are added outside appendEscaped, which would turn the "#" into
    // "%23".
    appendEscaped(out, r.path, false);
    if (r.query) {
        out += '?';
        appendEscaped(out, *r.query, false);
    }
    if (r.fragment) {
        out += '#';
        appendEscaped(out, *r.fragment, false);
    }
    return out;
}

} // namespace feedreader::url
