/*
 * Runs the writer's compressed text through zlib as a second, separate decoder.
 * zlib_decode_text_record checks a text record's head and nine word offsets, turns the model and
 * each segment back from reversed words, copies stored segments as they are, and hands each coded
 * segment to zlib_decode_block. That function rebuilds the segment as a one-block raw DEFLATE
 * stream, and zlib_inflate_raw inflates it in a single call. The CRC helpers expose zlib's crc32
 * and its lookup table.
 */
#include "zlib_oracle.h"

#include <zlib.h>

namespace testsupport {

// Raw inflate of a whole stream; nothing when zlib rejects it or it does not end.
std::optional<std::vector<std::uint8_t>> zlib_inflate_raw(const std::vector<std::uint8_t>& in,
                                                                 std::size_t max_out) {
    z_stream s{};
    // A negative window size selects raw DEFLATE, with no zlib header or checksum around the
    // stream.
    if (inflateInit2(&s, -15) != Z_OK) return std::nullopt;
    // The extra byte gives room past max_out; a stream needing more than the buffer cannot reach
    // Z_STREAM_END in this single call, so it is rejected.
    std::vector<std::uint8_t> out(max_out + 1);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    // All input and output are given at once, so any result other than Z_STREAM_END means bad
    // data, a truncated stream or too little room.
    const int rc = inflate(&s, Z_FINISH);
    // Taken before inflateEnd so the count comes from the finished stream.
    const std::size_t produced = out.size() - s.avail_out;
    inflateEnd(&s);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// One coded block: final + dynamic bits, the model's exact bits, the block.
std::optional<std::vector<std::uint8_t>> zlib_decode_block(std::span<const std::uint8_t> model,
                                                                  std::size_t model_bits,
                                                                  std::span<const std::uint8_t> block,
                                                                  std::size_t max_out) {
    BitString s;
    s.put_bit(1);  // final block
    // BTYPE 2 is sent low bit first, so 0 then 1.
    s.put_bit(0);  // type 2 (dynamic codes), low bit first
    s.put_bit(1);
    // Only model_bits bits are copied, so the block's first bit follows the model's last bit even
    // when that is not on a byte boundary.
    s.put_bits(model, model_bits);
    s.put_bits(block, block.size() * 8);
    return zlib_inflate_raw(s.bytes(), max_out);
}

std::optional<std::vector<std::uint8_t>> zlib_decode_text_record(std::span<const std::uint8_t> rec,
                                                                        std::size_t model_bits) {
    if (rec.size() < 36 || rec[0] != 0x04 || rec[1] != 0x00 || be16(rec, 6) != 9) return std::nullopt;
    std::size_t offsets[9];
    // Offsets count four-byte words: a stored 10 means byte 40.
    for (int i = 0; i < 9; ++i) offsets[i] = std::size_t{be16(rec, 8 + 2 * i)} * 4;
    // The model fills the bytes from 36 up to the first offset, and the last offset must close the
    // record exactly.
    if (offsets[0] < 36 || offsets[8] != rec.size()) return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (offsets[i + 1] < offsets[i]) return std::nullopt;
    const std::vector<std::uint8_t> model = unreverse_words(rec.subspan(36, offsets[0] - 36));
    if (model_bits > model.size() * 8) return std::nullopt;
    std::vector<std::uint8_t> text;
    for (int j = 0; j < 8; ++j) {
        const auto seg = rec.subspan(offsets[j], offsets[j + 1] - offsets[j]);
        // Segment j's flags sit at byte 27 + j.
        const std::uint8_t flags = rec[27 + j];
        if (seg.empty()) continue;
        // Bit 2 marks a stored segment whose low two bits count trailing fill bytes: an 8-byte
        // segment with flags 0x06 keeps 6 bytes.
        if (flags & 0x04) {
            if ((flags & 3u) > seg.size()) return std::nullopt;
            text.insert(text.end(), seg.begin(), seg.end() - (flags & 3u));
            continue;
        }
        // Uses the default limit of 4096 output bytes per block.
        auto block = zlib_decode_block(model, model_bits, unreverse_words(seg));
        if (!block) return std::nullopt;
        text.insert(text.end(), block->begin(), block->end());
    }
    return text;
}


std::uint32_t zlib_crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::uint32_t zlib_crc_table_entry(unsigned i) { return static_cast<std::uint32_t>(get_crc_table()[i & 0xFF]); }

}  // namespace testsupport
