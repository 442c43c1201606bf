// Objects, device contexts, text measurement and drawing.

#include "gdi/gdi.h"

#include "gdi/internal.h"
#include "gdi/shaping.h"

#include FT_OUTLINE_H

#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>

namespace gdi {

// --- the object table ------------------------------------------------------------------------------------------

namespace {

// Longer texts are refused before anything is allocated for them.
constexpr int MAX_UNITS = 1 << 24;

// Pixels of a 32-bit bitmap, one uint32 per pixel as 0x00RRGGBB. at() maps a top-down y to the
// stored row: with height 4 in bottom-up order, y 0 is row 3. It does no bounds check, so blend()
// and the opaque fill in ext_text_out() clip before calling it.
struct BitmapData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool top_down = true;
    std::vector<std::uint32_t> pixels;

    std::uint32_t* at(std::int32_t x, std::int32_t y) {
        std::int32_t row = top_down ? y : height - 1 - y;
        return &pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Only one of font or bitmap is set. selected counts the DCs whose font or bitmap slot holds this
// id, and delete_object() refuses while it is above zero.
struct ObjectEntry {
    std::shared_ptr<FontData> font;
    std::shared_ptr<BitmapData> bitmap;
    bool stock = false;
    int selected = 0;  // DCs holding it
};

// Ids of the font and bitmap currently selected, plus the text state that ext_text_out() reads.
// color keeps only the low 24 bits.
struct DcData {
    std::uint32_t font = 0;
    std::uint32_t bitmap = 0;
    int bk_mode = OPAQUE;
    std::uint32_t align = TA_TOP;
    std::uint32_t color = 0;
};

// DCs and objects share one id space, so an id found in one map is never found in the other.
struct Table {
    std::unordered_map<std::uint32_t, ObjectEntry> objects;
    std::unordered_map<std::uint32_t, DcData> dcs;
    std::uint32_t next = 1;
    std::uint32_t stock_font = 0;
    std::uint32_t stock_bitmap = 0;

    // Skips 0 and any id still in use in either map, so after the counter wraps a live handle is
    // never handed out twice; 0 stays free as the failure value.
    std::uint32_t new_id() {
        while (next == 0 || objects.count(next) != 0 || dcs.count(next) != 0) ++next;
        return next++;
    }
};

// The table has no lock of its own. Every public entry point takes detail::mutex() before touching
// it.
Table& table() {
    static Table t;
    return t;
}

// Pointers into an unordered_map stay valid across later inserts, including rehashes, and are lost
// only when that element is erased.
DcData* find_dc(Dc dc) {
    auto it = table().dcs.find(dc.id);
    return it == table().dcs.end() ? nullptr : &it->second;
}

ObjectEntry* find_object(std::uint32_t id) {
    auto it = table().objects.find(id);
    return it == table().objects.end() ? nullptr : &it->second;
}

// The stock objects every new DC starts with.
void ensure_stock() {
    Table& t = table();
    // Built once and kept for the process. The stock bitmap is a single black pixel, so drawing
    // into a fresh DC has a valid target.
    if (t.stock_bitmap == 0) {
        auto bm = std::make_shared<BitmapData>();
        bm->width = bm->height = 1;
        bm->pixels.assign(1, 0);
        t.stock_bitmap = t.new_id();
        t.objects[t.stock_bitmap] = ObjectEntry{nullptr, bm, true, 0};
    }
    // If make_font() fails, stock_font stays 0 and is retried on the next call. DCs made meanwhile
    // hold font id 0, which never matches an entry, so their text calls fail.
    if (t.stock_font == 0) {
        LogFont lf;
        lf.height = -16;
        if (auto f = detail::make_font(lf)) {
            t.stock_font = t.new_id();
            t.objects[t.stock_font] = ObjectEntry{f, nullptr, true, 0};
        }
    }
}

// Returns null for an unknown DC and for a font slot that names no object, for example id 0.
std::shared_ptr<FontData> font_of(Dc dc) {
    DcData* d = find_dc(dc);
    if (d == nullptr) return nullptr;
    ObjectEntry* e = find_object(d->font);
    return e != nullptr ? e->font : nullptr;
}

std::shared_ptr<BitmapData> bitmap_of(Dc dc) {
    DcData* d = find_dc(dc);
    if (d == nullptr) return nullptr;
    ObjectEntry* e = find_object(d->bitmap);
    return e != nullptr ? e->bitmap : nullptr;
}

// Code points of a UTF-16 run with the unit each starts at; an unpaired surrogate stands for itself.
template <class F>
void for_each_char(const char16_t* text, std::size_t n, F&& f) {
    // U16_NEXT advances i by one or two units, so the callback sees each code point with its unit
    // range [at, i). For u"a" followed by a surrogate pair, it is called with (a, 0, 1), then (the
    // pair's code point, 1, 3).
    for (std::size_t i = 0; i < n;) {
        std::size_t at = i;
        UChar32 c;
        U16_NEXT(text, i, n, c);
        f(static_cast<char32_t>(c), at, i);
    }
}

// Right-to-left and complex text is shaped; so is text holding characters the font lacks, which then come from
// a fallback face, as GDI's font linking draws them.
bool shaped_path(const FontData& font, const char16_t* text, std::size_t n) {
    // Code points below 0x20 are not counted as missing, so control characters alone never force
    // the shaped path.
    if (detail::needs_shaping(text, n)) return true;
    bool missing = false;
    for_each_char(text, n, [&](char32_t cp, std::size_t, std::size_t) {
        if (!missing && cp >= 0x20 && detail::glyph_index(font, cp) == 0) missing = true;
    });
    return missing;
}

// Cumulative extent after each unit (both units of a pair: after the pair), in logical order.
std::vector<std::int32_t> extents(const std::shared_ptr<FontData>& font, const char16_t* text, std::size_t n) {
    // Every unit of a character gets the total through that character. With advances 7 and 12 for
    // "a" plus a surrogate pair, the result is {7, 19, 19}. An empty vector means shaping failed,
    // so callers pass only n > 0 and treat empty as failure.
    std::vector<std::int32_t> out(n, 0);
    if (shaped_path(*font, text, n)) {
        ShapedText st;
        if (!detail::shape_locked(font, text, n, &st)) return {};
        auto boxes = unit_boxes(st, text, n);
        std::int32_t sum = 0;
        for_each_char(text, n, [&](char32_t, std::size_t from, std::size_t to) {
            // The shaped widths are read from the box at the character's first unit.
            sum += boxes[from].right - boxes[from].left;
            for (std::size_t u = from; u < to; ++u) out[u] = sum;
        });
        return out;
    }
    std::int32_t sum = 0;
    for_each_char(text, n, [&](char32_t cp, std::size_t from, std::size_t to) {
        sum += detail::glyph_advance(*font, detail::glyph_index(*font, cp));
        for (std::size_t u = from; u < to; ++u) out[u] = sum;
    });
    return out;
}

}  // namespace

namespace detail {
// Takes no lock itself, so its caller must already hold detail::mutex().
std::shared_ptr<FontData> dc_font_locked(Dc dc) { return font_of(dc); }
}  // namespace detail

// --- objects ---------------------------------------------------------------------------------------------------

Font create_font_indirect(const LogFont& lf) {
    // The test hook is checked before locking, so a forced failure touches no state.
    if (testing::should_fail(testing::Call::CreateFontIndirect)) return {};
    std::lock_guard lock(detail::mutex());
    auto f = detail::make_font(lf);
    if (!f) return {};
    Table& t = table();
    std::uint32_t id = t.new_id();
    t.objects[id] = ObjectEntry{f, nullptr, false, 0};
    return Font{id};
}

// Stock objects and objects selected into any DC are refused and left as they are.
bool delete_object(Object obj) {
    std::lock_guard lock(detail::mutex());
    ObjectEntry* e = find_object(obj.id);
    if (e == nullptr || e->stock || e->selected > 0) return false;
    table().objects.erase(obj.id);
    return true;
}

// The DC argument is ignored. A new DC starts with the stock bitmap and stock font, and both of
// their selection counts are raised.
Dc create_compatible_dc(Dc) {
    if (testing::should_fail(testing::Call::CreateCompatibleDc)) return {};
    std::lock_guard lock(detail::mutex());
    ensure_stock();
    Table& t = table();
    DcData d;
    d.bitmap = t.stock_bitmap;
    d.font = t.stock_font;
    std::uint32_t id = t.new_id();
    t.dcs[id] = d;
    if (ObjectEntry* e = find_object(d.bitmap)) ++e->selected;
    if (ObjectEntry* e = find_object(d.font)) ++e->selected;
    return Dc{id};
}

// Releases only the DC's hold on its objects. The objects themselves stay in the table until
// delete_object() is called.
bool delete_dc(Dc dc) {
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    if (d == nullptr) return false;
    if (ObjectEntry* e = find_object(d->bitmap)) --e->selected;
    if (ObjectEntry* e = find_object(d->font)) --e->selected;
    table().dcs.erase(dc.id);
    return true;
}

// The slot is picked by what the object holds: a font entry replaces the font, and anything else
// replaces the bitmap. Selecting what is already there returns it without changing any count. The
// return value is the id previously in the slot, which may be 0.
Object select_object(Dc dc, Object obj) {
    if (testing::should_fail(testing::Call::SelectObject)) return {};
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    ObjectEntry* e = find_object(obj.id);
    if (d == nullptr || e == nullptr) return {};
    std::uint32_t& slot = e->font ? d->font : d->bitmap;
    if (slot == obj.id) return obj;
    // A bitmap lives in one DC at a time.
    if (e->bitmap && e->selected > 0 && !e->stock) return {};
    std::uint32_t previous = slot;
    if (ObjectEntry* p = find_object(previous)) --p->selected;
    slot = obj.id;
    ++e->selected;
    return Object{previous};
}

// Returns 0 both for an unknown DC and for a mode other than TRANSPARENT or OPAQUE, leaving the
// mode unchanged.
int set_bk_mode(Dc dc, int mode) {
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    if (d == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    int previous = d->bk_mode;
    d->bk_mode = mode;
    return previous;
}

// Any value is accepted and stored. ext_text_out() interprets only its baseline and bottom bits.
std::uint32_t set_text_align(Dc dc, std::uint32_t align) {
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    if (d == nullptr) return GDI_ERROR;
    std::uint32_t previous = d->align;
    d->align = align;
    return previous;
}

std::uint32_t set_text_color(Dc dc, std::uint32_t color) {
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    if (d == nullptr) return CLR_INVALID;
    std::uint32_t previous = d->color;
    // The high byte is dropped, so the stored color is always a plain 0x00BBGGRR value.
    d->color = color & 0x00FFFFFFu;
    return previous;
}

// --- fonts in a DC ---------------------------------------------------------------------------------------------

int get_text_face(Dc dc, int count, char16_t* out) {
    // A null out asks for the size needed, terminator included. Otherwise the name is cut to count
    // - 1 units: a five-unit name with count 3 copies two units plus the terminator and returns 3.
    if (testing::should_fail(testing::Call::GetTextFace)) return 0;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    if (!f) return 0;
    const std::u16string& name = f->reported;
    if (out == nullptr) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    std::size_t copy = std::min(name.size(), static_cast<std::size_t>(count) - 1);
    std::copy_n(name.data(), copy, out);
    out[copy] = u'\0';
    return static_cast<int>(copy) + 1;
}

bool get_text_metrics(Dc dc, TextMetrics* tm) {
    if (testing::should_fail(testing::Call::GetTextMetrics)) return false;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    if (!f || tm == nullptr) return false;
    *tm = f->tm;
    return true;
}

std::uint32_t get_glyph_indices(Dc dc, const char16_t* text, int n, std::uint16_t* out, std::uint32_t flags) {
    if (testing::should_fail(testing::Call::GetGlyphIndices)) return GDI_ERROR;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    // n is checked before text and out, so a zero-length call succeeds with null pointers.
    if (!f || n < 0 || (n > 0 && (text == nullptr || out == nullptr))) return GDI_ERROR;
    std::uint16_t missing = (flags & GGI_MARK_NONEXISTING_GLYPHS) ? MISSING_GLYPH : 0;
    for (int i = 0; i < n; ++i) {
        char16_t u = text[i];
        // Each unit is mapped alone. Surrogates never get a glyph, and glyph ids of 0 or above
        // 0xFFFE become the missing marker, or 0 without GGI_MARK_NONEXISTING_GLYPHS.
        FT_UInt g = U16_IS_SURROGATE(u) ? 0 : detail::glyph_index(*f, u);
        out[i] = (g == 0 || g > 0xFFFE) ? missing : static_cast<std::uint16_t>(g);
    }
    return static_cast<std::uint32_t>(n);
}

bool get_char_width32(Dc dc, std::uint32_t first, std::uint32_t last, std::int32_t* widths) {
    if (testing::should_fail(testing::Call::GetCharWidth32)) return false;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    // widths must have room for last - first + 1 entries.
    if (!f || widths == nullptr || last < first || last - first > 0x10FFFF) return false;
    for (std::uint32_t c = first; c <= last; ++c)
        widths[c - first] = detail::glyph_advance(*f, detail::glyph_index(*f, c));
    return true;
}

bool get_char_abc_widths(Dc dc, std::uint32_t first, std::uint32_t last, Abc* out) {
    if (testing::should_fail(testing::Call::GetCharAbcWidths)) return false;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    if (!f || out == nullptr || last < first || last - first > 0x10FFFF) return false;
    for (std::uint32_t c = first; c <= last; ++c) {
        FT_UInt g = detail::glyph_index(*f, c);
        std::int32_t advance = detail::glyph_advance(*f, g);
        // A load failure ends the call with false, and the entries already written for earlier
        // characters stay in out.
        if (!detail::load_glyph(*f, g)) return false;
        FT_GlyphSlot slot = f->face->face->glyph;
        Abc abc;
        // The outline's control box is in 26.6 fixed point and is rounded outward to whole pixels.
        // With xMin 70, xMax 500 and advance 9, this gives a = 1, b = (563 >> 6) - 1 = 7, and c =
        // 9 - 1 - 7 = 1.
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            std::int32_t left = static_cast<std::int32_t>(box.xMin >> 6);           // floor
            std::int32_t right = static_cast<std::int32_t>((box.xMax + 63) >> 6);   // ceiling
            abc.a = left;
            // b is kept at least 1 even for a hairline outline, and c absorbs the difference.
            abc.b = static_cast<std::uint32_t>(std::max(1, right - left));
            abc.c = advance - abc.a - static_cast<std::int32_t>(abc.b);
        } else {
            // Glyphs with no outline, such as a space or a bitmap glyph, count as all black-box
            // width. A negative advance leaves b at 0 and puts the advance in c.
            abc.a = 0;
            abc.b = static_cast<std::uint32_t>(std::max(advance, 0));
            abc.c = advance - static_cast<std::int32_t>(abc.b);
        }
        out[c - first] = abc;
    }
    return true;
}

bool get_text_extent_point32(Dc dc, const char16_t* text, int n, Size* size) {
    if (testing::should_fail(testing::Call::GetTextExtentPoint32)) return false;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    // Zero units is valid and yields width 0 with the font's full height.
    if (!f || size == nullptr || n < 0 || n > MAX_UNITS || (n > 0 && text == nullptr)) return false;
    std::int32_t width = 0;
    if (n > 0) {
        auto ext = extents(f, text, static_cast<std::size_t>(n));
        if (ext.empty()) return false;
        width = ext.back();
    }
    *size = Size{width, f->tm.height};
    return true;
}

bool get_text_extent_ex_point(Dc dc, const char16_t* text, int n, int max_extent, int* fit, int* dx, Size* size) {
    if (testing::should_fail(testing::Call::GetTextExtentExPoint)) return false;
    std::lock_guard lock(detail::mutex());
    auto f = font_of(dc);
    // Unlike get_text_extent_point32(), an empty or null text is refused here.
    if (!f || text == nullptr || n <= 0 || n > MAX_UNITS) return false;
    auto ext = extents(f, text, static_cast<std::size_t>(n));
    if (ext.empty()) return false;
    // dx must hold n entries and receives the cumulative extents, not per-character widths.
    if (dx != nullptr) std::copy(ext.begin(), ext.end(), dx);
    if (fit != nullptr) {
        int k = 0;
        while (k < n && ext[static_cast<std::size_t>(k)] <= max_extent) ++k;
        *fit = k;
    }
    if (size != nullptr) *size = Size{ext.back(), f->tm.height};
    return true;
}

// --- bitmaps and drawing ---------------------------------------------------------------------------------------

Bitmap create_dib_section(Dc dc, const BitmapInfo& info, std::uint32_t** bits) {
    // bits is cleared first, so every failure path leaves the caller with null.
    if (bits != nullptr) *bits = nullptr;
    if (testing::should_fail(testing::Call::CreateDibSection)) return {};
    std::lock_guard lock(detail::mutex());
    // Only 32-bit sections are made. A negative height means top-down rows, and INT32_MIN is
    // refused because its magnitude does not fit the int32 height.
    if (find_dc(dc) == nullptr || info.bit_count != 32 || info.width <= 0 || info.height == 0 ||
        info.height == INT32_MIN)
        return {};
    std::int64_t h = info.height < 0 ? -static_cast<std::int64_t>(info.height) : info.height;
    // Refused before allocating: 64 Mi pixels (256 MiB) is far past any surface the reader draws.
    if (static_cast<std::int64_t>(info.width) * h > (std::int64_t{1} << 26)) return {};
    auto bm = std::make_shared<BitmapData>();
    bm->width = info.width;
    bm->height = static_cast<std::int32_t>(h);
    bm->top_down = info.height < 0;
    // The pixels start as zero (black). *bits points into this vector, which is never resized, so
    // it stays valid until the bitmap is deleted.
    bm->pixels.assign(static_cast<std::size_t>(info.width) * static_cast<std::size_t>(h), 0);
    Table& t = table();
    std::uint32_t id = t.new_id();
    t.objects[id] = ObjectEntry{nullptr, bm, false, 0};
    if (bits != nullptr) *bits = bm->pixels.data();
    return Bitmap{id};
}

// Drawing writes pixels at once, so there is nothing to flush.
bool gdi_flush() { return true; }

namespace {

// The font pointer is not owned. ext_text_out() keeps its FontData alive through f and keep for as
// long as the list is used.
struct Placed {
    const FontData* font;
    FT_UInt glyph;
    std::int32_t x;
    std::int32_t y;  // baseline, y down
};

std::uint8_t mix(std::uint8_t dst, std::uint8_t src, unsigned cov) {
    // Blends by coverage with rounding to nearest: dst 0, src 255, cov 128 gives 32767 / 255 =
    // 128.
    return static_cast<std::uint8_t>((dst * (255u - cov) + src * cov + 127u) / 255u);
}

void blend(BitmapData& bm, const FT_Bitmap& glyph, std::int32_t left, std::int32_t top, std::uint32_t colorref,
           detail::RasterMode mode) {
    // The color is a COLORREF laid out as 0x00BBGGRR, while the pixels are 0x00RRGGBB, hence the
    // separate unpacking.
    auto tr = static_cast<std::uint8_t>(colorref & 0xFF);
    auto tg = static_cast<std::uint8_t>((colorref >> 8) & 0xFF);
    auto tb = static_cast<std::uint8_t>((colorref >> 16) & 0xFF);
    // An LCD bitmap holds three subpixel bytes per pixel, so it spans width / 3 columns and each
    // channel gets its own coverage.
    unsigned cols = glyph.pixel_mode == FT_PIXEL_MODE_LCD ? glyph.width / 3 : glyph.width;
    for (unsigned row = 0; row < glyph.rows; ++row) {
        std::int32_t y = top + static_cast<std::int32_t>(row);
        if (y < 0 || y >= bm.height) continue;
        // pitch may be negative, so it is multiplied as a signed offset.
        const unsigned char* src = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
        for (unsigned col = 0; col < cols; ++col) {
            std::int32_t x = left + static_cast<std::int32_t>(col);
            if (x < 0 || x >= bm.width) continue;
            unsigned cr, cg, cb;
            switch (glyph.pixel_mode) {
                case FT_PIXEL_MODE_LCD:
                    cr = src[3 * col];
                    cg = src[3 * col + 1];
                    cb = src[3 * col + 2];
                    if (mode == detail::RasterMode::LcdBgr) std::swap(cr, cb);
                    break;
                case FT_PIXEL_MODE_MONO:
                    // A mono bitmap packs eight pixels per byte, most significant bit first, and
                    // coverage is all or nothing.
                    cr = cg = cb = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                    break;
                default:
                    cr = cg = cb = src[col];
                    break;
            }
            // Pixels with no coverage are skipped so the destination is not rewritten.
            if ((cr | cg | cb) == 0) continue;
            std::uint32_t* p = bm.at(x, y);
            auto r = static_cast<std::uint8_t>((*p >> 16) & 0xFF);
            auto g = static_cast<std::uint8_t>((*p >> 8) & 0xFF);
            auto b = static_cast<std::uint8_t>(*p & 0xFF);
            *p = static_cast<std::uint32_t>(mix(r, tr, cr)) << 16 | static_cast<std::uint32_t>(mix(g, tg, cg)) << 8 |
                 mix(b, tb, cb);
        }
    }
}

}  // namespace

bool ext_text_out(Dc dc, int x, int y, std::uint32_t options, const Rect* rect, const char16_t* text,
                  std::uint32_t n, const int* dx) {
    if (testing::should_fail(testing::Call::ExtTextOut)) return false;
    std::lock_guard lock(detail::mutex());
    DcData* d = find_dc(dc);
    auto f = font_of(dc);
    auto bm = bitmap_of(dc);
    // Clipping and opaquing rectangles and all options are unsupported, so any of them makes the
    // call fail.
    if (d == nullptr || !f || !bm || options != 0 || rect != nullptr || (n > 0 && text == nullptr)) return false;
    if (n > static_cast<std::uint32_t>(MAX_UNITS)) return false;

    std::int32_t baseline = y + f->tm.ascent;
    // The baseline test comes first so that baseline alignment wins over the bottom test. The
    // default TA_TOP puts the baseline one ascent below y.
    if ((d->align & TA_BASELINE) == TA_BASELINE)
        baseline = y;
    else if (d->align & TA_BOTTOM)
        baseline = y - f->tm.descent;

    std::vector<Placed> placed;
    std::vector<std::shared_ptr<FontData>> keep;
    std::int32_t pen = x;
    if (shaped_path(*f, text, n)) {
        ShapedText st;
        if (!detail::shape_locked(f, text, n, &st)) return false;
        // Fallback faces chosen by shaping are kept alive here because Placed holds raw pointers
        // into them. The shaped path ignores dx.
        keep = st.fonts;
        for (const ShapedRun& run : st.runs)
            for (const ShapedGlyph& g : run.glyphs) {
                placed.push_back({st.fonts[g.font].get(), g.glyph, pen + g.x_offset, baseline - g.y_offset});
                pen += g.advance;
            }
    } else {
        for_each_char(text, n, [&](char32_t cp, std::size_t from, std::size_t to) {
            FT_UInt g = detail::glyph_index(*f, cp);
            placed.push_back({f.get(), g, pen, baseline});
            if (dx != nullptr) {
                // A surrogate pair advances the pen by both of its dx entries.
                for (std::size_t u = from; u < to; ++u) pen += dx[u];
            } else {
                pen += detail::glyph_advance(*f, g);
            }
        });
    }

    // The background fill is always white, one cell tall, from x to the final pen position,
    // clamped to the bitmap. A pen that ends left of x fills nothing.
    if (d->bk_mode == OPAQUE) {
        for (std::int32_t row = std::max(0, baseline - f->tm.ascent);
             row < std::min(bm->height, baseline + f->tm.descent); ++row)
            for (std::int32_t col = std::max(0, x); col < std::min(bm->width, pen); ++col) *bm->at(col, row) = 0xFFFFFF;
    }

    detail::RasterMode mode = detail::raster_mode();
    FT_Render_Mode render = mode == detail::RasterMode::Mono   ? FT_RENDER_MODE_MONO
                            : mode == detail::RasterMode::Grey ? FT_RENDER_MODE_NORMAL
                                                               : FT_RENDER_MODE_LCD;
    for (const Placed& p : placed) {
        // Glyphs that fail to load or render are skipped, and the call still succeeds.
        if (!detail::load_glyph(*p.font, p.glyph, mode == detail::RasterMode::Mono)) continue;
        FT_GlyphSlot slot = p.font->face->face->glyph;
        if (FT_Render_Glyph(slot, render) != 0) continue;
        // bitmap_top is measured up from the baseline, so subtracting it gives the glyph's top row
        // in y-down coordinates.
        blend(*bm, slot->bitmap, p.x + slot->bitmap_left, p.y - slot->bitmap_top, d->color, mode);
    }
    return true;
}

namespace testing {

std::size_t live_objects() {
    std::lock_guard lock(detail::mutex());
    const Table& t = table();
    std::size_t n = t.dcs.size();
    // Stock objects are left out, so the count returns to its starting value once every DC and
    // created object has been deleted.
    for (const auto& [id, e] : t.objects) n += e.stock ? 0 : 1;
    return n;
}

}  // namespace testing

}  // namespace gdi

namespace gdi {

std::optional<GlyphSource> glyph_source(Font font, char32_t cp) {
    std::lock_guard lock(detail::mutex());
    ObjectEntry* e = find_object(font.id);
    // Only a font entry that has an open face is accepted; unknown ids and bitmaps return nullopt.
    if (e == nullptr || !e->font || !e->font->face) return std::nullopt;
    const FontData& f = *e->font;
    std::shared_ptr<OpenFace> face = f.face;
    FT_UInt glyph = detail::glyph_index(f, cp);
    // A fallback face is looked up only when the font's own face lacks the character. Size,
    // emboldening and slant always come from the requested font, even when the face is a fallback.
    if (glyph == 0) {
        if (auto other = detail::fallback_face(cp)) {
            face = other;
            glyph = FT_Get_Char_Index(face->face, cp);
        }
    }
    // A character no face holds draws the font's own missing-glyph box, as GDI does.
    return GlyphSource{face->path, face->index, face->bytes, glyph, f.ppem, f.embolden, f.oblique};
}

}  // namespace gdi
