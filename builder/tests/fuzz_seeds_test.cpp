// The committed seeds of the fuzz targets: each one is accepted by the path its
// target meant it for (a seed refused at the door only fuzzes the refusal), and
// the crafted documents reach the page content they were made for. The style
// sheet and HTML sets are minimised (their files are named by their hash): there,
// every seed passes the entry's first gate and the set as a whole reaches each
// outcome its target exists for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conv/html40.h"
#include "conv/kind.h"
#include "conv/link.h"
#include "conv/out/urls.h"
#include "conv/out/link_table_input.h"
#include "conv/url_resolve_input.h"
#include "css/css_support.h"
#include "css/engine.h"
#include "css/table_pipeline.h"
#include "zuvu/assembly_check.h"
#include "crawl/plain_check.h"
#include "dom/cascade_input.h"
#include "dom/test_walk.h"
#include "dom/parse.h"
#include "fuzz_seeds.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/inflate.h"
#include "read/mbcs.h"
#include "read/names.h"
#include "read/page.h"
#include "read/palmdoc_lz77.h"
#include "read/search.h"
#include "read/text_cache.h"
#include "winpath/windows_form.h"
#include "zuvu/zuvu.h"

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
        {"vazir_names", [](const auto& d) { EXPECT_FALSE(qr::read::names::name_chunk_list(*d).chunks.empty()); }},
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

// The charset target reads three bytes (the set, its table with the fold flag, the
// cuts) before the text: each seed decodes to the text its name says, and its search
// text, its own first eight bytes, is found again further on. Together they reach
// every set and every multi-byte table.
TEST(FuzzSeeds, CharsetSeedsDecodeAndFindTheirSearchTextAgain) {
    const std::map<std::string, std::string> decoded = {
        {"windows_1252", "Quorvin caf\u00E9 \u20AC \u201Cok\u201D QUORVIN "},
        {"utf8", "Quorvin na\u00EFve \U0001D400 QUORVIN "},
        {"utf16be", "\u5175\u6F72\u7669\u6E20\u00E9t\u00E9 Quorvin QUORVIN "},
        {"single_byte_1251", "Quorvin \u041F\u0440\u0438\u0432\u0435\u0442 QUORVIN "},
        {"utf16le", "\u7551\u726F\u6976\u206EGr\u00FC\u00DFe Quorvin QUORVIN "},
        {"shift_jis", "Quorvin \u65E5\u672C\uFF71\uFF72 QUORVIN "},
        {"euc_jp", "Quorvin \u65E5\u672C\uFF71 QUORVIN "},
        {"euc_kr", "Quorvin \uD55C\uAD6D QUORVIN "},
        {"gb", "Quorvin \u4E2D\u6587\u0080 QUORVIN "},
        {"big5", "Quorvin \u4E2D\u6587 QUORVIN "},
        {"utf8_long_pattern", "Quorvin QUORVIN "},
    };
    std::set<int> kinds, multibyte_sets;
    const auto seeds = seeds_of("charset");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto it = decoded.find(name);
        ASSERT_NE(it, decoded.end()) << "say what the seed is for";
        ASSERT_GE(bytes.size(), 11u);
        const auto kind = static_cast<TextCharset::Kind>(bytes[0] % 6);
        const std::uint8_t index = kind == TextCharset::SingleByte  ? bytes[1] % charset::kSingleByteTables
                                   : kind == TextCharset::MultiByte ? bytes[1] % mbcs::kSets
                                                                    : 0;
        kinds.insert(kind);
        if (kind == TextCharset::MultiByte) multibyte_sets.insert(index);
        const ByteSpan text = ByteSpan(bytes).subspan(3);
        EXPECT_EQ(charset::decode_text({kind, index}, text), it->second);

        search::Searcher searcher({kind, index}, (bytes[1] & 0x80) != 0);
        std::string pattern(reinterpret_cast<const char*>(text.data()), 8);
        const bool too_long = (bytes[2] & 0xC0) == 0xC0;
        EXPECT_EQ(too_long, name.ends_with("long_pattern"));
        while (too_long && pattern.size() <= search::kMaxPattern) pattern += pattern;
        const auto status = searcher.set_pattern(pattern);
        if (too_long) {
            EXPECT_EQ(status, search::Searcher::PatternStatus::TooLong);
            continue;
        }
        ASSERT_EQ(status, search::Searcher::PatternStatus::Ok);
        search::SearchBuffers buffers;
        searcher.append_block(buffers, text);
        std::size_t hits = 0, from = 0;
        while (const auto p = search::find_hit(searcher, buffers, from)) {
            ++hits;
            from = *p + 1;
        }
        EXPECT_GE(hits, 2u);
    }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(multibyte_sets, (std::set<int>{0, 1, 2, 3, 4}));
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

// Outcomes a seed set must reach, each by at least one of its seeds.
template <class Reach>
using Outcomes = std::vector<std::pair<std::string_view, std::function<bool(const Reach&)>>>;

template <class Reach>
void expect_each_reached(const std::vector<Reach>& reached, const Outcomes<Reach>& outcomes) {
    for (const auto& [what, test] : outcomes) {
        EXPECT_TRUE(std::ranges::any_of(reached, test)) << "no seed reaches " << what;
    }
}

std::string_view as_text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool reports(const std::vector<std::string>& events) {
    return std::ranges::any_of(events, [](const std::string& e) { return e.starts_with("report "); });
}

// A style attribute: what its values wrote into the engine's record.
struct DeclarationReach {
    std::uint32_t slots = 0;
    std::uint32_t important = 0;
    bool listed = false;  // an item in the list stream
    bool texts = false;   // a text in the text stream
    bool reported = false;
};

TEST(FuzzSeeds, StyleAttributeSeedsWriteTheRecordAsASet) {
    const auto seeds = seeds_of("css_declaration");
    ASSERT_FALSE(seeds.empty());
    std::vector<DeclarationReach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(css_test::tokens_of(bytes).empty()) << "nothing to parse";
        css::engine::StyleEngine e;
        e.declared.style_attribute_mode = true;
        css::lex::CssLexer lexer(bytes, &e);
        EXPECT_GE(css::lex::parse_declaration(lexer), 0) << "the declaration fails before its end";
        DeclarationReach r;
        for (const std::uint32_t flags : e.declared.flags) {
            r.slots += (flags & css::props::kSet) != 0;
            r.important += (flags & css::props::kImportant) != 0;
        }
        r.listed = e.declared.list_stream.position() > 0;
        r.texts = e.declared.text_stream.position() > 0;
        r.reported = reports(css_test::declaration_events(as_text(bytes)));
        reached.push_back(r);
    }
    expect_each_reached<DeclarationReach>(reached, {
        {"a value written", [](const auto& r) { return r.slots > 0; }},
        {"an important value", [](const auto& r) { return r.important > 0; }},
        {"a shorthand writing four slots", [](const auto& r) { return r.slots >= 4; }},
        {"a list item", [](const auto& r) { return r.listed; }},
        {"a text", [](const auto& r) { return r.texts; }},
        {"a reported problem", [](const auto& r) { return r.reported; }},
    });
}

// A style element's sheet, parsed as the target does, after the default sheet.
struct SheetReach {
    bool declarations = false;  // a rule whose block holds values
    bool important = false;
    bool selector_list = false;  // two rules sharing one block
    bool conditions = false;
    bool imported = false;  // a sheet registered and left for later
    bool media = false;
    bool reported = false;
    bool wide = false;  // 16-bit units after FF FE
};

TEST(FuzzSeeds, StyleSheetSeedsRecordRulesAsASet) {
    const auto seeds = seeds_of("css_sheet");
    ASSERT_FALSE(seeds.empty());
    const std::string_view sheet = conv::html40_css();
    const Bytes defaults(sheet.begin(), sheet.end());
    std::vector<SheetReach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(css_test::tokens_of(bytes).empty()) << "nothing to parse";
        css::engine::StyleEngine e;
        css::lex::parse_sheet(e, css::engine::add_sheet(e, "html40.css", false), defaults);
        const std::size_t rules = e.style_rules.size(), blocks = e.blocks.size(), conditions = e.conditions.size();
        css::lex::parse_sheet(e, css::engine::add_sheet(e, as_text(bytes), true), bytes);

        SheetReach r;
        std::set<std::uint32_t> shared;
        for (std::size_t i = rules; i < e.style_rules.size(); ++i) {
            const std::uint32_t block = e.style_rules[i].block;
            r.selector_list |= !shared.insert(block).second;
            for (const auto& entry : e.block(block)) {
                r.declarations = true;
                r.important |= (entry.flags & css::props::kImportant) != 0;
            }
        }
        r.conditions = e.conditions.size() > conditions && e.blocks.size() > blocks;
        r.imported = std::ranges::any_of(e.sheets, [](const css::engine::SheetEntry& s) {
            return !(s.flags & css::engine::sheet_flag::Parsed);
        });
        const auto events = css_test::sheet_events(as_text(bytes));
        r.media = std::ranges::find(events, "begin " + std::to_string(css::lex::code(css::lex::Construct::Media))) != events.end();
        r.reported = reports(events);
        r.wide = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
        reached.push_back(r);
    }
    expect_each_reached<SheetReach>(reached, {
        {"a rule with values", [](const auto& r) { return r.declarations; }},
        {"an important value", [](const auto& r) { return r.important; }},
        {"a selector list", [](const auto& r) { return r.selector_list; }},
        {"a rule with conditions", [](const auto& r) { return r.conditions; }},
        {"an imported sheet", [](const auto& r) { return r.imported; }},
        {"an @media block", [](const auto& r) { return r.media; }},
        {"a reported problem", [](const auto& r) { return r.reported; }},
        {"a 16-bit sheet with values", [](const auto& r) { return r.wide && r.declarations; }},
    });
}

// What one tree holds past its eight head nodes.
struct TreeReach {
    std::optional<dom::HtmlError> error;
    std::size_t nodes = 0;
    std::set<dom::ElementKind> kinds;
    bool wide_text = false;

    bool has(dom::ElementKind k) const { return kinds.contains(k); }
    bool has_list() const { return has(dom::kind::ul) || has(dom::kind::ol) || has(dom::kind::dl); }
    bool builds() const { return error || nodes > dom::HEAD_COUNT; }
    bool refused(std::string_view label) const {
        return error && error->is_refusal() && error->refusal().label == label;
    }
    bool status(std::uint32_t code) const { return error && error->is_status() && error->status_code() == code; }
};

TreeReach tree_reach(const dom::Dom& d, const std::optional<dom::HtmlError>& error) {
    TreeReach r{error, d.nodes.size(), {}, false};
    for (std::size_t i = dom::HEAD_COUNT; i < d.nodes.size(); ++i) {
        if (const auto* e = d.nodes[i].element()) r.kinds.insert(e->kind);
        r.wide_text |= std::holds_alternative<dom::TextWide>(d.nodes[i].payload);
    }
    return r;
}

bool starts_with(const Bytes& b, std::initializer_list<std::uint8_t> prefix) {
    return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

struct PageReach {
    TreeReach tree;
    bool utf8_mark = false;
    std::uint32_t input_charset = 0;
};

// Pages parsed whole: past the byte-order mark every seed builds a tree or ends in
// one of the page's failures, and the set reaches the charset paths, the tree's
// main shapes, and the failures.
TEST(FuzzSeeds, PageSeedsBuildTreesAndReachEachOutcome) {
    const auto seeds = seeds_of("html_page");
    ASSERT_FALSE(seeds.empty());
    std::vector<PageReach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto page = dom::parse_html_page(bytes);
        PageReach r;
        if (page) {
            r.tree = tree_reach(*page, std::nullopt);
        } else {
            r.tree.error = page.error();  // a failed page keeps no tree
        }
        r.utf8_mark = starts_with(bytes, {0xEF, 0xBB, 0xBF});
        r.input_charset = page ? page->input_charset : 0;
        EXPECT_FALSE(r.tree.refused("utf-16 input")) << "refused at its byte-order mark";
        EXPECT_TRUE(r.tree.builds()) << "builds nothing past the head nodes";
        reached.push_back(r);
    }
    expect_each_reached<PageReach>(reached, {
        {"a table", [](const auto& r) { return r.tree.has(dom::kind::table); }},
        {"a list", [](const auto& r) { return r.tree.has_list(); }},
        {"frames", [](const auto& r) { return r.tree.has(dom::kind::frame); }},
        {"a page read after its UTF-8 mark", [](const auto& r) { return r.utf8_mark && r.input_charset != 0; }},
        {"a page parsed again in the charset it declares",
         [](const auto& r) { return !r.utf8_mark && r.input_charset != 0; }},
        {"a declared charset refused", [](const auto& r) { return r.tree.refused("input charset"); }},
        {"the node bound", [](const auto& r) { return r.tree.status(dom::STATUS_TOO_MANY_NODES); }},
    });
}

// The tokenizer reads every seed twice: as 16-bit units with charset detection and
// as bytes without. A seed is written for one of them (16-bit seeds start with FF
// FE or have a zero second byte): there it builds past the head nodes or ends in
// one of the tokenizer's failures. The set reaches the tree's main shapes in both
// readings, the restart in the 16-bit one and each refusal in the byte one.
TEST(FuzzSeeds, TokenizerSeedsBuildInTheReadingTheyAreWrittenFor) {
    const auto seeds = seeds_of("html_tokenize");
    ASSERT_FALSE(seeds.empty());
    struct Readings {
        TreeReach wide, bytes;
    };
    std::vector<Readings> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        auto read = [&](std::uint32_t unit_width, std::uint32_t flags) {
            dom::Dom d;
            d.flags = flags;
            const dom::Result<void> e = dom::tokenize(bytes, unit_width, d);
            return tree_reach(d, e ? std::nullopt : std::optional(e.error()));
        };
        const Readings r{read(1, dom::DOM_FLAG_DETECT_CHARSET), read(0, 0)};
        const bool written_wide = starts_with(bytes, {0xFF, 0xFE}) || (bytes.size() >= 2 && bytes[1] == 0);
        EXPECT_TRUE((written_wide ? r.wide : r.bytes).builds()) << "builds nothing past the head nodes";
        reached.push_back(r);
    }
    expect_each_reached<Readings>(reached, {
        {"a table in 16-bit units", [](const auto& r) { return r.wide.has(dom::kind::table); }},
        {"a list in 16-bit units", [](const auto& r) { return r.wide.has_list(); }},
        {"frames in 16-bit units", [](const auto& r) { return r.wide.has(dom::kind::frame); }},
        {"the charset restart", [](const auto& r) { return r.wide.status(dom::STATUS_CHARSET_RESTART); }},
        {"a table in bytes", [](const auto& r) { return r.bytes.has(dom::kind::table); }},
        {"a list in bytes", [](const auto& r) { return r.bytes.has_list(); }},
        {"frames in bytes", [](const auto& r) { return r.bytes.has(dom::kind::frame); }},
        {"a reference past U+00FF in bytes", [](const auto& r) { return r.bytes.wide_text; }},
        {"a comment refused", [](const auto& r) { return r.bytes.refused("html comment"); }},
        {"raw text refused", [](const auto& r) { return r.bytes.refused("html raw text"); }},
        {"title text refused", [](const auto& r) { return r.bytes.refused("html title text"); }},
        {"an attribute value refused", [](const auto& r) { return r.bytes.refused("html attribute value"); }},
    });
}

// Each cascade seed splits into a page and sheets that cascade, apply and walk
// without failure, with rules of its sheets applied. Together the seeds write
// the page text in every character set, with and without the built-in sheet,
// with linked sheets and several style elements, and with a sheet whose values
// carry no payload bytes.
TEST(FuzzSeeds, CascadeSeedsReachTheStyledWalk) {
    const auto seeds = seeds_of("cascade");
    ASSERT_FALSE(seeds.empty());
    std::set<std::uint32_t> charsets;
    bool without_defaults = false, linked = false, several = false, no_payload_bytes = false;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(bytes.empty());
        const auto in = cascade_input::split(as_text(bytes));
        auto p = cascade_test::cascade(in.page, in.sheets);
        ASSERT_TRUE(p.outcome) << p.outcome.error().describe();
        const std::uint32_t first = in.sheets.defaults ? 1 : 0;
        ASSERT_LT(first, p.engine->sheets.size()) << "no sheet of the seed's";
        EXPECT_GT(p.engine->style_rules.size(), p.engine->sheets[first].range.first_rule) << "no rule in the sheets";
        const auto w = walk_test::walk(p, in.charset);
        ASSERT_TRUE(w.outcome) << w.outcome.error().describe();
        EXPECT_EQ(w.unbalanced, "");
        EXPECT_GT(w.converter.text_styles.size(), 2u) << "no paragraph style of the sheets'";
        charsets.insert(in.charset);
        without_defaults = without_defaults || !in.sheets.defaults;
        linked = linked || !in.sheets.linked.empty();
        several = several || in.sheets.style_elements.size() > 1;
        for (std::uint32_t sheet = first; sheet < p.engine->sheets.size(); ++sheet)
            no_payload_bytes = no_payload_bytes || p.engine->sheet_rules(sheet).payloads.empty();
    }
    // Every set with an encoder: the last one has none, and refuses the page at its first line feed.
    EXPECT_EQ(charsets, std::set<std::uint32_t>(cascade_input::kCharsets.begin(), cascade_input::kCharsets.end() - 1));
    EXPECT_TRUE(without_defaults);
    EXPECT_TRUE(linked);
    EXPECT_TRUE(several);
    EXPECT_TRUE(no_payload_bytes);
}

// The URL seeds together reach each form the target checks.
struct UrlReach {
    bool authority = false;  // a user, a password and a port
    bool fragment_only = false;
    bool html_file = false;
    bool refused_kind = false;
    bool key = false;        // a canonical key that differs from the text
    bool cleaned = false;    // an href the cleaning changes
    bool round_trip = false; // a native path named by a URL and back
};

TEST(FuzzSeeds, UrlSeedsReachEachForm) {
    const auto seeds = seeds_of("url_forms");
    ASSERT_FALSE(seeds.empty());
    std::vector<UrlReach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const std::string_view text = as_text(bytes);
        const auto parsed = conv::link::parse_url(text);
        ASSERT_TRUE(std::holds_alternative<conv::link::ParsedUrl>(parsed));
        const auto& parts = std::get<conv::link::ParsedUrl>(parsed);
        UrlReach r;
        using namespace conv::link::part;
        r.authority = parts.length[User] && parts.length[Password] && parts.length[Port];
        r.fragment_only = parts.length[Fragment] && !parts.length[Path];
        const auto kind = conv::kind::kind_of(text);
        r.html_file = kind.value == conv::kind::ContentKind::Html;
        r.refused_kind = kind.value == conv::kind::ContentKind::Unconverted;
        const auto key = conv::link::canonical_file_url(text);
        r.key = std::holds_alternative<std::string>(key) && std::get<std::string>(key) != text;
        std::string href(text);
        conv::link::clean_href(href);
        r.cleaned = href != text;
        if (text.starts_with("/")) {
            const auto url = conv::out::path_to_file_url(winpath::to_windows_form(text));
            r.round_trip = url && conv::out::page_path(*url) == text;
        }
        reached.push_back(r);
    }
    expect_each_reached<UrlReach>(reached, {
        {"an authority with user, password and port", [](const auto& r) { return r.authority; }},
        {"a fragment alone", [](const auto& r) { return r.fragment_only; }},
        {"an HTML file", [](const auto& r) { return r.html_file; }},
        {"a refused kind", [](const auto& r) { return r.refused_kind; }},
        {"a canonical key", [](const auto& r) { return r.key; }},
        {"a cleaned href", [](const auto& r) { return r.cleaned; }},
        {"a native path's round trip", [](const auto& r) { return r.round_trip; }},
    });
}


TEST(FuzzSeeds, TableSeedsRoundTripAndReachSpreadLayouts) {
    const auto seeds = seeds_of("table_layout");
    ASSERT_FALSE(seeds.empty());
    bool spread = false, wide_kinds = false;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto tables = tablecheck::tables_from_bytes(bytes);
        ASSERT_FALSE(tables.empty());
        const auto out = tablecheck::round_trip(tables);
        ASSERT_FALSE(out.status) << std::hex << *out.status;
        EXPECT_EQ(out.mismatch, "");
        for (const Bytes& d : out.directory)
            for (std::size_t at = 12; at < 12 + std::size_t((d[10] << 8) | d[11]); at += 6) spread = spread || (d[at] & 0x08);
        for (const auto& t : tables) wide_kinds = wide_kinds || t.style >= 0x100;
    }
    EXPECT_TRUE(spread) << "a seed spreads a table over records of its own";
    EXPECT_TRUE(wide_kinds) << "a seed has kinds past one byte";
}

// The link-table seeds keep every promise the target checks and together reach
// each outcome it exists for.
TEST(FuzzSeeds, LinkTableSeedsReachEachOutcome) {
    const auto seeds = seeds_of("link_table");
    ASSERT_FALSE(seeds.empty());
    std::vector<linkfuzz::Reach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        reached.push_back(linkfuzz::run(bytes, [](const char* what) { ADD_FAILURE() << what; }));
    }
    expect_each_reached<linkfuzz::Reach>(reached, {
        {"a link key", [](const auto& r) { return r.link_key; }},
        {"two URLs on one host", [](const auto& r) { return r.same_site; }},
        {"a link table of several rows", [](const auto& r) { return r.rows > 1; }},
        {"a refused link table", [](const auto& r) { return r.table_refused; }},
        {"an area whose link resolved", [](const auto& r) { return r.area_resolved; }},
        {"map-table records", [](const auto& r) { return r.map_records > 0; }},
    });
}

// The relative-URL seeds pass their target's checks and together reach
// each road of the resolution and the rewrite.
TEST(FuzzSeeds, UrlResolveSeedsReachEachRoad) {
    const auto seeds = seeds_of("url_resolve");
    ASSERT_FALSE(seeds.empty());
    std::vector<resolvefuzz::Reach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        reached.push_back(resolvefuzz::run(bytes, [](const char* what) { ADD_FAILURE() << what; }));
    }
    expect_each_reached<resolvefuzz::Reach>(reached, {
        {"dot segments removed", [](const auto& r) { return r.dot_segments; }},
        {"a '..' above the first segment", [](const auto& r) { return r.above_root; }},
        {"a resolution past 2048 bytes", [](const auto& r) { return r.too_long; }},
        {"an external document", [](const auto& r) { return r.external; }},
        {"a fragment", [](const auto& r) { return r.fragment; }},
        {"a link into the current page", [](const auto& r) { return r.current_page; }},
    });
}

// The assembly seeds end in documents the reader opens whole, and together
// reach tables, paragraph groups, maps and pre items.
TEST(FuzzSeeds, AssemblySeedsReadBackWhole) {
    const auto seeds = seeds_of("assembly");
    ASSERT_FALSE(seeds.empty());
    std::vector<assemblycheck::Reach> reached;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        reached.push_back(assemblycheck::run(bytes, [](const std::string& what) { ADD_FAILURE() << what; }));
    }
    expect_each_reached<assemblycheck::Reach>(reached, {
        {"cell layouts", [](const auto& r) { return r.tables; }},
        {"paragraph groups", [](const auto& r) { return r.groups; }},
        {"map tables", [](const auto& r) { return r.maps; }},
        {"pre items", [](const auto& r) { return r.pre; }},
        {"several text records", [](const auto& r) { return r.records > 12; }},
    });
}

// Where the html_convert target places its page: linked sheets and pictures beside it.
const std::string kFuzzPage = std::string(QR_FUZZ_CORPUS_DIR) + "/input.html";

TEST(FuzzSeeds, HtmlSeedsConvertAndOpen) {
    const auto seeds = seeds_of("html_convert");
    ASSERT_FALSE(seeds.empty());
    std::uint32_t most_tables = 0;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto outcome =
            plaincheck::run(bytes, [](const std::string& what) { ADD_FAILURE() << what; }, kFuzzPage);
        EXPECT_TRUE(outcome.converted);
        EXPECT_GE(outcome.pages, 1u);
        most_tables = std::max(most_tables, outcome.tables);
    }
    // The cell oracle has nested tables to look at.
    EXPECT_GE(most_tables, 4u);
}

// The seed that links the fixture sheets reads them: without its link elements
// the same page makes another document.
TEST(FuzzSeeds, HtmlSeedReadsItsLinkedSheets) {
    const auto seeds = seeds_of("html_convert");
    const auto seed = seeds.find("linked_sheets.html");
    ASSERT_NE(seed, seeds.end());
    std::string unlinked;
    std::istringstream lines{std::string(as_text(seed->second))};
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("<link")) unlinked += line + "\n";
    const auto fail = [](const std::string& what) { ADD_FAILURE() << what; };
    const auto linked = plaincheck::run(seed->second, fail, kFuzzPage);
    const auto bare = plaincheck::run(Bytes(unlinked.begin(), unlinked.end()), fail, kFuzzPage);
    ASSERT_TRUE(linked.converted);
    ASSERT_TRUE(bare.converted);
    EXPECT_NE(linked.image, bare.image);
    // Found where the target looks for them.
    EXPECT_TRUE(fs::is_regular_file(fs::path(QR_FUZZ_CORPUS_DIR) / "sheets" / "page.css"));
}

// Each external_links seed converts and opens with the target's external documents,
// and they change its document: its links lead into them.
TEST(FuzzSeeds, ExternalLinkSeedsConvertAndOpen) {
    const auto seeds = seeds_of("external_links");
    ASSERT_FALSE(seeds.empty());
    const auto fail = [](const std::string& what) { ADD_FAILURE() << what; };
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto outcome = plaincheck::run(bytes, fail, kFuzzPage, plaincheck::external_settings());
        ASSERT_TRUE(outcome.converted);
        EXPECT_GE(outcome.pages, 1u);
        EXPECT_NE(outcome.image, plaincheck::run(bytes, fail, kFuzzPage).image);
    }
}

TEST(FuzzSeeds, PlainTextSeedsConvertAndOpen) {
    const auto seeds = seeds_of("plain_text");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto outcome = plaincheck::run(bytes, [](const std::string& what) { ADD_FAILURE() << what; });
        EXPECT_TRUE(outcome.converted);
        EXPECT_EQ(outcome.pages, 1u);
    }
}

}  // namespace
