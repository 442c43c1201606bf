// Loading a picture: the signature table, the fitting of each use, the area
// reduction, and the placement with its sharing and enlarge marks.
#include "conv/imgload.h"

#include "image_fixtures.h"
#include "picture_planes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace picture_test;
using Bytes = std::vector<std::uint8_t>;
namespace cb = css::builder;
namespace imgload = conv::imgload;

// Used as a chain head, it stands for an entry with no uses.
constexpr std::uint32_t kNone = cb::kNone;

// Adds a use of `url` the way a page does: newest first in its entry's chain.
void add_use(cb::Converter& c, const std::string& url, std::uint32_t rw = 0, std::uint32_t rh = 0,
             std::uint32_t flags = cb::use_flag::NoMap, std::array<std::uint8_t, 3> colour = {}) {
    cb::ImageUse use;
    use.url = url;
    use.flags = flags;
    use.requested_width = rw;
    use.requested_height = rh;
    use.colour = colour;
    use.text_position = static_cast<std::uint32_t>(c.image_uses.size());
    // Chains link by slot, the use's index times kImageUseSlot, so use 2 is linked as 2 ×
    // kImageUseSlot and not as 2.
    const std::uint32_t slot = static_cast<std::uint32_t>(c.image_uses.size()) * cb::kImageUseSlot;
    // A known url gets the new use pushed on its entry's chain head, so the chain runs from newest
    // to oldest, and both uses and pending count it.
    if (const auto n = c.image_names.find(url)) {
        cb::ImageEntry& e = c.image_entries[*n];
        use.next = e.chain_head;
        e.chain_head = slot;
        ++e.uses;
        ++e.pending;
    } else {
        // A new entry's chain starts at this use's slot, with one use that is still pending.
        c.image_names.insert(url, static_cast<std::uint32_t>(c.image_entries.size()));
        c.image_entries.push_back({url, slot, 1, 0, 1, 0});
    }
    c.image_uses.push_back(use);
}

// Reads four bytes at `at` in host byte order; the caller keeps at + 4 within b.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Renders a result the way the cases spell it: "ok", the status as eight hex digits, or "refusal "
// followed by the refusal text without its label.
std::string outcome(const conv::Result<void>& r) {
    if (r) return "ok";
    if (r.error().is_status()) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", r.error().status_code());
        return b;
    }
    return "refusal " + r.error().refusal().text;
}

// Takes a copy of the entry first, so the chain head and counters passed in are those from before
// place_image updates the entry.
conv::Result<void> place(cb::Converter& c, const PixelPlanes& p, std::uint32_t number = 0) {
    const cb::ImageEntry e = c.image_entries[number];
    return imgload::place_image(c, number, e.chain_head, e.uses, e.pending, p);
}

Bytes palm_header(std::uint16_t w, std::uint16_t h, std::uint16_t row_bytes, std::uint8_t depth, std::uint8_t flags,
                  std::uint8_t version, std::uint8_t compression) {
    // The 16 bytes hold width, height and row bytes big-endian, then flags, a zero, depth,
    // version, three zeros, compression and two zeros; the cases vary these fields to see which
    // headers the signature table accepts.
    return Bytes{static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(h >> 8),
                 static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(row_bytes >> 8),
                 static_cast<std::uint8_t>(row_bytes), flags, 0, depth, version, 0, 0, 0, compression, 0, 0};
}

// The stored rendition's plane k as bytes.
Bytes stored_plane(const cb::Converter& c, std::uint32_t offset, std::uint32_t k) {
    // A rendition's width and height sit at offset + 20 and + 24 and its planes start at offset +
    // 40, each w × h bytes with no row padding; e.g. a 3 × 2 rendition at offset 0 has plane 2 at
    // bytes 52 to 57.
    const std::uint32_t w = u32_at(c.image_store.bytes, offset + 20), h = u32_at(c.image_store.bytes, offset + 24);
    const auto at = c.image_store.bytes.begin() + offset + 40 + std::size_t{k} * w * h;
    return Bytes(at, at + std::size_t{w} * h);
}

// Each header is checked against handler_for and then loaded: recognised headers with no picture
// behind them give the same status as unknown bytes, handlers without a ported loader give a
// refusal, and every case leaves the entry pending and the store empty.
TEST(ImageLoad, SignatureTable) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t handler;
        std::string outcome;
    };
    const Case cases[] = {
        {"empty", {}, 0, "84020004"},
        {"BM alone", {'B', 'M'}, 1, "84020004"},
        {"GIF of any version", {'G', 'I', 'F', '0', '0', 'x'}, 2, "84020004"},
        {"JPEG E1", {0xFF, 0xD8, 0xFF, 0xE1}, 3, "84020004"},
        {"JPEG FE", {0xFF, 0xD8, 0xFF, 0xFE}, 3, "84020004"},
        {"JPEG DB", {0xFF, 0xD8, 0xFF, 0xDB}, 0, "84020004"},
        {"PNG signature alone", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 4, "84020004"},
        {"Palm bitmap", palm_header(10, 10, 10, 8, 0, 2, 255), 5,
         "refusal a Palm bitmap (handler 5): its loader is not ported"},
        {"Palm bitmap, odd width", palm_header(11, 10, 12, 8, 0x64, 1, 100), 5,
         "refusal a Palm bitmap (handler 5): its loader is not ported"},
        {"Palm bitmap, wrong row bytes", palm_header(10, 10, 12, 8, 0, 2, 255), 0, "84020004"},
        {"Palm bitmap, compressed flag", palm_header(10, 10, 10, 8, 0x80, 2, 255), 0, "84020004"},
        {"Palm bitmap, version 3", palm_header(10, 10, 10, 8, 0, 3, 0), 0, "84020004"},
        {"Palm bitmap, compression 3", palm_header(10, 10, 10, 8, 0, 2, 3), 0, "84020004"},
        {"Palm bitmap, past 65535 bytes", palm_header(1000, 100, 2000, 16, 0, 2, 0), 0, "84020004"},
        {"ISX 16", {'I', 'S', 'X', 0, 16, 0}, 6, "80000000"},
        {"ISX 15", {'I', 'S', 'X', 0, 15, 0}, 0, "84020004"},
        {"IS\\ 16", {'I', 'S', '\\', 0, 16, 0}, 7, "refusal an IS\\ image (handler 7): its loader is not ported"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0, "84020004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imgload::handler_for(c.bytes), c.handler);
        cb::Converter converter;
        add_use(converter, "file:///a");
        PictureBudget budget;
        EXPECT_EQ(outcome(imgload::load_image(converter, budget, 0, c.bytes)), c.outcome);
        EXPECT_EQ(converter.image_entries[0].pending, 1u);  // a failed load places nothing
        EXPECT_EQ(converter.image_store.count, 0u);
    }
}

// An excluded entry is skipped with success even for bytes that would be refused, and stays
// pending; an entry number past the list is refused.
TEST(ImageLoad, ExcludedEntriesAndNumbersPastTheList) {
    cb::Converter c;
    add_use(c, "file:///a");
    c.image_entries[0].excluded = 1;
    PictureBudget budget;
    EXPECT_EQ(outcome(imgload::load_image(c, budget, 0, Bytes{'I', 'S', '\\', 0, 16, 0})), "ok");
    EXPECT_EQ(c.image_entries[0].pending, 1u);
    EXPECT_EQ(outcome(imgload::load_image(c, budget, 1, {})),
              "refusal an index past the image dictionary: the answer of its slot +0x18 is not read");
}

// The 3 × 2 PNG lies within the 144 limit, so it is stored unscaled and the single use is no
// longer pending.
TEST(ImageLoad, DecodesAndPlacesARealFile) {
    cb::Converter c;
    c.image_word = 0x866;
    c.max_image_width = c.max_image_height = 144;
    add_use(c, "file:///a.bmp");
    PictureBudget budget;
    // A 3 × 2 RGB PNG.
    const Bytes file = image_fixtures::png(3, 2, 8, 2, {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
    ASSERT_EQ(outcome(imgload::load_image(c, budget, 0, file)), "ok");
    EXPECT_EQ(c.image_entries[0].pending, 0u);
    EXPECT_EQ(c.image_store.count, 1u);
    EXPECT_EQ(u32_at(c.image_store.bytes, 16 + 4), 3u);
    EXPECT_EQ(u32_at(c.image_store.bytes, 16 + 8), 2u);
    // Plane 0 holds the red samples row by row: 255, 0, 0 from the first row, then 1, 4, 7 from
    // the second.
    EXPECT_EQ(stored_plane(c, 0, 0), (Bytes{255, 0, 0, 1, 4, 7}));
    EXPECT_EQ(stored_plane(c, 0, 2), (Bytes{0, 0, 255, 3, 6, 9}));
}

TEST(ImagePlacement, FittedSizes) {
    struct Case {
        std::uint32_t w, h, rw, rh, word, max_w, max_h;
        std::uint32_t fw, fh, scale;
        bool reduced;
    };
    // Aspect is kept and rounded: 100 × 50 asked 40 wide gives 40 × 20, asked 33 wide gives 33 ×
    // 16.5 rounded to 17, asked 40 × 10 lets the height win at 20 × 10; a request never enlarges,
    // and requests alone leave scale at 0.
    const Case cases[] = {
        {100, 50, 0, 0, 0, 0, 0, 100, 50, 0, false},
        {100, 50, 40, 0, 0, 0, 0, 40, 20, 0, true},
        {100, 50, 40, 10, 0, 0, 0, 20, 10, 0, true},
        {100, 50, 33, 0, 0, 0, 0, 33, 17, 0, true},
        {100, 40, 0, 0, 0x20, 50, 0, 50, 20, 128, true},
        {300, 200, 0, 0, 0x866, 144, 144, 144, 96, 122, true},
        {100, 100, 0, 0, 0x866, 144, 144, 100, 100, 0, false},
        {200, 400, 0, 0, 0x866, 144, 144, 72, 144, 92, true},
        {100, 100, 200, 200, 0x866, 144, 144, 100, 100, 0, false},  // asking more changes nothing
        {144, 144, 0, 0, 0x866, 144, 144, 144, 144, 0, false},
        {40, 10520, 0, 0, 0x866, 144, 144, 1, 144, 3, true},  // one pixel wide, not 263 tall
        {1, 512, 0, 0, 0x866, 144, 144, 1, 144, 72, true},    // the width kept, the height still cut
        {2, 200, 0, 0, 0x866, 144, 144, 2, 144, 184, true},
        {1, 512, 0, 0, 0, 0, 0, 1, 512, 0, false},            // no largest size: nothing to cut
        {0, 512, 120, 60, 0x866, 144, 144, 0, 144, 0, false},  // no width: no samples, only the height cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " asked " << c.rw << "x" << c.rh);
        auto fit = imgload::fit_size(c.w, c.h, c.rw, c.rh, c.word, c.max_w, c.max_h);
        ASSERT_TRUE(fit.ok());
        EXPECT_EQ(fit->width, c.fw);
        EXPECT_EQ(fit->height, c.fh);
        EXPECT_EQ(fit->scale, c.scale);
        EXPECT_EQ(fit->reduced, c.reduced);
    }
}

// Each output sample averages the inputs it covers, a split input counting by its share: 0, 255, 0
// into two gives (0 + 255 × 0.5) / 1.5 = 85 on each side, and 0, 0, 255, 255 into two gives 0 and
// 255.
TEST(ImagePlacement, AreaReduction) {
    PictureBudget budget;
    struct Case {
        Bytes row;
        std::uint32_t to;
        Bytes expected;
    };
    const Case cases[] = {{{0, 0, 255, 255}, 2, {0, 255}}, {{0, 255, 0}, 2, {85, 85}}};
    for (const Case& k : cases) {
        PixelPlanes p = grey(budget, static_cast<std::uint32_t>(k.row.size()), 1, k.row);
        ASSERT_TRUE(imgload::reduce_in_place(p, k.to, 1).ok());
        EXPECT_EQ(Bytes(p.plane(0), p.plane(0) + k.to), k.expected);
        // The placement makes the same rendition straight into the store.
        cb::Converter c;
        // The use asks only for width k.to, so placement fits the one-row picture to k.to × 1 and
        // reduces it on its way into the store; its three planes are equal, so plane 1 stands for
        // all.
        add_use(c, "u", k.to);
        std::vector<std::uint8_t> rgb;
        for (const std::uint8_t v : k.row) rgb.insert(rgb.end(), {v, v, v});
        ASSERT_TRUE(place(c, colour(budget, static_cast<std::uint32_t>(k.row.size()), 1, rgb)).ok());
        EXPECT_EQ(stored_plane(c, 0, 1), k.expected);
    }
    // A picture of height 0 has nothing to average and is refused with the builder-slot text.
    PixelPlanes flat = grey(budget, 3, 0, {});
    EXPECT_EQ(outcome(imgload::reduce_in_place(flat, 2, 0)), "refusal " + std::string(conv::kTextBuilderSlot));
}

// Reducing straight into the store gives what the in-place algorithm gives: on
// small random pictures, and on large ones whose sums reach their bound (every
// sample 255) where the store's reduction keeps them in 32 bits.
TEST(ImagePlacement, ReductionIntoTheStoreEqualsTheInPlaceOne) {
    // A fixed seed makes every picture size repeat from run to run.
    std::mt19937 rng(9);
    PictureBudget budget;
    // Reads the size the placement chose from the stored header and reduces a duplicate in place
    // only when that size differs; the reference is read through its stride while the stored
    // planes are packed.
    const auto check = [&](const PixelPlanes& p, std::uint32_t rw, std::uint32_t rh) {
        cb::Converter c;
        c.image_word = 0x866;
        c.max_image_width = c.max_image_height = 144;
        add_use(c, "u", rw, rh);
        ASSERT_TRUE(place(c, p).ok());
        const std::uint32_t fw = u32_at(c.image_store.bytes, 20), fh = u32_at(c.image_store.bytes, 24);
        auto reference = p.duplicate();
        ASSERT_TRUE(reference.ok());
        if (fw != p.width || fh != p.height) {
            ASSERT_TRUE(imgload::reduce_in_place(*reference, fw, fh).ok());
        }
        SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << " to " << fw << "x" << fh);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Bytes got = stored_plane(c, 0, k);
            for (std::uint32_t y = 0; y < fh; ++y)
                for (std::uint32_t x = 0; x < fw; ++x)
                    ASSERT_EQ(got[y * fw + x], reference->plane(k)[x + y * reference->stride()]) << k << " " << x << "," << y;
        }
    };
    for (int round = 0; round < 40; ++round) {
        // Widths run from 2 to 161 and heights from 1 to 120; the requested width is 1 to w and a
        // height is asked only in one round of three.
        const std::uint32_t w = 2 + rng() % 160, h = 1 + rng() % 120;
        const PixelPlanes p = random_picture(budget, rng, w, h, true, round % 2 ? 0 : 3);
        check(p, 1 + rng() % w, round % 3 ? 0 : 1 + rng() % h);
    }
    struct Large {
        std::uint32_t w, h;
        bool white;
    };
    // Every size here passes 144 on a side, so each is cut by the largest size: 2000 × 1500 goes
    // to 144 × 108, each output summing about 13.9 × 13.9 inputs; the white ones hold 255 in every
    // sample so those sums reach their largest.
    for (const Large& l : {Large{2000, 1500, false}, Large{2001, 1499, true}, Large{5, 6001, true}, Large{1, 6001, false}}) {
        PixelPlanes p = random_picture(budget, rng, l.w, l.h, true, 0);
        // Fills only the l.w samples of each row, leaving any stride padding as it was.
        if (l.white)
            for (std::uint32_t k = 0; k < 3; ++k)
                for (std::uint32_t y = 0; y < l.h; ++y) std::memset(p.plane(k) + std::size_t{y} * p.stride(), 255, l.w);
        check(p, 0, 0);
    }
}

// One 100 × 50 use stores a 16-byte head, a 24-byte header and 3 × 100 × 50 = 15000 plane bytes;
// the length at byte 8 counts the 24 + 15000 after the head, and byte 4 carries the use's flags.
TEST(ImagePlacement, OneUse) {
    PictureBudget budget;
    cb::Converter c;
    add_use(c, "u");
    ASSERT_TRUE(place(c, filled(budget, 100, 50, 1, 2, 3)).ok());
    EXPECT_EQ(c.image_store.count, 1u);
    EXPECT_EQ(c.image_store.used, 16u + 24 + 15000);
    EXPECT_EQ(u32_at(c.image_store.bytes, 8), 24u + 15000);
    EXPECT_EQ(c.image_store.bytes[12], 0);
    EXPECT_EQ(u32_at(c.image_store.bytes, 4), cb::use_flag::NoMap);
    EXPECT_EQ(c.image_uses[0].store_offset, 0u);
    EXPECT_EQ(c.image_uses[0].marks, 0);
    EXPECT_EQ(c.image_entries[0].pending, 0u);
    // Nothing left to place: success; an entry without uses: a status.
    EXPECT_EQ(outcome(place(c, filled(budget, 100, 50, 1, 2, 3))), "ok");
    // An empty chain, a chain whose uses are all placed and a link that is not a multiple of the
    // slot size each fail, the first two with a status and the last with a refusal.
    EXPECT_EQ(outcome(imgload::place_image(c, 0, kNone, 0, 1, filled(budget, 2, 2, 0, 0, 0))), "80000000");
    // A chain whose every use is placed already.
    EXPECT_EQ(outcome(imgload::place_image(c, 0, 0, 1, 1, filled(budget, 2, 2, 0, 0, 0))), "80000000");
    // A link that is no slot.
    EXPECT_EQ(outcome(imgload::place_image(c, 0, 7, 1, 1, filled(budget, 2, 2, 0, 0, 0))),
              "refusal " + std::string(conv::kTextBuilderSlot));
}

// Uses of the same size and with no colour to replace share a single rendition at offset 0.
TEST(ImagePlacement, SharingAndColours) {
    PictureBudget budget;
    cb::Converter c;
    for (int i = 0; i < 3; ++i) add_use(c, "u");
    ASSERT_TRUE(place(c, filled(budget, 10, 10, 0, 0, 0)).ok());
    EXPECT_EQ(c.image_store.count, 1u);
    for (const cb::ImageUse& u : c.image_uses) EXPECT_EQ(u.store_offset, 0u);

    cb::Converter d;
    // Two different replacement colours need two renditions, and both uses are placed in one call.
    add_use(d, "u", 0, 0, cb::use_flag::ReplaceTransparent, {1, 2, 3});
    add_use(d, "u", 0, 0, cb::use_flag::ReplaceTransparent, {9, 9, 9});
    ASSERT_TRUE(place(d, filled(budget, 10, 10, 0, 0, 0)).ok());
    EXPECT_EQ(d.image_store.count, 2u);
    EXPECT_NE(d.image_uses[0].store_offset, d.image_uses[1].store_offset);
    EXPECT_EQ(d.image_entries[0].pending, 0u);

    // Two requested sizes: two renditions.
    cb::Converter e;
    // Uses 0 and 2 ask the same width and share a rendition even with the other use between them
    // in the chain.
    add_use(e, "u", 5);
    add_use(e, "u");
    add_use(e, "u", 5);
    ASSERT_TRUE(place(e, filled(budget, 10, 10, 0, 0, 0)).ok());
    EXPECT_EQ(e.image_store.count, 2u);
    EXPECT_EQ(e.image_uses[0].store_offset, e.image_uses[2].store_offset);
}

// No use may enlarge the 100 × 100 picture, so one rendition serves all three.
TEST(ImagePlacement, EnlargeMarks) {
    PictureBudget budget;
    cb::Converter c;
    add_use(c, "u", 300, 300);  // oldest
    add_use(c, "u", 200, 200);
    add_use(c, "u", 200, 200);  // newest: placed first
    ASSERT_TRUE(place(c, filled(budget, 100, 100, 5, 5, 5)).ok());
    EXPECT_EQ(c.image_store.count, 1u);
    const cb::ImageUse& oldest = c.image_uses[0];
    const cb::ImageUse& middle = c.image_uses[1];
    const cb::ImageUse& newest = c.image_uses[2];
    // The newest use is placed first, owns the rendition and is marked Enlarge since it asked for
    // more than the picture.
    EXPECT_EQ(newest.marks, cb::use_mark::Enlarge);
    EXPECT_EQ(newest.store_offset, 0u);
    // The middle use asks what the newest did, so it is marked Follows and its store_offset holds
    // the newest use's slot, 2 × kImageUseSlot, rather than a store offset.
    EXPECT_EQ(middle.marks, cb::use_mark::Follows);
    EXPECT_EQ(middle.store_offset, 2 * cb::kImageUseSlot);
    // The oldest asks a different larger size, yet shares the rendition at 0 and is marked Enlarge
    // too.
    EXPECT_EQ(oldest.marks, cb::use_mark::Enlarge);
    EXPECT_EQ(oldest.store_offset, 0u);
}

// Only a use flagged ReplaceTransparent on a picture flagged Transparent gets its colour in place
// of each pixel equal to the transparent colour: the white pixels at x 0 and 2 become 10, 20, 30
// and 1, 2, 3 stays; the unflagged use with the same colour needs a second, unchanged rendition.
TEST(ImagePlacement, TransparentColourReplaced) {
    PictureBudget budget;
    cb::Converter c;
    add_use(c, "u", 0, 0, cb::use_flag::ReplaceTransparent, {10, 20, 30});
    add_use(c, "u", 0, 0, 0, {10, 20, 30});
    PixelPlanes p = colour(budget, 3, 1, {255, 255, 255, 1, 2, 3, 255, 255, 255});
    p.image_flags = conv::pix::image_flag::Transparent;
    p.transparent = {255, 255, 255};
    ASSERT_TRUE(place(c, p).ok());
    ASSERT_EQ(c.image_store.count, 2u);
    const std::uint32_t replaced = c.image_uses[0].store_offset, kept = c.image_uses[1].store_offset;
    EXPECT_EQ(stored_plane(c, replaced, 0), (Bytes{10, 1, 10}));
    EXPECT_EQ(stored_plane(c, replaced, 2), (Bytes{30, 3, 30}));
    EXPECT_EQ(stored_plane(c, kept, 0), (Bytes{255, 1, 255}));
    // Without the picture's transparent flag nothing is replaced.
    cb::Converter d;
    add_use(d, "u", 0, 0, cb::use_flag::ReplaceTransparent, {10, 20, 30});
    // The same planes without the picture's flag keep their white pixels.
    p.image_flags = 0;
    ASSERT_TRUE(place(d, p).ok());
    EXPECT_EQ(stored_plane(d, 0, 0), (Bytes{255, 1, 255}));
}

// A BMP narrow enough that fitting keeps its width is still stored no taller
// than the largest size.
TEST(ImageLoad, NarrowTallBmpsFitTheLargestHeight) {
    struct Case {
        std::uint32_t w, h, rw, rh;
        std::uint32_t fw, fh;
    };
    // Every case taller than 144 is cut to 144 high while its width stays as given; 1 × 100 fits
    // and is stored as is.
    const Case cases[] = {{1, 200, 0, 0, 1, 144}, {2, 200, 0, 0, 2, 144}, {0, 200, 0, 0, 0, 144},
                          {0, 512, 120, 60, 0, 144}, {1, 100, 0, 0, 1, 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        image_fixtures::Bmp bmp(k.w, k.h, 24);
        // BMP rows pad to a multiple of four bytes: width 1 gives 3 bytes padded to 4, width 2
        // gives 6 padded to 8.
        const std::uint32_t stride = (3 * k.w + 3) & ~3u;
        for (std::uint32_t y = 0; y < k.h; ++y) {
            Bytes row(stride, 0);
            // BMP pixels are blue, green, red, so the stored red plane reads 10 and the blue one
            // 30.
            for (std::uint32_t x = 0; x < k.w; ++x) row[3 * x] = 30, row[3 * x + 1] = 20, row[3 * x + 2] = 10;
            image_fixtures::append(bmp.pixels, row);
        }
        cb::Converter c;
        c.image_word = 0x866;
        c.max_image_width = c.max_image_height = 144;
        add_use(c, "file:///tall.bmp", k.rw, k.rh);
        PictureBudget budget;
        ASSERT_EQ(outcome(imgload::load_image(c, budget, 0, bmp.build())), "ok");
        ASSERT_EQ(c.image_store.count, 1u);
        EXPECT_EQ(u32_at(c.image_store.bytes, 16 + 4), k.fw);
        EXPECT_EQ(u32_at(c.image_store.bytes, 16 + 8), k.fh);
        // One rendition: a 16-byte head, a 24-byte header and three fw × fh planes.
        EXPECT_EQ(c.image_store.used, 16 + 24 + 3 * k.fw * k.fh);
        EXPECT_EQ(stored_plane(c, 0, 0), Bytes(std::size_t{k.fw} * k.fh, 10));
        EXPECT_EQ(stored_plane(c, 0, 2), Bytes(std::size_t{k.fw} * k.fh, 30));
    }
}

// A zero-area picture wider than the largest size is refused.
TEST(ImagePlacement, ZeroAreaPictureWiderThanTheMaximum) {
    PictureBudget budget;
    cb::Converter c;
    c.image_word = 0x866;
    c.max_image_width = c.max_image_height = 144;
    add_use(c, "u");
    // A 300 × 0 picture has no samples yet is wider than 144, and placing it is refused rather
    // than scaled.
    auto made = PixelPlanes::create(budget, 300, 0, conv::pix::plane_flag::Colour);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(outcome(place(c, *made)), "refusal " + std::string(conv::kTextBuilderSlot));
}

}  // namespace
