/*
 * Draws the GDI calls printing makes onto one cairo context whose user unit is one device pixel,
 * so every method works in printer pixels. save_dc and restore_dc map GDI's numbered save levels
 * onto cairo's save stack, and level_ counts the saves so that a restore pops exactly the ones
 * made. Fills are not antialiased. Pictures are copied into a cairo image and scaled by nearest
 * pixel, and show_page ends the sheet and reports a failure of either the context or its surface.
 */
#include "print/print_dc.h"

#include <cairo.h>

#include <memory>

namespace print {

namespace {

// COLORREF keeps red in the low byte: 0x0000FF is pure red, 0xFF0000 pure blue.
void set_colour(cairo_t* cr, std::uint32_t colorref) {
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
}

}  // namespace

PrintDc::PrintDc(cairo_surface_t* surface, double surface_units_per_pixel, int dpi, int width, int height,
                 double origin_x, double origin_y)
    : cr_(cairo_create(surface)), dpi_(dpi), width_(width), height_(height) {
    // The translation comes before the scale, so the origin is in surface units. For a PDF at 600
    // dpi (scale 0.12), device pixel x=100 lands at origin_x + 12 points.
    cairo_translate(cr_, origin_x, origin_y);
    cairo_scale(cr_, surface_units_per_pixel, surface_units_per_pixel);
    // GDI fills whole device pixels: no blended edges.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

PrintDc::~PrintDc() { cairo_destroy(cr_); }

bool PrintDc::show_page() {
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
    cairo_save(cr_);
    return ++level_;
}

bool PrintDc::restore_dc(int level) {
    // With level_ = 3, restore_dc(2) targets 1 and pops two saves, while restore_dc(-1) targets 2
    // and pops one. A level of 0 or an out-of-range target pops nothing.
    const int target = level < 0 ? level_ + level : level - 1;
    if (level == 0 || target < 0 || target >= level_) return false;
    for (; level_ > target; --level_) cairo_restore(cr_);
    return true;
}

void PrintDc::intersect_clip_rect(int left, int top, int right, int bottom) {
    cairo_new_path(cr_);
    // An inverted rectangle becomes a zero-size one, so the clip becomes empty rather than
    // flipped.
    cairo_rectangle(cr_, left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0);
    cairo_clip(cr_);
}

bool PrintDc::fill_rect(const Rect& r, std::uint32_t colorref) {
    if (r.right <= r.left || r.bottom <= r.top) return false;
    set_colour(cr_, colorref);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_fill(cr_);
    return true;
}

bool PrintDc::ellipse(const Rect& box, std::uint32_t fill, std::uint32_t outline) {
    const int w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0) return false;
    cairo_save(cr_);
    cairo_new_path(cr_);
    // The pen's centre runs half a pixel inside the box, so its pixels stay within it.
    cairo_translate(cr_, box.left + w / 2.0, box.top + h / 2.0);
    cairo_save(cr_);
    // The radii are (w-1)/2, so for w=10 the pen's centre runs from left+0.5 to left+9.5. Widths 1
    // and 2 both use a radius of 0.5.
    cairo_scale(cr_, (w - 1) / 2.0 > 0 ? (w - 1) / 2.0 : 0.5, (h - 1) / 2.0 > 0 ? (h - 1) / 2.0 : 0.5);
    cairo_arc(cr_, 0, 0, 1, 0, 6.283185307179586);
    // The scale is restored before stroking, so the one-unit line width is one device pixel rather
    // than being stretched by the radii.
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
    const int w = dest.right - dest.left, h = dest.bottom - dest.top;
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0 || pixels == nullptr) return false;
    // The picture is copied: cairo wants its own stride and keeps the pattern past this call.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image{
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), &cairo_surface_destroy};
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return false;
    // Direct writes to the image's data must come after a flush and before mark_dirty.
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    // Rows are copied one at a time because the stride may exceed width*4. RGB24 ignores each
    // pixel's top byte.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    cairo_surface_mark_dirty(image.get());
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, dest.left, dest.top, w, h);
    cairo_clip(cr_);
    cairo_translate(cr_, dest.left, dest.top);
    // Each axis scales separately: a 100×50 picture into a 200×200 destination scales by 2 and 4.
    cairo_scale(cr_, static_cast<double>(w) / width, static_cast<double>(h) / height);
    cairo_set_source_surface(cr_, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
    return true;
}

}  // namespace print
