// A second decoder for the writer's compressed text: zlib's raw inflate.
//
// A coded block becomes an ordinary DEFLATE stream once the three block bits
// (final, dynamic) are put in front of the model and the block's bits follow
// the model's at the exact bit. A text record's pieces are stored as
// big-endian words, so each four-byte group is reversed back first.
// zlib stays in its own file: its deflate() would clash with our namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace testsupport {

class BitString {
public:
    void put_bit(unsigned bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit & 1u) << (bits_ % 8));
        ++bits_;
    }
    // The first `count` bits of `bytes`, low bit of each byte first.
    void put_bits(std::span<const std::uint8_t> bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) put_bit(bytes[i / 8] >> (i % 8) & 1u);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bits_ = 0;
};

// Raw inflate of a whole stream; nothing when zlib rejects it or it does not end.
std::optional<std::vector<std::uint8_t>> zlib_inflate_raw(const std::vector<std::uint8_t>& in, std::size_t max_out);

// One coded block: final + dynamic bits, the model's exact bits, the block.
std::optional<std::vector<std::uint8_t>> zlib_decode_block(std::span<const std::uint8_t> model, std::size_t model_bits,
                                                           std::span<const std::uint8_t> block,
                                                           std::size_t max_out = 4096);

// zlib's CRC-32 of the bytes, and its table.
std::uint32_t zlib_crc32(std::span<const std::uint8_t> bytes);
std::uint32_t zlib_crc_table_entry(unsigned i);

inline std::vector<std::uint8_t> unreverse_words(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out(in.begin(), in.end());
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

inline std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Decodes a whole text record through zlib. `model_bits` is the model's exact
// bit length (its zero fill and padding make the byte length too long).
// Nothing when the layout or a block does not decode.
std::optional<std::vector<std::uint8_t>> zlib_decode_text_record(std::span<const std::uint8_t> rec,
                                                                        std::size_t model_bits);

}  // namespace testsupport
