// Reading text ranges of a document through the block cache: the bytes equal
// uncached decodes, the cache keeps the least recently used order, damaged
// blocks stay apart, and several threads read one document at once.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/sections.h"
#include "read/text_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "text_encoder.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace page = qr::read::page;
namespace inflate = qr::read::inflate;
using Doc = std::shared_ptr<const doc::Document>;

namespace {

// A document whose section 0 holds the given text records; the text length may
// be set apart from what the records hold.
Doc make_doc(const std::vector<Bytes>& records, std::uint32_t text_length, std::uint16_t section_count) {
    VazirDb db;
    db.record0.text_length = text_length;
    db.record0.section(0, db.next(), section_count);
    for (const Bytes& r : records) db.add(r);
    auto d = doc::classify_document(db.build());
    if (!d) ADD_FAILURE() << d.error().fmt();
    return d ? *d : nullptr;
}

Doc text_doc(const Bytes& text, const textenc::Options& opt = {}) {
    std::vector<Bytes> records;
    for (auto& r : textenc::encode_text(text, opt)) records.push_back(r.bytes);
    return make_doc(records, static_cast<std::uint32_t>(text.size()), static_cast<std::uint16_t>(records.size()));
}

Bytes mixed_text(std::size_t size, std::uint32_t seed) {
    Bytes text;
    const textenc::Kind kinds[] = {textenc::Kind::Prose, textenc::Kind::Markup, textenc::Kind::Cjk, textenc::Kind::Random};
    while (text.size() < size) {
        Bytes part = textenc::generate(kinds[seed % 4], 3000 + seed % 5000, seed);
        text.insert(text.end(), part.begin(), part.end());
        ++seed;
    }
    text.resize(size);
    return text;
}

std::string read_range(const doc::Document& d, std::uint32_t start, std::uint32_t end, Bytes& out) {
    auto r = page::text_blocks(d, start, end, out);
    return r ? "ok" : r.error().fmt();
}

std::size_t cached(const doc::Document& d) {
    std::lock_guard lock(d.text_cache.mutex);
    return d.text_cache.entries.size();
}
std::uint64_t clock_of(const doc::Document& d) {
    std::lock_guard lock(d.text_cache.mutex);
    return d.text_cache.clock;
}
bool holds(const doc::Document& d, std::uint32_t block) {
    std::lock_guard lock(d.text_cache.mutex);
    return d.text_cache.index.count(block) != 0;
}

// Random ranges read through the cache equal the same bytes decoded block by
// block without it, on first reads and on hits alike.
TEST(TextBlocks, RangesEqualUncachedDecodes) {
    const Bytes text = mixed_text(150000, 9);
    textenc::Options opt;
    opt.store_chance = 0.3;
    Doc d = text_doc(text, opt);
    ASSERT_TRUE(d);
    Bytes uncached;
    for (std::uint32_t k = 0; k * 32768u < text.size(); ++k) {
        for (std::uint32_t j = 0; j < 8; ++j) ASSERT_TRUE(inflate::decode_text_record(*d, k, j, uncached));
    }
    ASSERT_EQ(uncached, text);
    std::mt19937 rng(4);
    for (int i = 0; i < 300; ++i) {
        std::uint32_t a = rng() % (text.size() + 1), b = rng() % (text.size() + 1);
        if (i % 3 == 0) b = std::min<std::uint32_t>(a + rng() % 9000, static_cast<std::uint32_t>(text.size()));
        if (a > b) std::swap(a, b);
        Bytes out = {'#'};
        ASSERT_EQ(read_range(*d, a, b, out), "ok");
        ASSERT_EQ(Bytes(out.begin() + 1, out.end()), Bytes(text.begin() + a, text.begin() + b)) << a << ".." << b;
    }
}

TEST(TextBlocks, CacheUse) {
    const Bytes text = mixed_text(70000, 2);  // records 0..2
    Doc d = text_doc(text);
    ASSERT_TRUE(d);
    Bytes out;
    ASSERT_EQ(read_range(*d, 100, 200, out), "ok");
    EXPECT_EQ(cached(*d), 8u) << "a miss caches every block of the record";
    EXPECT_EQ(clock_of(*d), 1u + 8u);
    ASSERT_EQ(read_range(*d, 5000, 6000, out), "ok");
    EXPECT_EQ(cached(*d), 8u);
    EXPECT_EQ(clock_of(*d), 10u) << "a range inside one cached block touches the cache once";
    ASSERT_EQ(read_range(*d, 60000, 70000, out), "ok");  // records 1 and 2
    EXPECT_EQ(cached(*d), 8u + 8u + 3u) << "record 2 has two blocks and an empty third segment";
    ASSERT_EQ(read_range(*d, 0, 0, out), "ok");
    EXPECT_EQ(out.size(), 100u + 1000u + 10000u);
}

// The 513th block evicts the least recently used entry, not the oldest one.
TEST(TextBlocks, EvictsTheLeastRecentlyUsed) {
    const std::size_t records = 65;  // 520 blocks
    const Bytes text = textenc::generate(textenc::Kind::Runs, records * 32768, 5);
    Doc d = text_doc(text);
    ASSERT_TRUE(d);
    Bytes out;
    for (std::uint32_t r = 0; r < 64; ++r) ASSERT_EQ(read_range(*d, r * 32768, r * 32768 + 1, out), "ok");
    EXPECT_EQ(cached(*d), 512u);
    ASSERT_EQ(read_range(*d, 0, 10, out), "ok");  // block 0: oldest, but now the most recent
    ASSERT_EQ(read_range(*d, 64 * 32768, 64 * 32768 + 1, out), "ok");
    EXPECT_EQ(cached(*d), 512u);
    // Each miss inserted the record's other blocks first, then the wanted one:
    // the eight least recently used are blocks 1..7 and 9.
    EXPECT_TRUE(holds(*d, 0)) << "the oldest block, used again, stays";
    EXPECT_TRUE(holds(*d, 8));
    for (std::uint32_t b : {1, 2, 3, 4, 5, 6, 7, 9}) EXPECT_FALSE(holds(*d, b)) << "block " << b;
    for (std::uint32_t b = 512; b < 520; ++b) EXPECT_TRUE(holds(*d, b));
    // The index still finds every entry where it is.
    std::lock_guard lock(d->text_cache.mutex);
    for (auto [block, at] : d->text_cache.index) EXPECT_EQ(d->text_cache.entries.at(at).block, block);
}

// Records with a damaged block, a damaged model, short blocks and missing blocks.
TEST(TextBlocks, DamageStaysWithTheBlocksItTouches) {
    const Bytes text = mixed_text(32768, 3);
    std::vector<Bytes> blocks;
    for (std::size_t b = 0; b < 8; ++b) blocks.emplace_back(text.begin() + b * 4096, text.begin() + b * 4096 + 4096);
    textenc::Options coded;
    const textenc::EncodedRecord rec = textenc::encode_record(blocks, coded);
    auto h = inflate::parse_text_record(rec.bytes);
    ASSERT_TRUE(h);

    // Block 3's segment overwritten with ones: a code it cannot decode or a match too far.
    Bytes bad_block = rec.bytes;
    std::fill(bad_block.begin() + h->offsets[3], bad_block.begin() + h->offsets[4], 0xFF);
    Doc d = make_doc({bad_block}, 32768, 1);
    ASSERT_TRUE(d);
    Bytes probe;
    ASSERT_FALSE(inflate::decode_text_record(*d, 0, 3, probe)) << "the overwritten block must not decode";
    Bytes out;
    ASSERT_EQ(read_range(*d, 0, 4096, out), "ok");
    EXPECT_EQ(cached(*d), 7u) << "the other blocks of the record are cached";
    const std::string err = read_range(*d, 12288, 12290, out);
    EXPECT_NE(err, "ok");
    EXPECT_EQ(read_range(*d, 12288, 12290, out), err) << "a failed block is decoded again, and fails the same way";
    EXPECT_EQ(read_range(*d, 16384, 32768, out), "ok");
    Bytes want(text.begin(), text.begin() + 4096);
    want.insert(want.end(), text.begin() + 16384, text.end());
    EXPECT_EQ(out, want);

    // A damaged model fails the coded blocks only.
    textenc::Options half;
    half.store_chance = 0.5;
    half.seed = 8;
    textenc::EncodedRecord mixed = textenc::encode_record(blocks, half);
    auto mh = inflate::parse_text_record(mixed.bytes);
    ASSERT_TRUE(mh);
    std::fill(mixed.bytes.begin() + static_cast<std::ptrdiff_t>(mixed.header_bytes), mixed.bytes.begin() + mh->offsets[0], 0xFF);
    Doc m = make_doc({mixed.bytes}, 32768, 1);
    ASSERT_TRUE(m);
    int stored = 0, coded_failed = 0;
    for (std::uint32_t b = 0; b < 8; ++b) {
        Bytes o;
        const std::string r = read_range(*m, b * 4096, b * 4096 + 4096, o);
        if (mixed.stored[b]) {
            EXPECT_EQ(r, "ok") << b;
            EXPECT_EQ(o, blocks[b]);
            ++stored;
        } else {
            EXPECT_NE(r, "ok") << b;
            ++coded_failed;
        }
    }
    EXPECT_GT(stored, 0);
    EXPECT_GT(coded_failed, 0);
}

TEST(TextBlocks, Errors) {
    const Bytes text = mixed_text(6000, 6);  // one record of two blocks: c = 5 gives a third, empty segment
    auto recs = textenc::encode_text(text);
    ASSERT_EQ(recs.size(), 1u);
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::uint32_t text_length;
        std::uint16_t section_count;
        std::uint32_t start, end;
        std::string want;
    };
    const Case cases[] = {
        {"range ending at the text length", {recs[0].bytes}, 6000, 1, 5000, 6000, "ok"},
        {"one byte further", {recs[0].bytes}, 6000, 1, 5000, 6001, "damaged file: text range past the end of the text"},
        {"end before start", {recs[0].bytes}, 6000, 1, 20, 10, "damaged file: text range past the end of the text"},
        {"empty range", {recs[0].bytes}, 6000, 1, 10, 10, "ok"},
        {"block shorter than the range", {recs[0].bytes}, 8000, 1, 5000, 7000, "truncated file: text block"},
        {"empty segment", {recs[0].bytes}, 9000, 1, 8192, 8193, "truncated file: text block"},
        {"no such segment", {recs[0].bytes}, 13000, 1, 12288, 12289, "truncated file: text block"},
        {"past the records of section 0", {recs[0].bytes}, 40000, 1, 32768, 32769,
         "damaged file: text block past the records of section 0"},
        {"record past the last record", {recs[0].bytes}, 40000, 2, 32768, 32769,
         "damaged file: text record past the last record"},
        {"bad record header", {Bytes{0x04, 0x01, 0, 0, 0, 0, 0, 3}}, 100, 1, 0, 1, "damaged file: text record header"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Doc d = make_doc(k.records, k.text_length, k.section_count);
        ASSERT_TRUE(d);
        Bytes out = {'#'};
        EXPECT_EQ(read_range(*d, k.start, k.end, out), k.want);
        if (k.want != "ok") {
            EXPECT_EQ(out, Bytes{'#'}) << "a failed read leaves the list as it was";
        }
        // The same range again, now from the cache, gives the same answer.
        Bytes again = {'#'};
        EXPECT_EQ(read_range(*d, k.start, k.end, again), k.want);
        EXPECT_EQ(again, out);
    }
}

// The cache against a plain model of least-recently-used replacement with the
// same clock, over random single-block reads that keep it full.
TEST(TextBlocks, CacheFollowsAnLruModel) {
    const std::size_t records = 70;
    const Bytes text = textenc::generate(textenc::Kind::Runs, records * 32768, 12);
    textenc::Options opt;
    opt.store_chance = 0.5;
    Doc d = text_doc(text, opt);
    ASSERT_TRUE(d);
    std::map<std::uint32_t, std::uint64_t> model;  // block -> last use
    std::uint64_t clock = 0;
    std::size_t evictions = 0;
    auto model_insert = [&](std::uint32_t block) {
        ++clock;
        if (model.count(block)) return;
        if (model.size() == 512) {
            auto oldest = std::min_element(model.begin(), model.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
            model.erase(oldest);
            ++evictions;
        }
        model[block] = clock;
    };
    std::mt19937 rng(31);
    for (int i = 0; i < 3000; ++i) {
        // Mostly a few hot records, sometimes anywhere.
        const std::uint32_t block = rng() % 4 ? (rng() % 24) * 7 % 560 : rng() % 560;
        Bytes out;
        ASSERT_EQ(read_range(*d, block * 4096, block * 4096 + 1, out), "ok");
        ++clock;
        if (auto it = model.find(block); it != model.end()) {
            it->second = clock;
        } else {
            const std::uint32_t first = block / 8 * 8;
            for (std::uint32_t b = first; b < first + 8; ++b) {
                if (b != block) model_insert(b);
            }
            model_insert(block);
        }
        std::lock_guard lock(d->text_cache.mutex);
        ASSERT_EQ(d->text_cache.clock, clock);
        ASSERT_EQ(d->text_cache.entries.size(), model.size());
        for (const auto& e : d->text_cache.entries) {
            auto it = model.find(e.block);
            ASSERT_NE(it, model.end()) << "block " << e.block << " after read " << i;
            ASSERT_EQ(e.last_use, it->second);
            ASSERT_EQ(d->text_cache.index.at(e.block), static_cast<std::size_t>(&e - d->text_cache.entries.data()));
        }
    }
    EXPECT_GT(evictions, 100u);
}

// Single blocks read without the cache: the model is read only for coded blocks.
TEST(TextBlocks, SingleBlocksOfARecord) {
    std::vector<Bytes> blocks = {Bytes(4096, 'a'), Bytes(100, 'b'), Bytes(4096, 'c'), Bytes(7, 'd')};
    textenc::Options opt;
    opt.store_chance = 0.5;
    opt.seed = 3;
    textenc::EncodedRecord rec = textenc::encode_record(blocks, opt);
    ASSERT_NE(std::count(rec.stored.begin(), rec.stored.end(), true), 0);
    ASSERT_NE(std::count(rec.stored.begin(), rec.stored.end(), false), 0);
    auto h = inflate::parse_text_record(rec.bytes);
    ASSERT_TRUE(h);
    Bytes broken = rec.bytes;
    std::fill(broken.begin() + static_cast<std::ptrdiff_t>(rec.header_bytes), broken.begin() + h->offsets[0], 0x00);
    for (bool damaged_model : {false, true}) {
        Doc d = make_doc({damaged_model ? broken : rec.bytes}, 4 * 4096, 1);
        ASSERT_TRUE(d);
        for (std::uint32_t j = 0; j < 9; ++j) {
            SCOPED_TRACE("block " + std::to_string(j) + (damaged_model ? ", damaged model" : ""));
            Bytes out = {'#'};
            auto r = inflate::decode_text_record(*d, 0, j, out);
            if (j >= blocks.size()) {
                EXPECT_TRUE(r) << "blocks past the record's segments append nothing";
                EXPECT_EQ(out, Bytes{'#'});
            } else if (damaged_model && !rec.stored[j]) {
                EXPECT_FALSE(r);
                EXPECT_EQ(out, Bytes{'#'});
            } else {
                ASSERT_TRUE(r) << r.error().fmt();
                EXPECT_EQ(Bytes(out.begin() + 1, out.end()), blocks[j]);
            }
        }
        Bytes out;
        auto past = inflate::decode_text_record(*d, 5, 0, out);
        ASSERT_FALSE(past);
        EXPECT_EQ(past.error().fmt(), "damaged file: text record past the last record");
    }
}

// The main thread, the loader and search workers read one document at once:
// ranges through the cache (with evictions), single blocks without it, and a
// lazily computed table. Meant to run under ThreadSanitizer too.
TEST(TextBlocks, ThreadsShareOneDocument) {
    const std::size_t records = 70;  // 560 blocks: more than the cache holds
    const Bytes text = mixed_text(records * 32768, 21);
    textenc::Options opt;
    opt.store_chance = 0.6;
    Doc d = text_doc(text, opt);
    ASSERT_TRUE(d);
    std::atomic<int> bad{0};
    std::atomic<bool> go{false};
    std::atomic<const void*> starts{nullptr};  // every thread must see the one computed table
    auto reader = [&](std::uint32_t seed, bool whole_blocks) {
        std::mt19937 rng(seed);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            Bytes out;
            if (whole_blocks && i % 4 == 0) {
                const std::uint32_t k = rng() % records, j = rng() % 8;
                if (!inflate::decode_text_record(*d, k, j, out) ||
                    out != Bytes(text.begin() + (k * 8 + j) * 4096, text.begin() + (k * 8 + j + 1) * 4096)) {
                    ++bad;
                }
                continue;
            }
            if (i % 50 == 0) {
                const void* mine = &page::page_starts(*d);
                const void* seen = nullptr;
                if (!starts.compare_exchange_strong(seen, mine) && seen != mine) ++bad;
            }
            const std::uint32_t a = rng() % static_cast<std::uint32_t>(text.size());
            const std::uint32_t b = std::min<std::uint32_t>(a + rng() % 20000, static_cast<std::uint32_t>(text.size()));
            if (!page::text_blocks(*d, a, b, out) || out != Bytes(text.begin() + a, text.begin() + b)) ++bad;
        }
    };
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 6; ++t) threads.emplace_back(reader, 100 + t, t >= 2);
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(cached(*d), 512u);
}

}  // namespace
