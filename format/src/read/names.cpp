#include "read/names.h"

#include <algorithm>
#include <array>

#include "read/inflate.h"

namespace qr::read::names {
namespace {

FormatError record_truncated() { return FormatError::truncated("name record"); }
FormatError chunk_damaged() { return FormatError::damaged("name chunk"); }
FormatError chunk_header() { return FormatError::damaged("name chunk header"); }
FormatError name_damaged() { return FormatError::damaged("name chunk name"); }

constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = make_crc_table();

std::uint8_t fold(std::uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 0x20) : b; }

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(static_cast<std::uint8_t>(a[i])) != fold(static_cast<std::uint8_t>(b[i]))) return false;
    }
    return true;
}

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
    if (std::find(plan.coded.begin(), plan.coded.end(), true) == plan.coded.end()) {
        for (ByteSpan p : plan.pieces) out.emplace_back(p.begin(), p.end());
        return out;
    }
    auto decoder = inflate::read_model(plan.model);
    if (!decoder) return decoder.error();
    inflate::CodedSegments coded;
    coded.decoder = &decoder.value();
    coded.max_size = MAX_CODED_PIECE;
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        if (plan.coded[i]) coded.segments.push_back(plan.pieces[i]);
    }
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
        if (!plan.coded[i]) {
            out.emplace_back(plan.pieces[i].begin(), plan.pieces[i].end());
            continue;
        }
        auto piece = inflate::decode_coded_segment(coded);
        if (!piece) return coded.error.value_or(FormatError::damaged("coded segment"));
        out.push_back(std::move(*piece));
    }
    return out;
}

std::string name_of(ByteSpan b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::uint32_t crc32_update(std::uint32_t reg, ByteSpan bytes) {
    for (std::uint8_t b : bytes) reg = (reg >> 8) ^ kCrcTable[(reg ^ b) & 0xFFu];
    return reg;
}

std::uint16_t name_hash(std::string_view name) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (char c : name) reg = (reg >> 8) ^ kCrcTable[(reg ^ fold(static_cast<std::uint8_t>(c))) & 0xFFu];
    return static_cast<std::uint16_t>(reg & 0xFFFFu);
}

Result<NameRecord> read_name_records(ByteSpan rec) {
    const std::size_t n = rec.size();
    if (n <= 3) return record_truncated();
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
    std::size_t p = round4(at);
    for (std::size_t c = 0; c < columns; ++c) {
        ColumnPlan plan;
        auto model = slice_at(rec, p, model_lengths[c]);
        if (!model) return record_truncated();
        plan.model = *model;
        p += model_lengths[c];
        for (std::uint16_t s : lengths[c]) {
            if (!slice_at(rec, p, round4(s))) return record_truncated();
            if (s % 4 == 0) {
                if (s == 0) return FormatError::damaged("empty name chunk");
                plan.coded.push_back(true);
            } else {
                plan.coded.push_back(false);
            }
            plan.pieces.push_back(rec.subspan(p, s));
            p += round4(s);
        }
        auto pieces = read_column(plan);
        if (!pieces) return pieces.error();
        out.columns.push_back(std::move(pieces).value());
    }
    return out;
}

Result<NameList> read_name_list(ByteSpan b, std::size_t q, std::uint32_t k) {
    const std::size_t n = b.size();
    // Every name takes two bytes at least: a count the bytes cannot hold fails
    // before anything is reserved for it.
    if (q >= n ? k != 0 : (n - q) / 2 < k) return chunk_damaged();
    NameList out;
    out.names.reserve(k);
    for (std::uint32_t i = 0; i < k; ++i) {
        if (q >= n) return name_damaged();
        std::size_t len = b[q];
        std::size_t head = 1;
        if (len & 0x80) {
            if (q + 1 >= n) return name_damaged();
            len = (len & 0x7F) * 256 + b[q + 1];
            head = 2;
        }
        const std::size_t e = q + head + len;
        if (e >= n || b[e] != 0x00) return name_damaged();
        out.names.push_back(name_of(b.subspan(q + head, len)));
        q = e + 1;
    }
    out.end = q;
    return out;
}

Result<NodeItems> read_node(ByteSpan piece, std::uint8_t head, bool long_head) {
    const std::size_t n = piece.size();
    if (n <= 3 || piece[0] != head) return chunk_header();
    const std::size_t h = long_head ? 12 : 8;
    if (n < h) return chunk_damaged();
    const std::uint32_t k = *u16_at(piece, 2);
    if ((n - h) / 2 < k) return chunk_damaged();
    auto names = read_name_list(piece, h + 2 * std::size_t{k}, k);
    if (!names) return names.error();
    NodeItems out;
    out.reserve(k);
    for (std::uint32_t i = 0; i < k; ++i) out.emplace_back(std::move(names->names[i]), *u16_at(piece, h + 2 * i));
    return out;
}

Result<NameChunk> read_name_chunk(ByteSpan record) {
    auto rec = read_name_records(record);
    if (!rec) return rec.error();
    if (rec->kind != 0x0f) return FormatError::damaged("not a 04 0f record");

    NodeItems entries;
    for (const auto& piece : rec->columns[0]) {
        auto items = read_node(piece, 12, true);
        if (!items) return items.error();
        for (auto& item : *items) entries.push_back(std::move(item));
    }
    std::vector<NameAnchor> anchors;
    for (const auto& bytes : rec->columns[1]) {
        const ByteSpan piece(bytes);
        const std::size_t n = piece.size();
        if (n < 4 || piece[0] != 8) return chunk_header();
        if (n < 8) return chunk_damaged();
        const std::uint32_t k = *u16_at(piece, 2);
        if ((n - 8) / 4 < k) return chunk_damaged();
        auto names = read_name_list(piece, 8 + 4 * std::size_t{k}, k);
        if (!names) return names.error();
        for (std::uint32_t i = 0; i < k; ++i) {
            anchors.push_back(NameAnchor{std::move(names->names[i]), *u32_at(piece, 8 + 4 * std::size_t{i})});
        }
    }

    NameChunk out;
    out.entries.reserve(entries.size());
    std::size_t next = 0;
    for (auto& [name, count] : entries) {
        if (anchors.size() - next < count) return FormatError::damaged("04 0f leaf count");
        NameEntry e{std::move(name), {}};
        e.anchors.assign(std::make_move_iterator(anchors.begin() + static_cast<std::ptrdiff_t>(next)),
                         std::make_move_iterator(anchors.begin() + static_cast<std::ptrdiff_t>(next + count)));
        next += count;
        out.entries.push_back(std::move(e));
    }
    if (next != anchors.size()) return FormatError::damaged("04 0f leaf count");
    return out;
}

const NameChunkList& name_chunk_list(const doc::Document& doc) {
    return doc.name_chunks
        .get([&]() -> Result<NameChunkList> {
            NameChunkList list;
            const auto& section = doc.sections[NAME_SECTION];
            for (std::uint32_t i = 0; i < section.count; ++i) {
                const std::uint32_t r = std::uint32_t{section.first} + i;
                const auto rec = doc.record(r);
                if (!rec || rec->size() < 10 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) continue;
                const ChunkRef ref{r, *u16_at(*rec, 6), *u16_at(*rec, 8)};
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
        auto it = std::partition_point(list.chunks.begin(), list.chunks.end(),
                                       [h](const ChunkRef& c) { return c.last < h; });
        for (; it != list.chunks.end() && it->first <= h; ++it) candidates.push_back(it->record);
    } else {
        for (const ChunkRef& c : list.chunks) {
            if (c.first <= h && h <= c.last) candidates.push_back(c.record);
        }
    }

    std::optional<FormatError> first_error;
    for (std::uint32_t r : candidates) {
        const auto rec = doc.record(r);
        if (!rec) continue;
        auto chunk = read_name_chunk(*rec);
        if (!chunk) {
            if (!first_error) first_error = chunk.error();
            continue;
        }
        for (const NameEntry& e : chunk->entries) {
            if (!equal_folded(e.name, name)) continue;
            for (const NameAnchor& a : e.anchors) {
                if (a.name == anchor) return std::optional<std::uint32_t>(a.offset);
            }
        }
    }
    if (first_error) return *first_error;
    return std::optional<std::uint32_t>();
}

}  // namespace qr::read::names
