// ImGui's own widgets drawing from the text engine's glyph atlas: one ImFont per font
// and scale whose glyphs are the engine's, added as strings need them, so standard
// widgets show every script the engine can lay out, from the same texture as galleys.
#pragma once

#include "ui/geom.h"


#include "text/fonts.h"

#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

struct ImFont;
struct ImFontAtlas;

namespace ui {

class FontBridge {
  public:
    FontBridge();
    ~FontBridge();
    FontBridge(const FontBridge&) = delete;
    FontBridge& operator=(const FontBridge&) = delete;

    // The ImFont for a font at this scale; Latin-1 and the punctuation ImGui needs are
    // there from the start. `atlas` is ImGui's atlas the font claims to belong to.
    ImFont* imfont(text::Fonts& fonts, ImFontAtlas* atlas, const text::FontId& id, float pixels_per_point);
    // Adds the characters of `utf8` that the font lacks.
    void ensure(text::Fonts& fonts, ImFont* font, std::string_view utf8);
    // After the atlas was emptied every glyph is laid out again (call before ImGui's frame).
    void sync_generation(text::Fonts& fonts);

  private:
    struct Entry;
    void add(text::Fonts& fonts, Entry& e, const std::set<char32_t>& chars);
    void refill(text::Fonts& fonts, Entry& e);
    std::map<std::pair<std::string, int64_t>, std::unique_ptr<Entry>> entries_;
    uint64_t generation_ = 0;
};

}  // namespace ui

