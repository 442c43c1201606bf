// The text-record decoder against zlib's raw inflate on the same bits, and on
// the edge cases of the record layout, the model and the block coding.
#include "read/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "text_encoder.h"

using namespace qr::read::inflate;
using namespace testsupport::textenc;

namespace {

std::string label_of(const qr::read::FormatError& e) { return e.fmt(); }

// The bits of a record area (model or segment) in stream order.
BitString stream_bits(qr::read::inflate::ByteSpan words, std::size_t bits) {
    Bytes b = swap_words(Bytes(words.begin(), words.end()));
    BitString out;
    for (std::size_t i = 0; i < bits; ++i) out.put((b[i / 8] >> (i % 8)) & 1, 1);
    return out;
}

// A standard DEFLATE stream of one final dynamic block: the block header, the
// model's exact bits, then the segment's bits.
Bytes as_deflate(const TextRecordHeader& h, std::size_t model_bits, std::size_t seg) {
    BitString bs;
    bs.put(1, 1);  // final block
    bs.put(2, 2);  // dynamic Huffman codes
    bs.append(stream_bits(h.model, model_bits));
    ByteSpan s = h.segment(seg);
    bs.append(stream_bits(s, s.size() / 4 * 32));
    return bs.bytes;
}

// zlib's result for a raw stream: the bytes, or nothing when it does not reach
// the end of the block (bad data or input running out).
std::optional<Bytes> zlib_inflate(const Bytes& in) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    Bytes out(70000);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

struct Decoded {
    std::optional<Bytes> bytes;
    std::string error;
};

Decoded ours(const TextDecoder& d, const TextRecordHeader& h, std::size_t seg) {
    Bytes out = {0xAA};  // decoding appends after what the list holds
    auto r = decode_segment(&d, h, seg, out);
    if (!r) {
        EXPECT_EQ(out, Bytes{0xAA}) << "a failed block must leave the list as it was";
        return {std::nullopt, label_of(r.error())};
    }
    EXPECT_EQ(out.at(0), 0xAA);
    return {Bytes(out.begin() + 1, out.end()), {}};
}

struct KindCase {
    Kind kind;
    const char* name;
    std::uint32_t max_match;
    double store_chance;
};

// Every block of many generated texts decodes to its source, and zlib reads
// the very same model and segment bits to the same bytes.
TEST(TextRecordDecoder, AgreesWithZlibOnGeneratedTexts) {
    const KindCase kinds[] = {
        {Kind::Prose, "prose", 258, 0.0},   {Kind::Markup, "markup", 258, 0.2}, {Kind::Random, "random", 258, 0.0},
        {Kind::Cjk, "cjk", 258, 0.1},       {Kind::Runs, "runs", 258, 0.0},     {Kind::Skewed, "skewed", 2, 0.0},
        {Kind::Skewed, "skewed+lz", 258, 0.0}, {Kind::Prose, "prose-short-matches", 5, 0.3},
    };
    std::size_t coded_blocks = 0, secondary_tables = 0;
    for (const KindCase& k : kinds) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            const std::size_t size = 1 + (seed * 15013u) % 70000;  // whole and partial records and blocks
            const Bytes text = generate(k.kind, size, seed);
            Options opt;
            opt.max_match = k.max_match;
            opt.store_chance = k.store_chance;
            opt.seed = seed;
            const auto recs = encode_text(text, opt);
            for (std::size_t ri = 0; ri < recs.size(); ++ri) {
                SCOPED_TRACE(std::string(k.name) + " seed " + std::to_string(seed) + " record " + std::to_string(ri));
                auto h = parse_text_record(recs[ri].bytes);
                ASSERT_TRUE(h) << label_of(h.error());
                auto d = read_model(h->model);
                ASSERT_TRUE(d) << label_of(d.error());
                secondary_tables += !d->literals.secondary.empty();
                for (std::size_t b = 0; b < 8; ++b) {
                    const std::size_t at = ri * 32768 + b * 4096;
                    const Bytes want(text.begin() + std::min(at, text.size()),
                                     text.begin() + std::min(at + 4096, text.size()));
                    Decoded got = ours(*d, *h, b);
                    ASSERT_TRUE(got.bytes) << got.error;
                    ASSERT_EQ(*got.bytes, want) << "block " << b;
                    if (b >= h->segment_count || h->segment(b).empty() || h->stored(b)) continue;
                    auto z = zlib_inflate(as_deflate(*h, recs[ri].model_bits, b));
                    ASSERT_TRUE(z) << "zlib refused block " << b;
                    ASSERT_EQ(*z, want) << "block " << b;
                    ++coded_blocks;
                }
            }
        }
    }
    EXPECT_GT(coded_blocks, 300u);
    EXPECT_GT(secondary_tables, 10u) << "the texts must also give codes longer than 10 bits";
}

// Damaged segments: wherever zlib reaches the end of the block within 4096
// bytes we give the same bytes, and wherever it does not we fail.
TEST(TextRecordDecoder, AgreesWithZlibOnDamagedSegments) {
    std::mt19937 rng(7);
    std::size_t agreed_ok = 0, agreed_fail = 0;
    for (Kind kind : {Kind::Prose, Kind::Markup, Kind::Skewed, Kind::Runs, Kind::Cjk}) {
        const Bytes text = generate(kind, 32768, static_cast<std::uint32_t>(kind) + 3);
        const EncodedRecord rec = encode_record(
            [&] {
                std::vector<Bytes> blocks;
                for (std::size_t b = 0; b < 8; ++b) blocks.emplace_back(text.begin() + b * 4096, text.begin() + b * 4096 + 4096);
                return blocks;
            }());
        auto clean = parse_text_record(rec.bytes);
        ASSERT_TRUE(clean);
        for (int trial = 0; trial < 400; ++trial) {
            Bytes bytes = rec.bytes;
            const std::size_t seg = rng() % 8;
            const std::size_t lo = clean->offsets[seg], hi = clean->offsets[seg + 1];
            const int flips = 1 + static_cast<int>(rng() % 3);
            for (int f = 0; f < flips; ++f) bytes[lo + rng() % (hi - lo)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            if (trial % 5 == 0) {
                // Also cut the segment short by whole words, keeping the record's layout.
                const std::size_t cut = 4 * (1 + rng() % 4);
                if (hi - lo > cut) std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(hi - cut), bytes.begin() + static_cast<std::ptrdiff_t>(hi), 0);
            }
            auto h = parse_text_record(bytes);
            ASSERT_TRUE(h);
            auto d = read_model(h->model);
            ASSERT_TRUE(d);
            Decoded got = ours(*d, *h, seg);
            auto z = zlib_inflate(as_deflate(*h, rec.model_bits, seg));
            const bool z_ok = z && z->size() <= 4096;
            ASSERT_EQ(got.bytes.has_value(), z_ok) << "trial " << trial << ": " << got.error;
            if (z_ok) {
                ASSERT_EQ(*got.bytes, *z);
                ++agreed_ok;
            } else {
                ++agreed_fail;
                const std::string allowed[] = {
                    "truncated file: text record block", "damaged file: text record Huffman code",
                    "damaged file: text record match distance", "damaged file: text record block longer than 4 KB"};
                EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), got.error), std::end(allowed)) << got.error;
            }
        }
    }
    EXPECT_GT(agreed_ok, 50u);
    EXPECT_GT(agreed_fail, 200u);
}

// --- hand-made codes --------------------------------------------------------

Code hand_code(std::vector<std::pair<int, int>> lit, std::vector<std::pair<int, int>> dist, std::size_t nlit = 257,
               std::size_t ndist = 1) {
    Code c;
    c.lit_lens.assign(nlit, 0);
    c.dist_lens.assign(ndist, 0);
    for (auto [s, l] : lit) c.lit_lens.at(s) = static_cast<std::uint8_t>(l);
    for (auto [s, l] : dist) c.dist_lens.at(s) = static_cast<std::uint8_t>(l);
    c.lit_codes = canonical_codes(c.lit_lens);
    c.dist_codes = canonical_codes(c.dist_lens);
    return c;
}

Bytes words_of(const BitString& bs) { return swap_words(bs.bytes); }

Bytes segment_of(const Code& c, const std::vector<Symbol>& syms) {
    BitString bs;
    put_symbols(bs, c, syms);
    return words_of(bs);
}

void append(Bytes& out, const Bytes& b) {
    const std::size_t at = out.size();
    out.resize(at + b.size());
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A record from a header length, model words and (flag, bytes) segments.
Bytes make_record(std::uint32_t c, const Bytes& model, const std::vector<std::pair<std::uint8_t, Bytes>>& segs) {
    const std::uint32_t g = (4 * c - 11) / 3;
    Bytes out(4 * c, 0);
    out[0] = 0x04;
    out[7] = static_cast<std::uint8_t>(c);
    append(out, model);
    for (std::uint32_t i = 0; i <= g; ++i) {
        const std::size_t v = out.size() / 4;
        out[8 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
        out[9 + 2 * i] = static_cast<std::uint8_t>(v);
        if (i < g && i < segs.size()) {
            out[11 + 2 * g + i] = segs[i].first;
            append(out, segs[i].second);
        }
    }
    return out;
}

Decoded decode_record_block(const Bytes& record, std::size_t block) {
    auto h = parse_text_record(record);
    if (!h) return {std::nullopt, label_of(h.error())};
    auto d = read_model(h->model);
    if (!d) return {std::nullopt, label_of(d.error())};
    return ours(*d, *h, block);
}

Symbol lit(std::uint8_t b) { return {b}; }
Symbol match(std::uint16_t length, std::uint16_t dist) {
    std::uint32_t eb = 0, ex = 0;
    return {static_cast<std::uint16_t>(length_symbol(length, eb, ex)), dist, length};
}
const Symbol kEnd{256};

std::vector<Symbol> repeat(std::vector<Symbol> v, std::size_t n, Symbol s, std::vector<Symbol> tail) {
    v.insert(v.end(), n, s);
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
}

TEST(TextRecordDecoder, BlockCodingEdges) {
    // 'x', 'y' and the end code take 2 bits each; lengths 3, 258 and distances 1..4097.
    const Code c = hand_code({{'x', 2}, {'y', 2}, {256, 3}, {257, 3}, {283, 3}, {285, 4}, {278, 4}},
                             {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {13, 3}}, 286, 14);
    const Bytes model = words_of(write_model(c));
    struct Case {
        const char* name;
        std::vector<Symbol> syms;
        std::string want;  // bytes, or the error text when it starts with '!'
    };
    std::string x4096(4096, 'x');
    const Case cases[] = {
        {"literals", {lit('x'), lit('y'), kEnd}, "xy"},
        {"258 at distance 1 after one literal", {lit('y'), match(258, 1), kEnd}, std::string(259, 'y')},
        {"distance equal to the bytes written", {lit('x'), lit('y'), lit('y'), match(3, 3), kEnd}, "xyyxyy"},
        {"distance one past the bytes written", {lit('x'), lit('y'), lit('y'), match(3, 4), kEnd},
         "!damaged file: text record match distance"},
        {"overlapping match", {lit('x'), lit('y'), match(3, 2), kEnd}, "xyxyx"},
        {"4096 bytes then the end code", repeat({lit('x')}, 15, match(258, 1), {match(225, 1), kEnd}),
         x4096},
        {"one literal past 4096", repeat({lit('x')}, 15, match(258, 1), {match(225, 1), lit('y'), kEnd}),
         "!damaged file: text record block longer than 4 KB"},
        {"match past 4096", repeat({lit('x')}, 15, match(258, 1), {match(226, 1), kEnd}),
         "!damaged file: text record block longer than 4 KB"},
        {"no end code", {lit('x'), lit('y')}, "!truncated file: text record block"},
        // Long segments: the limits met while plenty of input is left.
        {"4096 literals then the end code", repeat({}, 4096, lit('x'), {kEnd}), x4096},
        {"4097 literals", repeat({}, 4097, lit('x'), repeat({}, 200, lit('y'), {kEnd})),
         "!damaged file: text record block longer than 4 KB"},
        {"a match filling the block exactly", repeat({}, 4000, lit('x'), {match(96, 1), kEnd}), x4096},
        {"a match past 4096 with input left", repeat({}, 4000, lit('x'), repeat({match(97, 1)}, 200, lit('y'), {kEnd})),
         "!damaged file: text record block longer than 4 KB"},
        {"a match too far with input left", repeat({}, 100, lit('x'), repeat({match(3, 101)}, 200, lit('y'), {kEnd})),
         "!damaged file: text record match distance"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Decoded got = decode_record_block(make_record(4, model, {{0, segment_of(c, k.syms)}}), 0);
        if (k.want[0] == '!') {
            EXPECT_FALSE(got.bytes);
            EXPECT_EQ("!" + got.error, k.want);
        } else {
            ASSERT_TRUE(got.bytes) << got.error;
            EXPECT_EQ(std::string(got.bytes->begin(), got.bytes->end()), k.want);
        }
    }
}

// Record headers: segment counts per header length, cut and damaged headers.
TEST(TextRecordDecoder, RecordHeaders) {
    const Code c = hand_code({{'a', 1}, {256, 1}}, {});
    const Bytes model = words_of(write_model(c));
    const Bytes seg = segment_of(c, {lit('a'), kEnd});
    std::vector<std::pair<std::uint8_t, Bytes>> eight(8, {0, seg});
    struct Case {
        const char* name;
        Bytes record;
        std::string want;  // "g=<count>" or the error text
    };
    Bytes c3 = make_record(3, model, {});
    Bytes c9 = make_record(9, model, eight);
    Bytes c10 = c9;
    c10[7] = 10;
    Bytes tag = c9;
    tag[1] = 0x01;
    Bytes past_end = c9;
    past_end[9 + 2 * 8] += 1;  // last offset one word past the record
    Bytes into_header = c9;
    into_header[8] = 0;
    into_header[9] = 8;  // first segment would start in the 36-byte header
    Bytes decreasing = c9;
    decreasing[9 + 2 * 3] = static_cast<std::uint8_t>(decreasing[9 + 2 * 3] + 2);  // offset 3 above offset 4
    const Case cases[] = {
        {"c=3 has no segments", c3, "g=0"},
        {"c=9 has eight segments", c9, "g=8"},
        {"c=10", c10, "damaged file: text record header"},
        {"tag other than 04 00", tag, "damaged file: text record header"},
        {"7 bytes", Bytes(c9.begin(), c9.begin() + 7), "truncated file: text record header"},
        {"flags cut off", Bytes(c9.begin(), c9.begin() + 34), "truncated file: text record header"},
        {"offsets cut off", Bytes(c9.begin(), c9.begin() + 20), "truncated file: text record header"},
        {"last segment past the record", past_end, "truncated file: text record"},
        {"segment in the header", into_header, "damaged file: text record segment offsets"},
        {"decreasing offsets", decreasing, "damaged file: text record segment offsets"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto h = parse_text_record(k.record);
        EXPECT_EQ(h ? "g=" + std::to_string(h->segment_count) : label_of(h.error()), k.want);
    }
    // Every block of the c=9 record decodes; a block index past the segments appends nothing.
    auto h = parse_text_record(c9);
    ASSERT_TRUE(h);
    auto d = read_model(h->model);
    ASSERT_TRUE(d);
    for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(ours(*d, *h, b).bytes, Bytes{'a'});
    Bytes out;
    ASSERT_TRUE(decode_segment(&*d, *h, 8, out));
    ASSERT_TRUE(decode_segment(&*d, *parse_text_record(c3), 0, out));
    EXPECT_TRUE(out.empty());
}

// Models: complete, incomplete and over-subscribed codes, repeats, and models
// that end inside the zero words supplied past their data.
TEST(TextRecordDecoder, Models) {
    struct Case {
        const char* name;
        Bytes model;
        std::string want;  // "ok" or the error text
    };
    auto model_of = [](const Code& c) { return words_of(write_model(c)); };
    // Raw model bits for cases the writer never makes.
    auto raw = [](std::uint32_t hlit, std::uint32_t hdist, std::vector<std::uint8_t> cl19,
                  std::vector<std::pair<std::uint32_t, std::uint32_t>> bits) {
        static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        BitString bs;
        bs.put(hlit, 5);
        bs.put(hdist, 5);
        bs.put(15, 4);
        for (int i = 0; i < 19; ++i) bs.put(cl19[order[i]], 3);
        for (auto [v, n] : bits) bs.put_code(v, n);
        return words_of(bs);
    };
    // Code-length code: symbol 8 and symbol 16 of length 1 (codes 0 and 1).
    std::vector<std::uint8_t> cl(19, 0);
    cl[8] = 1;
    cl[16] = 1;
    std::vector<std::uint8_t> cl_over(19, 0);
    cl_over[8] = 1;
    cl_over[16] = 1;
    cl_over[0] = 1;
    // Code-length code 0 -> "0", 1 -> "1"; 'a' and the end code of length 1. The
    // 329 bits take 11 words; cut to 10, the end code's length falls in the zero
    // words and reads as 0. Cut to 1 word, the lengths need more than two zero words.
    std::vector<std::uint8_t> cl01(19, 0);
    cl01[0] = 1;
    cl01[1] = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bits01(258, {0, 1});
    bits01['a'] = {1, 1};
    bits01[256] = {1, 1};
    const Bytes whole = raw(0, 0, cl01, bits01);
    const Bytes cut(whole.begin(), whole.begin() + 40);
    const Bytes one_word(whole.begin(), whole.begin() + 4);
    const Case cases[] = {
        {"complete code", model_of(hand_code({{'a', 1}, {256, 1}}, {})), "ok"},
        {"single one-bit code", model_of(hand_code({{'a', 1}}, {{0, 1}})), "ok"},
        {"two of length 1 and one of length 2", model_of(hand_code({{'a', 1}, {'b', 1}, {256, 2}}, {})),
         "damaged file: text record Huffman code"},
        {"over-subscribed distance code", model_of(hand_code({{'a', 1}, {256, 1}}, {{0, 1}, {1, 1}, {2, 1}}, 257, 3)),
         "damaged file: text record Huffman code"},
        {"over-subscribed code-length code", raw(0, 0, cl_over, {}), "damaged file: text record Huffman code"},
        {"repeat as the first length", raw(0, 0, cl, {{1, 1}, {0, 2}}), "damaged file: text record model"},
        {"repeat past the total",
         raw(0, 0, cl, [] {
             std::vector<std::pair<std::uint32_t, std::uint32_t>> v(256, {0, 1});  // 256 lengths of 8
             v.push_back({1, 1});
             v.push_back({3, 2});  // six more: two past the 258 lengths
             return v;
         }()),
         "damaged file: text record model"},
        {"all lengths in the data", whole, "ok"},
        {"last length in the supplied zero bits", cut, "truncated file: text record model"},
        {"lengths past the supplied zero bits", one_word, "truncated file: text record block"},
        {"empty model: no code-length code", Bytes{}, "damaged file: text record Huffman code"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto d = read_model(k.model);
        EXPECT_EQ(d ? "ok" : label_of(d.error()), k.want);
    }
}

// A repeat in the model may run on from the literal/length code's lengths into
// the distance code's; codes next to the border on both sides still decode.
TEST(TextRecordDecoder, RepeatsAcrossTheTwoCodes) {
    auto expand = [](const std::vector<Symbol>& syms) {
        std::string out;
        for (const Symbol& s : syms) {
            if (s.sym < 256) out += static_cast<char>(s.sym);
            for (std::uint32_t k = 0; s.sym > 256 && k < s.length; ++k) out += out[out.size() - s.dist];
        }
        return out;
    };
    struct Case {
        const char* name;
        Code code;
        std::vector<Symbol> syms;
    };
    const Case cases[] = {
        // Lengths of 3 from symbol 284 through distance symbol 3: one length and a repeat over the border.
        {"lengths",
         hand_code({{'a', 2}, {'b', 2}, {256, 3}, {284, 3}, {285, 3}}, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, 286, 4),
         {lit('a'), lit('b'), lit('b'), lit('a'), match(230, 4), match(258, 3), lit('a'), match(258, 1), match(240, 2),
          kEnd}},
        // Zeros from symbol 258 through distance symbol 4: one long zero run over the border.
        {"zeros", hand_code({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, {{5, 1}, {6, 1}}, 286, 7),
         {lit('a'), lit('b'), lit('b'), lit('a'), lit('b'), lit('a'), lit('b'), lit('a'), match(3, 7), match(3, 10),
          kEnd}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Bytes model = words_of(write_model(k.code));
        Decoded got = decode_record_block(make_record(4, model, {{0, segment_of(k.code, k.syms)}}), 0);
        ASSERT_TRUE(got.bytes) << got.error;
        EXPECT_EQ(std::string(got.bytes->begin(), got.bytes->end()), expand(k.syms));
    }
}

// Literal/length symbols 286 and 287 and distance symbols 30 and 31 take codes
// but cannot be decoded.
TEST(TextRecordDecoder, UndecodableSymbols) {
    Code c = hand_code({{'a', 2}, {256, 2}, {257, 3}, {286, 3}, {287, 2}}, {{0, 1}, {30, 2}, {31, 2}}, 288, 32);
    const Bytes model = words_of(write_model(c));
    auto decode_with = [&](std::vector<Symbol> syms, std::optional<std::pair<int, int>> raw_tail) {
        BitString bs;
        put_symbols(bs, c, syms);
        if (raw_tail) bs.put_code(c.lit_codes[raw_tail->first], c.lit_lens[raw_tail->first]);
        if (raw_tail && raw_tail->second >= 0) bs.put_code(c.dist_codes[raw_tail->second], c.dist_lens[raw_tail->second]);
        return decode_record_block(make_record(4, model, {{0, words_of(bs)}}), 0);
    };
    EXPECT_EQ(decode_with({lit('a'), match(3, 1), kEnd}, std::nullopt).bytes, Bytes(4, 'a'));
    EXPECT_EQ(decode_with({lit('a')}, std::pair{286, -1}).error, "damaged file: text record Huffman code");
    EXPECT_EQ(decode_with({lit('a')}, std::pair{287, -1}).error, "damaged file: text record Huffman code");
    EXPECT_EQ(decode_with({lit('a')}, std::pair{257, 30}).error, "damaged file: text record Huffman code");
    EXPECT_EQ(decode_with({lit('a')}, std::pair{257, 31}).error, "damaged file: text record Huffman code");
}

// Stored blocks and their padding, and 1..3 bytes after a segment's last word.
TEST(TextRecordDecoder, StoredBlocksAndTrailingBytes) {
    const Code c = hand_code({{'a', 1}, {256, 1}}, {});
    const Bytes model = words_of(write_model(c));
    auto run = [&](std::uint8_t flag, const Bytes& seg) {
        Decoded d = decode_record_block(make_record(4, model, {{flag, seg}}), 0);
        return d.bytes ? std::to_string(d.bytes->size()) : d.error;
    };
    EXPECT_EQ(run(0x04 | 3, Bytes(4, 'q')), "1");
    EXPECT_EQ(run(0xF4, Bytes(8, 'q')), "8") << "bits other than 0x04 and 0x03 are not read";
    EXPECT_EQ(run(0x04, Bytes(4096, 'q')), "4096");
    EXPECT_EQ(run(0x04 | 3, Bytes(4100, 'q')), "damaged file: text record stored block");
    // Segments of any byte length, as a header may describe them.
    const Bytes b4097(4097, 'q');
    auto stored = [&](std::uint8_t flag, std::size_t len) {
        TextRecordHeader h;
        h.record = b4097;
        h.segment_count = 1;
        h.offsets = {0, static_cast<std::uint32_t>(len)};
        h.flags = {flag};
        Bytes out;
        auto r = decode_segment(nullptr, h, 0, out);
        return r ? std::to_string(out.size()) : label_of(r.error());
    };
    EXPECT_EQ(stored(0x05, 4097), "4096");
    EXPECT_EQ(stored(0x04, 4097), "damaged file: text record stored block");
    EXPECT_EQ(stored(0x07, 2), "damaged file: text record stored block");
    EXPECT_EQ(stored(0x07, 3), "0");
    // Stored bytes come back as they are, padding removed.
    Decoded d = decode_record_block(make_record(4, model, {{0x04 | 2, Bytes{'s', 't', 0xEE, 0xEE}}}), 0);
    EXPECT_EQ(d.bytes, (Bytes{'s', 't'}));

    // A segment given as bytes: the words count, a partial word after them does not.
    auto dec = read_model(model);
    ASSERT_TRUE(dec) << label_of(dec.error());
    const Bytes seg = segment_of(c, {lit('a'), lit('a'), kEnd});
    for (std::size_t extra = 0; extra <= 3; ++extra) {
        Bytes s = seg;
        s.insert(s.end(), extra, 0xFF);
        std::uint8_t out[8];
        auto n = decode_block(*dec, s, out, "overflow");
        ASSERT_TRUE(n) << extra;
        EXPECT_EQ(*n, 2u);
    }
    // The same code needing a bit of the last, partial word fails.
    BitString bs;
    put_symbols(bs, c, repeat({}, 31, lit('a'), {kEnd}));  // 32 bits: one whole word
    Bytes w = words_of(bs);
    std::uint8_t out[64];
    EXPECT_TRUE(decode_block(*dec, w, out, "overflow"));
    Bytes cut(w.begin(), w.begin() + 3);
    auto n = decode_block(*dec, cut, out, "overflow");
    ASSERT_FALSE(n);
    EXPECT_EQ(label_of(n.error()), "truncated file: text record block");
}

// Random symbol streams under three kinds of code: the lengths of DEFLATE's
// fixed code (made complete over 286 and 30 symbols), a code fitted to the
// stream, and a skewed code with lengths up to 15 bits. Matches are of every
// length up to 258, many at distances 1..32 that overlap themselves, and many
// blocks end exactly at 4096 bytes. Each block must decode to the bytes the
// symbols stand for, as zlib reads the same bits, into an area of exactly its
// size, and fail on one byte less.
TEST(TextRecordDecoder, RandomBlocksAgreeWithZlib) {
    std::mt19937 rng(2024);
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    auto complete = [](const std::vector<std::uint8_t>& lens) {
        std::uint64_t sum = 0;
        for (std::uint8_t l : lens)
            if (l) sum += std::uint64_t{1} << (15 - l);
        return sum == (std::uint64_t{1} << 15);
    };
    std::size_t long_codes = 0, overlapping = 0, full_blocks = 0;
    for (std::uint32_t round = 0; round < 600; ++round) {
        const std::uint32_t kind = round % 3;
        // The symbols and the bytes they stand for.
        const std::size_t target = below(3) == 0 ? 4096 : 1 + below(4096);
        const std::uint32_t alphabet = below(2) == 0 ? 4 : 256;
        std::vector<Symbol> syms;
        Bytes want;
        while (want.size() < target) {
            const std::size_t room = target - want.size();
            const std::uint32_t pick = below(10);
            if (want.empty() || room < 3 || pick < 3) {
                const auto b = static_cast<std::uint8_t>(alphabet == 4 ? 'a' + below(4) : below(256));
                syms.push_back(lit(b));
                want.push_back(b);
                continue;
            }
            std::uint32_t length = pick < 5 ? 258 : 3 + below(pick < 7 ? 14 : 256);
            length = static_cast<std::uint32_t>(std::min<std::size_t>({length, room, 258}));
            const std::uint32_t near = static_cast<std::uint32_t>(std::min<std::size_t>(want.size(), 32));
            const std::uint32_t dist = below(2) == 0 ? 1 + below(near)
                                                     : 1 + below(static_cast<std::uint32_t>(want.size()));
            overlapping += dist < length;
            syms.push_back(match(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(dist)));
            for (std::uint32_t k = 0; k < length; ++k) want.push_back(want[want.size() - dist]);
        }
        syms.push_back(kEnd);
        full_blocks += want.size() == 4096;

        Code c;
        if (kind == 0) {
            c.lit_lens.assign(286, 8);
            for (std::size_t i = 144; i < 256; ++i) c.lit_lens[i] = 9;
            for (std::size_t i = 256; i < 280; ++i) c.lit_lens[i] = 7;
            c.lit_lens[284] = c.lit_lens[285] = 7;
            c.dist_lens.assign(30, 5);
            c.dist_lens[28] = c.dist_lens[29] = 4;
        } else if (kind == 1) {
            c = fit_code({syms});
        } else {
            // Every symbol coded, a few far more often than the rest.
            std::vector<std::uint32_t> lf(286), df(30);
            for (auto& f : lf) f = 1 + (below(8) == 0 ? below(1u << 14) : 0);
            for (auto& f : df) f = 1 + (below(4) == 0 ? below(1u << 12) : 0);
            c.lit_lens = code_lengths(lf, 15);
            c.dist_lens = code_lengths(df, 15);
        }
        c.lit_codes = canonical_codes(c.lit_lens);
        c.dist_codes = canonical_codes(c.dist_lens);
        ASSERT_TRUE(complete(c.lit_lens)) << "zlib takes complete codes only";
        long_codes += *std::max_element(c.lit_lens.begin(), c.lit_lens.end()) > 10;

        SCOPED_TRACE("round " + std::to_string(round));
        const BitString model = write_model(c);
        BitString seg;
        put_symbols(seg, c, syms);
        auto d = read_model(words_of(model));
        ASSERT_TRUE(d) << label_of(d.error());
        const Bytes words = words_of(seg);
        Bytes out(want.size());
        auto n = decode_block(*d, words, out, "overflow");
        ASSERT_TRUE(n) << label_of(n.error());
        ASSERT_EQ(*n, want.size());
        ASSERT_EQ(out, want);
        Bytes short_out(want.size() - 1);
        auto cut = decode_block(*d, words, short_out, "overflow");
        ASSERT_FALSE(cut);
        EXPECT_EQ(label_of(cut.error()), "damaged file: overflow");

        BitString z;
        z.put(1, 1);
        z.put(2, 2);
        z.append(model);
        z.append(seg);
        auto zo = zlib_inflate(z.bytes);
        ASSERT_TRUE(zo);
        ASSERT_EQ(*zo, want);
    }
    EXPECT_GT(long_codes, 100u);
    EXPECT_GT(overlapping, 2000u);
    EXPECT_GT(full_blocks, 100u);
}

// The name-record columns: coded segments decoded one after another until the
// first failure, which ends the sequence and is kept.
TEST(TextRecordDecoder, CodedSegmentSequence) {
    const Code c = hand_code({{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, {{0, 1}}, 258, 1);
    auto d = read_model(words_of(write_model(c)));
    ASSERT_TRUE(d);
    CodedSegments seq;
    seq.decoder = &*d;
    seq.max_size = 5;
    const Bytes s1 = segment_of(c, {lit('a'), lit('b'), kEnd});
    const Bytes s2 = segment_of(c, {lit('b'), match(3, 1), lit('b'), kEnd});       // exactly 5
    const Bytes s3 = segment_of(c, {lit('a'), match(3, 1), match(3, 1), kEnd});    // 7: too long
    const Bytes s4 = segment_of(c, {lit('a'), kEnd});
    seq.segments = {s1, s2, s3, s4};
    EXPECT_EQ(decode_coded_segment(seq), (Bytes{'a', 'b'}));
    EXPECT_EQ(decode_coded_segment(seq), (Bytes{'b', 'b', 'b', 'b', 'b'}));
    EXPECT_EQ(decode_coded_segment(seq), std::nullopt);
    ASSERT_TRUE(seq.error);
    EXPECT_EQ(label_of(*seq.error), "damaged file: coded segment longer than its maximum");
    EXPECT_EQ(decode_coded_segment(seq), std::nullopt) << "the sequence stays ended";
}

}  // namespace
