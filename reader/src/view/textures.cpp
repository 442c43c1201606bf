#include "view/textures.h"

#include "layout/fonts.h"
#include "text/fonts.h"
#include "text/text_job.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace view {

images::Texture ToolkitTextures::create(const std::string& name, gfx::ColorImage image, gfx::TextureOptions options) {
    auto handle = std::make_shared<ui::TextureHandle>(ctx_.textures().alloc(name, image, options));
    const auto [width, height] = handle->size();
    return {handle->id(), width, height, std::move(handle)};
}

void paint_image(ui::Context& ctx, const ui::Painter& painter, gfx::Rect rect, std::uint16_t record,
                 const qr::read::doc::Document& doc, images::TextureCache& cache, const layout::PageStyle& style) {
    ToolkitTextures sink(ctx);
    const images::TextureEntry* entry = cache.obtain(record, doc, sink);
    if (entry == nullptr) {
        ctx.request_repaint();
        painter.rect_filled(rect, {}, style.colours[layout::COLOUR_PANEL]);
        return;
    }
    if (const auto* texture = std::get_if<images::Texture>(&entry->content)) {
        painter.image(texture->id, rect, {{0, 0}, {1, 1}}, gfx::Color32::WHITE);
        return;
    }
    paint_message(ctx, painter, rect, std::get<std::string>(entry->content), style);
}

void paint_message(ui::Context& ctx, const ui::Painter& painter, gfx::Rect rect, std::string_view message,
                   const layout::PageStyle& style) {
    const gfx::CornerRadius corners = gfx::CornerRadius::same(3);
    painter.rect_filled(rect, corners, style.colours[layout::COLOUR_PANEL]);
    painter.rect_stroke(rect, corners, {1, style.colours[layout::COLOUR_PLACEHOLDER_BORDER]}, ui::StrokeKind::Inside);

    const gfx::Color32 muted = style.colours[layout::COLOUR_SECONDARY_TEXT];
    const text::FontId font{std::max(style.font_px * 0.6f, 8.0f),
                            text::FontFamily::named(std::string(
                                layout::SLOT_FAMILY_NAMES[layout::face_index(layout::SLOT_SANS, false, false)]))};
    const auto galley = ctx.text().fonts->layout_cached(
        text::TextJob::simple(message, font, muted, std::max(rect.width() - 6, 8.0f)));
    // Long messages stay inside the box.
    painter.with_clip_rect(ui::shrink(rect, 2)).galley({rect.min.x + 3, rect.min.y + 2}, galley, muted);
}

}  // namespace view
