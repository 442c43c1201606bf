// The printer device context: the GDI calls printing makes, drawn through cairo. Device units are
// printer pixels; the surface may be a PDF (real output) or an image (tests, comparisons).
#pragma once

#include "gdi/gdi.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <cairo.h>

namespace printer {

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

    // The font `ext_text_out` draws with; returns the one selected before (none at first).
    gdi::Font select_font(gdi::Font font);
    // 0x00BBGGRR; returns the colour before.
    std::uint32_t set_text_color(std::uint32_t colorref);
    // Draws UTF-16 text with its baseline at `y`, its pen starting at `x`, in the selected font
    // and text colour, over a transparent background: the only alignment and mode printing uses.
    // A character the font lacks is drawn from the face GDI would link in. False without a font.
    bool ext_text_out(int x, int y, const char16_t* units, std::size_t n);

    // Draws the glyphs still held back: text is sent to cairo in runs of one font and colour,
    // before anything else is drawn or the state changes. Call it before reading an image surface.
    void flush();

    // Ends the sheet on a paged surface; false when the surface has failed.
    bool show_page();

private:
    cairo_t* cr_;
    int dpi_, width_, height_;
    // How far inside a pixel's edge the edges of clips and pictures are drawn, in device pixels.
    double inset_ = 0;
    // The path of device pixels [left, right) × [top, bottom).
    void pixels_path(int left, int top, int right, int bottom);
    int level_ = 0;
    // The GDI state cairo does not keep, saved beside each cairo_save.
    struct State {
        gdi::Font font;
        std::uint32_t text_color = 0;
    };
    State state_;
    std::vector<State> saved_;
    // Scaled fonts by face (shared by every job, one per simulation) and size; and where each
    // (font, character) is drawn from.
    std::map<std::pair<cairo_font_face_t*, int>, cairo_scaled_font_t*> scaled_;
    struct GlyphPlace {
        cairo_scaled_font_t* font = nullptr;
        std::uint32_t glyph = 0;
    };
    std::unordered_map<std::uint64_t, GlyphPlace> places_;
    const GlyphPlace* place(char32_t cp);
    // The run of glyphs not drawn yet, all in `run_font_` and `run_colour_`.
    std::vector<cairo_glyph_t> run_glyphs_;
    std::vector<cairo_text_cluster_t> run_clusters_;
    std::string run_utf8_;
    cairo_scaled_font_t* run_font_ = nullptr;
    std::uint32_t run_colour_ = 0;
};

}  // namespace printer
