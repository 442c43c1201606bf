// Painting a document image's content rectangle from the open document's texture cache: the
// image's texture, the placeholder of an image that cannot be shown, or a flat box while the image
// waits for a later frame's decoding budget.
#pragma once

#include "images/texture_cache.h"
#include "layout/page_style.h"
#include "ui/context.h"
#include "ui/painter.h"

#include <cstdint>
#include <string_view>

namespace view {

// The toolkit's texture manager as the cache's sink; the largest side is the renderer's.
class ToolkitTextures final : public images::TextureSink {
public:
    explicit ToolkitTextures(ui::Context& ctx) : ctx_(ctx) {}
    std::uint32_t max_texture_side() const override { return ctx_.max_texture_side(); }
    images::Texture create(const std::string& name, gfx::ColorImage image, gfx::TextureOptions options) override;

private:
    ui::Context& ctx_;
};

// Paints image `record` of `doc` over `rect` (points). An image left waiting asks for another frame.
void paint_image(ui::Context& ctx, const ui::Painter& painter, gfx::Rect rect, std::uint16_t record,
                 const qr::read::doc::Document& doc, images::TextureCache& cache, const layout::PageStyle& style);

// The placeholder box of an image that cannot be shown, with its message.
void paint_message(ui::Context& ctx, const ui::Painter& painter, gfx::Rect rect, std::string_view message,
                   const layout::PageStyle& style);

}  // namespace view
