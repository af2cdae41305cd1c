/*
 * Puts the URL functions through parsing, resolution of a reference against a base, splitting of
 * an authority, and writing out, either as written or escaped for the wire. Text goes through
 * parse into a Reference; resolve combines two of them, and toString or toWireForm turns the
 * result back into text. Parsing keeps the parts as written and tells a part that is present but
 * empty from one that is absent. resolveInScope takes the two texts themselves and reads the last
 * segment of the base as a directory.
 */
#include "feedreader/url/url.hpp"

#include <gtest/gtest.h>

namespace url = feedreader::url;

namespace {

std::string resolveText(std::string_view base, std::string_view ref) {
    auto b = url::parse(base);
    auto r = url::parse(ref);
    // An ASSERT macro returns without a value and so cannot stand in a function that returns a
    // string; the check below keeps empty optionals from being dereferenced after the expectation
    // has failed.
    EXPECT_TRUE(b && r);
    if (!b || !r) return "<unreadable>";
    return url::toString(url::resolve(*b, *r));
}

struct Case {
    const char* in;
    const char* out;
};

} // namespace

// RFC 3986 section 5.4: every normal and abnormal example.
TEST(UrlResolve, Rfc3986Examples) {
    // The base has the path "/b/c/d;p" and the query "q". A relative path replaces what follows
    // the last "/", so "../g" becomes "/b/c/../g" and then "/b/g". An empty path keeps "d;p", and
    // the base's query gives way as soon as the reference has one of its own. "http:g" brings its
    // own scheme and is not merged, although the base has the same one.
    static const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(resolveText("http://a/b/c/d;p?q", c.in), c.out);
    }
}

TEST(UrlResolve, OddBases) {
    // In the last row the path loses its "/.." and is left with two leading slashes; straight
    // after "x:" these would announce the authority "b", so "/." is put in front. The mailto base
    // has no "/" in its path, so the reference replaces the whole path. An escaped "%2e%2E" is no
    // dot segment and stays.
    static const struct {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        // An authority with an empty path merges under "/".
        {"http://ex.com", "post/1", "http://ex.com/post/1"},
        // A relative base stays relative; leading "../" of a relative path drops away.
        {"dir/page", "x", "dir/x"},
        {"page", "../x", "x"},
        {"", "a/./b/../c", "a/c"},
        // Opaque and non-hierarchical bases.
        {"mailto:a@b", "c", "mailto:c"},
        {"urn:x:y", "#f", "urn:x:y#f"},
        // Characters are kept as written: nothing is encoded or case-folded.
        {"HTTP://Ex.COM/a b/", "caf\xc3\xa9 |x|?q=a b#F r", "HTTP://Ex.COM/a b/caf\xc3\xa9 |x|?q=a b#F r"},
        {"http://ex.com/%7Ea/", "%2e%2E/x", "http://ex.com/%7Ea/%2e%2E/x"},
        // A path that resolution leaves beginning "//" with no authority keeps reading
        // as a path.
        {"x:/a", "/..//b", "x:/.//b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(resolveText(c.base, c.ref), c.out);
    }
}

// The base in scope of a feed: its last segment counts as a directory.
TEST(UrlResolveInScope, BasePathGetsTrailingSlash) {
    // With "/blog" read as "/blog/", "../up" climbs out of blog itself and gives "/up". In the row
    // with "?x=1" the slash is added to the path and the base's query is dropped, giving
    // "/blog/post".
    static const struct {
        const char* base;
        const char* ref;
        const char* out;
    } cases[] = {
        {"http://ex.com/blog", "post/1", "http://ex.com/blog/post/1"},
        {"http://ex.com/blog", "?q", "http://ex.com/blog/?q"},
        {"http://ex.com/blog", "#f", "http://ex.com/blog/#f"},
        {"http://ex.com/blog", "../up", "http://ex.com/up"},
        {"http://ex.com/blog", "/abs", "http://ex.com/abs"},
        {"http://ex.com/blog", "//other/x", "http://other/x"},
        // An empty reference is the base itself, without the added "/".
        {"http://ex.com/blog", "", "http://ex.com/blog"},
        {"http://ex.com/blog/", "post/1", "http://ex.com/blog/post/1"},
        {"http://ex.com/blog?x=1", "post", "http://ex.com/blog/post"},
        // An empty base path is left alone.
        {"http://ex.com", "post/1", "http://ex.com/post/1"},
        {"http://ex.com", "?q", "http://ex.com?q"},
        {"http://ex.com/blog", "https://other.org/x", "https://other.org/x"},
        // A relative base, as a chain of relative xml:base values leaves it.
        {"feeds", "a", "feeds/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        EXPECT_EQ(url::resolveInScope(c.base, c.ref), c.out);
    }
    // The result is an empty optional when either text cannot be parsed: here the reference holds
    // a control character, then the base begins with a blank.
    EXPECT_EQ(url::resolveInScope("http://ex.com/", "a\x01"), std::nullopt);
    EXPECT_EQ(url::resolveInScope(" http://ex.com/", "a"), std::nullopt);
}

TEST(UrlParse, WhatCanBeRead) {
    // Blanks, quotes and brackets pass in a path, but the structure is checked. A ":" behind a "/"
    // or "?" ends no scheme, which is why "./a:b" and "?a:b" are readable while ":x", with an
    // empty scheme, is not. An empty port is accepted; one that holds anything but digits is not.
    static const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {"", true},
        {"http://ex.com/a b/c", true},
        {"http://ex.com/caf\xc3\xa9", true},
        {"http://ex.com/a|b[1]{2}^`\\\"<>", true},
        {"http://ex.com/?q=[x]&y={z}", true},
        {"#frag with blank", true},
        {"//host/p", true},
        {"mailto:a@b", true},
        {"a:b", true},
        {"http://[::1]/x", true},
        {"http://[::1]:8080/x", true},
        {"http://[fe80::1%25eth0]/", true},
        {"http://ex.com:/x", true},
        {"http://u:p@ex.com:80/", true},
        {"http://ex.com/%41%7e", true},
        {"./a:b", true},
        {"?a:b", true},
        {"h+t.t-p://x", true},
        // control characters anywhere
        {"http://ex.com/a\tb", false},
        {"http://ex.com/a\nb", false},
        {"http://ex.com/\x01", false},
        {"http://ex.com/\x7f", false},
        {"#\x1f", false},
        // malformed percent-escapes
        {"http://ex.com/%zz", false},
        {"http://ex.com/%4", false},
        {"http://ex.com/a%", false},
        {"#%g0", false},
        // schemes
        {" http://ex.com/", false},
        {"1http://x", false},
        {"ht tp://x", false},
        {"h_t://x", false},
        {":x", false},
        {"caf\xc3\xa9:x", false},
        // authorities
        {"http://[::1/x", false},
        {"http://[]/x", false},
        {"http://[::1]x/", false},
        {"http://a]b/", false},
        {"http://a[b/", false},
        {"http://[::1]]/", false},
        {"http://[a b]/", false},
        {"http://ex.com:80x/", false},
        {"http://ex.com:-1/", false},
        {"http://ex.com:8:0/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(url::parse(c.text).has_value(), c.readable);
    }
}

TEST(UrlParse, PartsAsWritten) {
    // The first "#" ends the query, so the second belongs to the fragment. Case and "%20" come
    // back as they were.
    auto r = url::parse("HTTP://User@Ex.COM:8080/a%20b c?x=1&y#Top#2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scheme, "HTTP");
    EXPECT_EQ(r->authority, "User@Ex.COM:8080");
    EXPECT_EQ(r->path, "/a%20b c");
    EXPECT_EQ(r->query, "x=1&y");
    EXPECT_EQ(r->fragment, "Top#2");
    EXPECT_EQ(url::toString(*r), "HTTP://User@Ex.COM:8080/a%20b c?x=1&y#Top#2");

    // Empty parts are present but empty, and come back written.
    r = url::parse("http://?#");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->authority, "");
    EXPECT_EQ(r->path, "");
    EXPECT_EQ(r->query, "");
    EXPECT_EQ(r->fragment, "");
    // The delimiters are written because their parts are present; were an empty part treated as
    // absent, just "http:" would come back.
    EXPECT_EQ(url::toString(*r), "http://?#");

    r = url::parse("rel/path");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->scheme);
    EXPECT_FALSE(r->authority);
    EXPECT_FALSE(r->query);
    EXPECT_FALSE(r->fragment);
}

TEST(UrlAuthority, Split) {
    // The last "@" ends the userinfo, which may hold one itself; the ":" in "u:p" starts no port.
    auto a = url::splitAuthority("u:p@w@Host.example:8080");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->userinfo, "u:p@w");
    EXPECT_EQ(a->host, "Host.example");
    EXPECT_EQ(a->port, "8080");

    a = url::splitAuthority("[2001:db8::7]:443");
    // The colons inside the brackets belong to the address, and the brackets stay part of the
    // host.
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->userinfo);
    EXPECT_EQ(a->host, "[2001:db8::7]");
    EXPECT_EQ(a->port, "443");

    a = url::splitAuthority("ex.com:");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "ex.com");
    // A ":" with nothing behind it gives a port that is present but empty; the empty authority
    // below has no ":" and so no port.
    EXPECT_EQ(a->port, "");

    a = url::splitAuthority("");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "");
    EXPECT_FALSE(a->port);

    EXPECT_FALSE(url::splitAuthority("[::1"));
    EXPECT_FALSE(url::splitAuthority("ex.com:http"));
}

TEST(UrlWireForm, EscapesOnlyWhatCannotStandRaw) {
    // Bytes beyond ASCII are escaped one at a time: é is C3 A9 and becomes "%C3%A9". A "#" inside
    // the fragment is escaped as well, so "#a#b c" gives "#a%23b%20c" and the first one alone
    // still marks the fragment.
    static const Case cases[] = {
        {"http://ex.com/a b", "http://ex.com/a%20b"},
        {"http://ex.com/caf\xc3\xa9?q=\xc3\xa9", "http://ex.com/caf%C3%A9?q=%C3%A9"},
        {"http://ex.com/\"<>\\^`{|}", "http://ex.com/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        // Existing escapes are never encoded again.
        {"http://ex.com/a%20b%2F", "http://ex.com/a%20b%2F"},
        // Reserved characters keep their meaning.
        {"http://u:p@ex.com:81/a;b=c/[d]?x=1&y=$@!#f", "http://u:p@ex.com:81/a;b=c/[d]?x=1&y=$@!#f"},
        {"http://ex.com/#a#b c", "http://ex.com/#a%23b%20c"},
        // Userinfo is escaped; an international host name is left for the HTTP client.
        {"http://j\xc3\xb6 e@b\xc3\xbc"
         "cher.example/",
         "http://j%C3%B6%20e@b\xc3\xbc"
         "cher.example/"},
        {"http://[::1]:8080/x y", "http://[::1]:8080/x%20y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto r = url::parse(c.in);
        ASSERT_TRUE(r);
        EXPECT_EQ(url::toWireForm(*r), c.out);
    }
    // A reference built by hand may hold a stray "%", which is escaped.
    url::Reference r;
    // Parsing refuses a "%" without two hex digits behind it, so the fields are set directly.
    r.scheme = "http";
    r.authority = "ex.com";
    r.path = "/100%";
    EXPECT_EQ(url::toWireForm(r), "http://ex.com/100%25");
}
