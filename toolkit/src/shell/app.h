// What the shell runs: the application interface (in the order the shell calls it),
// the creation context handed to the application creator, and the launch options.
#pragma once

#include "ui/context.h"
#include "ui/geom.h"
#include "ui/input.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// Key-value store handed to Application::save; the shell itself keeps nothing on disk.
class Storage {
  public:
    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, std::string value);

  private:
    std::map<std::string, std::string> values_;
};

struct AdapterInfo {
    std::string name;         // GL_RENDERER
    std::string backend;      // "Gl"
    std::string driver;       // GL_VENDOR
    std::string driver_info;  // GL_VERSION
};

enum class DeviceLostReason : uint8_t { Unknown, Guilty, Innocent };
const char* device_lost_reason_name(DeviceLostReason reason);

// The GPU renderer's state as the application sees it.
class GpuRendererState {
  public:
    explicit GpuRendererState(AdapterInfo info) : info_(std::move(info)) {}
    const AdapterInfo& adapter_info() const { return info_; }
    const std::string& renderer_name() const { return name_; }
    // Replaces any earlier callback. Called on the main thread when the device is lost.
    void set_device_lost_callback(std::function<void(DeviceLostReason, std::string)> callback) { lost_ = std::move(callback); }
    void device_lost(DeviceLostReason reason, const std::string& message) const {
        if (lost_) lost_(reason, message);
    }

  private:
    AdapterInfo info_;
    std::string name_ = "gl-glx";
    std::function<void(DeviceLostReason, std::string)> lost_;
};

struct GlContextInfo {
    std::string renderer_name;  // "OpenGL (EGL)"
};

struct CreationContext {
    ui::Context& ctx;
    GpuRendererState* gpu = nullptr;        // set when the GPU renderer runs; the application may hook its device loss
    const GlContextInfo* gl = nullptr;      // set when the OpenGL renderer runs
};

// Per-frame information for the application.
struct Frame {
    const GpuRendererState* gpu = nullptr;
    const GlContextInfo* gl = nullptr;
};

class Application {
  public:
    virtual ~Application() = default;
    virtual void logic(ui::Context&, Frame&) {}
    virtual void update(ui::Context& ctx, Frame& frame) = 0;
    virtual void save(Storage&) {}
    virtual void on_exit() {}
    virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
    // Straight RGBA, 0..1.
    virtual std::array<float, 4> clear_color() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
    // Sees the frame's raw input before the context does; may remove events.
    virtual void raw_input_hook(ui::Context&, ui::RawInput&) {}
};

using AppCreator = std::function<std::unique_ptr<Application>(CreationContext&)>;

enum class RendererKind : uint8_t { Gpu, OpenGl };

struct ViewportBuilder {
    std::string title;
    ui::Vec2 inner_size{1280, 800};     // created as that many pixels
    ui::Vec2 min_inner_size{0, 0};
    std::optional<ui::ColorImage> icon;
    bool resizable = true;
    bool drag_and_drop = true;
};

// The GPU renderer's back ends: TK_GPU_BACKENDS (a comma list) when set, else "gl".
std::vector<std::string> default_gpu_backends();

struct NativeOptions {
    ViewportBuilder viewport;
    RendererKind renderer = RendererKind::Gpu;
    std::vector<std::string> gpu_backends = default_gpu_backends();
    bool vsync = true;
    ui::ContextOptions context;
};

struct LaunchError {
    enum class Kind : uint8_t { GpuUnavailable, Window, Other } kind;
    std::string text;
};

// Success, or why the launch failed; a GpuUnavailable error invites a retry with the
// OpenGL renderer.
class LaunchResult {
  public:
    LaunchResult() = default;
    LaunchResult(LaunchError e) : error_(std::move(e)) {}
    bool ok() const { return !error_; }
    const LaunchError& error() const { return *error_; }

  private:
    std::optional<LaunchError> error_;
};

// Opens the window and runs it on the calling thread until it closes.
LaunchResult run_native(const std::string& app_name, NativeOptions options, AppCreator creator);

}  // namespace shell
