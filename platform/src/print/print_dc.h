// The printer device context: the GDI calls printing makes, drawn through cairo. Device units are
// printer pixels; the surface may be a PDF (real output) or an image (tests, comparisons).
#pragma once

#include <cstdint>

using cairo_t = struct _cairo;
using cairo_surface_t = struct _cairo_surface;

namespace print {

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class PrintDc {
public:
    // Draws on `surface`; one device pixel is `surface_units_per_pixel` surface units (72/600
    // for a PDF at 600 dpi, 1 for an image surface of device pixels).
    // Device pixel (0, 0) is at (`origin_x`, `origin_y`) surface units: the printable area's corner.
    PrintDc(cairo_surface_t* surface, double surface_units_per_pixel, int dpi, int width, int height,
            double origin_x = 0, double origin_y = 0);
    ~PrintDc();
    PrintDc(const PrintDc&) = delete;
    PrintDc& operator=(const PrintDc&) = delete;

    int get_device_caps(int index) const;
    // The new save level (from 1), or 0 when the state could not be saved.
    int save_dc();
    // `level` > 0: back to that save; < 0: that many saves back. False when no such save exists.
    bool restore_dc(int level);
    // Narrows the clip to the rectangle, right and bottom edges excluded.
    void intersect_clip_rect(int left, int top, int right, int bottom);
    // Fills device pixels [left, right) × [top, bottom) with 0x00BBGGRR; false when the
    // rectangle is empty.
    bool fill_rect(const Rect& r, std::uint32_t colorref);

    // An ellipse inside the box's pixels [left, right) × [top, bottom): `fill` inside, a one-pixel
    // `outline` on its edge. Nothing for an empty box.
    bool ellipse(const Rect& box, std::uint32_t fill, std::uint32_t outline);
    // Scales a top-down picture of 0xXXRRGGBB pixels (width × height, rows `width` apart) onto
    // `dest` by the nearest source pixel.
    bool stretch_dibits(const Rect& dest, int width, int height, const std::uint32_t* pixels);

    // Ends the sheet on a paged surface; false when the surface has failed.
    bool show_page();

private:
    cairo_t* cr_;
    int dpi_, width_, height_;
    int level_ = 0;
};

}  // namespace print
