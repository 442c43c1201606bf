/*
 * Builds one framed record from two or three columns of byte pieces. The payload opens with a
 * head: the prefix, one piece count per column, an even-offset pad, then a big-endian 16-bit
 * length for each column's code model and each piece, zero-filled to a multiple of 4 from record
 * start. Each column then gets one code set from all its pieces' matches, written as its model and
 * then each piece, coded or stored, every part padded to whole record words.
 */
#include "deflate/deflate.h"
#include "store/store.h"

#include <string>

namespace deflate {

namespace {

// Big-endian, high byte first; bits above the low 16 are dropped.
void put_u16(Bytes& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

Bytes compress_columns(std::uint8_t kind, std::span<const std::uint8_t> prefix, std::span<const Column> columns) {
    if (columns.size() != 2 && columns.size() != 3)
        throw store::ProgramError("a column record has 2 or 3 columns, not " + std::to_string(columns.size()));
    std::size_t pieces = 0;
    for (const Column& column : columns) {
        if (column.size() > kMaxColumnPieces)
            throw store::ProgramError("a column of " + std::to_string(column.size()) + " pieces");
        for (const Bytes& piece : column) {
            if (piece.size() > kBlockSize)
                throw store::ProgramError("a column piece of " + std::to_string(piece.size()) + " bytes");
        }
        pieces += column.size();
    }

    // The payload starts at record byte 4; its head runs to H, a multiple of 4.
    const std::size_t n = prefix.size();
    const std::size_t c = columns.size();
    // Length fields start at an even offset: n = 3 and c = 2 give 5 + 1 = 6.
    const std::size_t lengths_at = n + c + (n + c) % 2;
    // Rounded up to a multiple of 4: with those values and 4 pieces, 4 + 6 + 12 = 22 becomes 24,
    // so the head takes 20 payload bytes.
    const std::size_t head_end = (4 + lengths_at + 2 * (c + pieces) + 3) & ~std::size_t{3};
    Bytes payload(head_end - 4, 0);
    std::copy(prefix.begin(), prefix.end(), payload.begin());
    for (std::size_t k = 0; k < c; ++k) payload[n + k] = static_cast<std::uint8_t>(columns[k].size());

    std::size_t field = lengths_at;
    // Record offset of the next byte; every padded part keeps it a multiple of 4, so each padded
    // size also meets reverse_words' size rule.
    std::uint64_t offset = head_end;
    for (const Column& column : columns) {
        std::vector<Tokens> tokens;
        tokens.reserve(column.size());
        for (const Bytes& piece : column) tokens.push_back(find_matches(piece));
        // One code set per column, counted over the tokens of all its pieces.
        const Codes codes = count_symbols(tokens);

        Bytes model = build_codes(codes).bytes;
        pad_words(model, static_cast<std::uint32_t>(offset));
        reverse_words(model);
        put_u16(payload, field, model.size());
        field += 2;
        offset += model.size();
        payload.insert(payload.end(), model.begin(), model.end());

        for (std::size_t i = 0; i < column.size(); ++i) {
            const Bytes& piece = column[i];
            Bytes coded = encode_block(tokens[i], codes);
            std::size_t length;
            // A length that is a multiple of 4 means a coded piece to a reader, so
            // such a piece keeps its coded form even when it is not shorter.
            if (coded.size() < piece.size() || piece.size() % 4 == 0) {
                pad_words(coded, static_cast<std::uint32_t>(offset));
                reverse_words(coded);
                length = coded.size();
            } else {
                // A stored piece is padded but not word-reversed, and its field holds the unpadded
                // size, which is never a multiple of 4 on this branch.
                coded = piece;
                length = piece.size();
                pad_words(coded, static_cast<std::uint32_t>(offset));
            }
            put_u16(payload, field, length);
            field += 2;
            // Both forms advance by the padded size.
            offset += coded.size();
            payload.insert(payload.end(), coded.begin(), coded.end());
        }
    }
    return frame_record(kind, payload);
}

}  // namespace deflate
