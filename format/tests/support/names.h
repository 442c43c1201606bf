// Crafts 04 0f name chunks and 04 10 link-name records for reader tests and
// benchmarks: the nodes, the name encoding and the compressed-column record
// form. Every count and length can be set freely. Header-only; builds on palmdb.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palmdb.h"
#include "text_encoder.h"

namespace testsupport::namecraft {

// A name as a node stores it: a length of one byte (below 128) or two (top bit
// set), the bytes, a NUL.
inline Bytes name(std::string_view s) {
    Bytes b;
    if (s.size() < 128) {
        put_u8(b, static_cast<std::uint8_t>(s.size()));
    } else {
        put_u8(b, static_cast<std::uint8_t>(0x80 | (s.size() >> 8)));
        put_u8(b, static_cast<std::uint8_t>(s.size() & 0xFF));
    }
    put_bytes(b, s);
    put_u8(b, 0);
    return b;
}

// The page names of a chunk (column 0): head byte 12, k, 8 unread bytes, the
// anchor count of each name, the names.
inline Bytes page_node(const std::vector<std::pair<std::string, std::uint16_t>>& pages) {
    Bytes b = {12, 0xAA};
    put_u16(b, static_cast<std::uint16_t>(pages.size()));
    for (int i = 0; i < 8; ++i) put_u8(b, 0xBB);
    for (const auto& p : pages) put_u16(b, p.second);
    for (const auto& p : pages) put_bytes(b, name(p.first));
    return b;
}

// The anchors of a chunk (column 1): head byte 8, k, 4 unread bytes, the text
// offsets, the names.
inline Bytes anchor_node(const std::vector<std::pair<std::string, std::uint32_t>>& anchors) {
    Bytes b = {8, 0xAA};
    put_u16(b, static_cast<std::uint16_t>(anchors.size()));
    for (int i = 0; i < 4; ++i) put_u8(b, 0xBB);
    for (const auto& a : anchors) put_u32(b, a.second);
    for (const auto& a : anchors) put_bytes(b, name(a.first));
    return b;
}

// A first- or second-level node of link names: head byte 8, k, 4 unread bytes,
// the leaf counts, the names.
inline Bytes level_node(const std::vector<std::pair<std::string, std::uint16_t>>& items) {
    Bytes b = {8, 0xAA};
    put_u16(b, static_cast<std::uint16_t>(items.size()));
    for (int i = 0; i < 4; ++i) put_u8(b, 0xBB);
    for (const auto& it : items) put_u16(b, it.second);
    for (const auto& it : items) put_bytes(b, name(it.first));
    return b;
}

// The leaves of link names: head byte 4, k, the names.
inline Bytes leaf_node(const std::vector<std::string>& leaves) {
    Bytes b = {4, 0xAA};
    put_u16(b, static_cast<std::uint16_t>(leaves.size()));
    for (const auto& l : leaves) put_bytes(b, name(l));
    return b;
}

// One piece of a column as it is written.
struct Piece {
    Bytes bytes;       // stored: the piece; coded: the coded bytes (length a multiple of 4)
    std::uint16_t stored_length = 0;
};

// A piece stored plain. A node whose length is a multiple of 4 gets one byte
// more (nodes ignore what follows their names), since such a length means coded.
inline Piece stored(Bytes node) {
    if (node.size() % 4 == 0) node.push_back(0xEE);
    const auto n = static_cast<std::uint16_t>(node.size());
    return Piece{std::move(node), n};
}

// A piece written exactly as given, with any stored length.
inline Piece raw(Bytes bytes, std::uint16_t stored_length) { return Piece{std::move(bytes), stored_length}; }

struct Column {
    Bytes model;  // written only as long as it is
    std::vector<Piece> pieces;
};

// A column whose pieces are coded with one Huffman code fitted to them all,
// except those marked plain, which are stored. The model is written in full.
inline Column coded_column(const std::vector<Bytes>& nodes, const std::vector<bool>& plain = {}) {
    using namespace textenc;
    auto is_plain = [&](std::size_t i) { return i < plain.size() && plain[i]; };
    std::vector<std::vector<Symbol>> symbols;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        symbols.push_back(is_plain(i) ? std::vector<Symbol>{} : tokenize(nodes[i]));
    }
    const Code code = fit_code(symbols);
    Column col;
    col.model = swap_words(write_model(code).bytes);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (is_plain(i)) {
            col.pieces.push_back(stored(nodes[i]));
            continue;
        }
        BitString bits;
        put_symbols(bits, code, symbols[i]);
        Bytes piece = swap_words(bits.bytes);
        const auto n = static_cast<std::uint16_t>(piece.size());
        col.pieces.push_back(raw(std::move(piece), n));
    }
    return col;
}

// A 04 0f (kind 0x0f) or 04 10 (kind 0x10) record.
struct NameRecordRecipe {
    std::uint8_t kind = 0x0f;
    std::uint16_t first_hash = 0;   // 04 0f
    std::uint16_t last_hash = 0xFFFF;
    std::uint32_t first_index = 0;  // 04 10
    std::vector<Column> columns;    // 2 for 04 0f, 3 for 04 10 (missing ones are empty)
    int header_byte = -1;           // byte 4; -1 for the right value

    Bytes build() const {
        const bool chunk = kind == 0x0f;
        const std::size_t ncol = chunk ? 2 : 3;
        Bytes b;
        put_u8(b, 0x04);
        put_u8(b, kind);
        put_u16(b, 0xCCCC);  // check, not read
        put_u8(b, static_cast<std::uint8_t>(header_byte >= 0 ? header_byte : (chunk ? 12 : 16)));
        put_u8(b, 0xDD);
        if (chunk) {
            put_u16(b, first_hash);
            put_u16(b, last_hash);
            put_u16(b, 0);
            put_u16(b, 0);
        } else {
            put_u16(b, 0xDDDD);
            put_u32(b, first_index);
            put_u32(b, 0xDDDDDDDD);
        }
        auto column = [&](std::size_t c) -> Column {
            return c < columns.size() ? columns[c] : Column{};
        };
        for (std::size_t c = 0; c < ncol; ++c) put_u8(b, static_cast<std::uint8_t>(column(c).pieces.size()));
        if (!chunk) put_u8(b, 0);  // pad
        for (std::size_t c = 0; c < ncol; ++c) {
            const Column col = column(c);
            put_u16(b, static_cast<std::uint16_t>(col.model.size()));
            for (const Piece& p : col.pieces) put_u16(b, p.stored_length);
        }
        while (b.size() % 4) put_u8(b, 0xEE);
        for (std::size_t c = 0; c < ncol; ++c) {
            const Column col = column(c);
            put_bytes(b, col.model);
            for (const Piece& p : col.pieces) {
                put_bytes(b, p.bytes);
                std::size_t want = (std::size_t{p.stored_length} + 3) & ~std::size_t{3};
                for (std::size_t i = p.bytes.size(); i < want; ++i) put_u8(b, 0xEE);
            }
        }
        return b;
    }
};

// A chunk whose every piece is stored: one page node and one anchor node per
// page group given.
struct ChunkPage {
    std::string name;
    std::vector<std::pair<std::string, std::uint32_t>> anchors;
};

inline NameRecordRecipe plain_chunk(const std::vector<ChunkPage>& pages, std::uint16_t first = 0,
                                  std::uint16_t last = 0xFFFF) {
    std::vector<std::pair<std::string, std::uint16_t>> names;
    std::vector<std::pair<std::string, std::uint32_t>> anchors;
    for (const auto& p : pages) {
        names.emplace_back(p.name, static_cast<std::uint16_t>(p.anchors.size()));
        anchors.insert(anchors.end(), p.anchors.begin(), p.anchors.end());
    }
    NameRecordRecipe recipe;
    recipe.first_hash = first;
    recipe.last_hash = last;
    recipe.columns = {Column{{}, {stored(page_node(names))}}, Column{{}, {stored(anchor_node(anchors))}}};
    return recipe;
}

}  // namespace testsupport::namecraft
