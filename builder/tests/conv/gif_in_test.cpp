// The GIF reader: block outcomes, colour tables, transparency, LZW codes and
// the row order of interlaced images, on small files made here.
#include "image_fixtures.h"
#include "image_support.h"

namespace {

using namespace image_fixtures;
using image_test::outcome;
using image_test::Rgb;
// Checks the GIF reader on files built by the Gif fixture, through a wrapper that shares one
// static budget across decodes. Block and table failures are compared as outcome strings. Pixel
// results are read as red samples, which a grey palette turns into the indices shown. pack_codes
// and with_codes let a test write an exact LZW code sequence, packed with the same width growth
// the decoder follows. Further tests cover interlaced row placement, the transparent colour from
// graphic control blocks, and read_colour_table with unique_transparent_colour called directly.
conv::Result<conv::pix::PixelPlanes> decode(const Bytes& file) {
    static conv::pix::PictureBudget budget;
    return conv::gif_in::decode(file, budget);
}

std::vector<Colour> greys(int n) {
    std::vector<Colour> p;
    for (int i = 0; i < n; ++i) p.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)});
    return p;
}

// The red sample of every pixel, row by row: with a grey palette, the index shown.
std::vector<int> reds(const Bytes& file) {
    const auto r = decode(file);
    // A failed decode gives {-1}, which no expected list of samples contains.
    if (!r) return {-1};
    const Rgb rgb = image_test::rgb_of(*r);
    std::vector<int> out;
    // Steps over RGB triples, keeping red.
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) out.push_back(rgb.pixels[i]);
    return out;
}

// Codes packed as the decoder reads them: widths growing with the table.
Bytes pack_codes(const std::vector<std::uint32_t>& codes, std::uint32_t min_size) {
    // With a minimum size of 2, clear is 4, the end code is 5, the first free code is 6 and codes
    // start at 3 bits.
    const std::uint32_t clear = 1u << min_size;
    std::uint32_t width = min_size + 1, next = clear + 2;
    bool previous = false;
    Bytes out;
    std::uint32_t acc = 0, bits = 0;
    for (const std::uint32_t c : codes) {
        // Codes are packed least significant bit first, each placed above the bits still pending.
        acc |= c << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        // A clear is written at the old width, then resets width and free code; the code after it
        // adds no table entry.
        if (c == clear) {
            width = min_size + 1;
            next = clear + 2;
            previous = false;
            continue;
        }
        // Each later code takes one free code, and when the count reaches 1 << width the width
        // grows, up to 12 bits. For {4,1,6,7,5} at size 2: 1 adds nothing, 6 makes next 7, and 7
        // makes it 8 and widens to 4 bits, so 5 is written in 4.
        if (previous && next < 4096 && ++next >= (1u << width) && width < 12) ++width;
        previous = true;
    }
    // Remaining bits go out in one final, partly filled byte.
    if (bits) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

Bytes with_codes(Gif g, const std::vector<std::uint32_t>& codes) {
    // Fixture header, then the code size byte, the packed codes split into sub-blocks, and the
    // 0x3B trailer.
    Bytes f = g.header();
    f.push_back(static_cast<std::uint8_t>(g.min_size));
    append(f, sub_blocks(pack_codes(codes, g.min_size)));
    f.push_back(0x3B);
    return f;
}

TEST(GifInput, BlockOutcomes) {
    Gif plain;
    plain.width = 2;
    plain.height = 1;
    plain.global = {K, W};
    plain.indices = {0, 1};
    plain.min_size = 2;
    const Bytes good = plain.build();

    // Copies of the plain file carrying the given extension bytes.
    auto with_extensions = [&](Bytes ext) {
        Gif g = plain;
        g.extensions = std::move(ext);
        return g.build();
    };
    Gif local_only = plain;
    local_only.global.clear();
    local_only.local = {K, W};
    Gif no_table = plain;
    no_table.global.clear();
    no_table.indices.clear();
    Gif wide = plain;
    wide.width = 16001;
    Bytes cut_local;
    {
        Gif g = plain;
        g.local = {R, G, B, W};
        cut_local = g.header();
        // The header with a four-entry local table of 12 bytes, cut two bytes short.
        cut_local.resize(cut_local.size() - 2);
    }
    // The 13 bytes of signature and screen plus the six-byte global table, followed straight by
    // the trailer.
    Bytes trailer_first = Bytes(good.begin(), good.begin() + 13 + 6);
    trailer_first.push_back(0x3B);
    Bytes odd_block = trailer_first;
    // 0x2D is neither an image separator, an extension introducer nor the trailer.
    odd_block.back() = 0x2D;
    // The header with a code size byte of s and no image data; -1 leaves the byte out.
    auto min_size = [&](int s) {
        Bytes f = plain.header();
        if (s >= 0) f.push_back(static_cast<std::uint8_t>(s));
        return f;
    };
    const std::ptrdiff_t descriptor = 13 + 6;  // after the screen and its table of two entries

    // Declared lengths decide the cut cases: the graphic control block says 4 bytes and gives 2,
    // and the comment says 9 and gives 1. The image descriptor is ten bytes from its separator, so
    // stopping at descriptor + 9 leaves it one short. Code sizes 0 and 9 and a missing size byte
    // share one status; size 1 decodes.
    struct Case {
        const char* what;
        Bytes file;
        std::string expected;
    } cases[] = {
        {"a plain file", good, "planes"},
        {"12 bytes", Bytes(good.begin(), good.begin() + 12), "status 84020004"},
        {"global table cut", Bytes(good.begin(), good.begin() + 16), "status 84020004"},
        {"nothing after the table", Bytes(good.begin(), good.begin() + 19), "status 84020004"},
        {"trailer before any image", trailer_first, "status 84020004"},
        {"another block byte", odd_block, "status 84020004"},
        {"an extension's label alone", with_extensions({0x21, 0xF9}), "status 84020004"},
        {"a graphic control block cut", with_extensions({0x21, 0xF9, 4, 1, 0}), "status 84020004"},
        {"a comment running off the file", Bytes(good.begin(), good.begin() + 19) + Bytes{0x21, 0xFE, 9, 'a'}, "status 84020004"},
        {"a comment and a graphic control block", with_extensions({0x21, 0xFE, 2, 'h', 'i', 0, 0x21, 0xF9, 2, 1, 1, 0}), "planes"},
        {"image descriptor cut", Bytes(good.begin(), good.begin() + descriptor + 9),
         "refusal gif input: a short read of the image descriptor"},
        {"local table cut", cut_local, "refusal gif input: a short read of the local colour table"},
        {"only a local table", local_only.build(), "planes"},
        {"no colour table", no_table.build(),
         "refusal gif input: neither a global nor a local colour table: the palette and the grey table the DLL reads "
         "are the uninitialised stack of its header"},
        {"width 16001", wide.build(), "status 84010001"},
        {"no code size byte", min_size(-1), "status 80000000"},
        {"code size 0", min_size(0), "status 80000000"},
        {"code size 9", min_size(9), "status 80000000"},
        {"code size 1", min_size(1), "planes"},
    };
    for (const Case& c : cases) image_test::expect_outcome(outcome(decode(c.file)), c.expected, c.what);
}

TEST(GifInput, TablesAndCodes) {
    Gif g;
    g.width = 4;
    g.height = 1;
    g.global = greys(4);
    g.min_size = 2;
    g.indices = {0, 1, 2, 3};

    Gif local = g;
    // Only two local entries: indices 2 and 3 fall past them and show 0, with the global table not
    // used.
    local.local = {{10, 10, 10}, {11, 11, 11}};
    Gif no_end = g;
    // The data stops without the end code, and all four pixels still decode.
    no_end.end_code = false;
    Gif many = g;
    many.width = 300;
    many.global = greys(256);
    many.min_size = 8;
    many.indices.clear();
    std::vector<int> many_reds;
    for (int i = 0; i < 300; ++i) {
        // Indices wrap at 256 through the uint8 cast, matched by & 255 below; i = 40 gives 280 and
        // index 24.
        many.indices.push_back(static_cast<std::uint8_t>(i * 7));
        many_reds.push_back((i * 7) & 255);
    }
    Gif six = g;
    six.width = 6;
    Gif cut = g;
    cut.width = 8;

    // Code traces at size 2, where 4 is clear and 5 is the end code. After 4,1 the next free code
    // is 6, so 7 is past it and decoding stops after one pixel, leaving the rest 0. {4,3,2} at
    // width 8 leaves six pixels 0. Eight pixels written to a four-pixel row keep only 1,2,3,0.
    struct Case {
        const char* what;
        Bytes file;
        std::vector<int> reds;
    } cases[] = {
        {"global table", g.build(), {0, 1, 2, 3}},
        {"a local table of 2 overrides a global one of 4", local.build(), {10, 11, 0, 0}},
        {"no end code", no_end.build(), {0, 1, 2, 3}},
        {"clear codes keep the width", many.build(), many_reds},
        // 1, then the next free code twice: "1 1" and "1 1 1", the codes widening to 4 bits on the way.
        {"codes equal to the next free one", with_codes(six, {4, 1, 6, 7, 5}), {1, 1, 1, 1, 1, 1}},
        {"a code past the next free one ends the data", with_codes(six, {4, 1, 7, 3, 3, 5}), {1, 0, 0, 0, 0, 0}},
        {"data that ends early", with_codes(cut, {4, 3, 2}), {3, 2, 0, 0, 0, 0, 0, 0}},
        {"pixels past the last row are dropped", with_codes(g, {4, 1, 2, 3, 0, 1, 1, 1, 1, 5}), {1, 2, 3, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(reds(c.file), c.reds) << c.what;
}

TEST(GifInput, InterlacedRows) {
    // Row k of the stream holds index k in every column; where does it land?
    struct Case {
        std::uint32_t height;
        std::vector<int> plane_rows;  // the stream row each plane row shows
    } cases[] = {
        {9, {0, 5, 3, 6, 2, 7, 4, 8, 1}},  // rows 0, 8, 4, 2, 6, 1, 3, 5, 7
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},  // passes that start past the last row are empty
        {4, {0, 2, 1, 3}},
        {5, {0, 3, 2, 4, 1}},
    };
    // For height 3, stream row 0 goes to plane row 0, the pass starting at row 4 is empty, stream
    // row 1 goes to plane row 2 and stream row 2 to plane row 1, giving {0, 2, 1}.
    for (const Case& c : cases) {
        Gif g;
        g.width = 3;
        g.height = c.height;
        g.global = greys(16);
        g.min_size = 4;
        g.interlaced = true;
        for (std::uint32_t row = 0; row < c.height + 2; ++row) {  // two rows more than fit: dropped
            // Extra rows use index 15, which no expectation contains, so any of them landing in
            // the plane fails the test.
            for (int x = 0; x < 3; ++x) g.indices.push_back(static_cast<std::uint8_t>(row < c.height ? row : 15));
        }
        std::vector<int> want;
        // Each plane row is three columns wide, so its stream row is expected three times.
        for (const int r : c.plane_rows) want.insert(want.end(), 3, r);
        EXPECT_EQ(reds(g.build()), want) << "height " << c.height;
    }
}

TEST(GifInput, TransparentColour) {
    Gif g;
    g.width = 1;
    g.height = 1;
    // Entry 5 is the only {5,6,7}; entries 6 and 7 repeat black and white, so index 7 shares its
    // colour with index 1.
    g.global = {K, W, R, G, B, {5, 6, 7}, K, W};
    g.min_size = 3;
    g.indices = {0};
    struct Case {
        const char* what;
        Bytes extensions;
        std::size_t table;
        std::optional<Colour> transparent;
    } cases[] = {
        {"index 5 of 8", Gif::transparency(5), 8, Colour{5, 6, 7}},
        {"index 5 of 4", Gif::transparency(5), 4, std::nullopt},
        {"no flag", Gif::transparency(5, false), 8, std::nullopt},
        {"a later block without the flag keeps it", Gif::transparency(2) + Gif::transparency(4, false), 8, R},
        {"a later block with the flag replaces it", Gif::transparency(2) + Gif::transparency(4), 8, B},
        {"a shared colour is made unique", Gif::transparency(7), 8, Colour{232, 232, 232}},
        {"a control block of 5 bytes is not read", Bytes{0x21, 0xF9, 5, 1, 0, 0, 5, 0, 0}, 8, std::nullopt},
        {"a control block of 3 bytes is not read", Bytes{0x21, 0xF9, 3, 1, 0, 0, 0}, 8, std::nullopt},
    };
    for (const Case& c : cases) {
        Gif x = g;
        x.extensions = c.extensions;
        // Cutting the table to four entries puts index 5 outside it, and no transparency is set.
        x.global.resize(c.table);
        const auto r = decode(x.build());
        ASSERT_TRUE(r) << c.what;
        // The Transparent flag and the colour are checked separately; blocks whose size byte is
        // not 4 set neither.
        EXPECT_EQ((r->image_flags & conv::pix::image_flag::Transparent) != 0, c.transparent.has_value()) << c.what;
        if (c.transparent) {
            EXPECT_EQ(r->transparent, *c.transparent) << c.what;
        }
    }
}

TEST(GifInput, UniqueTransparentColour) {
    using conv::gif_in::GifPalette;
    // Writes the colours as RGB triples, reads them back with a count equal to their number,
    // requires the whole table to be consumed, then sets the transparent index, with -1 for none.
    auto palette = [](std::vector<Colour> colours, int transparent) {
        GifPalette p;
        Bytes table;
        for (const Colour& c : colours) append(table, {c[0], c[1], c[2]});
        p.count = static_cast<std::uint32_t>(colours.size());
        std::size_t pos = 0;
        EXPECT_TRUE(conv::gif_in::read_colour_table(table, pos, p));
        EXPECT_EQ(pos, table.size());
        p.transparent = transparent;
        return p;
    };
    // When the transparent entry's colour also appears elsewhere, it is replaced by the first free
    // grey among those listed in the last case, from 232 down to 16. A grey of 239 takes 232 while
    // 231 and 240 do not; with all of them taken, the entry keeps its colour.
    struct Case {
        const char* what;
        std::vector<Colour> colours;
        int transparent;
        Colour after;
    } cases[] = {
        {"248 is taken by white", {K, W, K, W}, 3, {232, 232, 232}},
        {"no other entry has its colour", {K, R, K, W}, 3, W},
        {"no transparent entry", {K, W, K, W}, -1, W},
        {"a grey 8 above leaves 232 free", {K, W, {240, 240, 240}, W}, 3, {232, 232, 232}},
        {"a grey 1 below leaves 232 free", {K, W, {231, 231, 231}, W}, 3, {232, 232, 232}},
        {"239 takes 232", {K, W, {239, 239, 239}, W}, 3, {216, 216, 216}},
        {"every grey taken: left as it was",
         {K, W, {232, 232, 232}, {216, 216, 216}, {200, 200, 200}, {184, 184, 184}, {168, 168, 168}, {152, 152, 152},
          {136, 136, 136}, {112, 112, 112}, {96, 96, 96}, {80, 80, 80}, {64, 64, 64}, {48, 48, 48}, {32, 32, 32},
          {16, 16, 16}, {2, 2, 2}, {2, 2, 2}},
         17, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        GifPalette p = palette(c.colours, c.transparent);
        conv::gif_in::unique_transparent_colour(p);
        // Without a transparent index the last entry is checked, to show it stays as read.
        const std::size_t t = c.transparent >= 0 ? static_cast<std::size_t>(c.transparent) : c.colours.size() - 1;
        EXPECT_EQ(p.colours[t], c.after) << c.what;
        if (c.after[0] == c.after[1] && c.after[1] == c.after[2]) {
            // greys holds one level per entry; after a grey replacement it must equal the new
            // level.
            EXPECT_EQ(p.greys[t], c.after[0]) << c.what;
        }
    }
    // A short table changes nothing and moves to the end of the file.
    GifPalette p;
    p.count = 4;
    // Four entries need 12 bytes; only five are given.
    const Bytes short_table = {1, 2, 3, 4, 5};
    std::size_t pos = 0;
    EXPECT_FALSE(conv::gif_in::read_colour_table(short_table, pos, p));
    EXPECT_EQ(pos, short_table.size());
    EXPECT_FALSE(p.present);
    EXPECT_EQ(p.colours[0], (Colour{0, 0, 0}));
}

}  // namespace
