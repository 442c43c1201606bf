/*
 * Reads the name section's compound records: 04 0f name chunks, which hold page entries each
 * owning a run of anchors with offsets, and the columns that 04 10 link-name records share with
 * them. read_name_records parses the header and directory, slices each column into pieces and
 * inflates the coded ones with the column's model. node_of, scan_names and next_name then read the
 * counted, length-prefixed names inside the pieces. walk_name_chunk checks a whole chunk before
 * streaming its entries and anchors to a ChunkVisitor, which read_name_chunk uses to copy and
 * find_name uses to search. find_name picks chunks by a 16-bit case-folded hash of the page name
 * against each chunk's hash range, cached per document by name_chunk_list.
 */
#include "read/names.h"

#include <algorithm>
#include <array>

#include "read/inflate.h"
#include "vazir/crc.h"

namespace qr::read::names {
namespace {

FormatError record_truncated() { return FormatError::truncated("name record"); }
FormatError chunk_damaged() { return FormatError::damaged("name chunk"); }
FormatError chunk_header() { return FormatError::damaged("name chunk header"); }
FormatError name_damaged() { return FormatError::damaged("name chunk name"); }

// Folds only A–Z; bytes from 0x80 up are left as they are, so hashing and comparison ignore case
// for ASCII letters only.
std::uint8_t fold(std::uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 0x20) : b; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<std::uint8_t>(a[i])) != fold(static_cast<std::uint8_t>(b[i]))) return false;
    }
    return true;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t round4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

struct ColumnPlan {
    ByteSpan model;
    std::vector<ByteSpan> pieces;
    std::vector<bool> coded;
};

// Decodes the coded pieces of one column in order with the column's model.
Result<std::vector<std::vector<std::uint8_t>>> read_column(const ColumnPlan& plan) {
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(plan.pieces.size());
    // A column with no coded pieces is copied without reading its model, so its model matters only
    // when something must be decoded.
    if (std::find(plan.coded.begin(), plan.coded.end(), true) == plan.coded.end()) {
        for (ByteSpan p : plan.pieces) out.emplace_back(p.begin(), p.end());
        return out;
    }
    auto decoder = inflate::read_model(plan.model);
    if (!decoder) return decoder.error();
    // One scratch area per thread, kept between records: allocating and
    // clearing 33 KiB for every column costs more than decoding a small one.
    thread_local std::vector<std::uint8_t> scratch;
    // All coded pieces are queued here first; the second loop then takes one decoded result per
    // coded piece and copies plain pieces in between, so out keeps the stored order.
    inflate::CodedSegments coded;
    coded.decoder = &decoder.value();
    coded.max_size = MAX_CODED_PIECE;
    coded.scratch.swap(scratch);
    // GiveBack returns the scratch buffer to the thread_local on every exit, errors included, so
    // the next column reuses it.
    struct GiveBack {
        std::vector<std::uint8_t>& from;
        std::vector<std::uint8_t>& to;
        ~GiveBack() { to.swap(from); }
    } give_back{coded.scratch, scratch};
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        if (plan.coded[i]) coded.segments.push_back(plan.pieces[i]);
    }
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        if (!plan.coded[i]) {
            out.emplace_back(plan.pieces[i].begin(), plan.pieces[i].end());
            continue;
        }
        auto piece = inflate::decode_coded_segment(coded);
        // When decoding fails without setting coded.error, a generic damaged error stands in.
        if (!piece) return coded.error.value_or(FormatError::damaged("coded segment"));
        out.push_back(std::move(*piece));
    }
    return out;
}

}  // namespace

// Folds and hashes in 256-byte blocks, so no folded copy of the whole name is made. An empty name
// skips the loop and gives 0xFFFF.
std::uint16_t name_hash(std::string_view name) {
    std::uint32_t reg = 0xFFFFFFFFu;
    std::array<std::uint8_t, 256> folded;
    for (std::size_t at = 0; at < name.size(); at += folded.size()) {
        const std::size_t n = std::min(folded.size(), name.size() - at);
        for (std::size_t i = 0; i < n; ++i) folded[i] = fold(static_cast<std::uint8_t>(name[at + i]));
        reg = vazir::crc_update(reg, std::span(folded.data(), n));
    }
    return static_cast<std::uint16_t>(reg & 0xFFFFu);
}

Result<NameRecord> read_name_records(ByteSpan rec) {
    const std::size_t n = rec.size();
    if (n <= 3) return record_truncated();
    // Byte 0 is 0x04 and byte 1 the kind, 0x0f for a chunk or 0x10 for link names; byte 4 must
    // hold 12 or 16 to match.
    if (rec[0] != 0x04 || (rec[1] != 0x0f && rec[1] != 0x10)) {
        return FormatError::damaged("not a 04 0f or 04 10 record");
    }
    const bool chunk = rec[1] == 0x0f;
    const std::size_t columns = chunk ? 2 : 3;
    const std::size_t header_end = chunk ? 14 : 16;
    if (n < header_end) return record_truncated();
    if (rec[4] != (chunk ? 12 : 16)) return FormatError::damaged("name record header");
    const std::size_t directory = chunk ? 16 : 20;
    if (n < (chunk ? 16u : 19u)) return record_truncated();

    // The directory: per column a model length and one stored length per piece.
    std::vector<std::uint16_t> model_lengths(columns);
    std::vector<std::vector<std::uint16_t>> lengths(columns);
    std::size_t at = directory;
    for (std::size_t c = 0; c < columns; ++c) {
        // Piece counts sit just after the header, one byte per column: bytes 14..15 for chunks and
        // 16..18 for link names, which the minimum lengths above ensure.
        const std::size_t count = rec[header_end + c];
        auto ml = u16_at(rec, at);
        if (!ml) return record_truncated();
        model_lengths[c] = *ml;
        at += 2;
        for (std::size_t i = 0; i < count; ++i) {
            auto s = u16_at(rec, at);
            if (!s) return record_truncated();
            lengths[c].push_back(*s);
            at += 2;
        }
    }

    NameRecord out;
    out.kind = rec[1];
    out.header.assign(rec.begin() + 4, rec.begin() + static_cast<std::ptrdiff_t>(header_end));
    // Data starts at the directory's end rounded up to 4: each column's model, then its pieces,
    // each padded to 4.
    std::size_t p = round4(at);
    for (std::size_t c = 0; c < columns; ++c) {
        ColumnPlan plan;
        auto model = slice_at(rec, p, model_lengths[c]);
        if (!model) return record_truncated();
        plan.model = *model;
        p += model_lengths[c];
        for (std::uint16_t s : lengths[c]) {
            if (!slice_at(rec, p, round4(s))) return record_truncated();
            // A stored length that is a multiple of 4 marks a coded piece, any other a plain one:
            // 6 is plain and takes 8 bytes, 8 is coded. A zero length is rejected.
            if (s % 4 == 0) {
                if (s == 0) return FormatError::damaged("empty name chunk");
                plan.coded.push_back(true);
            } else {
                plan.coded.push_back(false);
            }
            // The slice uses the unpadded length; the padding was checked to be present just
            // above.
            plan.pieces.push_back(rec.subspan(p, s));
            p += round4(s);
        }
        auto pieces = read_column(plan);
        if (!pieces) return pieces.error();
        out.columns.push_back(std::move(pieces).value());
    }
    return out;
}

namespace {

// One name at q (length, bytes, NUL); q moves past it. Nothing when it is malformed.
std::optional<std::string_view> next_name(ByteSpan b, std::size_t& q) {
    const std::size_t n = b.size();
    if (q >= n) return std::nullopt;
    // A length byte with the top bit set starts a 15-bit length over two bytes: 0x81 0x02 means
    // 258. The view points into b and is valid only as long as b.
    std::size_t len = b[q];
    std::size_t head = 1;
    if (len & 0x80) {
        if (q + 1 >= n) return std::nullopt;
        len = (len & 0x7F) * 256 + b[q + 1];
        head = 2;
    }
    const std::size_t e = q + head + len;
    if (e >= n || b[e] != 0x00) return std::nullopt;
    std::string_view name(reinterpret_cast<const char*>(b.data()) + q + head, len);
    q = e + 1;
    return name;
}

// Calls f(i, name) for k names from q; the position after them.
template <class F>
Result<std::size_t> scan_names(ByteSpan b, std::size_t q, std::uint32_t k, F&& f) {
    const std::size_t n = b.size();
    // Every name takes two bytes at least: a count the bytes cannot hold fails
    // before anything is reserved for it.
    if (q >= n ? k != 0 : (n - q) / 2 < k) return chunk_damaged();
    for (std::uint32_t i = 0; i < k; ++i) {
        auto name = next_name(b, q);
        if (!name) return name_damaged();
        f(i, *name);
    }
    return q;
}

// A node: head byte, BE16 count k at 2..3, then from byte `head_size` k values
// of `width` bytes (none for width 0), then k names.
struct Node {
    ByteSpan bytes;
    std::uint32_t k = 0;
    std::size_t values = 0;
    std::size_t width = 0;
    std::size_t names = 0;

    std::uint32_t value(std::uint32_t i) const {
        // Anchor nodes store 4-byte values (offsets), entry nodes 2-byte ones (anchor counts).
        return width == 4 ? *u32_at(bytes, values + 4 * std::size_t{i}) : *u16_at(bytes, values + 2 * std::size_t{i});
    }
};

Result<Node> node_of(ByteSpan piece, std::uint8_t head, std::size_t head_size, std::size_t width) {
    const std::size_t n = piece.size();
    if (n < 4 || piece[0] != head) return chunk_header();
    if (n < head_size) return chunk_damaged();
    Node node{piece, *u16_at(piece, 2), head_size, width, 0};
    // Dividing instead of multiplying width by k cannot overflow; the names after the values are
    // checked later, by scan_names.
    if (width != 0 && (n - head_size) / width < node.k) return chunk_damaged();
    node.names = head_size + width * node.k;
    return node;
}

// Checks every node of a column; counts its items and adds up their values.
struct ColumnTotals {
    std::uint64_t items = 0;
    std::uint64_t values = 0;
};

Result<ColumnTotals> check_column(const std::vector<std::vector<std::uint8_t>>& pieces, bool anchors) {
    ColumnTotals totals;
    for (const auto& bytes : pieces) {
        // Entry nodes have head byte 12, a 12-byte head and 2-byte values; anchor nodes have head
        // byte 8, an 8-byte head and 4-byte values.
        auto node = anchors ? node_of(bytes, 8, 8, 4) : node_of(bytes, 12, 12, 2);
        if (!node) return node.error();
        auto end = scan_names(node->bytes, node->names, node->k, [](std::uint32_t, std::string_view) {});
        if (!end) return end.error();
        totals.items += node->k;
        for (std::uint32_t i = 0; i < node->k; ++i) totals.values += node->value(i);
    }
    return totals;
}

// Steps through the items of a checked column, node after node.
class ItemCursor {
public:
    // Holds a reference to pieces and takes the column's validity on trust: open() calls value()
    // and next() dereferences next_name unchecked, so check_column must succeed on the same pieces
    // first.
    ItemCursor(const std::vector<std::vector<std::uint8_t>>& pieces, bool anchors)
        : pieces_(pieces), anchors_(anchors) {}

    // The next (name, value); only as many times as the column holds items.
    std::pair<std::string_view, std::uint32_t> next() {
        while (i_ >= node_.k) open(piece_++);
        const std::uint32_t value = node_.value(i_++);
        return {*next_name(node_.bytes, q_), value};
    }

private:
    void open(std::size_t p) {
        node_ = (anchors_ ? node_of(pieces_[p], 8, 8, 4) : node_of(pieces_[p], 12, 12, 2)).value();
        q_ = node_.names;
        i_ = 0;
    }

    const std::vector<std::vector<std::uint8_t>>& pieces_;
    bool anchors_;
    std::size_t piece_ = 0;
    Node node_;
    std::uint32_t i_ = 0;
    std::size_t q_ = 0;
};

}  // namespace

Result<NameList> read_name_list(ByteSpan b, std::size_t q, std::uint32_t k) {
    NameList out;
    // Copies each name, so the list owns its text independently of b.
    auto end = scan_names(b, q, k, [&](std::uint32_t, std::string_view name) { out.names.emplace_back(name); });
    if (!end) return end.error();
    out.end = *end;
    return out;
}

Result<NodeItems> read_node(ByteSpan piece, std::uint8_t head, bool long_head) {
    // long_head picks a 12- or 8-byte head; values are always 2 bytes wide.
    auto node = node_of(piece, head, long_head ? 12 : 8, 2);
    if (!node) return node.error();
    NodeItems out;
    auto end = scan_names(piece, node->names, node->k,
                          [&](std::uint32_t i, std::string_view name) { out.emplace_back(name, node->value(i)); });
    if (!end) return end.error();
    return out;
}

Result<void> walk_name_chunk(ByteSpan record, ChunkVisitor& visitor) {
    auto rec = read_name_records(record);
    if (!rec) return rec.error();
    if (rec->kind != 0x0f) return FormatError::damaged("not a 04 0f record");

    // The whole chunk is checked before anything is handed out, so errors come
    // in column order and a failed chunk gives nothing.
    auto entries = check_column(rec->columns[0], false);
    if (!entries) return entries.error();
    auto anchors = check_column(rec->columns[1], true);
    if (!anchors) return anchors.error();
    // Each entry owns the next run of anchors: the runs fit exactly when the
    // counts add up to the anchors held.
    if (entries->values != anchors->items) return FormatError::damaged("04 0f leaf count");

    ItemCursor entry_cursor(rec->columns[0], false);
    ItemCursor anchor_cursor(rec->columns[1], true);
    for (std::uint64_t e = 0; e < entries->items; ++e) {
        const auto [page, count] = entry_cursor.next();
        // A visitor that returns false ends the walk early, and the walk still succeeds.
        if (!visitor.entry(page, count)) return {};
        for (std::uint32_t a = 0; a < count; ++a) {
            const auto [name, offset] = anchor_cursor.next();
            if (!visitor.anchor(name, offset)) return {};
        }
    }
    return {};
}

Result<NameChunk> read_name_chunk(ByteSpan record) {
    struct Collect final : ChunkVisitor {
        NameChunk chunk;
        bool entry(std::string_view name, std::uint32_t) override {
            // walk_name_chunk calls anchor only after an entry, so back() in anchor always has an
            // element.
            chunk.entries.push_back(NameEntry{std::string(name), {}});
            return true;
        }
        bool anchor(std::string_view name, std::uint32_t offset) override {
            chunk.entries.back().anchors.push_back(NameAnchor{std::string(name), offset});
            return true;
        }
    } collect;
    auto walked = walk_name_chunk(record, collect);
    if (!walked) return walked.error();
    return std::move(collect.chunk);
}

const NameChunkList& name_chunk_list(const doc::Document& doc) {
    return doc.name_chunks
        .get([&]() -> Result<NameChunkList> {
            NameChunkList list;
            const auto& section = doc.sections[NAME_SECTION];
            for (std::uint32_t i = 0; i < section.count; ++i) {
                const std::uint32_t r = std::uint32_t{section.first} + i;
                const auto rec = doc.record(r);
                // Only 04 0f records of at least 10 bytes count; the hash range is read from bytes
                // 6..7 (first) and 8..9 (last).
                if (!rec || rec->size() < 10 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) continue;
                const ChunkRef ref{r, *u16_at(*rec, 6), *u16_at(*rec, 8)};
                // The list stays sorted only if every range is ordered and none starts before the
                // previous one ends; touching ends are allowed.
                if (ref.first > ref.last || (!list.chunks.empty() && ref.first < list.chunks.back().last)) {
                    list.sorted = false;
                }
                list.chunks.push_back(ref);
            }
            return list;
        })
        .value();
}

Result<std::optional<std::uint32_t>> find_name(const doc::Document& doc, std::string_view name,
                                               std::string_view anchor) {
    const std::uint16_t h = name_hash(name);
    const NameChunkList& list = name_chunk_list(doc);
    std::vector<std::uint32_t> candidates;
    if (list.sorted) {
        // Skips chunks ending below h, then collects chunks until one starts above h. With ranges
        // [0, 99], [100, 199] and [199, 300], h = 199 selects the last two.
        auto it = std::partition_point(list.chunks.begin(), list.chunks.end(),
                                       [h](const ChunkRef& c) { return c.last < h; });
        for (; it != list.chunks.end() && it->first <= h; ++it) candidates.push_back(it->record);
    } else {
        for (const ChunkRef& c : list.chunks) {
            if (c.first <= h && h <= c.last) candidates.push_back(c.record);
        }
    }

    // Walks a chunk without copying it: a hostile chunk can hold millions of
    // tiny names, which as strings would take many times its decoded bytes.
    struct Seek final : ChunkVisitor {
        std::string_view page, wanted;
        bool matching = false;
        std::optional<std::uint32_t> found;
        bool entry(std::string_view name, std::uint32_t) override {
            // Each entry resets matching; page names compare case-folded, anchors exactly.
            matching = equal_folded(name, page);
            return true;
        }
        bool anchor(std::string_view name, std::uint32_t offset) override {
            if (matching && name == wanted) found = offset;
            // Returning false once found stops the walk.
            return !found;
        }
    };

    std::optional<FormatError> first_error;
    // A chunk that fails does not stop the search; its error is reported only if no candidate
    // holds the name.
    for (std::uint32_t r : candidates) {
        const auto rec = doc.record(r);
        if (!rec) continue;
        Seek seek;
        seek.page = name;
        seek.wanted = anchor;
        auto walked = walk_name_chunk(*rec, seek);
        if (!walked) {
            if (!first_error) first_error = walked.error();
            continue;
        }
        if (seek.found) return seek.found;
    }
    if (first_error) return *first_error;
    // Neither found nor any error: success with no offset.
    return std::optional<std::uint32_t>();
}

}  // namespace qr::read::names
