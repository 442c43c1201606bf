/*
 * Ties each texture's lifetime to shared handle state. alloc creates the texture through the
 * backend at once. Destroying the last handle copy queues its id under a mutex, and free_released
 * later drains that queue and destroys each id through the backend.
 */
#include "ui/texture.h"

#include <algorithm>

namespace ui {

TextureId NullTextureBackend::create(const std::string&, const ColorImage&, TextureOptions) {
    TextureId id{TextureId::Kind::User, next_++};
    live_.push_back(id);
    return id;
}

void NullTextureBackend::destroy(TextureId id) { std::erase(live_, id); }

TextureHandle::State::~State() {
    if (queue == nullptr) return;
    std::lock_guard lock(queue->m);
    queue->ids.push_back(id);
}

TextureManager::TextureManager(TextureBackend* backend)
    : backend_(backend), queue_(std::make_shared<TextureHandle::FreeQueue>()) {}

TextureHandle TextureManager::alloc(const std::string& name, const ColorImage& image, TextureOptions options) {
    TextureHandle h;
    h.s_ = std::make_shared<TextureHandle::State>();
    h.s_->id = backend_->create(name, image, options);
    h.s_->size = {image.width, image.height};
    h.s_->queue = queue_;
    return h;
}

void TextureManager::free_released() {
    std::vector<TextureId> ids;
    {
        std::lock_guard lock(queue_->m);
        // Swapping under the lock keeps the lock short; destroy runs unlocked, so handles dropped
        // meanwhile queue for the next call.
        ids.swap(queue_->ids);
    }
    for (TextureId id : ids) backend_->destroy(id);
}

uint32_t TextureManager::max_texture_side() const { return std::max<uint32_t>(1, backend_->max_texture_side()); }

}  // namespace ui
