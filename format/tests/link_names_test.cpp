// Link names: 04 10 records, the document's table of them and the resolution
// of stored link values.
#include "read/link_names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "names.h"
#include "open_doc.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace names = qr::read::names;
namespace craft = testsupport::namecraft;
using craft::Column;
using craft::NameRecordRecipe;
using craft::stored;
using Items = std::vector<std::pair<std::string, std::uint16_t>>;

namespace {

// Three columns: documents with the number of leaves each covers, pages with their leaf counts,
// and the leaf names. first_index is the link index of the first leaf.
Bytes link_record(std::uint32_t first_index, const Items& documents, const Items& pages,
                  const std::vector<std::string>& leaves) {
    NameRecordRecipe s;
    s.kind = 0x10;
    s.first_index = first_index;
    s.columns = {Column{{}, {stored(craft::level_node(documents))}}, Column{{}, {stored(craft::level_node(pages))}},
                 Column{{}, {stored(craft::leaf_node(leaves))}}};
    return s.build();
}

// A record of n leaves "<tag>0".."<tag>n-1" under one document and one page named after the tag.
Bytes run_record(std::uint32_t first_index, std::uint16_t n, const std::string& tag) {
    std::vector<std::string> leaves;
    for (std::uint16_t i = 0; i < n; ++i) leaves.push_back(tag + std::to_string(i));
    return link_record(first_index, {{tag + ".doc", n}}, {{tag + ".page", n}}, leaves);
}

// The records become section 16 from record 2 on; the error index in
// LeavesOutWhatCannotBeUsedAndSharesEmptyNames relies on this.
std::shared_ptr<const doc::Document> with_name_section(const std::vector<Bytes>& records) {
    VazirDb db;
    const std::uint16_t first = db.next();
    for (const Bytes& r : records) db.add(r);
    db.record0.section(16, first, static_cast<std::uint16_t>(records.size()));
    auto r = doc::classify_document(db.build());
    EXPECT_TRUE(r) << r.error().fmt();
    return r ? *r : nullptr;
}

// "offset N", "unresolved N" or "document|page|anchor".
std::string describe(const names::LinkRef& ref) {
    // Tries the offset form, then the unresolved form; otherwise it takes the named form, whose
    // three parts are dereferenced and joined with |.
    if (auto o = ref.offset()) return "offset " + std::to_string(o->offset);
    if (auto u = ref.unresolved()) return "unresolved " + std::to_string(u->value);
    const auto& n = ref.named()->name;
    return *n.document + "|" + *n.page + "|" + *n.anchor;
}

TEST(ReadLinkNameRecord, NestsLeavesUnderTheirPagesAndDocuments) {
    // Two documents; the first covers pages p (2 leaves) and q (3), an empty
    // page owns nothing, the second document holds r (1).
    auto r = names::read_link_name_record(link_record(
        7, {{"d1", 5}, {"", 0}, {"d2", 1}}, {{"p", 2}, {"q", 3}, {"empty", 0}, {"r", 1}}, {"a", "b", "c", "", "e", "f"}));
    ASSERT_TRUE(r) << r.error().fmt();
    EXPECT_EQ(r->first_index, 7u);
    EXPECT_EQ(r->first_level, (std::vector<std::string>{"d1", "", "d2"}));
    EXPECT_EQ(r->second_level, (std::vector<std::string>{"p", "q", "empty", "r"}));
    // Each leaf refers to its document and page by index. c, "" and e sit under page 1, q.
    // Document 1 and page "empty" own no leaves, so f goes to document 2 and page 3.
    const std::vector<names::LinkNameLeaf> want = {{"a", 0, 0}, {"b", 0, 0}, {"c", 0, 1}, {"", 0, 1},
                                                   {"e", 0, 1}, {"f", 2, 3}};
    EXPECT_EQ(r->leaves, want);
}

TEST(ReadLinkNameRecord, RefusesCountsThatDoNotNest) {
    NameRecordRecipe chunk;
    struct Case {
        const char* what;
        Bytes record;
        const char* error;  // nullptr: read
    };
    const std::vector<std::string> five = {"1", "2", "3", "4", "5"};
    // Page counts must add up exactly to their document's count, and the leaves must match the
    // total, with no page crossing a document. A record with no entries reads; a default recipe is
    // not a link-names record.
    const Case cases[] = {
        {"2 + 3 under 5", link_record(0, {{"d", 5}}, {{"p", 2}, {"q", 3}}, five), nullptr},
        {"2 + 3 under 4", link_record(0, {{"d", 4}}, {{"p", 2}, {"q", 3}}, five), "damaged file: 04 10 leaf count"},
        {"2 + 3 under 6", link_record(0, {{"d", 6}}, {{"p", 2}, {"q", 3}}, five), "damaged file: 04 10 leaf count"},
        {"a page runs across two documents", link_record(0, {{"d", 1}, {"e", 4}}, {{"p", 2}, {"q", 3}}, five),
         "damaged file: 04 10 leaf count"},
        {"a leaf left over", link_record(0, {{"d", 5}}, {{"p", 2}, {"q", 3}}, {"1", "2", "3", "4", "5", "6"}),
         "damaged file: 04 10 leaf count"},
        {"leaves run out", link_record(0, {{"d", 5}}, {{"p", 2}, {"q", 3}}, {"1", "2", "3", "4"}),
         "damaged file: 04 10 leaf count"},
        {"pages without a document", link_record(0, {}, {{"p", 1}}, {"1"}), "damaged file: 04 10 leaf count"},
        {"a document after the last page", link_record(0, {{"d", 1}, {"e", 0}, {"f", 2}}, {{"p", 1}}, {"1"}),
         "damaged file: 04 10 leaf count"},
        {"nothing at all", link_record(0, {}, {}, {}), nullptr},
        {"a name chunk", chunk.build(), "damaged file: not a 04 10 record"},
        {"leaf node head", [] {
             NameRecordRecipe s;
             s.kind = 0x10;
             // A level node where the leaf node belongs fails on the chunk header.
             s.columns = {Column{}, Column{}, Column{{}, {stored(craft::level_node({}))}}};
             return s.build();
         }(),
         "damaged file: name chunk header"},
        {"leaf names cut", [] {
             NameRecordRecipe s;
             s.kind = 0x10;
             // Raw stored bytes whose leaf names are cut short fail on the chunk.
             s.columns = {Column{}, Column{}, Column{{}, {stored({4, 0, 0, 2, 1, 'a', 0})}}};
             return s.build();
         }(),
         "damaged file: name chunk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(names::read_link_name_record(c.record)), c.error ? c.error : "ok") << c.what;
    }
}

TEST(LinkTargetOffset, SplitsTheValueRangeAndResolvesIndexes) {
    // Overlapping records (0 with 10 leaves, 5 with 10), a later record that
    // repeats a first index, a record past a gap.
    const auto d = with_name_section(
        {run_record(0, 10, "A"), run_record(5, 10, "B"), run_record(5, 3, "C"), run_record(100, 2, "D")});
    struct Case {
        std::uint32_t value;
        const char* want;
    };
    // Values below 0x40000000 are text offsets; above that, the value minus 0x40000000 is a link
    // index. Index 7 goes to B, not A. Index 15 is past B's leaves and stays unresolved, with no
    // fallback to A. Index 99 lies in the gap before D, and from 0x7FFFFFFF up no leaf is found.
    const Case cases[] = {
        {0, "offset 0"},
        {0x3FFFFFFF, "offset 1073741823"},
        {0x40000000, "A.doc|A.page|A0"},
        {0x40000003, "A.doc|A.page|A3"},
        {0x40000007, "B.doc|B.page|B2"},  // the last record that starts at or below the index
        {0x4000000E, "B.doc|B.page|B9"},
        {0x4000000F, "unresolved 1073741839"},  // past the last leaf of its record
        {0x40000063, "unresolved 1073741923"},
        {0x40000065, "D.doc|D.page|D1"},
        {0x7FFFFFFF, "unresolved 2147483647"},
        {0x80000000, "unresolved 2147483648"},
        {0xFFFFFFFF, "unresolved 4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(names::link_target_offset(*d, c.value)), c.want) << c.value;

    // A section with no link-names records leaves every index unresolved, while offsets still
    // resolve.
    const auto none = with_name_section({craft::plain_chunk({{"p", {{"a", 1}}}}).build()});
    EXPECT_EQ(describe(names::link_target_offset(*none, 0x40000000)), "unresolved 1073741824");
    EXPECT_EQ(describe(names::link_target_offset(*none, 12)), "offset 12");
}

TEST(ReadLinkNames, LeavesOutWhatCannotBeUsedAndSharesEmptyNames) {
    // Page counts 2 and 3 under a document of 4 fail the leaf count.
    Bytes broken = link_record(50, {{"d", 4}}, {{"p", 2}, {"q", 3}}, {"1", "2", "3", "4", "5"});
    const auto d = with_name_section({link_record(20, {{"", 2}}, {{"", 2}}, {"", "x"}), broken,
                                      link_record(30, {}, {}, {}), Bytes{0x04}, run_record(40, 1, "E")});
    const names::LinkNameTable& t = names::read_link_names(*d);
    // Only the leaf-count failure is an error. The one-byte record and the leafless record at 30
    // are passed over without one, leaving only the records at 20 and 40.
    ASSERT_EQ(t.errors.size(), 1u);
    EXPECT_EQ(t.errors[0].first, 3u);  // records 2.. hold section 16; the broken one is record 3
    EXPECT_EQ(t.errors[0].second.fmt(), "damaged file: 04 10 leaf count");
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].first_index, 20u);
    EXPECT_EQ(t.records[1].first_index, 40u);

    auto ref = names::link_target_offset(*d, 0x40000000 + 20);
    ASSERT_TRUE(ref.named());
    EXPECT_EQ(ref.named()->name.document, t.empty);  // the one shared empty text
    EXPECT_EQ(ref.named()->name.page, t.empty);
    EXPECT_EQ(ref.named()->name.anchor, t.empty);
    EXPECT_EQ(describe(names::link_target_offset(*d, 0x40000000 + 21)), "||x");
    // Index 30 is unresolved because its record had no leaves.
    EXPECT_EQ(describe(names::link_target_offset(*d, 0x40000000 + 30)), "unresolved 1073741854");
    EXPECT_EQ(describe(names::link_target_offset(*d, 0x40000000 + 40)), "E.doc|E.page|E0");
    // A second call returns the same table.
    EXPECT_EQ(&names::read_link_names(*d), &t);
}

TEST(ReadLinkNames, StopsAcceptingRecordsPastTheBudget) {
    // Each record of 60 leaves of 200 bytes estimates 32 + 2 * (16 + 17) +
    // 60 * (24 + 216) bytes but takes far less in the file, its leaves coded:
    // the budget of 32 bytes a byte of file is spent after a few records.
    std::vector<Bytes> records;
    for (std::uint32_t i = 0; i < 40; ++i) {
        std::vector<std::string> leaves;
        for (int j = 0; j < 60; ++j) leaves.push_back(std::string(200, static_cast<char>('a' + j % 26)));
        NameRecordRecipe s;
        s.kind = 0x10;
        s.first_index = 1000 * i;
        s.columns = {Column{{}, {stored(craft::level_node({{"d", 60}}))}},
                     Column{{}, {stored(craft::level_node({{"p", 60}}))}},
                     craft::coded_column({craft::leaf_node(leaves)})};
        records.push_back(s.build());
    }
    const auto d = with_name_section(records);
    const names::LinkNameTable& t = names::read_link_names(*d);
    // The same formula as the comment above, with these sizes: 32 + 66 + 60 * 240 = 14498 bytes
    // per record.
    const std::uint64_t estimate = 32 + 2 * (16 + 1 + 16) + 60 * (24 + 200 + 16);
    const std::uint64_t budget = 32 * std::uint64_t{d->image().size()};
    // Records are accepted in order while their estimates fit the budget. The first fit records
    // are kept and each later one is refused with its own error.
    const std::size_t fit = static_cast<std::size_t>(budget / estimate);
    ASSERT_GT(fit, 1u);
    ASSERT_LT(fit, records.size());
    EXPECT_EQ(t.records.size(), fit);
    // used sums the estimates of the kept records, not their bytes in the file.
    EXPECT_EQ(t.used, fit * estimate);
    ASSERT_EQ(t.errors.size(), records.size() - fit);
    EXPECT_EQ(t.errors.front().second.fmt(), "damaged file: 04 10 names larger than the budget");
    // The last kept record resolves its first leaf, 200 copies of a; the first refused record
    // leaves its index unresolved.
    EXPECT_EQ(describe(names::link_target_offset(*d, 0x40000000 + 1000 * static_cast<std::uint32_t>(fit - 1))),
              "d|p|" + std::string(200, 'a'));
    EXPECT_TRUE(names::link_target_offset(*d, 0x40000000 + 1000 * static_cast<std::uint32_t>(fit)).unresolved());
}

// Every index resolves as a plain model says: records in record order, the
// first of a first index wins, the last record starting at or below the index
// decides.
TEST(LinkTargetOffset, AgreesWithAModelOfTheRecords) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        std::vector<Bytes> records;
        // For each first index, the model keeps the first record that has leaves; a record with no
        // leaves claims nothing.
        std::map<std::uint32_t, std::pair<std::uint16_t, std::string>> model;  // first index -> (leaves, tag)
        std::uint32_t top = 0;
        for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i) {
            const std::uint32_t first = rng() % 40;
            const auto n = static_cast<std::uint16_t>(rng() % 12);
            std::string tag = std::to_string(i);
            tag.insert(tag.begin(), 'R');
            records.push_back(run_record(first, n, tag));
            if (n > 0 && !model.count(first)) model[first] = {n, tag};
            // top is one past the highest index any record covers, so probing to top + 2 checks
            // indexes past every record.
            top = std::max(top, first + n);
        }
        const auto d = with_name_section(records);
        for (std::uint32_t i = 0; i <= top + 2; ++i) {
            std::string want = "unresolved " + std::to_string(0x40000000 + i);
            // The last model entry starting at or below i decides. If i lies past its leaves, the
            // index stays unresolved, with no fallback to an earlier record.
            auto it = model.upper_bound(i);
            if (it != model.begin()) {
                --it;
                if (i - it->first < it->second.first) {
                    const std::string& tag = it->second.second;
                    want = tag + ".doc|" + tag + ".page|" + tag + std::to_string(i - it->first);
                }
            }
            EXPECT_EQ(describe(names::link_target_offset(*d, 0x40000000 + i)), want) << "round " << round;
        }
    }
}

}  // namespace
