// The crafted seeds of the fuzz targets that read documents: small vAzir files
// whose pages hold text, so the fuzzers start from styled runs, links, lists,
// tables with captions and nested tables, preformatted blocks, images, several
// pages and a multi-byte character set; and texts in every character set for the
// charset target. format/tools/make_fuzz_seeds writes them to fuzz/corpus; the
// seed test checks what each one reaches. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page_doc.h"

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace testsupport::seeds {

struct Seed {
    std::string target;  // the fuzz target's name: fuzz/corpus/<target>/<name>
    std::string name;
    Bytes bytes;
};

// A small image, decodable: 5 × 4 pixels of 8-bit palette indexes, scanline
// compressed, with a 2-bit fallback in the same family.
inline Bytes small_image_family() {
    PalmBitmap eight{.width = 5, .height = 4, .depth = 8, .compression = PalmCompression::Scanline};
    PalmBitmap two{.width = 5, .height = 4, .depth = 2, .version = 1};
    for (std::uint32_t i = 0; i < 20; ++i) {
        eight.values.push_back(i * 11 % 256);
        two.values.push_back(i % 4);
    }
    return bitmap_family({eight, two});
}

// A 16-bit image packed with PackBits.
inline Bytes direct_colour_family() {
    PalmBitmap bm{.width = 3, .height = 2, .depth = 16, .compression = PalmCompression::PackBits};
    bm.values = {0xF800, 0xF800, 0x07E0, 0x001F, 0x001F, 0xFFFF};
    bm.transparent_rgb = std::array<std::uint8_t, 3>{0, 0, 0};
    return bitmap_family({bm});
}

// The rich page of the page tests, with images that decode and a bookmark.
inline Bytes rich() {
    RichPage r;
    // Ids 0-3: the page shows id 3.
    r.d.images = {ImageEntryFields{.width = 3, .height = 2}, ImageEntryFields{.width = 9, .height = 9},
                  ImageEntryFields{.width = 2, .height = 2, .source = 1}, ImageEntryFields{.width = 5, .height = 4}};
    r.d.image_tiles = {direct_colour_family(), {}, {}, small_image_family()};
    return r.d.build();
}

// Shift_JIS text: styled runs, a numbered list item, a two-cell table with a
// caption and a nested one-cell table, half-width katakana and a link.
inline Bytes multibyte() {
    PageDoc d;
    Text t;
    const std::uint32_t title = t.add("\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67 Text\n");
    const std::uint32_t item = t.add("\x07");
    t.add(" 3. ");
    const std::uint32_t mend = t.add("\x08");
    t.add("\x8D\x80\x96\xDA\n");
    const std::uint32_t table = t.add("\x0B");
    t.add("\x95\x5C");  // the caption
    const std::uint32_t cell_a = t.add("\x83\x5A\x83\x8B A");
    const std::uint32_t cell_b = t.add("B ");
    const std::uint32_t inner = t.add("\x0B");
    t.add("\xB6\xC0\xB6\xC5");
    const std::uint32_t inner_end = t.add("\x0C");
    const std::uint32_t closing = t.add("\x0C");
    const std::uint32_t link = t.add("\x91\x53\x8A\x70\x82\x60 link\n");
    d.text = t.bytes;
    d.db.record0.mib_enum = 17;
    d.text_styles = {entry({0x04, 0, 0, 0}), entry({0x01, 0, 0, 0})};
    d.sections[3] = rows({0, 6, cell_a, link}, {1, 0, 2, 1});
    d.sections[4] = rows({item, mend}, {1, 2});
    d.sections[5] = rows({link}, {4}, std::vector<std::uint32_t>{title});
    d.block_styles = {entry({1, 0, 0, 0})};
    d.sections[2] = rows({0, table}, {1, 0});
    d.class0 = {TableShape{.flags = 0x02, .columns = 2, .rows = 1, .groups = 1, .cells = 2}.build(), one_cell_shape(1)};
    d.class1 = {one_row_group(2), one_cell_group()};
    d.table_depths = {{rows({table}, {closing + 1 - table}, std::vector<std::uint32_t>{0})}};
    d.instances = {{.flags = 0, .class0 = 0, .record = d.layout(cat(numbers(4, {cell_a}), numbers(4, {cell_b}))),
                    .offset = 4, .caption = 1}};
    one_cell_table(d, inner, inner_end + 1, 1, 1);
    d.section16 = {namecraft::plain_chunk({{"index.html", {{"top", title}, {"link", link}}}}).build()};
    return d.build();
}

// Three pages: a block range and a text style carried from page 0 into page 1,
// a link that crosses the page start, page 1 styled whole with a background, a
// table that crosses the end of page 1 (it stays paragraphs), and on page 2 a
// preformatted block, tables nested 17 deep (the deepest stay paragraphs), an
// image and named and unnamed link targets.
inline Bytes pages() {
    PageDoc d;
    Text t;
    t.add("First page opens here.\n");
    const std::uint32_t item = t.add("\x07");
    t.add("1.");
    const std::uint32_t mend = t.add("\x08");
    t.add("An item\n");
    const std::uint32_t block = t.add("A block begins on the first page\n");
    const std::uint32_t crossing_link = t.add("and its link");
    const std::uint32_t p1 = t.add("\nSecond page, still in the block.\n");
    const std::uint32_t block_end = t.add("Out of it.\n");
    const std::uint32_t cut = t.add("x\x0Ey\n");
    const std::uint32_t table = t.add("\x0B" "cell across\n");
    const std::uint32_t p2 = t.add("the page end\x0C\n");
    const std::uint32_t pre = t.add("  pre line\n  two\n");
    std::vector<std::uint32_t> opens;
    for (int i = 0; i < 17; ++i) opens.push_back(t.add("\x0B"));
    const std::uint32_t deep = t.add("deep\nest");
    std::vector<std::uint32_t> closes;
    for (int i = 0; i < 17; ++i) closes.push_back(t.add("\x0C"));
    const std::uint32_t img = t.add("\n#");
    const std::uint32_t target = t.add("\nTarget \xE9t\xE9.\n");
    d.text = t.bytes;

    d.sections[1] = rows({0, p1, p2}, {0, 0, 0});
    d.colours = {entry({0, 0xF0, 0xE0, 0xC0})};
    d.colour_pairs = {colour_pair(0, 1)};
    d.block_styles = {entry({1, 0, 0, 0}), entry({0, 0, 1, 0})};  // 2: background colour pair 1
    d.text_styles = {entry({0x04, 0, 0, 0}), entry({0x02, 0, 0, 0})};
    d.sections[2] = rows({0, block, pre}, {0, 1, 0});
    d.sections[3] = rows({0, crossing_link, block_end, deep}, {0, 1, 0, 2});
    d.sections[4] = rows({item, mend, cut + 1, img + 1}, {1, 2, 0x20, 0x10000});
    d.sections[5] = rows({crossing_link, deep}, {p1 + 5 - crossing_link, 4},
                         std::vector<std::uint32_t>{target, 0x40000000});
    d.sections[7] = preformatted_rows(pre, opens[0] - pre);
    // Group 0 covers page 1 exactly: its page style. Group 1: the block across the page start.
    d.block_groups = {{rows({p1}, {p2 - p1}, std::vector<std::uint32_t>{2})},
                      {rows({block}, {block_end - block}, std::vector<std::uint32_t>{1})}};
    d.class0 = {one_cell_shape(0)};
    d.class1 = {one_cell_group()};
    one_cell_table(d, table, p2 + 13, 0, 0);
    for (std::size_t k = 0; k < opens.size(); ++k) one_cell_table(d, opens[k], closes[16 - k] + 1, k, 0);
    d.images = {ImageEntryFields{.width = 5, .height = 4}};
    d.image_tiles = {small_image_family()};
    d.section16 = {namecraft::plain_chunk({{"pages.html", {{"", 0}, {"target", target + 1}, {"deep", deep}}}}).build(),
                   link_name_record(0, "other.pdb", "index.html", "top")};
    return d.build();
}

// Operations on the text-block cache (path 3 of the text-record target): block
// numbers drawn from these bytes pass the cache's capacity.
inline Bytes cache_operations() {
    Bytes b = {3};
    for (std::uint32_t i = 0; i < 200; ++i) b.push_back(static_cast<std::uint8_t>(i * 97 % 251));
    return b;
}

// Text in each character set the charset target reads, led by its three bytes:
// the set, the table with the fold flag (bit 7), and where the blocks are cut.
// The first eight bytes, the target's search text, come again further on.
inline Bytes charset_seed(std::uint8_t kind, std::uint8_t tables, std::uint8_t table, std::uint8_t cut,
                          std::string_view lead, std::u16string_view utf16 = {}, bool big_endian = false) {
    std::uint8_t second = 0x80;
    while (second % tables != table) ++second;
    Bytes b = {kind, second, cut};
    b.insert(b.end(), lead.begin(), lead.end());
    for (const char16_t u : utf16) {
        const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
        b.push_back(big_endian ? hi : lo);
        b.push_back(big_endian ? lo : hi);
    }
    return b;
}

inline std::vector<Seed> charset_seeds() {
    return {
        {"charset", "windows_1252", charset_seed(0, 1, 0, 5, "Quorvin caf\xE9 \x80 \x93ok\x94 QUORVIN ")},
        {"charset", "utf8", charset_seed(1, 1, 0, 3, "Quorvin na\xC3\xAFve \xF0\x9D\x90\x80 QUORVIN ")},
        {"charset", "utf16be", charset_seed(2, 1, 0, 7, "Quorvin ", u"\u00E9t\u00E9 Quorvin QUORVIN ", true)},
        {"charset", "single_byte_1251", charset_seed(3, 19, 12, 4, "Quorvin \xCF\xF0\xE8\xE2\xE5\xF2 QUORVIN ")},
        {"charset", "utf16le", charset_seed(4, 1, 0, 9, "Quorvin ", u"Gr\u00FC\u00DFe Quorvin QUORVIN ")},
        {"charset", "shift_jis", charset_seed(5, 5, 0, 6, "Quorvin \x93\xFA\x96\x7B\xB1\xB2 QUORVIN ")},
        {"charset", "euc_jp", charset_seed(5, 5, 1, 2, "Quorvin \xC6\xFC\xCB\xDC\x8E\xB1 QUORVIN ")},
        {"charset", "euc_kr", charset_seed(5, 5, 2, 8, "Quorvin \xC7\xD1\xB1\xB9 QUORVIN ")},
        {"charset", "gb", charset_seed(5, 5, 3, 1, "Quorvin \xD6\xD0\xCE\xC4\x81\x30\x81\x30 QUORVIN ")},
        {"charset", "big5", charset_seed(5, 5, 4, 11, "Quorvin \xA4\xA4\xA4\xE5 QUORVIN ")},
        // The cut byte's two high bits ask for a search text past the longest one taken.
        {"charset", "utf8_long_pattern", charset_seed(1, 1, 0, 0xC5, "Quorvin QUORVIN ")},
    };
}

inline std::vector<Seed> crafted() {
    const Bytes r = rich(), m = multibyte(), p = pages();
    std::vector<Seed> seeds = {
        {"text_records", "crafted_cache_operations", cache_operations()},
        {"doc", "crafted_rich", r},
        {"doc", "crafted_multibyte", m},
        {"doc", "crafted_pages", p},
        {"text_search", "crafted_rich", r},
        {"text_search", "crafted_multibyte", m},
    };
    const std::vector<Seed> charsets = charset_seeds();
    seeds.insert(seeds.end(), charsets.begin(), charsets.end());
    return seeds;
}

}  // namespace testsupport::seeds

#pragma GCC diagnostic pop
