// Writes the crafted documents the window tests open:
//   rich.pdb  three pages; the first holds a title, styled text with a link and an
//             inline image, a numbered and a bullet list item, a 2 × 2 table with a
//             caption, and a closing line; the second and third a line of text each.
//   long.pdb  one page of 2 000 numbered paragraphs, for scrolling.
//   table.pdb  one page: a 2 × 2 table as wide as the page, then enough lines to scroll.
//   nopages.pdb  a document without pages.
//   badpage.pdb  two pages whose text the file claims but does not hold.
//   named.pdb  two pages with exported names and anchors (named_document.h).
//   links.pdb  one page: link 0 to a web address, link 1 named by a link-name index no
//             record holds (unresolved).
// Each page is decoded once more before the file is written; a page that fails or
// reports an anomaly fails the program, so a broken fixture never reaches a test.
//   make_documents <folder>
#include "long_page.h"
#include "named_document.h"
#include "page_doc.h"
#include "read/doc.h"
#include "read/image.h"
#include "read/page.h"
#include "read/sections.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Shapes are written with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A 48 × 32 picture of the palette's colour cube, 8 bits deep, not compressed.
PalmBitmap picture() {
    PalmBitmap bm;
    bm.width = 48;
    bm.height = 32;
    bm.depth = 8;
    for (std::uint32_t y = 0; y < bm.height; ++y)
        for (std::uint32_t x = 0; x < bm.width; ++x) bm.values.push_back((x / 8) * 36 + (y / 8) * 6 + 5);
    return bm;
}

// A contents record: the names, then their text offsets (0xFFFFFFFF: the target was lost).
Bytes contents_record(const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    Bytes names;
    for (const auto& [name, offset] : entries) {
        names.insert(names.end(), name.begin(), name.end());
        names.push_back(0);
    }
    Bytes b{0x00, 0x08, 0, 0};
    put_u16(b, static_cast<std::uint16_t>(entries.size()));
    put_u16(b, static_cast<std::uint16_t>(names.size()));
    b.insert(b.end(), names.begin(), names.end());
    if (names.size() % 2 != 0) b.push_back(0);
    for (const auto& [name, offset] : entries) put_u32(b, offset);
    return b;
}

Bytes rich() {
    Text t;
    t.add("Quorvin test document\n");
    t.add("Plain text, ");
    const std::uint32_t bold = t.add("bold");
    t.add(", ");
    const std::uint32_t italic = t.add("italic");
    t.add(", a ");
    const std::uint32_t link = t.add("link");
    t.add(" to the second page and an image ");
    const std::uint32_t img = t.add("#");
    t.add("\n");
    const std::uint32_t item = t.add("\x07");
    t.add(" 1. ");
    const std::uint32_t mend = t.add("\x08");
    t.add("A numbered item\n");
    const std::uint32_t item2 = t.add("\x07");
    const std::uint32_t bullet = t.add("\x09");
    const std::uint32_t mend2 = t.add("\x08");
    t.add("A bullet item\n");
    const std::uint32_t table = t.add("\x0B");
    t.add("Caption");
    const std::uint32_t cell_a = t.add("A1");
    const std::uint32_t cell_b = t.add("B1");
    const std::uint32_t cell_c = t.add("A2");
    const std::uint32_t cell_d = t.add("B2");
    t.add("\x0C");
    const std::uint32_t after = t.add("After the table\n");
    const std::uint32_t page2 = t.add("The second page.\n");
    const std::uint32_t page3 = t.add("The third page.\n");

    PageDoc d;
    d.db.name = "Quorvin test document";
    d.text = t.bytes;
    d.sections[1] = rows({0, page2, page3}, {0, 0, 0});
    // Text styles 1 bold, 2 italic.
    d.text_styles = {entry({0x04, 0, 0, 0}), entry({0x01, 0, 0, 0})};
    d.sections[3] = rows({bold, bold + 4, italic, italic + 6}, {1, 0, 2, 0});
    d.sections[4] = rows({img, item, mend, item2, bullet, mend2}, {0x10000, 1, 2, 1, 3, 2});
    d.sections[5] = rows({link}, {4}, std::vector<std::uint32_t>{page2});
    d.block_groups = {{rows({item, item2}, {table - item, table - item2}, std::vector<std::uint32_t>{1, 2})}};
    d.block_styles = {entry({1, 0, 0, 0}), entry({2, 0, 0, 0})};
    d.table_depths = {{rows({table}, {after - table}, std::vector<std::uint32_t>{0})}};
    d.class0 = {TableShape{.flags = 0x02, .columns = 2, .rows = 2, .groups = 2, .cells = 4}.build()};
    d.class1 = {GroupShape{.flags = 0x02, .cell_count = 2, .row_count = 1, .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}}}
                    .build()};
    const std::uint16_t layout = d.layout(cat(numbers(4, {cell_a, cell_c}), numbers(4, {cell_b, cell_d})));
    d.instances = {{.flags = 0, .class0 = 0, .record = layout, .offset = 4, .caption = 1}};
    d.images = {ImageEntryFields{.width = 48, .height = 32}};
    d.image_tiles = {bitmap_family({picture()})};
    d.db.record0.bookmark_record =
        d.db.add(contents_record({{"Start", 0}, {"The second page", page2}, {"Lost target", 0xFFFFFFFF}}));
    return d.build();
}

// Cells holding sentences too long for one line make the table take the whole width.
Bytes wide_table() {
    Text t;
    t.add("A table as wide as the page\n");
    const std::uint32_t table = t.add("\x0B");
    t.add("Caption");
    const std::string sentence = " holds a sentence long enough to fill the room the page gives its table.";
    const std::uint32_t cell_a = t.add("A1" + sentence);
    const std::uint32_t cell_b = t.add("B1" + sentence);
    const std::uint32_t cell_c = t.add("A2" + sentence);
    const std::uint32_t cell_d = t.add("B2" + sentence);
    t.add("\x0C");
    const std::uint32_t after = t.add("After the table\n");
    for (int i = 1; i <= 60; ++i) t.add("Line " + std::to_string(i) + " below the table.\n");

    PageDoc d;
    d.db.name = "Wide table";
    d.text = t.bytes;
    d.sections[1] = rows({0}, {0});
    d.table_depths = {{rows({table}, {after - table}, std::vector<std::uint32_t>{0})}};
    // Ruled all round, its cells 2 pixels apart.
    d.class0 = {TableShape{.flags = 0x02, .frame = 1, .border_width = 1, .table_byte = 2, .columns = 2, .rows = 2,
                           .groups = 2, .cells = 4}
                    .build()};
    d.class1 = {GroupShape{.flags = 0x02, .cell_count = 2, .row_count = 1, .spans = {{0, 0, 1, 1}, {1, 0, 1, 1}}}
                    .build()};
    const std::uint16_t layout = d.layout(cat(numbers(4, {cell_a, cell_c}), numbers(4, {cell_b, cell_d})));
    d.instances = {{.flags = 0, .class0 = 0, .record = layout, .offset = 4, .caption = 1}};
    return d.build();
}

Bytes links() {
    Text t;
    t.add("Links\n");
    const std::uint32_t web = t.add("The project's site");
    t.add(" and ");
    const std::uint32_t lost = t.add("a lost link");
    t.add(".\n");
    PageDoc d;
    d.db.name = "Links";
    d.text = t.bytes;
    d.sections[1] = rows({0}, {0});
    d.sections[5] = rows({web, lost}, {18, 11}, std::vector<std::uint32_t>{0x40000000, 0x40000007});
    d.section16 = {link_name_record(0, "https://quorvin.example/", "aide/liens.html", "")};
    return d.build();
}

Bytes pages_at(std::vector<std::uint32_t> starts, std::optional<std::uint32_t> text_length = std::nullopt) {
    Text t;
    t.add("The only text.\n");
    PageDoc d;
    d.text_length = text_length;
    d.db.name = "Odd pages";
    d.text = t.bytes;
    const std::vector<std::uint32_t> zeros(starts.size(), 0);
    d.sections[1] = rows(std::move(starts), zeros);
    return d.build();
}

// The number of pages and whether the first decodes, as the reader sees them.
std::pair<std::size_t, bool> pages_of(Bytes bytes) {
    auto document = qr::read::doc::classify_document(std::move(bytes));
    if (!document) return {0, false};
    const auto& starts = qr::read::page::page_starts(**document);
    if (!starts || starts->empty()) return {0, false};
    return {starts->size(), qr::read::page::build_page(*document, 0).ok()};
}

bool write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Opens the bytes as the reader will and decodes every page and image.
bool check(const std::string& name, Bytes bytes, bool with_image = true) {
    auto document = qr::read::doc::classify_document(std::move(bytes));
    if (!document) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), document.error().fmt().c_str());
        return false;
    }
    const auto& starts = qr::read::page::page_starts(**document);
    if (!starts) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), starts.error().fmt().c_str());
        return false;
    }
    for (std::uint32_t p = 0; p < starts->size(); ++p) {
        auto page = qr::read::page::build_page(*document, p);
        if (!page || !page->anomalies.empty()) {
            std::fprintf(stderr, "%s: page %u: %s\n", name.c_str(), p,
                         page ? page->anomalies.front().fmt().c_str() : page.error().fmt().c_str());
            return false;
        }
    }
    if (!with_image) return true;
    if (auto image = qr::read::image::decode_image(**document, 0); !image) {
        std::fprintf(stderr, "%s: image 0: %s\n", name.c_str(), image.error().fmt().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_documents <folder>\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    const Bytes bytes = rich();
    if (!check("rich.pdb", bytes) || !write(folder / "rich.pdb", bytes)) return 1;
    const Bytes long_bytes = long_page_document();
    if (!check("long.pdb", long_bytes, false) || !write(folder / "long.pdb", long_bytes)) return 1;
    const Bytes table_bytes = wide_table();
    if (!check("table.pdb", table_bytes, false) || !write(folder / "table.pdb", table_bytes)) return 1;
    const Bytes named = fixtures::named_document();
    if (!check("named.pdb", named, false) || !write(folder / "named.pdb", named)) return 1;
    if (!check("links.pdb", links(), false) || !write(folder / "links.pdb", links())) return 1;
    const Bytes none = pages_at({});
    if (pages_of(none) != std::pair<std::size_t, bool>{0, false}) {
        std::fprintf(stderr, "nopages.pdb: it has pages\n");
        return 1;
    }
    const Bytes bad = pages_at({0, 100}, 200);
    if (pages_of(bad) != std::pair<std::size_t, bool>{2, false}) {
        std::fprintf(stderr, "badpage.pdb: its first page decodes\n");
        return 1;
    }
    return write(folder / "nopages.pdb", none) && write(folder / "badpage.pdb", bad) ? 0 : 1;
}
