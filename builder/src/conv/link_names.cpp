/*
 * Turns the external-document registry into compressed records of link names. from_registry copies
 * the CSS registry into an ExternalDocuments. write_link_names passes that to gather, which walks
 * the groups, page references and leaf references in step and replaces each index with the name it
 * points to. A Packer then lays the leaves out in link order, keeping the document and page names
 * that own them in item chunks whose items count their leaves. frame encodes each packed record
 * and compresses it, refusing any chunk or record that is too large.
 */
#include "conv/link_names.h"

#include "deflate/deflate.h"
#include "names/names.h"

#include <array>
#include <optional>

namespace conv::link_names {

namespace {

constexpr std::string_view kTextLookup =
    "a link into another document that is not found by its name is not handled";
constexpr std::string_view kTextLongKey = "a page name of more than 4096 bytes in a link into another document";
constexpr std::string_view kTextLongAnchor = "an anchor name of more than 4096 bytes in a link into another document";
constexpr std::string_view kTextLongChunk = "a chunk of link names takes more than 4096 bytes";
constexpr std::string_view kTextLongRecord = "a record of link names takes more than 65534 bytes";

// Packing budgets, counted as the record format's readers expect.
constexpr std::size_t kChunkRoom = 4095;
// Bytes a chunk counts as used before it holds anything; add_item and add_leaf compare the running
// total with kChunkRoom.
constexpr std::size_t kEmptyItemChunk = 8;
constexpr std::size_t kEmptyLeafChunk = 4;
// A compressed record of exactly 0xFFFE bytes still passes; one byte more is refused in frame.
constexpr std::size_t kMaxRecord = 0xFFFE;

// Names over 127 bytes cost one extra byte: a 200-byte page name takes 200 + 1 + 4 = 205 bytes as
// an item, and 207 as a leaf.
std::size_t long_length(std::size_t n) { return n > 127 ? 1 : 0; }
std::size_t item_size(const Bytes& name) { return name.size() + long_length(name.size()) + 4; }
std::size_t leaf_size(const Bytes& name) { return name.size() + long_length(name.size()) + 6; }

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Page {
    Bytes key;
    std::vector<Bytes> leaves;
};

struct Document {
    Bytes name;
    std::vector<Page> pages;
};

Failure references_disagree() { return Failure::status(kStatusReferencesDisagree); }

// The registry's names in link order, checked.
Result<std::vector<Document>> gather(const ExternalDocuments& reg) {
    // page_refs and leaf_refs are flat lists shared by all groups, consumed in order by these two
    // cursors, so each group's counts must line up exactly with the entries that follow.
    std::vector<Document> out;
    std::size_t next_page = 0, next_leaf = 0;
    for (const auto& group : reg.groups) {
        if (group.document >= reg.documents.size()) return Failure::status(kStatusNoDocument);
        const auto& wanted = reg.documents[group.document];
        // Only documents looked up by name can be written; any other kind stops the whole write
        // rather than being skipped.
        if (wanted.lookup != ExternalDocuments::Lookup::ByName) return refuse(kLabel, kTextLookup);
        Document doc{bytes_of(wanted.name), {}};
        std::uint64_t leaves = 0;
        for (std::uint32_t p = 0; p < group.pages; ++p) {
            if (next_page >= reg.page_refs.size()) return references_disagree();
            const auto& ref = reg.page_refs[next_page++];
            if (ref.document >= reg.documents.size() ||
                ref.page >= reg.documents[ref.document].pages.size())
                return references_disagree();
            const auto& key = reg.documents[ref.document].pages[ref.page].key;
            if (key.size() > kMaxName) return refuse(kLabel, kTextLongKey);
            Page page{bytes_of(key), {}};
            for (std::uint32_t l = 0; l < ref.leaves; ++l) {
                if (next_leaf >= reg.leaf_refs.size()) return references_disagree();
                const auto& leaf = reg.leaf_refs[next_leaf++];
                // A leaf not found by name still takes its place as an empty name, so leaf numbers
                // keep counting it.
                if (!leaf.by_name) {
                    page.leaves.emplace_back();
                    continue;
                }
                if (leaf.document >= reg.documents.size()) return references_disagree();
                const auto& pages = reg.documents[leaf.document].pages;
                if (leaf.page >= pages.size() || leaf.leaf >= pages[leaf.page].leaves.size())
                    return references_disagree();
                const auto& anchor = pages[leaf.page].leaves[leaf.leaf];
                if (anchor.size() > kMaxName) return refuse(kLabel, kTextLongAnchor);
                page.leaves.push_back(bytes_of(anchor));
            }
            leaves += page.leaves.size();
            doc.pages.push_back(std::move(page));
        }
        // The leaves gathered over the group's pages, empty ones included, must add up to the
        // count the group declares; any mismatch is the same status as a bad index.
        if (leaves != group.leaves) return references_disagree();
        out.push_back(std::move(doc));
    }
    return out;
}

struct ItemChunk {
    std::vector<names::Item> items;
    // Starts at the fixed cost of an empty chunk, so the budget check covers the chunk's overhead
    // as well as its items.
    std::size_t used = kEmptyItemChunk;
};

struct LeafChunk {
    std::vector<Bytes> leaves;
    std::size_t used = kEmptyLeafChunk;
};

struct PackedRecord {
    std::vector<ItemChunk> documents, pages;
    std::vector<LeafChunk> leaves;
    // Numbers of the record's first and last leaf, taken from the running count in
    // write_link_names; has_leaf tells whether first has been set yet.
    std::uint32_t first = 0, last = 0;
    bool has_leaf = false;

    std::size_t chunks() const { return documents.size() + pages.size() + leaves.size(); }
};

// Packs leaf after leaf into records of at most eight chunks; a page or a
// document is added just before its first leaf, and again at the start of a
// record that goes on with its leaves.
class Packer {
public:
    enum Level { kDocument = 0, kPage = 1 };

    // Dropping a trailing item with no leaves first keeps a name that never received leaves out of
    // the chunk it would have closed. If a new chunk would take the record past kChunksPerRecord,
    // the record is closed. A new page then needs its document name again at the head of the next
    // record.
    void add_item(Level level, const Bytes& name) {
        ItemChunk& chunk = open_[level];
        finish(chunk);
        if (chunk.used + item_size(name) > kChunkRoom) {
            close(level);
            if (too_many_chunks(level)) {
                close_record();
                if (level == kPage) put_item(kDocument, current_[kDocument]);
            }
        }
        put_item(level, name);
    }

    void add_leaf(const Bytes& name, std::uint32_t number) {
        // Besides their sizes, each leaf already in the chunk adds one byte, and here reaching
        // kChunkRoom exactly is enough to overflow, unlike in add_item.
        if (leaf_.used + leaf_.leaves.size() + leaf_size(name) >= kChunkRoom) {
            if (!leaf_.leaves.empty()) record_.leaves.push_back(std::move(leaf_));
            leaf_ = LeafChunk{};
            // Closing the record empties both item chunks, so the current document and page are
            // put again with count 0; the increment below gives them this leaf.
            if (too_many_chunks(std::nullopt)) {
                close_record();
                put_item(kDocument, current_[kDocument]);
                put_item(kPage, current_[kPage]);
            }
        }
        leaf_.leaves.push_back(name);
        leaf_.used += leaf_size(name);
        // Every leaf adds one to the last item of both open chunks. This needs a document and a
        // page item to be open, which write_link_names ensures by adding them before each page's
        // first leaf.
        for (ItemChunk& chunk : open_) ++chunk.items.back().value;
        if (!record_.has_leaf) record_.first = number;
        record_.has_leaf = true;
        record_.last = number;
    }

    // Closes the record still open; a record with no chunks is never emitted, so an input without
    // leaves yields no records.
    std::vector<PackedRecord> finish_all() {
        close_record();
        return std::move(records_);
    }

private:
    // The last item of a chunk keeps its count; one without leaves goes again.
    static void finish(ItemChunk& chunk) {
        if (!chunk.items.empty() && chunk.items.back().value == 0) {
            chunk.used -= item_size(chunk.items.back().name);
            chunk.items.pop_back();
        }
    }

    // Remembers the name, so that a record break can repeat it in the next record.
    void put_item(Level level, const Bytes& name) {
        open_[level].items.push_back({name, 0});
        open_[level].used += item_size(name);
        current_[level] = name;
    }

    // A chunk left empty after finish is discarded, not pushed.
    void close(Level level) {
        finish(open_[level]);
        auto& closed = level == kDocument ? record_.documents : record_.pages;
        if (!open_[level].items.empty()) closed.push_back(std::move(open_[level]));
        open_[level] = ItemChunk{};
    }

    // Whether the record, with the open chunks of the other kinds, already
    // holds all the chunks it may; `level` is the kind being added (none: leaves).
    bool too_many_chunks(std::optional<Level> level) const {
        // Counts the chunks already in the record, the open chunks of the other kinds, and the one
        // about to open. For example, with a limit of eight, six closed chunks plus an open page
        // chunk and a leaf chunk give eight when a document chunk is added, so the record must
        // close first.
        std::size_t n = record_.chunks();
        for (Level other : {kDocument, kPage}) {
            if (level != other && !open_[other].items.empty()) ++n;
        }
        if (level && !leaf_.leaves.empty()) ++n;
        return n > kChunksPerRecord - 1;
    }

    // Documents are closed before pages, and finish drops any item without leaves, so a document
    // name added just before a break is not left behind in the old record.
    void close_record() {
        close(kDocument);
        close(kPage);
        if (!leaf_.leaves.empty()) record_.leaves.push_back(std::move(leaf_));
        leaf_ = LeafChunk{};
        if (record_.chunks() > 0) records_.push_back(std::move(record_));
        record_ = PackedRecord{};
    }

    std::array<ItemChunk, 2> open_;
    std::array<Bytes, 2> current_;
    LeafChunk leaf_;
    PackedRecord record_;
    std::vector<PackedRecord> records_;
};

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The three columns follow a fixed order: document item chunks, page item chunks, then leaf lists.
// Every chunk is checked against kMaxChunk before anything is compressed.
Result<Bytes> frame(const PackedRecord& rec) {
    std::array<deflate::Column, 3> columns;
    for (const ItemChunk& c : rec.documents) columns[0].push_back(names::item_chunk(0x08, c.items, 0));
    for (const ItemChunk& c : rec.pages) columns[1].push_back(names::item_chunk(0x08, c.items, 0));
    for (const LeafChunk& c : rec.leaves) columns[2].push_back(names::count_list(c.leaves));
    for (const auto& column : columns) {
        for (const Bytes& chunk : column) {
            if (chunk.size() > kMaxChunk) return refuse(kLabel, kTextLongChunk);
        }
    }
    // The prefix is four fixed bytes followed by the first and last leaf numbers, each written
    // big-endian by put_u32.
    Bytes prefix{0x10, 0x00, 0x00, 0x00};
    put_u32(prefix, rec.first);
    put_u32(prefix, rec.last);
    Bytes out = deflate::compress_columns(0x10, prefix, columns);
    // The size limit applies to the compressed output, so it is known only after compression.
    if (out.size() > kMaxRecord) return refuse(kLabel, kTextLongRecord);
    return out;
}

}  // namespace

ExternalDocuments from_registry(const css::externals::ExternalDocuments& registry) {
    using css::externals::NumberedKey;
    ExternalDocuments out;
    // Target sets that no document claims map to document 0. When two documents share a set, the
    // later one wins.
    std::vector<std::uint32_t> document_of_set(registry.target_sets.size(), 0);
    for (std::size_t d = 0; d < registry.documents.size(); ++d) {
        const auto& source = registry.documents[d];
        ExternalDocuments::Document doc{source.name,
                                        source.lookup_word() == 0 ? ExternalDocuments::Lookup::ByName
                                                                  : ExternalDocuments::Lookup::Other,
                                        {}};
        // A document whose target set is negative or out of range keeps its name but gets no
        // pages.
        if (source.target_set >= 0 && static_cast<std::size_t>(source.target_set) < registry.target_sets.size()) {
            document_of_set[static_cast<std::size_t>(source.target_set)] = static_cast<std::uint32_t>(d);
            for (const auto& target : registry.target_sets[static_cast<std::size_t>(source.target_set)].pages) {
                ExternalDocuments::Page page{target.page_key, {}};
                if (target.anchors) {
                    for (const auto& anchor : *target.anchors) page.leaves.push_back(anchor.name);
                }
                doc.pages.push_back(std::move(page));
            }
        }
        out.documents.push_back(std::move(doc));
    }
    // A set index the registry does not hold names no document: the writer refuses it.
    const auto document_of = [&](std::uint64_t set) {
        // An unknown set maps to one past the last document, which gather reports as references
        // that disagree.
        return set < document_of_set.size() ? document_of_set[set] : static_cast<std::uint32_t>(out.documents.size());
    };
    for (const auto& c : registry.document_counts) out.groups.push_back({c.document, c.pages, c.keys});
    for (const auto& c : registry.page_counts)
        out.page_refs.push_back({document_of(c.target_set), static_cast<std::uint32_t>(c.page), c.keys});
    for (const NumberedKey& k : registry.numbering) {
        // Only anchor-kind keys are marked by name; the others become the empty leaves gather
        // writes.
        out.leaf_refs.push_back({k.kind == NumberedKey::Kind::Anchor, document_of(k.target_set),
                                 static_cast<std::uint32_t>(k.page), static_cast<std::uint32_t>(k.anchor)});
    }
    return out;
}

Result<std::vector<Bytes>> write_link_names(const ExternalDocuments* registry) {
    std::vector<Bytes> out;
    // Without a registry nothing is written and the result is an empty list, not a failure.
    if (registry == nullptr) return out;
    auto documents = gather(*registry);
    if (!documents) return documents.error();

    Packer packer;
    std::uint32_t number = 0;
    for (const Document& doc : *documents) {
        // Documents and pages without leaves are never given to the packer. A document is added
        // only at the first leaf of its first page that has leaves.
        bool doc_added = false;
        for (const Page& page : doc.pages) {
            for (std::size_t l = 0; l < page.leaves.size(); ++l) {
                if (l == 0) {
                    if (!doc_added) packer.add_item(Packer::kDocument, doc.name);
                    doc_added = true;
                    packer.add_item(Packer::kPage, page.key);
                }
                // The leaf number counts every leaf in link order across all documents; records
                // store the range they cover.
                packer.add_leaf(page.leaves[l], number++);
            }
        }
    }
    // Records are framed in order, and the first failure discards all those already framed.
    for (const PackedRecord& rec : packer.finish_all()) {
        auto framed = frame(rec);
        if (!framed) return framed.error();
        out.push_back(std::move(*framed));
    }
    return out;
}

}  // namespace conv::link_names
