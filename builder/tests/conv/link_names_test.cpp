// Link-name records: the registry's documents, pages and anchors packed into
// 04 10 records and read back by the document reader.
#include "conv/link_names.h"

#include "read/link_names.h"
#include "read/names.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "open_doc.h"
#include "texts.h"
#include "vazir.h"

namespace {

using conv::link_names::Bytes;
using conv::link_names::ExternalDocuments;
using conv::link_names::write_link_names;
namespace rnames = qr::read::names;

// What a test registry is made of: documents in link order, each with its
// pages and their anchors (nullopt: a leaf not looked up by name).
struct Leaf {
    std::optional<std::string> name;
};
struct PagePlan {
    std::string key;
    std::vector<Leaf> leaves;
};
struct DocPlan {
    std::string name;
    std::vector<PagePlan> pages;
};

// Builds an ExternalDocuments whose indices are the plans' positions. Every page gets a page_ref
// and every document a group even when they hold no leaves, so empty ones must be dropped by the
// writer. Example: one document with pages of 2 and 1 leaves gives group {0, 2, 3}, page_refs {0,
// 0, 2} and {0, 1, 1}, and three leaf_refs for document 0.
ExternalDocuments registry(const std::vector<DocPlan>& docs) {
    ExternalDocuments reg;
    for (const DocPlan& d : docs) {
        // Read before the push at the end of the loop, so it is the index this document is about
        // to take.
        const auto s = static_cast<std::uint32_t>(reg.documents.size());
        ExternalDocuments::Document entry{d.name, ExternalDocuments::Lookup::ByName, {}};
        // The running total over the document's pages, stored in its group;
        // RegistriesThatDoNotAddUp breaks this sum to make the writer fail.
        std::uint32_t leaves = 0;
        for (const PagePlan& p : d.pages) {
            const auto pi = static_cast<std::uint32_t>(entry.pages.size());
            ExternalDocuments::Page page{p.key, {}};
            for (const Leaf& l : p.leaves) {
                const auto li = static_cast<std::uint32_t>(page.leaves.size());
                // An unnamed leaf still takes a slot, holding the placeholder "unused", and its
                // leaf_ref is flagged false so the text is never read.
                page.leaves.push_back(l.name.value_or("unused"));
                reg.leaf_refs.push_back({l.name.has_value(), s, pi, li});
            }
            // Each page_ref carries the document, the page index and that page's leaf count.
            reg.page_refs.push_back({s, pi, static_cast<std::uint32_t>(p.leaves.size())});
            leaves += static_cast<std::uint32_t>(p.leaves.size());
            entry.pages.push_back(std::move(page));
        }
        reg.groups.push_back({s, static_cast<std::uint32_t>(d.pages.size()), leaves});
        reg.documents.push_back(std::move(entry));
    }
    return reg;
}

// A failed write is recorded as a test failure but does not stop the test; the empty list it
// yields then makes the callers' size checks fail.
std::vector<Bytes> written(const ExternalDocuments& reg) {
    auto r = write_link_names(&reg);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<Bytes>{};
}

// Every leaf in order: (document, page, anchor) as a reader should resolve it.
struct Triple {
    std::string document, page, anchor;
    bool operator==(const Triple&) const = default;
};
// Flattens the plans in document, page and leaf order, which is the order the leaf numbers must
// follow; an unnamed leaf expects an empty anchor.
std::vector<Triple> expected_leaves(const std::vector<DocPlan>& docs) {
    std::vector<Triple> out;
    for (const DocPlan& d : docs) {
        for (const PagePlan& p : d.pages) {
            for (const Leaf& l : p.leaves) out.push_back({d.name, p.key, l.name.value_or("")});
        }
    }
    return out;
}

// Reads the records back through a document: every leaf number resolves to
// its names, and each record keeps the chunk limits.
void expect_round_trip(const std::vector<DocPlan>& docs, const std::vector<Bytes>& records) {
    const auto want = expected_leaves(docs);
    // The leaf number the next record must start at, so records must number leaves contiguously
    // from 0 with no gap or overlap.
    std::uint32_t next = 0;
    for (const Bytes& rec : records) {
        auto split = rnames::read_name_records(rec);
        ASSERT_TRUE(split) << split.error().fmt();
        // Counts chunks over all columns of one record: each chunk may hold at most 4096 bytes,
        // and a record at most eight chunks.
        std::size_t chunks = 0;
        for (const auto& column : split->columns) {
            chunks += column.size();
            for (const auto& chunk : column) EXPECT_LE(chunk.size(), 4096u);
        }
        EXPECT_LE(chunks, 8u);
        auto read = rnames::read_link_name_record(rec);
        ASSERT_TRUE(read) << read.error().fmt();
        EXPECT_EQ(read->first_index, next);
        // Record bytes 12 to 15 are read as a big-endian last leaf number. A record starting at 38
        // with 24 leaves must end at 61.
        const std::uint32_t last = static_cast<std::uint32_t>(rec[12]) << 24 | rec[13] << 16 | rec[14] << 8 | rec[15];
        EXPECT_EQ(last, next + read->leaves.size() - 1);
        next += static_cast<std::uint32_t>(read->leaves.size());
    }
    // The records together must hold every leaf, so none was dropped.
    EXPECT_EQ(next, want.size());

    // The records are placed as section 16 of a test database and opened as one document, so the
    // names are resolved through the document reader rather than from a single record.
    testsupport::VazirDb db;
    db.add_section(16, records);
    const auto doc = testsupport::open(db);
    ASSERT_TRUE(doc);
    const auto& table = rnames::read_link_names(*doc);
    // Any per-record error the reader collected becomes a failure that names the record.
    for (const auto& [record, error] : table.errors) ADD_FAILURE() << record << ": " << error.fmt();
    for (std::uint32_t k = 0; k < want.size(); ++k) {
        // Leaf k in global order must resolve to a named reference whose three names match
        // want[k].
        const auto ref = rnames::link_target_offset(*doc, 0x40000000u + k);
        ASSERT_TRUE(ref.named()) << k;
        const auto& name = ref.named()->name;
        EXPECT_EQ((Triple{*name.document, *name.page, *name.anchor}), want[k]) << k;
    }
}

// `head`, its number, then `n` times `fill`.
std::string padded(std::string head, int number, std::size_t n, char fill) {
    // For example, padded("doc", 3, 2, 'D') gives "doc3DD", so names stay distinct whatever the
    // padding.
    head += std::to_string(number);
    head.append(n, fill);
    return head;
}

// Every leaf made here has a name; unnamed leaves are written as nullopt.
std::vector<Leaf> named(std::initializer_list<const char*> names) {
    std::vector<Leaf> out;
    for (const char* n : names) out.push_back({n});
    return out;
}

}  // namespace

TEST(LinkNames, NoRegistryOrNoLeafWritesNothing) {
    // A null registry is no error: the writer succeeds with no records, as it does for an empty
    // registry.
    auto none = write_link_names(nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(written(registry({})).empty());
    // Documents and pages without leaves are never added.
    EXPECT_TRUE(written(registry({{"a.vzr", {}}, {"b.vzr", {{"p.html", {}}}}})).empty());
}

TEST(LinkNames, OneDocumentOnePageTwoLeaves) {
    // Page keys and documents are strings the reader must give back.
    const std::vector<DocPlan> docs = {{"other.vzr", {{"index.html", named({"top", "end"})}}}};
    const auto records = written(registry(docs));
    ASSERT_EQ(records.size(), 1u);
    const Bytes& rec = records[0];
    // Bytes 12 to 15 hold 0, 0, 0, 1: the last leaf number 1 for two leaves, as expect_round_trip
    // reads it.
    EXPECT_EQ(Bytes(rec.begin() + 4, rec.begin() + 16), (Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    auto split = rnames::read_name_records(rec);
    ASSERT_TRUE(split);
    // Three columns in order (document names, page keys, anchors), each here a single chunk.
    const std::vector<std::vector<Bytes>> want = {
        {{0x08, 0, 0, 1, 0, 2, 0, 0, 0, 2, 9, 'o', 't', 'h', 'e', 'r', '.', 'v', 'z', 'r', 0}},
        {{0x08, 0, 0, 1, 0, 2, 0, 0, 0, 2, 10, 'i', 'n', 'd', 'e', 'x', '.', 'h', 't', 'm', 'l', 0}},
        {{0x04, 0, 0, 2, 3, 't', 'o', 'p', 0, 3, 'e', 'n', 'd', 0}},
    };
    EXPECT_EQ(split->columns, want);
    expect_round_trip(docs, records);
}

TEST(LinkNames, LeavesNotLookedUpByNameAndPagesWithoutLeaves) {
    // d1 has pages without leaves and "nothing" has none at all; only pages and documents holding
    // leaves reach the names.
    const std::vector<DocPlan> docs = {
        {"d1", {{"empty.html", {}}, {"p1", {{std::nullopt}, {"x"}}}, {"also-empty", {}}, {"p2", {{std::nullopt}}}}},
        {"nothing", {{"q", {}}}},
        {"d2", {{"p3", named({"y"})}}},
    };
    const auto records = written(registry(docs));
    ASSERT_EQ(records.size(), 1u);
    auto split = rnames::read_name_records(records[0]);
    ASSERT_TRUE(split);
    // The leaf chunk: 04 00, count 4, then 00 00 for each unnamed leaf.
    EXPECT_EQ(split->columns[2][0], (Bytes{0x04, 0, 0, 4, 0, 0, 1, 'x', 0, 0, 0, 1, 'y', 0}));
    auto read = rnames::read_link_name_record(records[0]);
    ASSERT_TRUE(read);
    // "nothing" is gone from the first level, and empty.html and also-empty from the second.
    EXPECT_EQ(read->first_level, (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(read->second_level, (std::vector<std::string>{"p1", "p2", "p3"}));
    expect_round_trip(docs, records);
}

TEST(LinkNames, ChunksSplitByTheirByteBudgets) {
    // Leaves of 100 bytes count 106 each plus one per leaf held: 38 to a chunk.
    std::vector<Leaf> leaves;
    // Each name is 97 bytes plus a three-digit number, so exactly 100 bytes, and all names are
    // distinct.
    for (int i = 0; i < 100; ++i) leaves.push_back({std::string(97, 'a') + std::to_string(100 + i)});
    std::vector<DocPlan> docs = {{"d", {{"p", leaves}}}};
    auto records = written(registry(docs));
    ASSERT_EQ(records.size(), 1u);
    auto split = rnames::read_name_records(records[0]);
    ASSERT_TRUE(split);
    std::vector<std::size_t> counts;
    // Each chunk's item count is read as big-endian from bytes 2 and 3; 38 + 38 + 24 gives all 100
    // leaves.
    for (const Bytes& chunk : split->columns[2]) counts.push_back(chunk[2] << 8 | chunk[3]);
    EXPECT_EQ(counts, (std::vector<std::size_t>{38, 38, 24}));
    expect_round_trip(docs, records);

    // Page keys of 100 bytes take 104 each: 39 to a chunk.
    std::vector<PagePlan> pages;
    // Each page holds one unnamed leaf, only so that it is not dropped as empty.
    for (int i = 0; i < 100; ++i) pages.push_back({std::string(97, 'k') + std::to_string(100 + i), {{std::nullopt}}});
    docs = {{"d", pages}};
    records = written(registry(docs));
    ASSERT_EQ(records.size(), 1u);
    split = rnames::read_name_records(records[0]);
    ASSERT_TRUE(split);
    counts.clear();
    for (const Bytes& chunk : split->columns[1]) counts.push_back(chunk[2] << 8 | chunk[3]);
    // Here 39 + 39 + 22 gives all 100 page keys.
    EXPECT_EQ(counts, (std::vector<std::size_t>{39, 39, 22}));
    expect_round_trip(docs, records);
}

TEST(LinkNames, RecordsCloseBeforeANinthChunkAndRepeatTheOpenPage) {
    // One page with many long anchors: each record holds one document chunk,
    // one page chunk and six leaf chunks; the page and its document open the
    // next record again with the counts of the leaves left.
    // Names that hardly compress: the reader refuses names far larger than their file.
    testsupport::Rng rng(3);
    // A fixed seed keeps the names, and so the records, the same on every run.
    std::vector<Leaf> leaves;
    for (int i = 0; i < 600; ++i) {
        std::string name(100, ' ');
        for (char& ch : name) ch = static_cast<char>('!' + rng.next() % 90);
        leaves.push_back({name});
    }
    const std::vector<DocPlan> docs = {{"doc", {{"page", leaves}}}};
    const auto records = written(registry(docs));
    ASSERT_GT(records.size(), 2u);
    for (std::size_t r = 0; r < records.size(); ++r) {
        auto split = rnames::read_name_records(records[r]);
        ASSERT_TRUE(split);
        // Every record but the last must fill all eight chunks; the last may hold fewer.
        if (r + 1 < records.size()) {
            EXPECT_EQ(split->columns[0].size() + split->columns[1].size() + split->columns[2].size(), 8u) << r;
        }
        auto read = rnames::read_link_name_record(records[r]);
        ASSERT_TRUE(read);
        // Each record names the document and page again, even though one page spans them all.
        EXPECT_EQ(read->first_level, std::vector<std::string>{"doc"}) << r;
        EXPECT_EQ(read->second_level, std::vector<std::string>{"page"}) << r;
    }
    expect_round_trip(docs, records);
}

TEST(LinkNames, ManyDocumentsRoundTrip) {
    testsupport::Rng rng(17);
    // Twelve seeded rounds. Documents may have no pages and pages no leaves, and about one leaf in
    // four is unnamed.
    for (int round = 0; round < 12; ++round) {
        std::vector<DocPlan> docs;
        const int ndocs = 1 + static_cast<int>(rng.next() % 30);
        for (int d = 0; d < ndocs; ++d) {
            DocPlan doc{padded("doc", d, rng.next() % 300, 'D'), {}};
            const int npages = static_cast<int>(rng.next() % 12);
            for (int p = 0; p < npages; ++p) {
                // From round 6 on, page keys pad up to 899 bytes, so page columns split into
                // several chunks.
                PagePlan page{padded("page", p, rng.next() % (round < 6 ? 40 : 900), 'P'), {}};
                const int nleaves = static_cast<int>(rng.next() % 25);
                for (int l = 0; l < nleaves; ++l) {
                    if (rng.next() % 4 == 0) {
                        page.leaves.push_back({std::nullopt});
                    } else {
                        page.leaves.push_back({padded("a", l, rng.next() % 200, 'a')});
                    }
                }
                doc.pages.push_back(std::move(page));
            }
            docs.push_back(std::move(doc));
        }
        SCOPED_TRACE(round);
        const auto records = written(registry(docs));
        expect_round_trip(docs, records);
        // A second write of the same registry must give the same bytes.
        EXPECT_EQ(written(registry(docs)), records);
    }
}

TEST(LinkNames, NameLimits) {
    struct Case {
        std::size_t key;
        std::size_t anchor;
        bool ok;
    };
    // A page item passes at 4096 bytes but its chunk does not past 4083; a
    // leaf chunk passes 4096 bytes from an anchor of 4090.
    const Case cases[] = {
        {4083, 1, true}, {4084, 1, false}, {4096, 1, false}, {4097, 1, false},
        {1, 4089, true}, {1, 4090, false}, {1, 4096, false}, {1, 4097, false},
    };
    for (const Case& c : cases) {
        // One document "d" with one page keyed by c.key bytes, holding one anchor of c.anchor
        // bytes.
        const std::vector<DocPlan> docs = {{"d", {{std::string(c.key, 'k'), {{std::string(c.anchor, 'a')}}}}}};
        const auto reg = registry(docs);
        auto r = write_link_names(&reg);
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.anchor));
        if (c.ok) {
            ASSERT_TRUE(r);
            expect_round_trip(docs, *r);
        } else {
            ASSERT_FALSE(r);
            // Names too long are refusals carrying the writer's label, not status failures.
            EXPECT_TRUE(r.error().is_refusal());
            EXPECT_EQ(r.error().refusal().label, conv::link_names::kLabel);
        }
    }
}

TEST(LinkNames, RegistriesThatDoNotAddUp) {
    const std::vector<DocPlan> docs = {{"d", {{"p", named({"a", "b"})}, {"q", named({"c"})}}}};
    const auto good = registry(docs);
    using Edit = std::function<void(ExternalDocuments&)>;
    // Each edit breaks one agreement between documents, groups, page_refs and leaf_refs. All must
    // fail with a status; the code for a document past the list differs from the others.
    const std::pair<const char*, Edit> statuses[] = {
        {"document past the list", [](ExternalDocuments& r) { r.groups[0].document = 1; }},
        {"page refs run out", [](ExternalDocuments& r) { r.page_refs.pop_back(); }},
        {"leaf refs run out", [](ExternalDocuments& r) { r.leaf_refs.pop_back(); }},
        {"group leaf count", [](ExternalDocuments& r) { r.groups[0].leaves = 4; }},
        {"page past its list", [](ExternalDocuments& r) { r.page_refs[1].page = 7; }},
        {"anchor past its list", [](ExternalDocuments& r) { r.leaf_refs[0].leaf = 9; }},
    };
    for (const auto& [name, edit] : statuses) {
        ExternalDocuments reg = good;
        edit(reg);
        auto r = write_link_names(&reg);
        ASSERT_FALSE(r) << name;
        ASSERT_TRUE(r.error().is_status()) << name;
        EXPECT_EQ(r.error().status_code(), name == std::string("document past the list") ? 0x85030001u : 0x85030003u)
            << name;
    }
    // A leaf not looked up by name reads no anchor index.
    ExternalDocuments reg = good;
    // The page index 99 is out of range too, yet the write succeeds.
    reg.leaf_refs[0] = {false, 0, 99, 99};
    EXPECT_TRUE(write_link_names(&reg));

    reg = good;
    // A lookup other than ByName is refused with the writer's label rather than failing with a
    // status.
    reg.documents[0].lookup = ExternalDocuments::Lookup::Other;
    auto refused = write_link_names(&reg);
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is_refusal());
    EXPECT_EQ(refused.error().refusal().label, conv::link_names::kLabel);
}

// The conversion's registry in the writer's form: documents in the order
// they were numbered, leaf k the key numbered k.
TEST(LinkNames, FromTheConversionsRegistry) {
    css::externals::ExternalDocuments reg;
    reg.add_document({"first.vzr", "F", "", 0});
    reg.add_document({"second.vzr", "S", "", 0});
    reg.add_document({"never.vzr", "N", "", 0});
    ASSERT_TRUE(reg.add_target(0, "p1", "a"));
    ASSERT_TRUE(reg.add_target(0, "p2", {}));
    ASSERT_TRUE(reg.add_target(1, "q", "b"));
    ASSERT_TRUE(reg.add_target(1, "q", {}));
    ASSERT_TRUE(reg.add_target(1, "q", "c"));
    // Targets are numbered for document 1 before document 0, and the expected order puts
    // second.vzr first; never.vzr, with no targets, does not appear.
    ASSERT_EQ(reg.number_targets(1), 0);
    ASSERT_EQ(reg.number_targets(0), 0);

    const ExternalDocuments form = conv::link_names::from_registry(reg);
    const std::vector<DocPlan> order = {{"second.vzr", {{"q", {{std::nullopt}, {"c"}, {"b"}}}}},
                                        {"first.vzr", {{"p2", {{std::nullopt}}}, {"p1", named({"a"})}}}};
    const auto records = written(form);
    ASSERT_FALSE(records.empty());
    expect_round_trip(order, records);
    // The key numbers agree with the leaves.
    EXPECT_EQ(*reg.find_target(1, "q", {}), 0u);
    EXPECT_EQ(*reg.find_target(1, "q", "c"), 1u);
    EXPECT_EQ(*reg.find_target(0, "p1", "a"), 4u);

    // A document the reader finds otherwise than by its name cannot be written.
    reg.documents[0].options = 2;
    const ExternalDocuments other = conv::link_names::from_registry(reg);
    const auto refused = write_link_names(&other);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_refusal());
}
