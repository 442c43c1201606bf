// The committed seeds of the fuzz targets: each one is accepted by the path its
// target meant it for (a seed refused at the door only fuzzes the refusal), and
// the crafted documents reach the page content they were made for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "fuzz_seeds.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/inflate.h"
#include "read/names.h"
#include "read/page.h"
#include "read/palmdoc_lz77.h"
#include "read/search.h"
#include "read/text_cache.h"
#include "zuvu.h"

namespace {

namespace fs = std::filesystem;
using namespace qr::read;
using testsupport::Bytes;

Bytes read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::map<std::string, Bytes> seeds_of(const std::string& target) {
    std::map<std::string, Bytes> out;
    const fs::path dir = fs::path(QR_FUZZ_CORPUS_DIR) / target;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_all(e.path());
    return out;
}

std::shared_ptr<const doc::Document> open(const Bytes& bytes) {
    auto d = doc::classify_document(bytes);
    EXPECT_TRUE(d) << d.error().fmt();
    return d ? *d : nullptr;
}

// What the pages of a document hold, counted over every page that builds.
struct Reach {
    std::size_t pages = 0, text_runs = 0, image_runs = 0, breaks = 0, markers = 0, preformatted = 0, tables = 0,
                captions = 0, depth = 0, links = 0, anchors = 0, backgrounds = 0, images_decoded = 0;

    void walk(const std::vector<page::Element>& elements, std::size_t level) {
        for (const page::Element& el : elements) {
            if (el.is_container()) {
                ++tables;
                depth = std::max(depth, level + 1);
                if (el.container->table.has_caption) ++captions;
                walk(el.container->caption, level + 1);
                for (const auto& cell : el.container->cells) walk(cell, level + 1);
                continue;
            }
            if (el.kind == page::ElementKind::Preformatted) ++preformatted;
            if (!el.marker.none()) ++markers;
            for (const page::Run& r : el.runs) {
                text_runs += std::holds_alternative<page::TextRun>(r);
                image_runs += std::holds_alternative<page::ImageRun>(r);
                breaks += std::holds_alternative<page::LineBreak>(r);
            }
        }
    }
};

Reach reach_of(const std::shared_ptr<const doc::Document>& d) {
    Reach r;
    const auto& starts = page::page_starts(*d);
    const std::uint32_t pages = starts ? static_cast<std::uint32_t>(starts->size()) : 0;
    for (std::uint32_t i = 0; i < pages; ++i) {
        auto p = page::build_page(d, i);
        EXPECT_TRUE(p) << "page " << i << ": " << p.error().fmt();
        if (!p) continue;
        ++r.pages;
        r.walk(p->elements, 0);
        r.links += p->links.size();
        r.anchors += p->anchors.size();
        r.backgrounds += p->background.has_value();
    }
    for (std::size_t id = 0; id < image::read_image_table(*d).entries.size(); ++id) {
        r.images_decoded += image::decode_image(*d, static_cast<std::uint16_t>(id)).ok();
    }
    return r;
}

TEST(FuzzSeeds, DocumentSeedsOpenAndReachWhatTheyWereMadeFor) {
    const std::map<std::string, std::function<void(const std::shared_ptr<const doc::Document>&)>> expected = {
        {"palmdoc", [](const auto& d) {
             EXPECT_TRUE(d->is_palmdoc());
             EXPECT_GE(reach_of(d).text_runs, 1u);
         }},
        {"vazir_images", [](const auto& d) { EXPECT_GE(reach_of(d).images_decoded, 1u); }},
        {"vazir_names", [](const auto& d) { EXPECT_FALSE(names::name_chunk_list(*d).chunks.empty()); }},
        {"vazir_sections", [](const auto& d) { EXPECT_TRUE(page::page_starts(*d)); }},
        {"crafted_rich", [](const auto& d) {
             const Reach r = reach_of(d);
             EXPECT_GE(r.text_runs, 20u);
             EXPECT_EQ(r.image_runs, 1u);
             EXPECT_GE(r.breaks, 2u);
             EXPECT_EQ(r.markers, 2u);
             EXPECT_EQ(r.preformatted, 1u);
             EXPECT_EQ(r.tables, 2u);
             EXPECT_EQ(r.captions, 1u);
             EXPECT_EQ(r.depth, 2u);
             EXPECT_EQ(r.links, 3u);
             EXPECT_EQ(r.images_decoded, 2u);
         }},
        {"crafted_multibyte", [](const auto& d) {
             EXPECT_EQ(charset::text_charset(d->text_flags, d->mib_enum).kind, TextCharset::MultiByte);
             const Reach r = reach_of(d);
             EXPECT_GE(r.text_runs, 8u);
             EXPECT_EQ(r.markers, 1u);
             EXPECT_EQ(r.tables, 2u);
             EXPECT_EQ(r.captions, 1u);
             EXPECT_EQ(r.links, 1u);
             EXPECT_EQ(r.anchors, 2u);
         }},
        {"crafted_pages", [](const auto& d) {
             const Reach r = reach_of(d);
             EXPECT_EQ(r.pages, 3u);
             EXPECT_EQ(r.backgrounds, 1u);
             EXPECT_EQ(r.preformatted, 1u);
             EXPECT_EQ(r.depth, 16u);  // the seventeenth level stays paragraphs
             EXPECT_EQ(r.image_runs, 1u);
             EXPECT_EQ(r.links, 3u);   // the link across the page start counts on both pages
             EXPECT_EQ(r.images_decoded, 1u);
         }},
    };
    const auto seeds = seeds_of("doc");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto d = open(bytes);
        ASSERT_TRUE(d);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "say what the seed is for";
        it->second(d);
    }
}

// The search target reads a document block by block: its seeds must open, and
// the vAzir ones carry section-4 objects and tables, whose boundaries the search
// adds as it feeds each block.
TEST(FuzzSeeds, SearchSeedsOpenAndFeedTheirBlocks) {
    const auto seeds = seeds_of("text_search");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto d = open(bytes);
        ASSERT_TRUE(d);
        ASSERT_GT(d->text_length, 0u);
        std::vector<std::uint8_t> block;
        ASSERT_TRUE(page::text_blocks(*d, 0, std::min<std::uint32_t>(d->text_length, 4096), block));
        search::Searcher searcher(charset::text_charset(d->text_flags, d->mib_enum), true);
        search::SearchBuffers buffers;
        ASSERT_TRUE(searcher.feed_block(*d, buffers, block));
        if (name.starts_with("crafted")) {
            EXPECT_FALSE(buffers.boundaries.empty());
        }
    }
}

// The first byte picks the path: 0 a text record, 1 a PalmDoc LZ77 record, 2 a
// whole document, 3 operations on the text-block cache (any bytes).
TEST(FuzzSeeds, TextRecordSeedsTakeThePathTheirFirstByteNames) {
    const auto seeds = seeds_of("text_records");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const ByteSpan in = ByteSpan(bytes).subspan(1);
        switch (bytes[0] % 4) {
            case 0: {
                auto header = inflate::parse_text_record(in);
                ASSERT_TRUE(header) << header.error().fmt();
                EXPECT_TRUE(inflate::read_model(header->model));
                break;
            }
            case 1: {
                std::vector<std::uint8_t> out;
                EXPECT_TRUE(palmdoc::decode_lz77(in, 4096, out));
                EXPECT_FALSE(out.empty());
                break;
            }
            case 3:
                EXPECT_GT(bytes.size(), 128u) << "enough operations to fill the cache";
                break;
            default: {
                const auto d = open(Bytes(in.begin(), in.end()));
                ASSERT_TRUE(d);
                std::vector<std::uint8_t> text;
                EXPECT_TRUE(page::text_blocks(*d, 0, std::min<std::uint32_t>(d->text_length, 1u << 20), text));
            }
        }
    }
}

// Any bytes are a text for the writer: each seed is written, read back and equal.
TEST(FuzzSeeds, WriterSeedsRoundTrip) {
    const auto seeds = seeds_of("deflate");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        zuvu::WriterInput in;
        in.text = bytes;
        in.pages.push_back({0, 0});
        zuvu::AssemblyOptions options;
        options.force_store = true;
        auto assembled = zuvu::assemble(in, options, 0, {}, {});
        ASSERT_TRUE(assembled.ok());
        testsupport::PalmDb db;
        db.type = "ZUvu";
        db.creator = "RidI";
        for (const Bytes& r : assembled.value().records) db.add(r);
        const auto d = open(db.build());
        ASSERT_TRUE(d);
        std::vector<std::uint8_t> text;
        ASSERT_TRUE(page::text_blocks(*d, 0, d->text_length, text));
        EXPECT_EQ(text, bytes);
    }
}

// The crafted seeds are what the recipes make today (make_fuzz_seeds writes them).
TEST(FuzzSeeds, CraftedSeedsAreCurrent) {
    for (const auto& seed : testsupport::seeds::crafted()) {
        EXPECT_EQ(seeds_of(seed.target)[seed.name], seed.bytes)
            << seed.target << "/" << seed.name << " is not the recipe's: run make_fuzz_seeds fuzz/corpus";
    }
}

}  // namespace
