// The search of a document's text by ranges: how the text is cut, hits against a plain
// reference over the decoded characters in every kind of character set (folding,
// whole words, table and object edges, unit and range boundaries), the tasks' messages,
// the hit cap and stopping.
#include "find/worker.h"

#include "read/charset.h"
#include "sys/channel.h"
#include "sys/unicode.h"
#include "sys/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "search_reference.h"

namespace {

using namespace testsupport::searchref;
using qr::read::doc::Document;
using qr::read::doc::DocFields;
using find::SearchRange;

// Builds a document whose text is the given bytes as they stand. Only text_length is filled in the
// fields, with zero record offsets and a default file image, so a test can search plain bytes
// without building a file.
std::shared_ptr<const Document> palmdoc(std::vector<std::uint8_t> text) {
    DocFields fields;
    fields.text_length = static_cast<std::uint32_t>(text.size());
    return std::make_shared<const Document>(qr::read::doc::RecordOffsets{0, 0}, qr::read::doc::FileImage{}, fields,
                                            std::move(text));
}

// Copies the characters byte for byte. A byte such as 0xC9 stays one byte.
std::shared_ptr<const Document> palmdoc(std::string_view text) {
    return palmdoc(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Keeps each hit's start in the order reported and drops its second argument. Keeps every progress
// value, so a test can count the reports as well as read them.
struct Collect final : find::SearchEvents {
    std::vector<std::uint32_t> hits;
    std::vector<std::uint32_t> units;
    void hit(std::uint32_t start, std::uint32_t) override { hits.push_back(start); }
    void progress(std::uint32_t done) override { units.push_back(done); }
};

// Hits of the ranges searched one after the other on this thread.
std::vector<std::uint32_t> search_all(const Document& d, const find::SearchQuery& q,
                                      const std::vector<SearchRange>& ranges) {
    // Never set, so each range runs to its end.
    std::atomic<bool> stop{false};
    std::vector<std::uint32_t> all;
    for (const SearchRange& r : ranges) {
        Collect c;
        // A fresh collector for each range, so the order and progress checks below apply to that
        // range alone.
        const auto error = find::search_range(d, q, r, stop, c);
        // gtest builds the streamed message only when the expectation fails, so error is
        // dereferenced only when it holds a value.
        EXPECT_FALSE(error) << error->fmt();
        // Hits within one range rise, and the ranges are passed in document order. Together these
        // make the joined list sorted, so it can be compared with a sorted reference.
        EXPECT_TRUE(std::is_sorted(c.hits.begin(), c.hits.end()));
        // One progress report per unit. For example, range {0, 3} must report three times.
        EXPECT_EQ(c.units.size(), r.end - r.first);
        all.insert(all.end(), c.hits.begin(), c.hits.end());
    }
    return all;
}

// Underscore, letters and digits count as word characters. The whole-word reference below applies
// the same rule to the characters on either side of a hit.
bool word(char32_t c) { return c == '_' || sys::is_alphabetic(c) || sys::is_numeric(c); }

}  // namespace

TEST(FindPlan, RangesAndThreads) {
    struct Case {
        std::uint32_t units;
        unsigned processors;
        std::vector<SearchRange> want;
    };
    // Worked case: 10 units with 2 processors gives 2 threads and 8 ranges. 10 units over 8 ranges
    // leaves 2 over, so the first two ranges take two units each. 33 units with 8 processors gives
    // 32 ranges, and only the first takes two. 3 units give 3 ranges, and 0 units give none.
    const Case cases[] = {
        {10, 2, {{0, 2}, {2, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
        {3, 16, {{0, 1}, {1, 2}, {2, 3}}},
        {0, 4, {}},
        {1, 1, {{0, 1}}},
        {33, 8, {{0, 2}, {2, 3},   {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},   {8, 9},
                 {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}, {16, 17},
                 {17, 18}, {18, 19}, {19, 20}, {20, 21}, {21, 22}, {22, 23}, {23, 24}, {24, 25},
                 {25, 26}, {26, 27}, {27, 28}, {28, 29}, {29, 30}, {30, 31}, {31, 32}, {32, 33}}},
    };
    for (const Case& c : cases) {
        // The unit count is streamed so a failure names its case.
        EXPECT_EQ(find::plan_ranges(c.units, find::search_threads(c.processors)), c.want) << c.units;
    }
    // A processor count of 0 still gives one thread. 16 processors give only 8.
    EXPECT_EQ(find::search_threads(0), 1u);
    EXPECT_EQ(find::search_threads(2), 2u);
    EXPECT_EQ(find::search_threads(16), 8u);
}

TEST(FindPlan, PalmDocUnitsAre32KiBSlices) {
    for (const auto& [size, units] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0, 0}, {1, 1}, {32768, 1}, {32769, 2}, {3 * 32768, 3}}) {
        // A partial slice is a unit of its own. 32768 bytes is one unit, and 32769 bytes is two.
        EXPECT_EQ(find::text_units(*palmdoc(std::vector<std::uint8_t>(size, 'x'))), units) << size;
    }
}

// Generated documents in every kind of character set, searched with case folding on and
// off, whole words on and off, as one range and as one range per unit: the hits are
// those of a search over the decoded characters, less those that hold a table or object
// edge, and whole words are open at both ends (an edge counts as open).
TEST(FindRanges, MatchAPlainReferenceInEveryCharacterSet) {
    // flags and mib select the character set through text_charset. alphabet holds the characters
    // the generator draws from: ASCII letters in both cases, space, comma, underscore, and
    // characters outside ASCII, some beyond the Basic Multilingual Plane.
    struct Kind {
        std::uint16_t flags, mib;
        std::u32string alphabet;
    };
    const Kind kinds[] = {
        {0, 2252, U"aAbB ,_\u00C9\u00E9\u0160\u0161"},
        {0, 2254, U"iIaA ,_\u0130\u0131\u015E\u015F"},
        {0x08, 0, U"aAbB ,_\u00C4\u00E4\u0400\u0450\U0001F600"},
        {0x10, 0, U"aA ,_\u0130\u0410\u0430\U00010400\u4E00"},
        {0, 1014, U"aA ,_\u00C9\u00E9\uFF21\uFF41\U0001F600"},
        {0, 17, U"aA ,_\uFF21\uFF41\u0410\u0430\u3042\u30A2"},
        {0, 18, U"aA ,_\uFF21\uFF41\u0386\u03AC\u02D8"},
        {0, 38, U"aA ,_\uFF21\uFF41\u0391\u03B1\uAC00"},
        {0, 114, U"aA ,_\uFF21\uFF41\u00DC\u00FC\U00010400"},
        {0, 2026, U"aA ,_\uFF21\uFF41\u0391\u03B1\u4E2D"},
    };
    // A fixed seed, so a failing pattern repeats from run to run.
    std::mt19937 rng(3906);
    // found counts expected hits over every round. straddling counts those whose first and last
    // bytes lie in different 32768-byte units.
    std::size_t found = 0, straddling = 0;
    for (const Kind& k : kinds) {
        const TextCharset cs = charset::text_charset(k.flags, k.mib);
        // Two-byte code units for the UTF-16 kinds, one otherwise. A hit is at the text's start
        // when p < width, and the edge check before a hit steps back by width bytes.
        const std::uint32_t width = cs.kind == TextCharset::Utf16Be || cs.kind == TextCharset::Utf16Le ? 2 : 1;
        // Over two units: matches cross the first unit's end and the blocks within.
        const Generated text = generate(cs, k.alphabet, 70000 / (width * 2) + rng() % 2000, rng);
        // sd.boundaries holds the byte offsets of the table and object edges. They are searched
        // with lower_bound and binary_search, so they must be sorted.
        const SearchDocument sd = search_document(k.flags, k.mib, text, rng);
        ASSERT_TRUE(sd.document);
        const Document& d = *sd.document;
        const std::uint32_t units = find::text_units(d);
        // Fewer than two units would leave no unit end for a match to cross.
        ASSERT_GE(units, 2u);
        std::vector<SearchRange> per_unit;
        // One range per unit, so a match crossing a unit's end must be found by the range holding
        // its start alone.
        for (std::uint32_t u = 0; u < units; ++u) per_unit.push_back({u, u + 1});

        // Patterns across each unit's end, then from anywhere.
        std::vector<std::size_t> picks;
        // lower_bound finds the first character starting at or after the unit's start. The one
        // before it is the last character that begins in the previous unit, so a pattern starting
        // there reaches across the unit's end when it is long enough.
        for (std::uint32_t u = 1; u < units; ++u) {
            const auto first = std::lower_bound(text.starts.begin(), text.starts.end(), std::size_t{u} * 32768);
            picks.push_back(static_cast<std::size_t>(first - text.starts.begin()) - 1);
        }
        // The bound text.chars.size() - 4 leaves room for patterns of up to three characters.
        for (int i = 0; i < 2; ++i) picks.push_back(rng() % (text.chars.size() - 4));
        // Four rounds per pick cover every setting. Rounds 0 to 3 give fold with parts of words,
        // no fold with parts, fold with whole words, and no fold with whole words.
        for (std::size_t round = 0; round < picks.size() * 4; ++round) {
            const bool fold = round % 2 == 0, whole = round % 4 >= 2;
            const std::size_t len = 1 + rng() % 3;
            // The clamp keeps the pattern inside the text when a pick lies near its end.
            const std::size_t at = std::min(picks[round / 4], text.chars.size() - len);
            std::vector<char32_t> pattern(text.chars.begin() + at, text.chars.begin() + at + len);
            for (char32_t& c : pattern) {
                // Upper-casing some characters at random makes folding matter.
                if (rng() % 2) c = static_cast<char32_t>(u_toupper(UChar32(c)));
                // The upper-case form may not exist in this set. Falling back to 'a' keeps every
                // pattern character encodable, so m below is a true byte count.
                if (encode(cs, c).empty()) c = 'a';
            }
            const std::string query = testsupport::utf8(std::u32string(pattern.begin(), pattern.end()));
            // m is the pattern's encoded length in this set, which the checks below take as a
            // hit's byte span.
            const std::size_t m = [&] {
                std::size_t n = 0;
                for (char32_t c : pattern) n += encode(cs, c).size();
                return n;
            }();
            // The interval is half-open: an edge at from counts, and one at to does not.
            auto has_break = [&](std::size_t from, std::size_t to) {
                auto b = std::lower_bound(sd.boundaries.begin(), sd.boundaries.end(), from);
                return b != sd.boundaries.end() && *b < to;
            };
            std::vector<std::uint32_t> want;
            // The reference gives the byte offsets of matches found over the decoded characters.
            for (std::size_t p : reference_hits(cs, fold, text, pattern)) {
                if (has_break(p, p + m)) continue;
                if (whole) {
                    // p is always a character start, so i is the index of the hit's first
                    // character.
                    const std::size_t i = static_cast<std::size_t>(
                        std::lower_bound(text.starts.begin(), text.starts.end(), p) - text.starts.begin());
                    // Open on the left at the text's start, at an edge in the width bytes before
                    // p, or after a character that is not a word character.
                    const bool before = p < width || has_break(p - width, p) || !word(text.chars[i - 1]);
                    // Open on the right at an edge exactly at the hit's end, at the text's end, or
                    // before a character that is not a word character.
                    const bool after = std::binary_search(sd.boundaries.begin(), sd.boundaries.end(), p + m) ||
                                       i + len >= text.chars.size() || !word(text.chars[i + len]);
                    if (!before || !after) continue;
                }
                want.push_back(static_cast<std::uint32_t>(p));
                // Example: p = 32766 with m = 4 gives units 0 and 1, so it straddles.
                if (p / 32768 != (p + m - 1) / 32768) ++straddling;
            }
            // The second field takes the negation of fold.
            const find::SearchQuery q{query, !fold, whole};
            const std::string where = "flags " + std::to_string(k.flags) + " MIBenum " + std::to_string(k.mib) +
                                      " fold " + std::to_string(fold) + " whole " + std::to_string(whole) +
                                      " pattern " + query;
            ASSERT_EQ(search_all(d, q, {{0, units}}), want) << where;
            // One range over all units and one range per unit must give the same list.
            ASSERT_EQ(search_all(d, q, per_unit), want) << where;
            found += want.size();
        }
    }
    // These floors make sure the comparisons were not made on empty lists.
    EXPECT_GT(found, 1000u);
    EXPECT_GT(straddling, 5u);
}

// Shift_JIS without a byte below 0x30: each range's context walks back over whole units,
// stored and coded blocks, to the text's start. One-byte katakana among two-byte
// characters whose second bytes look like them make a walk that loses its step misread
// the text before the range.
TEST(FindRanges, MultiByteContextWalksBackOverWholeUnits) {
    const TextCharset cs = charset::text_charset(0, 17);
    std::mt19937 rng(1717);
    // 200000 characters from the alphabet, far more than three units' worth.
    const Generated text = generate(cs, U"\u4E9C\u5516\uFF71\uFF72\u30A2\uFF76", 200000, rng);
    // Builds the file by hand, so that the text's records are split and coded by encode_text
    // rather than stored as one piece.
    testsupport::VazirDb db;
    db.record0.mib_enum = 17;
    // The text length is in bytes, matching the record slices the units are cut from.
    db.record0.text_length = static_cast<std::uint32_t>(text.bytes.size());
    // A fixed seed, so the mix of stored and coded records repeats from run to run.
    const auto records = testsupport::textenc::encode_text(text.bytes, {.store_chance = 0.3, .seed = 9});
    db.record0.section(0, db.next(), static_cast<std::uint16_t>(records.size()));
    for (const auto& r : records) db.add(r.bytes);
    // classify_document reads the built image back as a document. The assertion catches a build it
    // rejects.
    const auto d = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(d);
    const std::uint32_t units = find::text_units(**d);
    // Three units or more, so a range's context walk crosses more than one unit on its way back.
    ASSERT_GE(units, 3u);
    std::vector<SearchRange> per_unit;
    for (std::uint32_t u = 0; u < units; ++u) per_unit.push_back({u, u + 1});
    std::size_t found = 0;
    // For each unit start there are three patterns of three characters. They start two before, one
    // before, and at the first character at or after the start. For example, index 1000 gives
    // starts 998, 999 and 1000.
    for (std::uint32_t u = 1; u < units; ++u) {
        // The characters around each unit's start.
        const auto at = static_cast<std::size_t>(
            std::lower_bound(text.starts.begin(), text.starts.end(), std::size_t{u} * 32768) - text.starts.begin());
        for (std::size_t from = at - 2; from <= at; ++from) {
            const std::vector<char32_t> pattern(text.chars.begin() + static_cast<std::ptrdiff_t>(from),
                                                text.chars.begin() + static_cast<std::ptrdiff_t>(from + 3));
            std::vector<std::uint32_t> want;
            // No folding and no whole words, and no edges in this document, so the reference hits
            // are wanted as they stand.
            for (std::size_t p : reference_hits(cs, false, text, pattern)) want.push_back(static_cast<std::uint32_t>(p));
            // true turns folding off, matching the false given to reference_hits.
            const find::SearchQuery q{testsupport::utf8(std::u32string(pattern.begin(), pattern.end())), true, false};
            ASSERT_EQ(search_all(**d, q, {{0, units}}), want) << "unit " << u << " from " << from;
            ASSERT_EQ(search_all(**d, q, per_unit), want) << "unit " << u << " from " << from;
            found += want.size();
        }
    }
    EXPECT_GT(found, 9u);
}

TEST(FindRanges, WholeWordsAndWordCharacters) {
    struct Case {
        std::string_view text;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"concatenate", {}},
        {"cat_x", {}},
        {"cat, dog", {0}},
        {"a cat.", {2}},
        {"\xC9" "cat cat9 cat", {10}},  // É and 9 are word characters
    };
    for (const Case& c : cases) {
        const auto d = palmdoc(c.text);
        // The second field false folds case, so "CAT" matches "cat". In the last case, byte
        // offsets are É 0, cat 1–3, cat9 5–8 and cat 10, and only the last cat is open at both
        // ends.
        EXPECT_EQ(search_all(*d, {"CAT", false, true}, {{0, 1}}), c.want) << c.text;
    }
}

TEST(FindRanges, AMatchBelongsToTheRangeHoldingItsStart) {
    std::string text(3 * 32768, 'x');
    // This needle covers bytes 32765 to 32770, across the first unit's end.
    text.replace(32765, 6, "needle");  // across the first unit's end
    text.replace(65530, 6, "needle");  // starts within the last m + 3 bytes of the second unit
    const auto d = palmdoc(text);
    const find::SearchQuery q{"needle", false, false};
    // Range {0, 1} reports the needle that starts in its unit, even though its bytes run on into
    // unit 1.
    EXPECT_EQ(search_all(*d, q, {{0, 1}}), (std::vector<std::uint32_t>{32765}));
    // Range {1, 2} does not repeat the needle at 32765, and it finds the one ending at byte 65535,
    // just inside its unit.
    EXPECT_EQ(search_all(*d, q, {{1, 2}}), (std::vector<std::uint32_t>{65530}));
    EXPECT_EQ(search_all(*d, q, {{2, 3}}), (std::vector<std::uint32_t>{}));
    // Over all three units, each needle is reported once.
    EXPECT_EQ(search_all(*d, q, {{0, 3}}), (std::vector<std::uint32_t>{32765, 65530}));
}

TEST(FindRanges, UnencodableQueriesFindNothingAndLongOnesFail) {
    // A table set without the euro sign.
    std::optional<std::uint16_t> mib;
    // Tries these table sets in turn and keeps the first that is single-byte and cannot encode
    // U+20AC.
    for (std::uint16_t m : {2084, 5, 6, 7, 8, 9, 10, 2088}) {
        const TextCharset cs = charset::text_charset(0, m);
        if (cs.kind == TextCharset::SingleByte && encode(cs, U'\u20AC').empty()) {
            mib = m;
            break;
        }
    }
    // At least one of the listed sets must qualify, or the test has nothing to check.
    ASSERT_TRUE(mib);
    std::mt19937 rng(39);
    // 40000 one-byte characters, so the text spans two units.
    const Generated text = generate(charset::text_charset(0, *mib), U"ab ", 40000, rng);
    const SearchDocument sd = search_document(0, *mib, text, rng);
    ASSERT_TRUE(sd.document);
    std::atomic<bool> stop{false};
    for (const SearchRange r : {SearchRange{0, 1}, SearchRange{1, 2}}) {
        Collect c;
        // The query ends in U+20AC in UTF-8. An unencodable query is not an error, and it finds
        // nothing.
        EXPECT_FALSE(find::search_range(*sd.document, {"ab \xE2\x82\xAC", false, false}, r, stop, c));
        EXPECT_TRUE(c.hits.empty());
        EXPECT_EQ(c.units, (std::vector<std::uint32_t>{1})) << "all its units at once";
    }

    // 40000 bytes, so two units.
    const auto d = palmdoc(std::string(40000, 'a'));
    // 1025 is the smallest size past the 1024-byte limit. 4097 is far past it.
    for (const std::size_t size : {1025u, 4097u}) {
        Collect c;
        const auto error = find::search_range(*d, {std::string(size, 'a'), false, false}, {0, 2}, stop, c);
        ASSERT_TRUE(error) << size;
        EXPECT_EQ(error->fmt(), "unsupported document format: search text longer than 1024 bytes");
        EXPECT_TRUE(c.hits.empty());
    }
    Collect c;
    // The text has only two units, so range {1, 3} reaches past them and fails.
    const auto past = find::search_range(*d, {"a", false, false}, {1, 3}, stop, c);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->fmt(), "damaged file: search range past the text records");
}

namespace {

// Gathers what a task sent. finished maps each range to its error, which is empty when the range
// ended cleanly. exited counts exit messages, and batches counts hit messages.
struct Drained {
    std::map<std::uint64_t, std::vector<find::Hit>> hits;  // by range
    std::map<std::uint64_t, std::optional<std::string>> finished;
    std::size_t exited = 0;
    std::size_t batches = 0;
};

// Takes messages without waiting until the channel reports anything other than a value. It suits
// only tests whose workers have already run to their end.
Drained drain(sys::Receiver<find::SearchMessage>& rx) {
    Drained out;
    for (;;) {
        auto r = rx.try_recv();
        if (r.status != sys::RecvStatus::Value) break;
        find::SearchMessage& m = *r.value;
        switch (m.kind) {
        case find::SearchMessage::Kind::Hits:
            // No batch may exceed SEARCH_BATCH hits.
            EXPECT_LE(m.hits.size(), find::SEARCH_BATCH);
            ++out.batches;
            // A range's batches are appended in arrival order.
            out.hits[m.range].insert(out.hits[m.range].end(), m.hits.begin(), m.hits.end());
            break;
        case find::SearchMessage::Kind::Finished: out.finished[m.range] = m.error; break;
        case find::SearchMessage::Kind::Exited: ++out.exited; break;
        // Progress messages are read but not kept.
        case find::SearchMessage::Kind::Progress: break;
        }
    }
    return out;
}

// The range list and the fresh SearchShared are behind shared pointers, so every task started from
// the job reads one plan and one set of stop and cap flags. The last member is left empty.
find::SearchJob job_for(std::shared_ptr<const Document> d, find::SearchQuery q, std::vector<SearchRange> ranges,
                        sys::Sender<find::SearchMessage> tx) {
    return {std::move(tx), std::move(q), std::move(d),
            std::make_shared<const std::vector<SearchRange>>(std::move(ranges)),
            std::make_shared<find::SearchShared>(), {}};
}

}  // namespace

TEST(FindWorker, TheMillionAndFirstHitIsDroppedAndStopsTheSearch) {
    // Every byte is an 'a', so the folded query "A" hits 1000100 times, more than the cap.
    const auto d = palmdoc(std::string(1000100, 'a'));
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    int repaints = 0;
    // The plan uses one thread. search_worker then runs the job on this thread, so every message
    // is queued before drain.
    find::SearchJob job = job_for(d, {"A", false, false}, find::plan_ranges(find::text_units(*d), 1), std::move(tx));
    job.repaint = [&] { ++repaints; };
    find::search_worker(job, 0);
    const Drained got = drain(rx);
    std::size_t total = 0;
    for (const auto& [range, hits] : got.hits) total += hits.size();
    // Hits past MAX_SEARCH_HITS are not sent. Reaching the cap sets both flags below.
    EXPECT_EQ(total, find::MAX_SEARCH_HITS);
    EXPECT_TRUE(job.shared->capped.load());
    EXPECT_TRUE(job.shared->stop.load());
    EXPECT_EQ(got.exited, 1u);
    EXPECT_GT(repaints, 0);
    // A search stopped by the cap still finishes its ranges without error.
    for (const auto& [range, error] : got.finished) EXPECT_FALSE(error) << range;
}

TEST(FindWorker, EveryRangeReportsItsErrorAndTheTaskItsEnd) {
    // 100000 bytes give four units.
    const auto d = palmdoc(std::string(100000, 'a'));
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    const auto ranges = find::plan_ranges(find::text_units(*d), 1);
    // 4097 bytes passes the 1024-byte limit, so every range fails the same way.
    find::search_worker(job_for(d, {std::string(4097, 'a'), false, false}, ranges, std::move(tx)), 0);
    const Drained got = drain(rx);
    ASSERT_EQ(got.finished.size(), ranges.size());
    for (const auto& [range, error] : got.finished)
        EXPECT_EQ(error, "unsupported document format: search text longer than 1024 bytes") << range;
    EXPECT_EQ(got.exited, 1u);
    EXPECT_TRUE(got.hits.empty());
}

// The tasks of a pool claim the ranges between them: the hits in document order are
// the same however many run, and each range's batches arrive in order.
TEST(FindWorker, TheHitsAreTheSameForOneToEightTasks) {
    std::mt19937 rng(8);
    std::string text;
    while (text.size() < 40 * 32768) text += (rng() % 50 == 0) ? "Aiguille " : "foin ";
    const auto d = palmdoc(text);
    // Eight workers, enough for the largest task count below.
    sys::WorkerPool pool("find-test", 8);
    std::optional<std::vector<find::Hit>> first;
    for (const unsigned tasks : {1u, 2u, 4u, 8u}) {
        auto [tx, rx] = sys::channel<find::SearchMessage>();
        const auto ranges = find::plan_ranges(find::text_units(*d), tasks);
        // start_workers returns the number of tasks started, which must be all that were asked
        // for.
        EXPECT_EQ(find::start_workers(pool, job_for(d, {"aiguille", false, true}, ranges, std::move(tx)), tasks),
                  tasks);
        Drained got;
        while (got.exited < tasks) {
            // The ten-second wait turns a task that never ends into a failure rather than a hang.
            auto r = rx.recv_for(std::chrono::seconds(10));
            ASSERT_EQ(r.status, sys::RecvStatus::Value) << "a task never ended";
            if (r.value->kind == find::SearchMessage::Kind::Exited) {
                ++got.exited;
            } else if (r.value->kind == find::SearchMessage::Kind::Hits) {
                auto& h = got.hits[r.value->range];
                h.insert(h.end(), r.value->hits.begin(), r.value->hits.end());
            }
        }
        std::vector<find::Hit> all;
        // The map is ordered by range id, so the ranges are joined in plan order. The sorted check
        // then shows that plan order is document order and that each range's batches arrived in
        // order.
        for (const auto& [range, hits] : got.hits) all.insert(all.end(), hits.begin(), hits.end());
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.start < b.start; }));
        EXPECT_GT(all.size(), 1000u);
        // The first task count's result is the baseline for the rest.
        if (!first) first = all;
        EXPECT_EQ(all, *first) << tasks;
    }
}

TEST(FindWorker, AStoppedSearchFinishesItsRangesWithoutErrorOrHits) {
    const auto d = palmdoc(std::string(5 * 32768, 'a'));
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    find::SearchJob job = job_for(d, {"a", false, false}, {{0, 5}}, std::move(tx));
    std::atomic<bool> stop{true};
    Collect c;
    // With stop already set, search_range returns no error and reports neither hits nor progress.
    EXPECT_FALSE(find::search_range(*d, job.query, {0, 5}, stop, c));
    EXPECT_TRUE(c.hits.empty());
    EXPECT_TRUE(c.units.empty());
    // Set before the worker starts, so the worker claims no range and only sends its exit message.
    job.shared->stop = true;
    find::search_worker(job, 0);
    const Drained got = drain(rx);
    EXPECT_TRUE(got.finished.empty()) << "no range is claimed once stopped";
    EXPECT_EQ(got.exited, 1u);
}

// What the window does when it goes: eight tasks stopped mid-range with messages in
// flight, then the receiving end and every shared object the window held dropped; the
// tasks end on their own (this is the ThreadSanitizer tree's case of the App's end).
TEST(FindWorker, EightTasksStoppedMidRangeThenDropped) {
    std::string text;
    while (text.size() < 64 * 32768) text += "a needle ";
    sys::WorkerPool pool("find-drop", 8);
    // Round 1 stops the tasks before dropping the receiver. Rounds 0 and 2 drop the receiver while
    // the tasks still run.
    for (int round = 0; round < 3; ++round) {
        auto d = palmdoc(text);
        // Held in an optional, so the receiving end can be destroyed at a chosen point mid-search.
        std::optional<sys::Receiver<find::SearchMessage>> rx;
        auto [tx, receiver] = sys::channel<find::SearchMessage>();
        rx.emplace(std::move(receiver));
        auto job = job_for(d, {"a", false, false}, find::plan_ranges(find::text_units(*d), 8), std::move(tx));
        // The job is moved into start_workers, so this copy is the test's only way to reach the
        // stop flag afterwards.
        auto shared = job.shared;
        EXPECT_EQ(find::start_workers(pool, std::move(job), 8), 8u);
        // Wait for messages in flight, then stop and drop everything.
        for (int i = 0; i < 2000; ++i) {
            auto r = rx->recv_for(std::chrono::milliseconds(5));
            if (r.status == sys::RecvStatus::Value && r.value->kind == find::SearchMessage::Kind::Hits) break;
        }
        if (round == 1) shared->stop.store(true);  // halted before the drop
        // Destroys the receiving end while tasks may still be sending to it.
        rx.reset();
        shared->stop.store(true);
        shared.reset();
        // Only the test's own references go here. The job built by job_for holds its own pointers
        // to the document and the shared state.
        d.reset();
    }
    // The pool's end waits for the tasks still under way.
}
