// The OpenGL 3 renderer shared by both context kinds (GLX and EGL): ImGui's stock
// OpenGL 3 back end for draw data, plus our textures and the read-back.
#pragma once

#include "shell/app.h"
#include "ui/texture.h"

#include <string>

struct ImDrawData;

namespace shell {

class GlRenderer final : public ui::TextureBackend {
  public:
    // Needs a current context of at least OpenGL 3.2 core and the ImGui context current.
    // Answers an error text, or empty on success.
    std::string init();
    void shutdown();

    ui::TextureId create(const std::string& name, const ui::ColorImage& image, ui::TextureOptions options) override;
    void destroy(ui::TextureId id) override;
    uint32_t max_texture_side() const override { return max_side_; }

    // The glyph atlas texture: made once at the atlas's fixed size, then updated in place.
    void* create_atlas(uint32_t width, uint32_t height);
    void upload_atlas(uint32_t x, uint32_t y, const ui::ColorImage& pixels);
    void render(ImDrawData* data, int fb_width, int fb_height, std::array<float, 4> clear);
    // The back buffer as straight RGBA rows from the top, alpha forced opaque; an empty
    // image when there is not the memory for it.
    ui::ColorImage read_back(int fb_width, int fb_height);
    // Non-zero GL reset status as a reason, when the driver reports one.
    std::optional<DeviceLostReason> reset_status();
    AdapterInfo adapter_info() const;

  private:
    uint32_t max_side_ = 0;
    unsigned atlas_ = 0;
    bool initialised_ = false;
    using ResetStatusFn = unsigned (*)();
    ResetStatusFn get_reset_status_ = nullptr;
};

}  // namespace shell
