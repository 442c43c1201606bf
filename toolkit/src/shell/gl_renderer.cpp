/*
 * Draws the toolkit's frames through ImGui's OpenGL 3 back end and manages its textures by their
 * GL names. init must run first, with a current context: it checks the GL version, picks the
 * shader dialect, uploads ImGui's own font objects, and looks up a reset-status entry point.
 * shutdown calls ImGui's shutdown only if init got that far. The glyph atlas is created once and
 * then patched region by region. render clears and draws a frame, and read_back copies that frame
 * out with its rows turned top-down.
 */
#include "shell/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstring>

#ifndef GL_CLAMP_TO_EDGE
// Headers without these get the enum values the OpenGL registry defines.
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_GUILTY_CONTEXT_RESET
#define GL_GUILTY_CONTEXT_RESET 0x8253
#define GL_INNOCENT_CONTEXT_RESET 0x8254
#define GL_UNKNOWN_CONTEXT_RESET 0x8255
#endif

namespace shell {

namespace {
// glGetString gives null with no current context; callers then see an empty string.
std::string gl_string(GLenum e) {
    const GLubyte* s = glGetString(e);
    return s != nullptr ? reinterpret_cast<const char*>(s) : std::string();
}
}  // namespace

std::string GlRenderer::init() {
    GLint major = 0, minor = 0;
    std::string version = gl_string(GL_VERSION);
    // "4.6 Mesa" parses to 46 and passes, while "3.1" gives 31 and is refused. An empty or
    // unparsable version makes sscanf return fewer than 2 and is refused too.
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2 || major * 10 + minor < 32)
        return "OpenGL 3.2 or later needed, the context gives " + (version.empty() ? std::string("none") : version);
    // GL 3.3 and later get GLSL 330 core, and 3.2 gets GLSL 1.50, the dialect it pairs with.
    const char* glsl = major * 10 + minor >= 33 ? "#version 330 core" : "#version 150";
    if (!ImGui_ImplOpenGL3_Init(glsl)) return "the OpenGL 3 renderer did not start";
    // Upload ImGui's atlas now, before the first frame could do it lazily.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    // Set only once ImGui's back end started, so shutdown never shuts down what never began.
    initialised_ = true;
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    max_side_ = side > 0 ? uint32_t(side) : 1;
    // The names are tried in order, and the first one that resolves stops the lookups. Core 4.5 or
    // either robustness extension is required, otherwise the pointer stays null and reset_status
    // reports nothing.
    for (const char* n : {"glGetGraphicsResetStatus", "glGetGraphicsResetStatusKHR", "glGetGraphicsResetStatusARB"}) {
        if (get_reset_status_ == nullptr && (major > 4 || (major == 4 && minor >= 5) || glfwExtensionSupported("GL_KHR_robustness") ||
                                             glfwExtensionSupported("GL_ARB_robustness")))
            get_reset_status_ = reinterpret_cast<ResetStatusFn>(glfwGetProcAddress(n));
    }
    return {};
}

void GlRenderer::shutdown() {
    if (initialised_) ImGui_ImplOpenGL3_Shutdown();
    initialised_ = false;
}

// The current 2D binding is saved and restored, so the texture ImGui or a caller has bound stays
// bound.
ui::TextureId GlRenderer::create(const std::string&, const ui::ColorImage& image, ui::TextureOptions options) {
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    auto filter = [](ui::TextureFilter f) { return f == ui::TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(options.magnification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(options.minification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // These reset any unpack state left by others, so the rows are read tightly packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A 2×2 image needs 16 bytes. With 15 bytes, or a zero side, a 1×1 texture with undefined
    // contents is made instead, so a usable texture name still comes back.
    const bool ok = image.width > 0 && image.height > 0 && image.rgba.size() == size_t(image.width) * image.height * 4;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ok ? GLsizei(image.width) : 1, ok ? GLsizei(image.height) : 1, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, ok ? image.rgba.data() : nullptr);
    glBindTexture(GL_TEXTURE_2D, GLuint(last));
    return {ui::TextureId::Kind::User, tex};
}

void GlRenderer::destroy(ui::TextureId id) {
    GLuint tex = GLuint(id.id);
    glDeleteTextures(1, &tex);
}

void* GlRenderer::create_atlas(uint32_t width, uint32_t height) {
    ui::ColorImage empty;
    empty.width = width;
    empty.height = height;
    // Zero-filled, so unused atlas cells are fully transparent.
    empty.rgba.assign(size_t(width) * height * 4, 0);
    // Linear: equal to nearest for pixel-aligned quads, kinder to the italic skew.
    atlas_ = GLuint(create("glyph-atlas", empty, {ui::TextureFilter::Linear, ui::TextureFilter::Linear}).id);
    // The GL name travels as the pointer's value.
    return reinterpret_cast<void*>(uintptr_t(atlas_));
}

void GlRenderer::upload_atlas(uint32_t x, uint32_t y, const ui::ColorImage& pixels) {
    // Ignored until create_atlas has run, or when the pixel data does not match its stated size.
    if (atlas_ == 0 || pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != size_t(pixels.width) * pixels.height * 4)
        return;
    GLint last = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
    glBindTexture(GL_TEXTURE_2D, atlas_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(pixels.width), GLsizei(pixels.height), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(last));
}

void GlRenderer::render(ImDrawData* data, int fb_width, int fb_height, std::array<float, 4> clear) {
    // Reset every frame, in framebuffer pixels, so a resize takes effect at once.
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    if (data != nullptr) ImGui_ImplOpenGL3_RenderDrawData(data);
}

// The function-try-block also covers both allocations below.
ui::ColorImage GlRenderer::read_back(int w, int h) try {
    ui::ColorImage img;
    if (w <= 0 || h <= 0) return img;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reading the back buffer shows what render drew only before the frame is swapped.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    img.rgba.resize(rows.size());
    const size_t stride = size_t(w) * 4;
    for (int y = 0; y < h; ++y)  // GL rows run bottom-up
        std::memcpy(img.rgba.data() + size_t(y) * stride, rows.data() + size_t(h - 1 - y) * stride, stride);
    for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // the window is opaque
    return img;
} catch (const std::bad_alloc&) {
    // Too large to hold twice in memory: the capture comes back without pixels.
    return {};
}

std::optional<DeviceLostReason> GlRenderer::reset_status() {
    if (get_reset_status_ == nullptr) return std::nullopt;
    // 0 is GL_NO_ERROR, meaning no reset. Any value not matched below, GL_UNKNOWN_CONTEXT_RESET
    // included, maps to Unknown.
    switch (get_reset_status_()) {
        case 0: return std::nullopt;
        case GL_GUILTY_CONTEXT_RESET: return DeviceLostReason::Guilty;
        case GL_INNOCENT_CONTEXT_RESET: return DeviceLostReason::Innocent;
        default: return DeviceLostReason::Unknown;
    }
}

AdapterInfo GlRenderer::adapter_info() const {
    return {gl_string(GL_RENDERER), "Gl", gl_string(GL_VENDOR), gl_string(GL_VERSION)};
}

}  // namespace shell
