// Relative references against a base URL, and hrefs turned into link targets.
#include "conv/link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace conv::link;

// The resolved text, or "status 0x…".
std::string resolve(std::string_view base, std::string_view ref) {
    const auto r = resolve_relative_url(base, ref);
    if (const auto* status = std::get_if<std::uint32_t>(&r)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "status 0x%08x", *status);
        return buf;
    }
    const auto& out = std::get<ResolvedUrl>(r);
    // The parts handed back are those of the text handed back.
    EXPECT_EQ(out.parts, std::get<ParsedUrl>(parse_url(out.text))) << out.text;
    // Every failure path returns the "status" form above, so one string comparison covers results
    // and refusals alike.
    return out.text;
}

TEST(RelativeUrl, AgainstAPageWithQueryAndFragment) {
    // The base carries both a query and a fragment. The cases show the base's fragment is never
    // kept. The base's query survives only when the reference has an empty path and no query, as
    // "" and "#t" show. An empty fragment ("#") is dropped from the output.
    const std::string base = "http://h/a/b/c.html?q#f";
    const struct {
        std::string ref, expected;
    } cases[] = {
        {"d.html", "http://h/a/b/d.html"},
        {"../d.html", "http://h/a/d.html"},
        {"e/./f/../g", "http://h/a/b/e/g"},
        {"../../../d.html", "http://h/../d.html"},
        {"./", "http://h/a/b/"},
        {".", "http://h/a/b/"},
        {"..", "http://h/a/"},
        {"#t", "http://h/a/b/c.html?q#t"},
        {"?z", "http://h/a/b/c.html?z"},
        {"?z#t", "http://h/a/b/c.html?z#t"},
        {"", "http://h/a/b/c.html?q"},
        {"#", "http://h/a/b/c.html?q"},
        {"/r/s.html", "http://h/r/s.html"},
        {"/r/../s.html", "http://h/r/../s.html"},
        {"//other/p", "http://other/p"},
        {"//u@other:8/p", "http://u:@other:8/p"},
        {"//:80/x", "http://h/x"},
        {"ftp://x/y", "ftp://x/y"},
        {"ftp://x/../y", "ftp://x/../y"},
        {"a./..b/c", "http://h/a/b/a./..b/c"},
        {"x/..", "http://h/a/b/"},
        {"x/.", "http://h/a/b/x/"},
        {"x//../y", "http://h/a/b/x/y"},
        {"x\\..\\y", "http://h/a/b/x\\..\\y"},
        {"d.html?k=1#s", "http://h/a/b/d.html?k=1#s"},
    };
    // Each case reports its reference on failure, so one bad entry does not hide the rest.
    for (const auto& c : cases) EXPECT_EQ(resolve(base, c.ref), c.expected) << c.ref;
}

TEST(RelativeUrl, OtherBases) {
    const struct {
        std::string base, ref, expected;
    } cases[] = {
        {"file:///C:/dir/page.html", "img/p.gif", "file:///C:/dir/img/p.gif"},
        {"file:///C:/dir/page.html", "../up.html", "file:///C:/up.html"},
        {"http://h/a/./b/../c/d", "e", "http://h/a/c/e"},
        {"http://h/a/b", "../../../x", "http://h/../../x"},
        {"http://host", "a/../b", "http://host/a/../b"},
        {"http://host?q", "a", "http://host?q/a"},  // '?' does not end an authority
        {"http://u@h/x/y", "z", "http://u:@h/x/z"},
        {"page.html", "other.html", "//other.html"},
        {"dir/page.html", "../x", "//x"},
        {"", "any/../thing", "any/../thing"},
        {"#only", "x/./y", "///x/./y"},  // a fragment is a component: no copy
        {"mailto:a@b", "c", "mailto://c"},
    };
    // A base without a scheme or authority still gains "//" in these results, e.g. "page.html"
    // plus "other.html" gives "//other.html". So the output is not the plain relative merge.
    for (const auto& c : cases) EXPECT_EQ(resolve(c.base, c.ref), c.expected) << c.base << " + " << c.ref;
}

TEST(RelativeUrl, Bounds) {
    // One byte more than the 65535-byte base that still parses further down, so the limit is found
    // between these two lengths.
    const std::string huge(65536, 'a');
    EXPECT_EQ(resolve(huge, "x"), "status 0x800c0003");
    EXPECT_EQ(resolve("http://h/", huge), "status 0x800c0005");
    // An all-'a' base has no '/', so its only segment is replaced and just "x" remains after the
    // "//".
    EXPECT_EQ(resolve(huge.substr(1), "x"), "//x");  // a 65535-byte base still parses

    // A reference with a scheme is copied: 2048 bytes pass, 2049 do not.
    const std::string scheme_ref = "ftp://x/" + std::string(2040, 'p');
    EXPECT_EQ(resolve("http://h/", scheme_ref), scheme_ref);
    EXPECT_EQ(resolve("http://h/", scheme_ref + "p"), "status 0x800c0006");

    // A built result is sized first: exactly 2048 bytes pass.
    const std::string base = "http://h/dir/";
    // The base is 13 bytes, so fits holds 2035 'r's and the result is exactly 2048 bytes.
    const std::string fits(2048 - base.size(), 'r');
    EXPECT_EQ(resolve(base, fits), base + fits);
    EXPECT_EQ(resolve(base, fits + "r"), "status 0x800c0006");
    // Dot segments removed before the count: a long reference that shrinks fits.
    EXPECT_EQ(resolve(base, std::string(3000, 'x') + "/../y"), "http://h/dir/y");
    // Pending ".." count in the length.
    std::string climbs;
    for (int i = 0; i < 700; ++i) climbs += "../";
    EXPECT_EQ(resolve("http://h/a", climbs + "z"), "status 0x800c0006");
    EXPECT_EQ(resolve("http://h/a", climbs.substr(0, 3 * 600) + "z").size(), 9u + 1800u + 1u);
}

// ---- the resolution against RFC 3986 --------------------------------------------------

// The RFC's components; `has_*` tells an empty component from an absent one.
struct RfcUrl {
    std::string scheme, authority, path, query, fragment;
    // Without these flags, "x?" and "x" would parse the same and recompose differently.
    bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

RfcUrl rfc_parse(std::string_view s) {
    RfcUrl u;
    if (const auto hash = s.find('#'); hash != std::string_view::npos) {
        u.has_fragment = true;
        u.fragment = s.substr(hash + 1);
        s = s.substr(0, hash);
    }
    if (const auto q = s.find('?'); q != std::string_view::npos) {
        u.has_query = true;
        u.query = s.substr(q + 1);
        s = s.substr(0, q);
    }
    // A scheme needs a colon that is not the first byte and has no '/' before it: ":x" and "a/b:c"
    // have none.
    if (const auto colon = s.find(':'); colon != std::string_view::npos && colon > 0 &&
                                        s.substr(0, colon).find('/') == std::string_view::npos) {
        u.has_scheme = true;
        u.scheme = s.substr(0, colon);
        s = s.substr(colon + 1);
    }
    if (s.starts_with("//")) {
        u.has_authority = true;
        const auto slash = s.find('/', 2);
        u.authority = s.substr(2, slash == std::string_view::npos ? s.npos : slash - 2);
        // An authority with nothing after it leaves an empty path.
        s = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
    }
    u.path = s;
    return u;
}

// Section 5.2.4; `climbed` is set when a ".." would go above the root.
std::string remove_dot_segments(std::string in, bool& climbed) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) in.erase(0, 3);
        else if (in.starts_with("./")) in.erase(0, 2);
        else if (in.starts_with("/./")) in.erase(0, 2);
        else if (in == "/.") in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            const auto last = out.rfind('/');
            if (last == std::string::npos) climbed = true;
            // Erasing from the last '/' drops the final output segment together with its leading
            // slash.
            out.erase(last == std::string::npos ? 0 : last);
        } else if (in == "." || in == "..") in.clear();
        else {
            // The search starts at 1, so a leading '/' travels with its segment into out.
            const auto next = in.find('/', 1);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

// Section 5.2.2 with the merge of 5.2.3 and recomposition of 5.3.
std::string rfc_resolve(std::string_view base_text, std::string_view ref_text, bool& climbed) {
    // A reference with a scheme, or with an authority, replaces the base wholesale, with only its
    // dots removed. Otherwise the path is taken from the reference and the scheme and authority
    // from the base.
    const RfcUrl b = rfc_parse(base_text), r = rfc_parse(ref_text);
    RfcUrl t;
    if (r.has_scheme) {
        t = r;
        t.path = remove_dot_segments(r.path, climbed);
    } else {
        if (r.has_authority) {
            t = r;
            t.path = remove_dot_segments(r.path, climbed);
        } else {
            // An empty reference path keeps the base path unchanged, dots and all. The base query
            // survives only when the reference has none.
            if (r.path.empty()) {
                t.path = b.path;
                t.has_query = r.has_query || b.has_query;
                t.query = r.has_query ? r.query : b.query;
            } else {
                if (r.path.starts_with('/')) {
                    t.path = remove_dot_segments(r.path, climbed);
                } else {
                    // Merge: the base path up to and including its last '/', then the reference. A
                    // base path without '/' contributes nothing.
                    const auto slash = b.path.rfind('/');
                    const std::string merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r.path;
                    t.path = remove_dot_segments(merged, climbed);
                }
                t.has_query = r.has_query;
                t.query = r.query;
            }
            t.has_authority = b.has_authority;
            t.authority = b.authority;
        }
        t.has_scheme = b.has_scheme;
        t.scheme = b.scheme;
        t.has_fragment = r.has_fragment;
        t.fragment = r.fragment;
    }
    std::string out;
    // Delimiters follow the has_* flags rather than emptiness, so an empty but present query still
    // prints "?".
    if (t.has_scheme) out += t.scheme + ":";
    if (t.has_authority) out += "//" + t.authority;
    out += t.path;
    if (t.has_query) out += "?" + t.query;
    if (t.has_fragment) out += "#" + t.fragment;
    return out;
}

// Generated within the common ground of the two readings: bases with an
// authority (no user) and a non-empty path without dot segments; queries and
// fragments never empty; dot segments only in relative paths.
class Generator {
public:
    // A fixed seed makes every run draw the same pairs, so a failure names a reproducible base and
    // reference.
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string base() {
        std::string b = pick({"http", "https", "file", "x-y.z"}) + "://" + pick({"h", "host.example", "", "h:8080"});
        const int depth = below(4);
        for (int i = 0; i < depth; ++i) b += "/" + name();
        // The empty last-segment option gives a base path ending in '/'.
        b += "/" + pick({"", "page.html", "x", "a.b"});
        if (below(2)) b += "?" + name();
        if (below(3) == 0) b += "#" + name();
        return b;
    }

    std::string reference() {
        std::string r;
        // Outcomes 4 to 6 all fall to the default, so three draws in seven give a dotted relative
        // path.
        switch (below(7)) {
        case 0: r = pick({"ftp", "g", "mailto"}) + ":" + plain_path(true); break;
        case 1: r = "//" + pick({"other", "o:1", "w.x"}) + plain_path(true); break;
        case 2: r = plain_path(true); break;
        case 3: break;  // empty path
        default: r = dotted_path(); break;
        }
        if (below(3) == 0) r += "?" + name();
        if (below(3) == 0) r += "#" + name();
        return r;
    }

private:
    // uniform_int_distribution bounds are inclusive, hence n - 1: the result lies in 0 to n-1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string pick(std::initializer_list<const char*> options) {
        return *(options.begin() + below(static_cast<int>(options.size())));
    }
    // "a.", "..b" and "%2F" look like dot segments or slashes but are ordinary segment text.
    std::string name() { return pick({"a", "b", "cc", "d.e", "a.", "..b", "x_y", "%2F"}); }
    std::string plain_path(bool leading) {
        std::string p;
        const int n = 1 + below(3);
        // With leading true every segment gets a '/', which keeps the path absolute after a scheme
        // or authority.
        for (int i = 0; i < n; ++i) p += (leading || i ? "/" : "") + name();
        if (below(3) == 0) p += "/";
        return p;
    }
    std::string dotted_path() {
        std::string p;
        const int n = 1 + below(5);
        for (int i = 0; i < n; ++i) {
            if (i) p += "/";
            // The empty pick produces "//" inside the path.
            p += below(2) ? name() : pick({".", "..", ""});
        }
        // An empty first pick would give "/b"; the "." prefix turns it into "./b" so it stays
        // relative. An empty path becomes ".".
        if (p.empty() || p[0] == '/') p = "." + p;  // stays relative
        return p;
    }
    std::mt19937 rng_;
};

TEST(RelativeUrl, AgreesWithRfc3986OnGeneratedReferences) {
    Generator gen(20261215);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string base = gen.base(), ref = gen.reference();
        bool climbed = false;
        const std::string expected = rfc_resolve(base, ref, climbed);
        // Only pairs whose RFC resolution stayed at or below the root are compared.
        if (climbed) continue;  // above the root the two part ways on purpose
        ASSERT_EQ(resolve(base, ref), expected) << base << " + " << ref;
        ++compared;
    }
    // Most generated pairs stay below the root; a generator gone wrong would compare few.
    EXPECT_GT(compared, 15000);
}

// ---- hrefs ----------------------------------------------------------------------------

struct Target {
    std::string text;
    std::uint32_t page_length;
    bool has_fragment;
    std::uint32_t fragment_start, fragment_length;
    // -1 when no external document matched, otherwise the matched document's index.
    std::int32_t external;
    bool operator==(const Target&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Target& t) {
    return os << "'" << t.text << "' page " << t.page_length << " fragment " << t.has_fragment << "@"
              << t.fragment_start << "+" << t.fragment_length << " external " << t.external;
}

Target target_of(const HrefTarget& t) {
    return {t.text, t.page_length, t.has_fragment, t.fragment_start, t.fragment_length, t.external_document};
}

TEST(HrefRewrite, InThePage) {
    // The cases show that a backslash in the path becomes '/', while one in the query is kept. The
    // current-page check is case-sensitive ("P.html" stays a page link), and whitespace-only hrefs
    // give empty text.
    const std::string base = "http://h/d/p.html";
    const struct {
        std::string href;
        std::optional<std::string> current;
        Target expected;
    } cases[] = {
        {"q.html#s", std::nullopt, {"http://h/d/q.html#s", 17, true, 18, 1, -1}},
        {"q.html", std::nullopt, {"http://h/d/q.html", 17, false, 0, 0, -1}},
        {"#top", std::nullopt, {"#top", 0, true, 1, 3, -1}},
        {"#top", "http://h/d/p.html", {"#top", 0, true, 1, 3, -1}},
        {"#", std::nullopt, {"#", 0, true, 1, 0, -1}},
        {"p.html#x", "http://h/d/p.html", {"http://h/d/p.html#x", 0, true, 18, 1, -1}},
        {"P.html#x", "http://h/d/p.html", {"http://h/d/P.html#x", 17, true, 18, 1, -1}},
        {"p.html", "http://h/d/p.html", {"http://h/d/p.html", 0, false, 0, 0, -1}},
        {" \t\r\n ", std::nullopt, {"", 0, false, 0, 0, -1}},
        {"", std::nullopt, {"", 0, false, 0, 0, -1}},
        {"  sub\\x.html \n ", std::nullopt, {"http://h/d/sub/x.html", 21, false, 0, 0, -1}},
        {"sub.html \n", std::nullopt, {"http://h/d/sub.html ", 20, false, 0, 0, -1}},
        {"a\n  b.html", std::nullopt, {"http://h/d/ab.html", 18, false, 0, 0, -1}},
        {"/r.html?a\\b#c", std::nullopt, {"http://h/r.html?a\\b#c", 19, true, 20, 1, -1}},
    };
    for (const auto& c : cases) {
        // The view points into c.current, which lives for the whole iteration.
        const auto current = c.current ? std::optional<std::string_view>(*c.current) : std::nullopt;
        // nullptr: no external registry is consulted.
        const auto r = rewrite_href(c.href, base, current, nullptr);
        ASSERT_TRUE(r) << c.href;
        EXPECT_EQ(target_of(*r), c.expected) << c.href;
    }
}

TEST(HrefRewrite, Refusals) {
    // Without a base every href is refused, even one into the page.
    for (const std::string href : {"#top", "x.html", ""}) {
        const auto r = rewrite_href(href, std::nullopt, std::nullopt, nullptr);
        ASSERT_FALSE(r) << href;
        EXPECT_EQ(r.error().refusal().text, kTextNoBase);
    }
    // A resolution past 2048 bytes.
    const std::string base = "http://h/d/";
    // 2037 'x's after the 11-byte base resolve to exactly 2048 bytes; one more is refused.
    const auto fits = rewrite_href(std::string(2048 - base.size(), 'x'), base, std::nullopt, nullptr);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->text.size(), 2048u);
    const auto over = rewrite_href(std::string(2049 - base.size(), 'x'), base, std::nullopt, nullptr);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().refusal().label, kLabelRewriteHref);
    EXPECT_EQ(over.error().refusal().text, kTextResolutionFailed);
}

// A registry of one document under a prefix, matched as the external
// documents match: letters without case, the position after the prefix.
struct OnePrefix {
    std::string prefix;
    std::uint32_t index;
    // Records every URL offered, so tests can check what the registry was asked.
    std::vector<std::string> asked;
    // The lambda captures this, so the OnePrefix must outlive every copy of the returned matcher.
    ExternalPrefixes matcher() {
        return [this](std::string_view url) -> std::optional<ExternalMatch> {
            asked.emplace_back(url);
            if (url.size() < prefix.size()) return std::nullopt;
            for (std::size_t i = 0; i < prefix.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(url[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
                    return std::nullopt;
            // Reports how much of the URL the prefix took, plus this document's index.
            return ExternalMatch{prefix.size(), index};
        };
    }
};

TEST(HrefRewrite, IntoExternalDocuments) {
    // The cases show the text after the prefix is lowercased and given a trailing '#' when it has
    // none. A kept fragment such as "#Sec" still leaves has_fragment false. An unmatched href
    // resolves against the base as usual.
    OnePrefix other{"Other/", 3, {}};
    const ExternalPrefixes match = other.matcher();
    const struct {
        std::string href;
        Target expected;
    } cases[] = {
        {"Other/Chap1.HTML?v=2", {"chap1.html?v=2#", 15, false, 0, 0, 3}},
        {"Other/Chap1.html#Sec", {"chap1.html#Sec", 14, false, 0, 0, 3}},
        {" other/Dir/A.htm\n ", {"dir/a.htm#", 10, false, 0, 0, 3}},
        {"Other/http://x/Y", {"/y#", 3, false, 0, 0, 3}},
        {"Elsewhere/x.html", {"http://h/Elsewhere/x.html", 25, false, 0, 0, -1}},
    };
    for (const auto& c : cases) {
        const auto r = rewrite_href(c.href, "http://h/p.html", std::nullopt, &match);
        ASSERT_TRUE(r) << c.href;
        EXPECT_EQ(target_of(*r), c.expected) << c.href;
    }
    // An external match needs no base.
    EXPECT_TRUE(rewrite_href("Other/x", std::nullopt, std::nullopt, &match));

    // Hrefs into the page, and empty ones, are never offered to the registry.
    other.asked.clear();
    EXPECT_TRUE(rewrite_href("#Other/x", "http://h/p.html", std::nullopt, &match));
    EXPECT_TRUE(rewrite_href(" \n", "http://h/p.html", std::nullopt, &match));
    // Neither call reached the matcher, so nothing was recorded.
    EXPECT_TRUE(other.asked.empty());
    // What is offered is the cleaned text.
    EXPECT_TRUE(rewrite_href(" Oth\ter/x\\y", "http://h/p.html", std::nullopt, &match));
    // The matcher sees the href with whitespace and the tab removed and the backslash turned into
    // '/'.
    EXPECT_EQ(other.asked, std::vector<std::string>{"Other/x/y"});
}

TEST(HrefRewrite, ExternalRewriteBound) {
    OnePrefix other{"E/", 0, {}};
    const ExternalPrefixes match = other.matcher();
    // The rewrite adds a '#': a path of 2047 bytes fits, 2048 do not.
    const auto fits = rewrite_href("E/" + std::string(2047, 'a'), std::nullopt, std::nullopt, &match);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->text.size(), 2048u);
    const auto over = rewrite_href("E/" + std::string(2048, 'a'), std::nullopt, std::nullopt, &match);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().refusal().text, kTextExternalTooLong);
}

}  // namespace
