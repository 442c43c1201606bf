// The registry of documents outside a conversion: prefix matching, targets
// by page key and anchor, and the key numbers its numbering gives.
#include "css/externals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using css::externals::DocumentEntry;
using css::externals::ExternalDocuments;
using css::externals::kKeepsPrefix;
using css::externals::kLookupFailed;
using css::externals::kMatchesWholeUrl;
using css::externals::PrefixMatch;

// The no-document status in the signed type that `.error()` carries, so it compares with what
// add_target and find_target give for a document index past the registry.
constexpr auto kNoDocument = static_cast<std::int32_t>(css::externals::STATUS_NO_DOCUMENT);

// Expects find_target itself not to fail, and reports the page and anchor if it does. It then
// returns the inner optional key. An empty result therefore means either "no key" or an error that
// has already been reported.
std::optional<std::uint32_t> found(const ExternalDocuments& reg, std::uint32_t d, std::string_view page,
                                   std::string_view anchor = {}) {
    const auto r = reg.find_target(d, page, anchor);
    EXPECT_TRUE(r) << page << "#" << anchor;
    return r ? *r : std::nullopt;
}

// Each case builds a fresh registry and checks the prefix match and the matched mark. In
// "./Other/Chap1.html" against "Other", the leading "./" is skipped (2), "Other" adds 5 and the
// following slash 1, so the page key starts at 8 in document 0. With kKeepsPrefix on "../Other/x"
// only "../" is skipped, so the start stays at 3.
TEST(ExternalDocuments, MatchPrefix) {
    struct Case {
        const char* name;
        std::vector<DocumentEntry> documents;
        std::string url;
        std::optional<PrefixMatch> want;
    };
    const std::vector<Case> cases = {
        {"the slash after a prefix without one is passed over", {{"o.vzr", "Other", "", 0}}, "./Other/Chap1.html",
         PrefixMatch{8, 0}},
        {"letters match without case", {{"o.vzr", "other/", "", 0}}, "OTHER/x", PrefixMatch{6, 0}},
        {"a prefix ending in a slash takes no second one", {{"o.vzr", "Other/", "", 0}}, "Other//x",
         PrefixMatch{6, 0}},
        {"a whole URL without bit 17", {{"o.vzr", "Other/", "", 0}}, "Other/", std::nullopt},
        {"a whole URL with bit 17", {{"o.vzr", "Other/", "", kMatchesWholeUrl}}, "Other/", PrefixMatch{6, 0}},
        {"the first of two matching documents wins",
         {{"a.vzr", "Oth", "", 0}, {"b.vzr", "Other", "", 0}},
         "Other/x",
         PrefixMatch{3, 0}},
        {"an empty name never matches", {{"", "Other", "", 0}, {"b.vzr", "Oth", "", 0}}, "Other/x",
         PrefixMatch{3, 1}},
        {"an empty prefix never matches", {{"a.vzr", "", "", kMatchesWholeUrl}}, "x", std::nullopt},
        {"bit 16 keeps the prefix in the page key", {{"o.vzr", "Other", "", kKeepsPrefix}}, "../Other/x",
         PrefixMatch{3, 0}},
        {"leading dots, slashes and backslashes are skipped once", {{"o.vzr", "x", "", 0}}, ".\\/.x/y",
         PrefixMatch{6, 0}},
        {"a URL of dots and slashes alone", {{"o.vzr", ".", "", kMatchesWholeUrl}}, "./..", std::nullopt},
        {"a prefix longer than the URL", {{"o.vzr", "Other/longer", "", 0}}, "Other/", std::nullopt},
        {"a difference past the first byte", {{"o.vzr", "Othex", "", 0}}, "Other/x", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new registry per case, so no document keeps the kLinkMatched bit from an earlier case.
        ExternalDocuments reg;
        for (const auto& d : c.documents) reg.add_document(d);
        EXPECT_EQ(reg.match_prefix(c.url), c.want) << c.name;
        // Only the winner is marked.
        for (std::size_t i = 0; i < reg.documents.size(); ++i) {
            // The winner is recognised by kLinkMatched in its state bits.
            const bool marked = (reg.documents[i].state & css::externals::kLinkMatched) != 0;
            // Exactly the winning document carries the mark. When there is no match, no document
            // does.
            EXPECT_EQ(marked, c.want && c.want->document == i) << c.name << " document " << i;
        }
    }
}

// Pages are merged without regard to case and keep the spelling first added ("Chap1.HTML").
// Anchors stay distinct by case, and a repeated "Sec" on the same page adds nothing, leaving two
// anchors.
TEST(ExternalDocuments, PageKeysFoldAnchorsKeepTheirCase) {
    ExternalDocuments reg;
    reg.add_document({"o.vzr", "Other", "", 0});
    ASSERT_TRUE(reg.add_target(0, "Chap1.HTML", {}));
    ASSERT_TRUE(reg.add_target(0, "chap1.html", "Sec"));
    ASSERT_TRUE(reg.add_target(0, "CHAP1.html", "sec"));
    ASSERT_TRUE(reg.add_target(0, "chap1.html", "Sec"));
    // All four targets belong to document 0, so they share one target set.
    ASSERT_EQ(reg.target_sets.size(), 1u);
    const auto& pages = reg.target_sets[0].pages;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page_key, "Chap1.HTML");
    ASSERT_TRUE(pages[0].anchors);
    ASSERT_EQ(pages[0].anchors->size(), 2u);
    EXPECT_EQ((*pages[0].anchors)[0].name, "Sec");
    EXPECT_EQ((*pages[0].anchors)[1].name, "sec");

    // Zero from number_targets means the document was numbered.
    ASSERT_EQ(reg.number_targets(0), 0);
    // Keys from the last anchor to the first, after the page's own.
    EXPECT_EQ(found(reg, 0, "chap1.HTML"), 0u);
    EXPECT_EQ(found(reg, 0, "Chap1.html", "sec"), 1u);
    EXPECT_EQ(found(reg, 0, "Chap1.html", "Sec"), 2u);
    // Anchor lookup is exact, so "SEC" matches neither "Sec" nor "sec".
    EXPECT_EQ(found(reg, 0, "Chap1.html", "SEC"), std::nullopt);
}

// Document 1 gets page A, then page B, then B#x. Numbering starts at the last page: B takes 0 and
// its anchor x takes 1, then A takes 2.
TEST(ExternalDocuments, NumberingFromTheLastPageToTheFirst) {
    ExternalDocuments reg;
    reg.add_document({"one.vzr", "One", "", 0});
    reg.add_document({"two.vzr", "Two", "", 0});
    ASSERT_TRUE(reg.add_target(1, "A", {}));
    ASSERT_TRUE(reg.add_target(1, "B", {}));
    ASSERT_TRUE(reg.add_target(1, "B", "x"));
    // Not numbered yet: nothing is found.
    EXPECT_EQ(found(reg, 1, "B"), std::nullopt);

    // The first document has no targets: nothing to number.
    ASSERT_EQ(reg.number_targets(0), 0);
    // A document with no targets adds nothing to the shared numbering.
    EXPECT_TRUE(reg.numbering.empty());
    ASSERT_EQ(reg.number_targets(1), 0);
    EXPECT_EQ(found(reg, 1, "B"), 0u);
    EXPECT_EQ(found(reg, 1, "B", "x"), 1u);
    EXPECT_EQ(found(reg, 1, "A"), 2u);

    // One count record, for the only document that had targets: 2 pages holding 3 keys.
    ASSERT_EQ(reg.document_counts.size(), 1u);
    EXPECT_EQ(reg.document_counts[0].document, 1u);
    EXPECT_EQ(reg.document_counts[0].pages, 2u);
    EXPECT_EQ(reg.document_counts[0].keys, 3u);
    // Page counts follow numbering order: page index 1 (B, its own key plus x) first, then page
    // index 0 (A).
    ASSERT_EQ(reg.page_counts.size(), 2u);
    EXPECT_EQ(reg.page_counts[0].page, 1u);
    EXPECT_EQ(reg.page_counts[0].keys, 2u);
    EXPECT_EQ(reg.page_counts[1].page, 0u);
    EXPECT_EQ(reg.page_counts[1].keys, 1u);

    // Numbering again gives no keys; a later target waits for a numbering that never comes.
    ASSERT_TRUE(reg.add_target(1, "C", {}));
    // A second numbering of document 1 still returns 0 but assigns nothing. The numbering keeps
    // its 3 keys and the late page C stays unfound.
    ASSERT_EQ(reg.number_targets(1), 0);
    EXPECT_EQ(reg.numbering.size(), 3u);
    EXPECT_EQ(found(reg, 1, "C"), std::nullopt);

    // Keys stay dense over the registry: the first document's come after.
    ASSERT_TRUE(reg.add_target(0, "P", "a"));
    ASSERT_EQ(reg.number_targets(0), 0);
    // Keys 0–2 are taken, so document 0's only key continues at 3.
    EXPECT_EQ(found(reg, 0, "P", "a"), 3u);
    // A page reached only through an anchor has no key of its own.
    EXPECT_EQ(found(reg, 0, "P"), std::nullopt);
}

// The fourth document field decides what add_target reports. With 0 it never reports a new target.
// With 3 it reports the first sight of a page, or of a page and anchor pair, as new. "P" counts as
// the already seen "p" because pages fold case.
TEST(ExternalDocuments, NewTargetFlagFollowsTheLookupWord) {
    ExternalDocuments reg;
    reg.add_document({"by-name", "a", "", 0});
    // Document 1's fourth field is 3, which turns on the "new" reports.
    reg.add_document({"other", "b", "", 3});
    struct Step {
        std::uint32_t document;
        const char* page;
        const char* anchor;
        bool want;
    };
    const std::vector<Step> steps = {
        {0, "p", "", false}, {0, "q", "x", false},           // lookup word 0: never new
        {1, "p", "", true},  {1, "P", "", false},            // a page new, then the same page
        {1, "p", "x", true}, {1, "p", "x", false}, {1, "q", "y", true},
    };
    for (const Step& s : steps) {
        const auto r = reg.add_target(s.document, s.page, s.anchor);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, s.want) << s.document << " " << s.page << "#" << s.anchor;
    }
}

TEST(ExternalDocuments, Failures) {
    ExternalDocuments reg;
    reg.add_document({"d", "p", "", 0});
    // Page and anchor names are accepted up to 512 bytes; 513 is one past.
    const std::string at_limit(512, 'k'), past(513, 'k');

    ASSERT_TRUE(reg.add_target(0, at_limit, at_limit));
    // An over-long page or anchor fails the lookup. A document index past the registry fails with
    // kNoDocument.
    EXPECT_EQ(reg.add_target(0, past, {}).error(), kLookupFailed);
    EXPECT_EQ(reg.add_target(0, "page", past).error(), kLookupFailed);
    EXPECT_EQ(reg.add_target(1, "page", {}).error(), kNoDocument);

    ASSERT_EQ(reg.number_targets(0), 0);
    EXPECT_EQ(found(reg, 0, at_limit, at_limit), 0u);
    EXPECT_EQ(reg.find_target(0, past, {}).error(), kLookupFailed);
    EXPECT_EQ(reg.find_target(0, at_limit, past).error(), kLookupFailed);
    EXPECT_EQ(reg.find_target(1, "page", {}).error(), kNoDocument);
    // Numbering a missing document returns 1 instead of 0.
    EXPECT_EQ(reg.number_targets(1), 1);

    // A key folded for lookup is still bounded by its length.
    css::rules::NameIndex index;
    // Key "abc" with value 7.
    index.insert("abc", 7);
    // Folded lookup finds "ABC" under "abc". Unfolded lookup finds nothing but still succeeds. A
    // 513-byte key is refused even when folded.
    EXPECT_EQ(*ExternalDocuments::lookup_key(index, "ABC", true), 7u);
    EXPECT_EQ(*ExternalDocuments::lookup_key(index, "ABC", false), std::nullopt);
    EXPECT_EQ(ExternalDocuments::lookup_key(index, past, true).error(), kLookupFailed);
}

}  // namespace
