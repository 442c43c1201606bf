// Opens a window with French and Cyrillic text, a button, an image, a menu bar and a
// dialog, writes a screenshot PNG and checks it: size, exact pixels of the panel fill
// and of the image, ink in the text regions. The GPU renderer is tried first; when it
// is unavailable the OpenGL renderer takes over, as the reader does.
//   smoke_window <out.png> [--expect-renderer gpu|opengl] [--expect-scale S]
#include "shell/app.h"
#include "shell/png.h"
#include "ui/context.h"
#include "ui/painter.h"
#include "ui/ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The window's inner size; main requires the decoded screenshot to have exactly these dimensions.
constexpr int WIDTH = 480, HEIGHT = 360;
constexpr ui::Color32 PANEL{0xF4, 0xF3, 0xEF, 255};
// The checker's two cell colours, compared as exact RGB in the screenshot.
constexpr ui::Color32 CHECK_A{0x0E, 0x6B, 0x5C, 255};
constexpr ui::Color32 CHECK_B{0xFC, 0xE3, 0xA0, 255};
// 64 × 64 points for a 16 × 16 image, so at one pixel per point each 4-texel cell covers 16 screen
// pixels; main samples (26, 202) in the first cell and (42, 202) in the next.
constexpr ui::Rect IMAGE_RECT{{24, 200}, {88, 264}};   // points; 16×16 checker of 4×4 cells
constexpr ui::Rect TEXT_RECT{{24, 60}, {420, 84}};     // the French line
constexpr ui::Rect BUTTON_RECT{{24, 110}, {224, 140}};  // the Cyrillic and French button

// Filled by the application and read by main after the run; main replaces it with a fresh value
// before the OpenGL retry.
struct Shared {
    std::optional<ui::ColorImage> captured;
    std::string written;  // the failure text, or empty
    bool done = false;
    // The display's native pixels per point, recorded every frame for --expect-scale.
    float ppp = 0;
    bool native_scale = false;  // draw at the display's scale; only size and ink are checked
};

// Draws the same scene each frame, asks for a screenshot on frame 8, writes it as PNG in the first
// frame that finds it stored, then closes.
class Smoke final : public shell::Application {
  public:
    // The checker is built and uploaded once; image_ keeps its handle for every frame's draw.
    Smoke(shell::CreationContext& cc, Shared& shared, std::string out) : shared_(shared), out_(std::move(out)) {
        ui::ColorImage checker;
        checker.width = 16;
        checker.height = 16;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                // Cells alternate by the parity of cell column plus cell row: texel (0, 0) is
                // CHECK_A, (4, 0) is CHECK_B, (4, 4) is CHECK_A.
                ui::Color32 c = ((x / 4 + y / 4) % 2 == 0) ? CHECK_A : CHECK_B;
                checker.rgba.insert(checker.rgba.end(), {c.r, c.g, c.b, 255});
            }
        image_ = cc.ctx.textures().alloc("quorvin-image-0", checker, {ui::TextureFilter::Nearest, ui::TextureFilter::Linear});
    }

    // The frame is cleared to the panel colour, so pixels no widget covers read as PANEL.
    std::array<float, 4> clear_color() const override { return {PANEL.r / 255.0f, PANEL.g / 255.0f, PANEL.b / 255.0f, 1}; }

    void update(ui::Context& ctx, shell::Frame&) override {
        ++frames_;
        // One point per pixel, so the checks below can name exact pixels.
        shared_.ppp = ctx.native_pixels_per_point();
        // Set back to 1 on any frame where it differs, unless native_scale asks to draw at the
        // display's scale.
        if (!shared_.native_scale && ctx.pixels_per_point() != 1) ctx.set_pixels_per_point(1);
        // Comes before the style changes and widget calls below.
        ctx.ensure_imgui_frame();
        ImGuiStyle& style = ImGui::GetStyle();
        style.Colors[ImGuiCol_WindowBg] = ImColor(int(PANEL.r), int(PANEL.g), int(PANEL.b));
        style.Colors[ImGuiCol_Text] = ImColor(28, 28, 26);
        style.Colors[ImGuiCol_MenuBarBg] = ImColor(255, 255, 255);
        style.Colors[ImGuiCol_Button] = ImColor(226, 240, 236);
        style.Colors[ImGuiCol_PopupBg] = ImColor(255, 255, 255);

        // The first menu opens by program, as a scripted run asks for.
        ctx.ensure_glyphs("Справка");
        if (ImGui::BeginMainMenuBar()) {
            // Opened on frame 3, well before the frame-8 capture; main looks for ink at (4,
            // 22)–(60, 46), below the first menu.
            if (frames_ == 3) ImGui::OpenPopupEx(ImGui::GetID("Fichier"));
            if (ImGui::BeginMenu("Fichier")) {
                ImGui::MenuItem("Ouvrir…", "Ctrl+O");
                ImGui::EndMenu();
            }
            if (ImGui::BeginMenu("Affichage")) ImGui::EndMenu();
            if (ImGui::BeginMenu("Справка")) ImGui::EndMenu();
            ImGui::EndMainMenuBar();
        }

        ui::Painter bg = ctx.layer_painter(ui::Layer::Background);
        // A white backing 4 points larger than TEXT_RECT, so the line's ink is counted against
        // white.
        bg.rect_filled(TEXT_RECT.expand(4), ui::CornerRadius::same(6), ui::WHITE);
        const char* french = "Le cœur déçu mais l’âme plutôt naïve, Louÿs rêva.";
        // Laid out by the text engine; its placeholder colour takes the painter's fallback.
        if (!galley_ || galley_->pixels_per_point != ctx.pixels_per_point())
            galley_ = ctx.text().fonts->layout(
                text::TextJob::simple(french, {14, text::FontFamily::proportional()}, ui::PLACEHOLDER, TEXT_RECT.width()));
        // Drawn 2 points below TEXT_RECT's top; galley_ is kept across frames and laid out again
        // only when none exists or its scale differs from the context's.
        bg.galley({TEXT_RECT.min.x, TEXT_RECT.min.y + 2}, galley_, {28, 28, 26, 255});
        bg.image(image_.id(), IMAGE_RECT);

        // The window sits at BUTTON_RECT's corner and the zero padding pushed below keeps the
        // button there, so main's button region lines up.
        ImGui::SetNextWindowPos(ImVec2(BUTTON_RECT.min.x, BUTTON_RECT.min.y));
        ImGui::SetNextWindowSize(ImVec2(BUTTON_RECT.width() + 16, BUTTON_RECT.height() + 16));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("##buttons", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        // Asks for the glyphs of the button label and the last menu title before they are drawn.
        ctx.ensure_glyphs("Открыть · Ouvrir Справка");
        ImGui::Button("Открыть · Ouvrir", ImVec2(BUTTON_RECT.width(), BUTTON_RECT.height()));
        ImGui::End();
        ImGui::PopStyleVar();

        // A dialog with our own chrome: shadow, rounded fill, border.
        ui::Rect dialog{{250, 170}, {456, 320}};
        ImGui::SetNextWindowPos(ImVec2(dialog.min.x, dialog.min.y));
        ImGui::SetNextWindowSize(ImVec2(dialog.width(), dialog.height()));
        ImGui::Begin("##dialog", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        {
            // The chrome reaches past the window's own clip (the shadow).
            ui::Painter p(ImGui::GetWindowDrawList(), ctx.input().screen_rect, ctx.pixels_per_point());
            // Shadow first, then fill and border over it, all in the dialog window's draw list.
            p.shadow(dialog, ui::CornerRadius::same(12), {{0, 12}, 32, 0, {0, 0, 0, 41}});
            p.rect_filled(dialog, ui::CornerRadius::same(12), ui::WHITE);
            p.rect_stroke(dialog, ui::CornerRadius::same(12), {1, {0xE2, 0xE0, 0xDA, 255}});
            ImGui::SetCursorScreenPos(ImVec2(dialog.min.x + 16, dialog.min.y + 12));
            ImGui::TextUnformatted("Options");
            ImGui::SetCursorScreenPos(ImVec2(dialog.min.x + 16, dialog.min.y + 44));
            ImGui::TextUnformatted("Taille du texte : 100 %");
            ImGui::SetCursorScreenPos(ImVec2(dialog.min.x + 16, dialog.max.y - 44));
            ImGui::Button("Terminé");
            ImGui::SameLine();
            ImGui::Button("Annuler");
        }
        ImGui::End();

        // Settle a few frames (auto-sized windows show on their second frame), then capture.
        if (frames_ == 8) {
            // The callback stores the image and asks for another frame, in which the block below
            // writes it.
            ctx.send_viewport_cmd(ui::vc::Screenshot{[this, &ctx](ui::ColorImage img) {
                shared_.captured = std::move(img);
                ctx.request_repaint();
            }});
        }
        // done makes the write happen once although frames continue until the close takes effect;
        // written keeps the encoder's error text or stays empty.
        if (shared_.captured && !shared_.done) {
            auto err = shell::png_encode(out_, *shared_.captured);
            shared_.written = err.value_or("");
            shared_.done = true;
            ctx.send_viewport_cmd(ui::vc::Close{});
        }
        // With no capture by frame 200 the window closes anyway, and main reports that no
        // screenshot was taken.
        if (frames_ > 200) ctx.send_viewport_cmd(ui::vc::Close{});
        // A repaint every frame keeps frames coming without input, which every frame count above
        // depends on.
        ctx.request_repaint();
    }

  private:
    Shared& shared_;
    std::string out_;
    ui::TextureHandle image_;
    text::GalleyPtr galley_;
    int frames_ = 0;
};

int fail(const std::string& why) {
    std::fprintf(stderr, "smoke_window: %s\n", why.c_str());
    return 1;
}

// Compares RGB only; alpha is ignored.
bool same(std::array<uint8_t, 4> px, ui::Color32 c) { return px[0] == c.r && px[1] == c.g && px[2] == c.b; }

// Pixels in the rectangle that differ clearly from the colour under them.
int ink(const ui::ColorImage& img, ui::Rect r, ui::Color32 bg) {
    int n = 0;
    // Walks whole pixels from the truncated corners: TEXT_RECT covers x 24 to 419 and y 60 to 83.
    for (uint32_t y = uint32_t(r.min.y); y < uint32_t(r.max.y); ++y)
        for (uint32_t x = uint32_t(r.min.x); x < uint32_t(r.max.x); ++x) {
            auto p = ui::pixel(img, x, y);
            // Ink when the channel differences sum past 96, e.g. text (28, 28, 26) on white scores
            // 227 + 227 + 229 = 683.
            if (std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b) > 96) ++n;
        }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: smoke_window <out.png> [--expect-renderer gpu|opengl] [--expect-scale S]");
    std::string out = argv[1];
    std::string expect_renderer;
    float expect_scale = 0;
    bool native_scale = false;
    // Flags after the path may come in any order; unknown ones are ignored, a value flag last on
    // the line is ignored, and std::stof throws on a non-numeric scale.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--native-scale") == 0) native_scale = true;
        if (i + 1 < argc && std::strcmp(argv[i], "--expect-renderer") == 0) expect_renderer = argv[++i];
        if (i + 1 < argc && std::strcmp(argv[i], "--expect-scale") == 0) expect_scale = std::stof(argv[++i]);
    }

    Shared shared;
    shared.native_scale = native_scale;
    std::string used;
    // Reused by the retry; used becomes "gpu" when cc.gpu is set, "opengl" when only cc.gl is, and
    // stays empty when neither is.
    auto creator = [&](shell::CreationContext& cc) -> std::unique_ptr<shell::Application> {
        if (cc.gpu != nullptr) {
            const auto& a = cc.gpu->adapter_info();
            used = "gpu";
            std::printf("renderer: %s, backend %s, adapter \"%s\", driver \"%s %s\"\n", cc.gpu->renderer_name().c_str(),
                        a.backend.c_str(), a.name.c_str(), a.driver.c_str(), a.driver_info.c_str());
        } else if (cc.gl != nullptr) {
            used = "opengl";
            std::printf("renderer: %s (OpenGL)\n", cc.gl->renderer_name.c_str());
        }
        return std::make_unique<Smoke>(cc, shared, out);
    };

    shell::NativeOptions options;
    options.viewport.title = "smoke";
    options.viewport.inner_size = {WIDTH, HEIGHT};
    options.viewport.resizable = false;
    options.vsync = false;
    shell::LaunchResult r = shell::run_native("smoke", options, creator);
    // Only GpuUnavailable leads to the OpenGL retry; any other launch error is reported below.
    if (!r.ok() && r.error().kind == shell::LaunchError::Kind::GpuUnavailable) {
        std::printf("warning: GPU renderer unavailable (%s); trying the OpenGL renderer\n", r.error().text.c_str());
        options.renderer = shell::RendererKind::OpenGl;
        // The first attempt may have written into shared; native_scale is copied again because the
        // reset clears it.
        shared = Shared{};
        shared.native_scale = native_scale;
        r = shell::run_native("smoke", options, creator);
    }
    // Flushes the renderer lines to stdout before any failure text goes to stderr.
    std::fflush(stdout);
    if (!r.ok()) return fail("launch failed: " + r.error().text);
    if (!expect_renderer.empty() && used != expect_renderer) return fail("renderer " + used + ", expected " + expect_renderer);
    // The native scale must match within 0.01: an expected 1.5 accepts 1.505 but not 1.52.
    if (expect_scale > 0 && std::fabs(shared.ppp - expect_scale) > 0.01f)
        return fail("display scale " + std::to_string(shared.ppp) + ", expected " + std::to_string(expect_scale));
    if (!shared.done) return fail("no screenshot taken");
    if (!shared.written.empty()) return fail("screenshot not written: " + shared.written);

    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto img = shell::png_decode(bytes);
    if (!img) return fail("the PNG does not decode");
    if (img->width != WIDTH || img->height != HEIGHT)
        return fail("PNG is " + std::to_string(img->width) + "x" + std::to_string(img->height));
    // Pixel (8, 352), near the bottom-left corner, must be the panel fill.
    if (!same(ui::pixel(*img, 8, HEIGHT - 8), PANEL)) return fail("panel fill differs");
    if (native_scale) {
        // Points are larger than pixels here: the French line starts at 1.5 × its point position.
        ui::Rect scaled{{TEXT_RECT.min.x * shared.ppp, TEXT_RECT.min.y * shared.ppp}, {TEXT_RECT.max.x * shared.ppp, TEXT_RECT.max.y * shared.ppp}};
        scaled.max.x = std::min(scaled.max.x, float(WIDTH));
        if (int n = ink(*img, scaled, ui::WHITE); n < 200) return fail("the scaled French line is blank");
        std::printf("screenshot checked at scale %.2f: %s\n", shared.ppp, out.c_str());
        return 0;
    }
    // Two CHECK_A samples in opposite corner cells and one CHECK_B in the cell right of the first.
    if (!same(ui::pixel(*img, uint32_t(IMAGE_RECT.min.x) + 2, uint32_t(IMAGE_RECT.min.y) + 2), CHECK_A) ||
        !same(ui::pixel(*img, uint32_t(IMAGE_RECT.min.x) + 18, uint32_t(IMAGE_RECT.min.y) + 2), CHECK_B) ||
        !same(ui::pixel(*img, uint32_t(IMAGE_RECT.max.x) - 2, uint32_t(IMAGE_RECT.max.y) - 2), CHECK_A))
        return fail("image pixels differ");
    if (int n = ink(*img, TEXT_RECT, ui::WHITE); n < 200) return fail("the French line is blank (" + std::to_string(n) + ")");
    // The button shrunk by 4 points, measured against the button colour set in update, so only the
    // label counts as ink.
    if (int n = ink(*img, ui::shrink(BUTTON_RECT, 4), {226, 240, 236, 255}); n < 100)
        return fail("the button label is blank (" + std::to_string(n) + ")");
    // The top 18 rows hold the menu bar, whose background update sets to white.
    if (int n = ink(*img, {{0, 0}, {float(WIDTH), 18}}, ui::WHITE); n < 50) return fail("the menu bar is blank");
    // Below "Fichier", opened on frame 3; its popup background is white too.
    if (int n = ink(*img, {{4, 22}, {60, 46}}, ui::WHITE); n < 30) return fail("the opened menu is blank");
    std::printf("screenshot checked: %s\n", out.c_str());
    return 0;
}
