// The text compressor and record framing, checked against independent
// references: zlib's CRC-32 and raw inflate, a naive match search, and the
// optimal Huffman cost.
#include "deflate/deflate.h"

#include "read/inflate.h"

#include "texts.h"
#include "zlib_oracle.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <string>
#include <thread>

namespace {

using deflate::Bytes;
using deflate::Token;
using deflate::Tokens;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- framing -------------------------------------------------------------------

TEST(RecordCheck, KnownValuesAndZlibCrc) {
    EXPECT_EQ(deflate::record_check({}), 0xFFFF);
    EXPECT_EQ(deflate::record_check(bytes_of("abc")), 0xBE3D);

    // One byte b: the register after one step.
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint8_t one[1] = {static_cast<std::uint8_t>(b)};
        EXPECT_EQ(deflate::record_check(one), (0xFFFFFFu ^ testsupport::zlib_crc_table_entry(b ^ 0xFF)) & 0xFFFF)
            << b;
    }
    for (std::size_t size : {1u, 2u, 3u, 4u, 7u, 100u, 4096u, 40000u}) {
        const Bytes p = testsupport::random_bytes(size, size);
        const auto crc = testsupport::zlib_crc32(p);
        EXPECT_EQ(deflate::record_check(p), ~crc & 0xFFFF) << size;
    }
}

// The whole register, on both sides of the lengths where the steps change
// (16 bytes a table step, 64 bytes a folding step), also continued from a register.
TEST(RecordCheck, CrcRegisterAgainstZlib) {
    for (std::size_t size = 0; size <= 300; ++size) {
        const Bytes p = testsupport::random_bytes(size, static_cast<std::uint32_t>(size) + 7);
        EXPECT_EQ(vazir::crc_update(0xFFFFFFFFu, p), ~testsupport::zlib_crc32(p)) << size;
        const std::size_t cut = size / 3;
        const auto first = vazir::crc_update(0xFFFFFFFFu, std::span(p).first(cut));
        EXPECT_EQ(vazir::crc_update(first, std::span(p).subspan(cut)), ~testsupport::zlib_crc32(p)) << size;
    }
    const Bytes big = testsupport::random_bytes(100000, 3);
    EXPECT_EQ(vazir::crc_update(0xFFFFFFFFu, big), ~testsupport::zlib_crc32(big));
}

TEST(RecordCheck, FrameRecordLayout) {
    struct Case {
        std::uint8_t kind;
        Bytes payload;
        Bytes expected;
    };
    const Case cases[] = {
        {0x0b, {}, {0x04, 0x0b, 0xFF, 0xFF}},
        {0x00, bytes_of("abc"), {0x04, 0x00, 0xBE, 0x3D, 'a', 'b', 'c'}},
        {0xEE, bytes_of("abc"), {0x04, 0xEE, 0xBE, 0x3D, 'a', 'b', 'c'}},  // the kind is not checked
    };
    for (const Case& c : cases) EXPECT_EQ(deflate::frame_record(c.kind, c.payload), c.expected);
}

// ---- match search ----------------------------------------------------------------

// The search written the slow way: the chain of a position is every earlier
// position with the same hash, most recent first.
Tokens naive_matches(const Bytes& b) {
    const std::size_t n = b.size();
    auto hash = [&](std::size_t p) { return ((b[p] & 0x7Fu) << 6) ^ (unsigned{b[p + 1]} << 3) ^ b[p + 2]; };
    auto longest = [&](std::size_t x) -> std::pair<std::size_t, std::size_t> {
        if (x + 3 > n) return {0, 0};
        const std::size_t max = std::min<std::size_t>(258, n - x);
        std::size_t best = 0, best_c = 0, seen = 0;
        for (std::size_t c = x; c-- > 0;) {
            if (hash(c) != hash(x)) continue;
            if (++seen > 384) break;
            std::size_t len = 0;
            while (len < max && b[c + len] == b[x + len]) ++len;
            if (len > best) {
                best = len;
                best_c = c;
                if (len == max) break;
            }
        }
        if (best < 3) return {0, 0};
        return {best, x - best_c};
    };
    Tokens out;
    std::size_t p = 0;
    while (p < n) {
        const auto [len, dist] = longest(p);
        if (len == 0 || (len <= 128 && p + 1 < n && longest(p + 1).first > len)) {
            out.push_back(Token::literal(b[p]));
            p += 1;
            continue;
        }
        out.push_back(Token::match(static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(dist)));
        p += len;
    }
    return out;
}

TEST(FindMatches, EqualBytesGiveOneLiteralThenLongestMatches) {
    const Bytes block(4096, 'x');
    Tokens expected{Token::literal('x')};
    for (int i = 0; i < 15; ++i) expected.push_back(Token::match(258, 1));
    expected.push_back(Token::match(225, 1));
    EXPECT_EQ(deflate::find_matches(block), expected);

    EXPECT_EQ(deflate::find_matches(Bytes{'q'}), (Tokens{Token::literal('q')}));
    EXPECT_EQ(deflate::find_matches(Bytes{}), Tokens{});
}

TEST(FindMatches, NearestOfEqualCandidatesWins) {
    // "abcd" at 0 and at 5, then "abcd" again at 10: both give 4 bytes, the
    // nearer one (distance 5) wins.
    const Bytes b = bytes_of("abcdXabcdYabcdZ");
    const Tokens t = deflate::find_matches(b);
    const Tokens expected{Token::literal('a'), Token::literal('b'), Token::literal('c'), Token::literal('d'),
                          Token::literal('X'), Token::match(4, 5),  Token::literal('Y'), Token::match(4, 5),
                          Token::literal('Z')};
    EXPECT_EQ(t, expected);
}

TEST(FindMatches, AgreesWithNaiveSearch) {
    testsupport::Rng r(42);
    std::vector<Bytes> blocks;
    // Small alphabets make long chains, hash collisions and lazy choices.
    for (std::uint32_t alphabet : {2u, 3u, 5u, 26u}) {
        for (std::size_t size : {3u, 4u, 17u, 300u, 1000u, 4096u}) {
            Bytes b(size);
            for (auto& x : b) x = static_cast<std::uint8_t>('a' + r.below(alphabet));
            blocks.push_back(std::move(b));
        }
    }
    // Long runs with changes (matches over 128 bytes skip the look-ahead).
    Bytes runs;
    while (runs.size() < 4096) runs.insert(runs.end(), 100 + r.below(200), static_cast<std::uint8_t>(r.below(3)));
    runs.resize(4096);
    blocks.push_back(runs);
    // Collisions: bytes that differ only in their high bit hash alike.
    Bytes high(4096);
    for (auto& x : high) x = static_cast<std::uint8_t>((r.below(2) << 7) | r.below(2));
    blocks.push_back(high);
    // Two bytes that differ only in the high bit: every chain is over 384
    // long and half of it is strangers that still count.
    Bytes strangers(4096);
    for (auto& x : strangers) x = r.below(2) ? 0x80 : 0x00;
    blocks.push_back(strangers);
    blocks.push_back(testsupport::prose(4096));
    blocks.push_back(testsupport::html(4096));
    blocks.push_back(testsupport::cjk_utf8(4096));
    // Random bytes with a few pieces repeated: so few positions repeat that
    // the search keeps to its chain of three bytes.
    Bytes sparse = testsupport::random_bytes(4096, 43);
    for (std::size_t at = 1000; at + 40 < sparse.size(); at += 700)
        std::copy_n(sparse.begin() + static_cast<std::ptrdiff_t>(at - 900 + r.below(400)), 3 + r.below(37),
                    sparse.begin() + static_cast<std::ptrdiff_t>(at));
    blocks.push_back(sparse);
    // A match of exactly 128 bytes at p, the last length that still looks
    // ahead, and one of 130 at p + 1: a literal, then the longer match.
    {
        Bytes lazy = testsupport::random_bytes(1200, 57);
        const Bytes r = testsupport::random_bytes(131, 58);
        std::copy_n(r.begin(), 128, lazy.begin() + 100);
        lazy[228] = static_cast<std::uint8_t>(r[128] ^ 1);
        std::copy_n(r.begin() + 1, 130, lazy.begin() + 400);
        lazy[399] = static_cast<std::uint8_t>(r[0] ^ 1);
        std::copy_n(r.begin(), 131, lazy.begin() + 800);
        lazy[931] = static_cast<std::uint8_t>(lazy[530] ^ 1);
        blocks.push_back(lazy);
    }
    // Matches that end right at the block's end, and blocks of 8 bytes and less.
    Bytes tail = testsupport::prose(4000, 44);
    tail.insert(tail.end(), tail.begin() + 100, tail.begin() + 196);
    blocks.push_back(tail);
    for (std::size_t size : {5u, 6u, 7u, 8u, 9u}) blocks.push_back(Bytes(size, 'q'));

    // The search keeps what the last block needed and builds more as its
    // block asks: after random bytes, prose and a two-letter text the same
    // block starts from each of its ways of searching.
    Bytes two_letters(4096);
    for (auto& x : two_letters) x = static_cast<std::uint8_t>('a' + r.below(2));
    const Bytes before[] = {testsupport::random_bytes(4096, 47), testsupport::prose(4096, 48), two_letters};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Tokens expected = naive_matches(blocks[i]);
        for (const Bytes& b : before) {
            (void)deflate::find_matches(b);
            EXPECT_EQ(deflate::find_matches(blocks[i]), expected) << "block " << i;
        }
        const Tokens fast = deflate::find_matches(blocks[i]);
        // The tokens give the block back.
        Bytes out;
        for (const Token& t : fast) {
            if (t.is_literal()) {
                out.push_back(static_cast<std::uint8_t>(t.value));
                continue;
            }
            ASSERT_GE(t.length, 3);
            ASSERT_LE(t.length, 258);
            ASSERT_GE(t.value, 1);
            ASSERT_LE(t.value, out.size());
            for (unsigned k = 0; k < t.length; ++k) out.push_back(out[out.size() - t.value]);
        }
        EXPECT_EQ(out, blocks[i]) << "block " << i;
    }
}

TEST(FindMatches, CountsTheSymbolsItFinds) {
    for (const Bytes& b : {testsupport::prose(4096, 45), testsupport::random_bytes(3000, 46), Bytes(4096, 'x'),
                           bytes_of("a")}) {
        deflate::SymbolCounts counts;
        counts.lit[7] = 5;  // added to, not replaced
        const Tokens t = deflate::find_matches(b, counts);
        EXPECT_EQ(t, deflate::find_matches(b));
        deflate::SymbolCounts expected = deflate::tally_symbols(std::span(&t, 1));
        expected.lit[7] += 5;
        EXPECT_EQ(counts.lit, expected.lit);
        EXPECT_EQ(counts.dist, expected.dist);
    }
}

// The search keeps its tables from block to block on a thread; a new thread
// starts from empty ones. Whatever the blocks before, a block must come out
// as it does from empty tables: a stale chain or count would change it.
TEST(FindMatches, ReusedTablesGiveWhatFreshOnesGive) {
    Bytes two_letters = testsupport::random_bytes(4096, 50);
    for (auto& x : two_letters) x = static_cast<std::uint8_t>('a' + (x & 1));
    const std::vector<Bytes> blocks = {testsupport::html(4096, 51),
                                       testsupport::prose(4096, 52),
                                       two_letters,
                                       testsupport::random_bytes(4096, 53),
                                       Bytes(4096, 'x'),
                                       testsupport::cjk_utf8(4096, 54),
                                       testsupport::prose(700, 55),
                                       Bytes{},
                                       bytes_of("abcabcab"),
                                       testsupport::html(4096, 56)};
    struct Out {
        Tokens tokens;
        deflate::SymbolCounts counts;
    };
    const auto compress = [](const Bytes& b) {
        Out o;
        o.tokens = deflate::find_matches(b, o.counts);
        return o;
    };
    std::vector<Out> fresh(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) std::thread([&, i] { fresh[i] = compress(blocks[i]); }).join();
    // Forward, backward and twice over: each block after blocks of every kind.
    std::vector<std::size_t> order(blocks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::size_t> sequence = order;
    sequence.insert(sequence.end(), order.rbegin(), order.rend());
    sequence.insert(sequence.end(), order.begin(), order.end());
    std::thread([&] {
        for (std::size_t i : sequence) {
            const Out reused = compress(blocks[i]);
            EXPECT_EQ(reused.tokens, fresh[i].tokens) << "block " << i;
            EXPECT_EQ(reused.counts.lit, fresh[i].counts.lit) << "block " << i;
            EXPECT_EQ(reused.counts.dist, fresh[i].counts.dist) << "block " << i;
        }
    }).join();
    // The fresh results are real compressions, not empty ones.
    EXPECT_LT(fresh[0].tokens.size(), blocks[0].size() / 2);
}

// ---- code lengths ----------------------------------------------------------------

std::uint64_t kraft_scaled(const std::vector<std::uint8_t>& lengths) {
    std::uint64_t sum = 0;
    for (auto l : lengths)
        if (l) sum += std::uint64_t{1} << (15 - l);
    return sum;
}

// Total coded bits of an unlimited Huffman code, and its depth.
std::pair<std::uint64_t, unsigned> optimal_cost(const std::vector<std::uint32_t>& counts) {
    using Node = std::pair<std::uint64_t, unsigned>;  // weight, height
    std::priority_queue<Node, std::vector<Node>, std::greater<>> q;
    for (auto c : counts)
        if (c) q.push({c, 0});
    std::uint64_t cost = 0;
    while (q.size() > 1) {
        const auto a = q.top();
        q.pop();
        const auto b = q.top();
        q.pop();
        cost += a.first + b.first;
        q.push({a.first + b.first, std::max(a.second, b.second) + 1});
    }
    return {cost, q.empty() ? 0 : q.top().second};
}

TEST(CodeLengths, FewerThanTwoSymbols) {
    struct Case {
        std::vector<std::uint32_t> counts;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {1, 1, 0, 0}},
        {{5, 0, 0, 0}, {1, 1, 0, 0}},
        {{0, 0, 0, 9}, {1, 0, 0, 1}},
        {{0, 7, 0, 0}, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(deflate::code_lengths(c.counts, 15), c.expected);
}

TEST(CodeLengths, OptimalWhenWithinTheLimit) {
    EXPECT_EQ(deflate::code_lengths(std::vector<std::uint32_t>{1, 1, 2, 4}, 15),
              (std::vector<std::uint8_t>{3, 3, 2, 1}));
    testsupport::Rng r(7);
    int within = 0;
    for (int round = 0; round < 80; ++round) {
        std::vector<std::uint32_t> counts(round % 2 ? 286 : 30);
        for (auto& c : counts) c = r.below(4) == 0 ? 0 : 20 + r.skewed(2000);
        const auto [best, height] = optimal_cost(counts);
        if (height > 15) continue;  // the limit applies: covered below
        ++within;
        const auto lengths = deflate::code_lengths(counts, 15);
        std::uint64_t cost = 0;
        for (std::size_t s = 0; s < counts.size(); ++s) {
            EXPECT_EQ(lengths[s] != 0, counts[s] != 0);
            cost += std::uint64_t{counts[s]} * lengths[s];
        }
        EXPECT_EQ(cost, best);
        EXPECT_EQ(kraft_scaled(lengths), 1u << 15);
    }
    EXPECT_GT(within, 60);
}

TEST(CodeLengths, RepairKeepsTheLimitAndACompleteCode) {
    // Fibonacci counts make the deepest possible tree: 24 symbols reach depth
    // 23, far past both limits.
    struct Case {
        std::size_t symbols;
        unsigned limit;
    };
    for (const Case& c : {Case{24, 15}, Case{30, 15}, Case{19, 7}, Case{12, 7}}) {
        std::vector<std::uint32_t> counts(c.symbols);
        std::uint32_t a = 1, b = 1;
        for (auto& x : counts) {
            x = a;
            const std::uint32_t next = a + b;
            a = b;
            b = next;
        }
        const auto lengths = deflate::code_lengths(counts, c.limit);
        std::uint64_t kraft = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_GE(lengths[s], 1u);
            EXPECT_LE(lengths[s], c.limit);
            kraft += std::uint64_t{1} << (c.limit - lengths[s]);
            // More frequent symbols never get longer codes.
            if (s > 0) {
                EXPECT_LE(lengths[s], lengths[s - 1]);
            }
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << c.limit) << c.symbols << " symbols, limit " << c.limit;
    }
}

TEST(Symbols, LengthAndDistanceSymbolsCoverTheirRanges) {
    // RFC 1951 3.2.5 base values; each symbol covers [base, next base).
    const unsigned length_base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
    for (unsigned s = 0; s < 29; ++s)
        for (unsigned len = length_base[s]; len < length_base[s + 1]; ++len)
            ASSERT_EQ(deflate::length_symbol(len), 257 + s) << len;
    const unsigned dist_base[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,    33,
                                  49,   65,   97,   129,  193,  257,  385,  513,   769,   1025,  1537,
                                  2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769};
    for (unsigned s = 0; s < 30; ++s)
        for (unsigned d = dist_base[s]; d < dist_base[s + 1]; ++d) ASSERT_EQ(deflate::distance_symbol(d), s) << d;
}

TEST(CanonicalCodes, Rfc1951Example) {
    // RFC 1951 3.2.2: lengths (3,3,3,3,3,2,4,4) give 010 011 100 101 110 00 1110 1111.
    const std::vector<std::uint8_t> lengths{3, 3, 3, 3, 3, 2, 4, 4};
    const std::vector<unsigned> msb_first{0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    const auto codes = deflate::canonical_codes(lengths);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        unsigned reversed = 0;
        for (unsigned i = 0; i < lengths[s]; ++i) reversed |= ((msb_first[s] >> i) & 1u) << (lengths[s] - 1 - i);
        EXPECT_EQ(codes[s], reversed) << s;
    }
}

// ---- models and blocks through zlib ---------------------------------------------

// A coded block through the document reader's decoder: the model and the
// block padded and stored as big-endian words, as a text record holds them.
std::optional<Bytes> reader_decode(const deflate::Model& model, Bytes block, std::size_t max_out) {
    namespace inf = qr::read::inflate;
    Bytes m = model.bytes;
    deflate::pad_words(m, 0);
    deflate::reverse_words(m);
    deflate::pad_words(block, 0);
    deflate::reverse_words(block);
    const auto decoder = inf::read_model(m);
    if (!decoder) {
        ADD_FAILURE() << decoder.error().fmt();
        return std::nullopt;
    }
    Bytes out(max_out);
    const auto n = inf::decode_block(*decoder, block, out, "too long");
    if (!n) {
        ADD_FAILURE() << n.error().fmt();
        return std::nullopt;
    }
    out.resize(*n);
    return out;
}

struct Sample {
    std::string name;
    Bytes text;
};

std::vector<Sample> samples() {
    Bytes no_match;
    for (int i = 0; i < 200; ++i) no_match.push_back(static_cast<std::uint8_t>(i));
    Bytes two_symbols(4096);
    for (std::size_t i = 0; i < two_symbols.size(); ++i) two_symbols[i] = (i * 2654435761u >> 13) & 1 ? 'a' : 'b';
    return {
        {"prose", testsupport::prose(0x8000)},
        {"html", testsupport::html(0x8000)},
        {"cjk", testsupport::cjk_utf8(0x8000)},
        {"utf16be", testsupport::utf16(0x8000, true)},
        {"random", testsupport::random_bytes(0x8000)},
        {"equal", Bytes(0x8000, 0)},
        {"no match", no_match},
        {"two symbols", two_symbols},
        {"short", bytes_of("ab")},
    };
}

TEST(Compressor, EveryCodedBlockDecodesWithZlibAndTheReader) {
    for (const Sample& s : samples()) {
        std::vector<Bytes> blocks;
        for (std::size_t at = 0; at < s.text.size(); at += 4096)
            blocks.emplace_back(s.text.begin() + at, s.text.begin() + std::min(s.text.size(), at + 4096));
        std::vector<Tokens> tokens;
        for (const Bytes& b : blocks) tokens.push_back(deflate::find_matches(b));
        const auto codes = deflate::count_symbols(tokens);
        const auto model = deflate::build_codes(codes);
        ASSERT_LE(model.bit_count, model.bytes.size() * 8);
        ASSERT_GT(model.bit_count + 8, model.bytes.size() * 8) << "the zero fill is less than a byte";
        for (std::size_t j = 0; j < blocks.size(); ++j) {
            const Bytes coded = deflate::encode_block(tokens[j], codes);
            const auto back = testsupport::zlib_decode_block(model.bytes, model.bit_count, coded);
            ASSERT_TRUE(back.has_value()) << s.name << " block " << j;
            EXPECT_EQ(*back, blocks[j]) << s.name << " block " << j;
            EXPECT_EQ(reader_decode(model, coded, 4096), blocks[j]) << s.name << " block " << j;
        }
    }
}

TEST(Compressor, CodedSizeIsKnownBeforeCoding) {
    for (const Sample& s : samples()) {
        std::vector<Tokens> tokens;
        std::vector<deflate::SymbolCounts> counts;
        for (std::size_t at = 0; at < s.text.size(); at += 4096) {
            counts.emplace_back();
            tokens.push_back(deflate::find_matches(
                std::span(s.text).subspan(at, std::min<std::size_t>(4096, s.text.size() - at)), counts.back()));
        }
        const auto codes = deflate::count_symbols(tokens);
        for (std::size_t j = 0; j < tokens.size(); ++j)
            EXPECT_EQ(deflate::coded_size(counts[j], codes), deflate::encode_block(tokens[j], codes).size())
                << s.name << " block " << j;
    }
}

TEST(Compressor, RepairedCodeStillDecodes) {
    // With the end-of-block as the first 1, the counts are the Fibonacci
    // numbers: an unlimited code would be 22 bits deep.
    Tokens tokens;
    Bytes text;
    std::uint32_t a = 1, b = 2;
    for (unsigned i = 0; i < 22; ++i) {
        for (std::uint32_t k = 0; k < a; ++k) {
            tokens.push_back(Token::literal(static_cast<std::uint8_t>('A' + i)));
            text.push_back(static_cast<std::uint8_t>('A' + i));
        }
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    const auto codes = deflate::count_symbols(std::span(&tokens, 1));
    unsigned deepest = 0;
    for (auto l : codes.lit.lengths) deepest = std::max<unsigned>(deepest, l);
    EXPECT_EQ(deepest, 15u);
    EXPECT_EQ(kraft_scaled(codes.lit.lengths), 1u << 15);
    const auto model = deflate::build_codes(codes);
    const auto back =
        testsupport::zlib_decode_block(model.bytes, model.bit_count, deflate::encode_block(tokens, codes), text.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, text);
    EXPECT_EQ(reader_decode(model, deflate::encode_block(tokens, codes), text.size()), text);
}

TEST(Compressor, ModelHeaderCounts) {
    struct Case {
        std::string name;
        Bytes text;
        unsigned nlit, ndist;
    };
    Bytes no_match;
    for (int i = 0; i < 26; ++i) no_match.push_back(static_cast<std::uint8_t>('a' + i));
    const Case cases[] = {
        // No match: the end-of-block is the highest symbol, two unused distances.
        {"no match", no_match, 257, 2},
        // 4096 equal bytes: lengths 258 (symbol 285) and 225 (283), distance 1.
        {"equal", Bytes(4096, 'x'), 286, 2},
    };
    for (const Case& c : cases) {
        const Tokens t = deflate::find_matches(c.text);
        const auto codes = deflate::count_symbols(std::span(&t, 1));
        const auto model = deflate::build_codes(codes);
        const unsigned bits = model.bytes[0] | model.bytes[1] << 8;
        EXPECT_EQ((bits & 31u) + 257, c.nlit) << c.name;
        EXPECT_EQ((bits >> 5 & 31u) + 1, c.ndist) << c.name;
        EXPECT_EQ(codes.dist.lengths[0], 1) << c.name;
        EXPECT_EQ(codes.dist.lengths[1], 1) << c.name;
    }
}

// Golden models and blocks of short texts whose symbols tie on their counts,
// worked out from the compressor's rules: the tie between equal counts (the
// smaller depth comes first, on both sides of a sift), runs of seven and of
// eight equal code lengths (one repeat item of six, then what is left), and a
// run of 148 zero lengths (138 in one item, the ten left in the shorter zero
// item). The decoders accept any complete code, so only bytes pinned here catch
// a change of rule.
TEST(Compressor, GoldenModelsAndBlocksOfTiedCounts) {
    struct Case {
        std::string text;
        std::vector<std::pair<unsigned, unsigned>> lengths;  // literal/length symbol, code length
        std::size_t model_bits;
        std::string model, block;  // hex
    };
    const Case cases[] = {
        {"ebhcffgd", {{98, 3}, {99, 3}, {100, 3}, {101, 3}, {102, 3}, {103, 3}, {104, 3}, {256, 3}},
         107, "20b8200000004000f4d5febf4000", "c6985407"},
        {"dhkeibabgcbjfk",
         {{97, 4}, {98, 2}, {99, 4}, {100, 4}, {101, 4}, {102, 4}, {103, 4}, {104, 4}, {105, 4}, {106, 4}, {107, 3},
          {256, 4}},
         119, "20f8360000006118762ba693ff7724", "31cac568e74a0f"},
        {"gjjkcakkfhf", {{97, 3}, {99, 4}, {102, 3}, {103, 4}, {104, 3}, {106, 3}, {107, 2}, {256, 3}},
         129, "203838010080412036ab14ac78fbff4d00", "df7202c703"},
        // One match (length 8, distance 3): distance symbols 0 and 2.
        {"abcabcabcabd", {{97, 3}, {98, 2}, {99, 3}, {100, 3}, {256, 2}, {262, 3}},
         124, "4638a60100004018a695817f0dbb680a", "a13f01"},
    };
    auto hex = [](const Bytes& b) {
        std::string out;
        for (std::uint8_t v : b) {
            out += "0123456789abcdef"[v >> 4];
            out += "0123456789abcdef"[v & 15];
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes text(c.text.begin(), c.text.end());
        const Tokens tokens = deflate::find_matches(text);
        const auto codes = deflate::count_symbols(std::span(&tokens, 1));
        std::vector<std::pair<unsigned, unsigned>> lengths;
        for (unsigned sym = 0; sym < codes.lit.lengths.size(); ++sym) {
            if (codes.lit.lengths[sym] != 0) lengths.emplace_back(sym, codes.lit.lengths[sym]);
        }
        EXPECT_EQ(lengths, c.lengths);
        const auto model = deflate::build_codes(codes);
        EXPECT_EQ(model.bit_count, c.model_bits);
        EXPECT_EQ(hex(model.bytes), c.model);
        EXPECT_EQ(hex(deflate::encode_block(tokens, codes)), c.block);
    }
}

// ---- layout helpers ----------------------------------------------------------------

TEST(PadWords, PadBytesAndCounts) {
    struct Case {
        Bytes bytes;
        std::uint32_t offset;
        Bytes pad;
    };
    const Case cases[] = {
        {{0xAA}, 0, {0x83, 0x54, 0xCD}},                    // fewer bytes than pad: the fixed bytes
        {{}, 1, {0x83, 0x54, 0xCD}},                         // nothing to draw from
        {{0xAA, 0xBB}, 4, {0, 0}},
        {{0xAA, 0xBB}, 3, {0x83, 0x54, 0xCD}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 4, {}},                   // already aligned
        {{1, 2, 3, 4, 5}, 0, {0, 0, 0}},                     // d = 0: x[k] ^ x[k]
        {{1, 2, 3, 4, 5, 6, 7}, 2, {3 ^ 1, 4 ^ 2, 5 ^ 3}},   // d = 2
        {{1, 2, 3, 4, 5}, 6, {2 ^ 1}},                       // d = 6 mod 5 = 1, one byte
        {{1, 2, 3, 4, 5}, 4, {3 ^ 1, 4 ^ 2, 5 ^ 3}},         // d = 4 leaves 1 byte: moved back to 2
        {{9, 8, 7}, 36, {9 ^ 9}},
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        const auto p = deflate::pad_words(b, c.offset);
        EXPECT_EQ(p, c.pad.size());
        EXPECT_EQ((c.offset + b.size()) % 4, 0u);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), b.begin()));
        EXPECT_EQ(Bytes(b.begin() + static_cast<std::ptrdiff_t>(c.bytes.size()), b.end()), c.pad);
    }
}

TEST(PadWords, ReverseWords) {
    Bytes b{1, 2, 3, 4, 5, 6, 7, 8};
    deflate::reverse_words(b);
    EXPECT_EQ(b, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
}

}  // namespace
