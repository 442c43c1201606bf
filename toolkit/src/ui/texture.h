// Named textures from straight RGBA images. The renderer creates them at once (the UI
// thread owns the GL context); releasing a handle frees the texture after the frame,
// since the frame's draw lists may still name it.
#pragma once

#include "ui/geom.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

// What a renderer provides. A headless context uses NullTextureBackend.
class TextureBackend {
  public:
    virtual ~TextureBackend() = default;
    virtual TextureId create(const std::string& name, const ColorImage& image, TextureOptions options) = 0;
    virtual void destroy(TextureId id) = 0;
    virtual uint32_t max_texture_side() const = 0;
};

// Hands out distinct ids and remembers what lives, for tests and windowless runs.
class NullTextureBackend final : public TextureBackend {
  public:
    TextureId create(const std::string& name, const ColorImage& image, TextureOptions options) override;
    void destroy(TextureId id) override;
    uint32_t max_texture_side() const override { return 16384; }
    size_t live() const { return live_.size(); }

  private:
    uint64_t next_ = 1000;
    std::vector<TextureId> live_;
};

class TextureManager;

// Owns one texture; dropping the last copy queues it for freeing.
class TextureHandle {
  public:
    TextureHandle() = default;
    TextureId id() const { return s_ ? s_->id : TextureId{}; }
    std::array<uint32_t, 2> size() const { return s_ ? s_->size : std::array<uint32_t, 2>{0, 0}; }
    explicit operator bool() const { return s_ != nullptr; }

  private:
    friend class TextureManager;
    struct FreeQueue {
        std::mutex m;
        std::vector<TextureId> ids;
    };
    struct State {
        TextureId id;
        std::array<uint32_t, 2> size{0, 0};
        std::shared_ptr<FreeQueue> queue;
        ~State();
    };
    std::shared_ptr<State> s_;
};

class TextureManager {
  public:
    explicit TextureManager(TextureBackend* backend);
    // Creates the texture now; the name is for logs and debugging only.
    TextureHandle alloc(const std::string& name, const ColorImage& image, TextureOptions options);
    // Frees what was released; the shell calls it after rendering the frame.
    void free_released();
    uint32_t max_texture_side() const;
    void set_backend(TextureBackend* backend) { backend_ = backend; }

  private:
    TextureBackend* backend_;
    std::shared_ptr<TextureHandle::FreeQueue> queue_;
};

}  // namespace ui
