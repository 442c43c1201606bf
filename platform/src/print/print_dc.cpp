#include "print/print_dc.h"

#include <cairo.h>

namespace print {

namespace {

void set_colour(cairo_t* cr, std::uint32_t colorref) {
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
}

}  // namespace

PrintDc::PrintDc(cairo_surface_t* surface, double surface_units_per_pixel, int dpi, int width, int height)
    : cr_(cairo_create(surface)), dpi_(dpi), width_(width), height_(height) {
    cairo_scale(cr_, surface_units_per_pixel, surface_units_per_pixel);
    // GDI fills whole device pixels: no blended edges.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

PrintDc::~PrintDc() { cairo_destroy(cr_); }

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
    const int target = level < 0 ? level_ + level : level - 1;
    if (level == 0 || target < 0 || target >= level_) return false;
    for (; level_ > target; --level_) cairo_restore(cr_);
    return true;
}

void PrintDc::intersect_clip_rect(int left, int top, int right, int bottom) {
    cairo_new_path(cr_);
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

}  // namespace print
