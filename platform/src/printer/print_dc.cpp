#include "printer/print_dc.h"

#include "sys/utf8.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace printer {

namespace {

void set_colour(cairo_t* cr, std::uint32_t colorref) {
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
}

// The printer's own FreeType library: its faces are cairo's to use, apart from the GDI layer's.
std::mutex& ft_mutex() {
    static std::mutex m;
    return m;
}

FT_Library ft_library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        return FT_Init_FreeType(&l) == 0 ? l : nullptr;
    }();
    return lib;
}

// What a cairo face keeps alive: the FreeType face and the bytes a private font is read from.
struct FaceHold {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

const cairo_user_data_key_t FACE_HOLD{};

void release_face(void* p) {
    auto* hold = static_cast<FaceHold*>(p);
    {
        std::lock_guard lock(ft_mutex());
        FT_Done_Face(hold->face);
    }
    delete hold;
}

// A face with its simulation fixed: cairo finds a scaled font again by face, size and options
// alone, so one face serving both a regular and a simulated bold would hand back the first.
cairo_font_face_t* make_face(const gdi::GlyphSource& src, unsigned int synth) {
    auto hold = std::make_unique<FaceHold>();
    {
        std::lock_guard lock(ft_mutex());
        FT_Library lib = ft_library();
        if (lib == nullptr) return nullptr;
        const FT_Error err =
            src.bytes ? FT_New_Memory_Face(lib, src.bytes->data(), static_cast<FT_Long>(src.bytes->size()), src.index,
                                           &hold->face)
                      : FT_New_Face(lib, src.path.c_str(), src.index, &hold->face);
        if (err != 0) return nullptr;
    }
    hold->bytes = src.bytes;
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(hold->face, FT_LOAD_NO_HINTING);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &FACE_HOLD, hold.get(), release_face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        std::lock_guard lock(ft_mutex());
        FT_Done_Face(hold->face);
        return nullptr;
    }
    hold.release();
    cairo_ft_font_face_set_synthesize(face, synth);
    return face;
}

// The cairo faces printing made, for the life of the process. cairo keeps a finished job's scaled
// fonts for reuse, and through them their faces and font files: faces made anew for each job
// would pile up print after print, where shared ones let the next job find its fonts again.
// By font file, face index, the bytes a private font is read from and the simulation.
using FaceKey = std::tuple<std::string, long, const std::vector<std::uint8_t>*, unsigned int>;
struct Faces {
    std::mutex mutex;
    std::map<FaceKey, cairo_font_face_t*> made;
};

// Never destroyed: the faces stay reachable until the process ends.
Faces& faces() {
    static Faces* f = new Faces;
    return *f;
}

}  // namespace

PrintDc::PrintDc(cairo_surface_t* surface, double surface_units_per_pixel, int dpi, int width, int height,
                 double origin_x, double origin_y)
    : cr_(cairo_create(surface)), dpi_(dpi), width_(width), height_(height) {
    // cairo keeps a path's points to 1/256 of a surface unit. Where device pixels are not whole
    // units (a PDF's points), the edge of a clip or a picture drawn on a pixel's edge can land a
    // hair outside it, and a renderer then lets that whole pixel through: such edges are drawn a
    // little inside instead.
    const auto whole = [](double v) { return v == std::floor(v); };
    if (!(surface_units_per_pixel >= 1 && whole(surface_units_per_pixel) && whole(origin_x) && whole(origin_y)))
        inset_ = 1.0 / 16;
    cairo_translate(cr_, origin_x, origin_y);
    cairo_scale(cr_, surface_units_per_pixel, surface_units_per_pixel);
    // GDI fills whole device pixels: no blended edges.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

PrintDc::~PrintDc() {
    flush();
    cairo_destroy(cr_);
    for (auto& [key, font] : scaled_) cairo_scaled_font_destroy(font);
}

bool PrintDc::show_page() {
    flush();
    cairo_show_page(cr_);
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(cairo_get_target(cr_)) == CAIRO_STATUS_SUCCESS;
}

int PrintDc::get_device_caps(int index) const {
    switch (index) {
        case HORZRES: return width_;
        case VERTRES: return height_;
        case LOGPIXELSX:
        case LOGPIXELSY: return dpi_;
        default: return 0;
    }
}

int PrintDc::save_dc() {
    flush();
    cairo_save(cr_);
    saved_.push_back(state_);
    return ++level_;
}

bool PrintDc::restore_dc(int level) {
    flush();
    const int target = level < 0 ? level_ + level : level - 1;
    if (level == 0 || target < 0 || target >= level_) return false;
    for (; level_ > target; --level_) {
        cairo_restore(cr_);
        state_ = saved_.back();
        saved_.pop_back();
    }
    return true;
}

void PrintDc::pixels_path(int left, int top, int right, int bottom) {
    cairo_new_path(cr_);
    const double w = static_cast<double>(right) - left - 2 * inset_, h = static_cast<double>(bottom) - top - 2 * inset_;
    if (w <= 0 || h <= 0)
        cairo_rectangle(cr_, left, top, 0, 0);
    else
        cairo_rectangle(cr_, left + inset_, top + inset_, w, h);
}

void PrintDc::intersect_clip_rect(int left, int top, int right, int bottom) {
    flush();
    pixels_path(left, top, right, bottom);
    // Without antialiasing cairo rounds a clip to whole surface units: on a PDF, to points, which
    // can leave a picture's clip of a few pixels empty.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

bool PrintDc::fill_rect(const Rect& r, std::uint32_t colorref) {
    flush();
    if (r.right <= r.left || r.bottom <= r.top) return false;
    set_colour(cr_, colorref);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr_);
    return true;
}

bool PrintDc::ellipse(const Rect& box, std::uint32_t fill, std::uint32_t outline) {
    flush();
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return false;
    cairo_save(cr_);
    cairo_new_path(cr_);
    // The pen's centre runs half a pixel inside the box, so its pixels stay within it.
    cairo_translate(cr_, box.left + w / 2.0, box.top + h / 2.0);
    cairo_save(cr_);
    cairo_scale(cr_, (w - 1) / 2.0 > 0 ? (w - 1) / 2.0 : 0.5, (h - 1) / 2.0 > 0 ? (h - 1) / 2.0 : 0.5);
    cairo_arc(cr_, 0, 0, 1, 0, 6.283185307179586);
    cairo_restore(cr_);
    set_colour(cr_, fill);
    cairo_fill_preserve(cr_);
    set_colour(cr_, outline);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
    cairo_restore(cr_);
    return true;
}

bool PrintDc::stretch_dibits(const Rect& dest, int width, int height, const std::uint32_t* pixels) {
    flush();
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || pixels == nullptr) return false;
    // The picture is copied: cairo wants its own stride and keeps the pattern past this call.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy};
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    cairo_surface_mark_dirty(image.get());
    // The destination filled with the picture, not the picture painted under a clip, and the picture
    // padded past its edges: cairo rounds the bounds of a picture drawn by its nearest pixels to
    // whole surface units, on a PDF whole points, which cut small pictures short or lose them.
    // Padded, it has no bounds but the destination's; it also keeps the last row and column from
    // sampling past the picture where the scale is large.
    cairo_save(cr_);
    pixels_path(dest.left, dest.top, dest.right, dest.bottom);
    cairo_translate(cr_, dest.left, dest.top);
    cairo_scale(cr_, static_cast<double>(w) / width, static_cast<double>(h) / height);
    cairo_set_source_surface(cr_, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return true;
}

gdi::Font PrintDc::select_font(gdi::Font font) { return std::exchange(state_.font, font); }

std::uint32_t PrintDc::set_text_color(std::uint32_t colorref) {
    return std::exchange(state_.text_color, colorref & 0xFFFFFF);
}

void PrintDc::flush() {
    if (run_glyphs_.empty()) return;
    cairo_set_scaled_font(cr_, run_font_);
    set_colour(cr_, run_colour_);
    cairo_show_text_glyphs(cr_, run_utf8_.data(), static_cast<int>(run_utf8_.size()), run_glyphs_.data(),
                           static_cast<int>(run_glyphs_.size()), run_clusters_.data(),
                           static_cast<int>(run_clusters_.size()), static_cast<cairo_text_cluster_flags_t>(0));
    run_glyphs_.clear();
    run_clusters_.clear();
    run_utf8_.clear();
}

const PrintDc::GlyphPlace* PrintDc::place(char32_t cp) {
    const std::uint64_t key = std::uint64_t{state_.font.id} << 32 | cp;
    if (auto it = places_.find(key); it != places_.end()) return it->second.font != nullptr ? &it->second : nullptr;
    GlyphPlace& out = places_[key];
    const std::optional<gdi::GlyphSource> src = gdi::glyph_source(state_.font, cp);
    if (!src) return nullptr;
    const unsigned int synth = (src->embolden ? static_cast<unsigned int>(CAIRO_FT_SYNTHESIZE_BOLD) : 0u) |
                               (src->oblique ? static_cast<unsigned int>(CAIRO_FT_SYNTHESIZE_OBLIQUE) : 0u);
    cairo_font_face_t* face = nullptr;
    {
        Faces& shared = faces();
        const FaceKey face_key{src->path, src->index, src->bytes.get(), synth};
        std::lock_guard lock(shared.mutex);
        auto it = shared.made.find(face_key);
        if (it == shared.made.end()) {
            cairo_font_face_t* made = make_face(*src, synth);
            if (made == nullptr) return nullptr;
            it = shared.made.emplace(face_key, made).first;
        }
        face = it->second;
    }
    const auto scaled_key = std::make_pair(face, src->ppem);
    auto scaled = scaled_.find(scaled_key);
    if (scaled == scaled_.end()) {
        cairo_save(cr_);
        cairo_set_font_face(cr_, face);
        cairo_set_font_size(cr_, src->ppem);
        cairo_scaled_font_t* made = cairo_scaled_font_reference(cairo_get_scaled_font(cr_));
        cairo_restore(cr_);
        if (cairo_scaled_font_status(made) != CAIRO_STATUS_SUCCESS) {
            cairo_scaled_font_destroy(made);
            return nullptr;
        }
        scaled = scaled_.emplace(scaled_key, made).first;
    }
    out = {scaled->second, src->glyph};
    return &out;
}

bool PrintDc::ext_text_out(int x, int y, const char16_t* units, std::size_t n) {
    if (!state_.font) return false;
    double pen = x;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        const GlyphPlace* at = place(cp);
        if (at == nullptr) continue;
        if (at->font != run_font_ || state_.text_color != run_colour_) {
            flush();
            run_font_ = at->font;
            run_colour_ = state_.text_color;
        }
        // The character goes with its glyph, so text pulled out of a PDF reads as printed.
        const std::size_t before = run_utf8_.size();
        sys::utf8::append(run_utf8_, cp);
        cairo_glyph_t glyph{at->glyph, pen, static_cast<double>(y)};
        run_glyphs_.push_back(glyph);
        run_clusters_.push_back({static_cast<int>(run_utf8_.size() - before), 1});
        if (i + 1 < n) {
            cairo_text_extents_t ext;
            cairo_scaled_font_glyph_extents(at->font, &glyph, 1, &ext);
            pen += ext.x_advance;
        }
    }
    return true;
}

}  // namespace printer
