// Building a whole page (paragraphs, styled and linked runs, list markers,
// block ranges) against decoding the same text range alone: the text-block
// copy out of the warm cache and its conversion to UTF-8, which page building
// must do too. Benchmarks come in pairs named <group>/subject and
// <group>/baseline; scripts/bench prints their ratio.
#include "read/charset.h"
#include "read/doc.h"
#include "read/page.h"
#include "read/text_cache.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "../format/tests/support/text_encoder.h"
#include "../format/tests/support/vazir.h"
#include "../format/tests/support/vazir_props.h"

namespace page = qr::read::page;
using namespace testsupport;

namespace {

// 512 KiB; text grows by whole paragraphs until it reaches 64 bytes short of this, so the last
// paragraph may carry it past.
constexpr std::size_t kPageText = 512 << 10;

// One page of prose in paragraphs of a few lines, a style change every few
// words, a link every few sentences and a list item now and then.
struct Fixture {
    std::shared_ptr<const qr::read::doc::Document> document;
    // Text bytes of the document, used to report throughput.
    std::uint32_t size = 0;

    Fixture() {
        static const char* words[] = {"the ", "reader ", "of ", "a ", "page ", "and ", "text ", "block ", "is ",
                                      "when ", "quietly ", "wander ", "over ", "river ", "stone ", "night. "};
        // Fixed seed: every run builds the same text and tables.
        std::mt19937 rng(5);
        std::string text;
        // Each recipe collects keys at text offsets with a value per key and becomes one record
        // stored as sections 2 to 5.
        TableRecipe sec2, sec3, sec4, sec5;
        sec5.layout = 2;
        sec5.second.emplace();
        while (text.size() < kPageText - 64) {
            const auto at = static_cast<std::uint32_t>(text.size());
            // About one paragraph in four opens with the list marker bytes, with a sec4 entry at
            // its start and another just after "1.".
            if (rng() % 4 == 0) {
                sec4.keys.push_back(at);
                sec4.values.push_back(1);
                text += "\x07" "1.";
                sec4.keys.push_back(static_cast<std::uint32_t>(text.size()));
                sec4.values.push_back(2);
                text += "\x08";
            }
            // One sec2 entry per paragraph, value 1 or 2.
            sec2.keys.push_back(at);
            sec2.values.push_back(1 + rng() % 2);
            // Paragraphs of 20 to 99 words.
            const int n = 20 + static_cast<int>(rng() % 80);
            for (int w = 0; w < n; ++w) {
                // A sec3 entry every fifth word, with a value from 0 to 2.
                if (w % 5 == 0) {
                    sec3.keys.push_back(static_cast<std::uint32_t>(text.size()));
                    sec3.values.push_back(rng() % 3);
                }
                // Words 7, 30, 53 and 76 of a paragraph get a sec5 entry with a second value drawn
                // below kPageText.
                if (w % 23 == 7) {
                    sec5.keys.push_back(static_cast<std::uint32_t>(text.size()));
                    sec5.values.push_back(10);
                    sec5.second->push_back(static_cast<std::uint32_t>(rng() % kPageText));
                }
                text += words[rng() % 16];
                // A newline after words 29, 59 and 89, and one more at the end of each paragraph.
                if (w % 30 == 29) text += "\n";
            }
            text += "\n";
        }
        const Bytes bytes(text.begin(), text.end());
        size = static_cast<std::uint32_t>(bytes.size());

        VazirDb db;
        db.record0.text_length = size;
        // The index of the first text record is taken before the records are added; section 0 then
        // names that index and their count.
        const std::uint16_t first_text = db.next();
        std::uint16_t count = 0;
        for (auto& r : textenc::encode_text(bytes)) {
            db.add(r.bytes);
            ++count;
        }
        db.record0.section(0, first_text, count);
        db.record0.section(2, db.add(sec2.build()), 1);
        db.record0.section(3, db.add(sec3.build()), 1);
        db.record0.section(4, db.add(sec4.build()), 1);
        db.record0.section(5, db.add(sec5.build()), 1);
        std::vector<DirEntry> dir;
        dir.push_back({6, property_widths(6), db.add(property_record(6, 0, {{{1, 0, 0, 0}, {}}, {{3, 0, 0, 0}, {}}}, 3)), 1});
        dir.push_back({7, property_widths(7), db.add(property_record(7, 0, {{{4, 0, 0, 0}, {}}, {{1, 0, 0, 0}, {}}}, 2)), 1});
        db.record0.property_directory = db.add(property_directory(dir));
        // No benchmark can run on a document that fails to classify, so the process stops.
        auto d = qr::read::doc::classify_document(db.build());
        if (!d) std::abort();
        document = *d;
        // Warm the cache and the lazily read tables.
        if (!page::build_page(document, 0)) std::abort();
    }
};

// Built on first use, so the text cache warmed in the constructor is shared by both benchmarks.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_BuildPage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto p = page::build_page(f.document, 0);
        if (!p) state.SkipWithError("page failed");
        benchmark::DoNotOptimize(p);
    }
    // Throughput counts the whole text once per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.size);
    // One more, untimed, build after the loop fills the element and run counters.
    if (auto p = page::build_page(f.document, 0)) {
        std::size_t runs = 0;
        for (const auto& el : p->elements) runs += el.runs.size();
        state.counters["elements"] = static_cast<double>(p->elements.size());
        state.counters["runs"] = static_cast<double>(runs);
    }
}
BENCHMARK(BM_BuildPage)->Name("page_build/subject")->Unit(benchmark::kMillisecond);

void BM_DecodeRange(benchmark::State& state) {
    Fixture& f = fixture();
    // The charset is resolved once, outside the timed loop.
    const auto cs = qr::read::charset::text_charset(f.document->text_flags, f.document->mib_enum);
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes;
        // Copies the text blocks covering the whole range, 0 to size, then converts them to UTF-8.
        if (!page::text_blocks(*f.document, 0, f.size, bytes)) state.SkipWithError("text failed");
        std::string text = qr::read::charset::decode_text(cs, bytes);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * f.size);
}
BENCHMARK(BM_DecodeRange)->Name("page_build/baseline")->Unit(benchmark::kMillisecond);

}  // namespace
