#include "ui/context.h"

#include "ui/font_bridge.h"
#include "ui/painter.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace ui {

namespace {

// Key values double as indices into io.KeysDown.
void map_keys(ImGuiIO& io) {
    auto k = [](Key key) { return int(key); };
    io.KeyMap[ImGuiKey_Tab] = k(Key::Tab);
    io.KeyMap[ImGuiKey_LeftArrow] = k(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = k(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = k(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = k(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = k(Key::Home);
    io.KeyMap[ImGuiKey_End] = k(Key::End);
    io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = k(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_A] = k(Key::A);
    io.KeyMap[ImGuiKey_C] = k(Key::C);
    io.KeyMap[ImGuiKey_V] = k(Key::V);
    io.KeyMap[ImGuiKey_X] = k(Key::X);
    io.KeyMap[ImGuiKey_Y] = k(Key::Y);
    io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

// Which key a Copy/Cut/Paste event stands for when a text field is left to handle it.
Key clipboard_key(const Event& e) {
    if (std::holds_alternative<ev::Copy>(e)) return Key::C;
    if (std::holds_alternative<ev::Cut>(e)) return Key::X;
    if (std::holds_alternative<ev::Paste>(e)) return Key::V;
    return Key::None;
}

// A key that a text field reads from ImGui's key state, not from its character queue: the
// field takes the frame's characters before such keys, so a character typed after one of
// them has to wait for the next frame.
bool field_reads_key(const ev::Key& k) {
    switch (k.key) {
        case Key::Tab:
        case Key::ArrowLeft:
        case Key::ArrowRight:
        case Key::ArrowUp:
        case Key::ArrowDown:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Home:
        case Key::End:
        case Key::Insert:
        case Key::Delete:
        case Key::Backspace:
        case Key::Enter:
        case Key::Escape: return true;
        case Key::A:
        case Key::C:
        case Key::V:
        case Key::X:
        case Key::Y:
        case Key::Z: return k.modifiers.ctrl || k.modifiers.command;
        default: return false;
    }
}

// Whether ImGui reads the key (map_keys gave it a place), and the modifiers with it.
bool imgui_reads(const ImGuiIO& io, Key key) {
    return std::find(std::begin(io.KeyMap), std::end(io.KeyMap), int(key)) != std::end(io.KeyMap);
}

// ImGui drops the characters of a frame it sees Ctrl held in (Ctrl with Alt is AltGr).
bool drops_text(Modifiers m) { return (m.ctrl || m.command) && !m.alt; }

bool is_keyboard(const Event& e) {
    return std::holds_alternative<ev::Key>(e) || std::holds_alternative<ev::Text>(e) || clipboard_key(e) != Key::None;
}

// A field asked for the keyboard focus in the last frame, and gets it in this one; not
// when a field of the asking window has it already (asked again while it took the keys).
bool focus_request_pending(const ImGuiContext& g) {
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi) == 0) return false;
    return g.ActiveId == 0 || g.InputTextState.ID != g.ActiveId || g.ActiveIdWindow != g.NavWindow;
}

// Where ImGui's pointer is: none when it left the window.
std::optional<Pos2> imgui_pointer(const ImGuiIO& io) {
    if (io.MousePos.x <= -FLT_MAX) return std::nullopt;
    return Pos2{io.MousePos.x, io.MousePos.y};
}

// ImGui's frame keeps the pointer at whole points.
Pos2 as_imgui_keeps(Pos2 p) {
    const ImVec2 v = ImFloor(ImVec2(p.x, p.y));
    return {v.x, v.y};
}

// ImGui judges which of overlapping items is hovered from where its last frame saw the
// pointer, so a press must come a frame after the pointer reached its place. A press where
// the pointer was not yet (a move and a press together, a tap) gets a move of its own before
// it, at which the frame can end.
void move_before_presses(std::vector<Event>& events, std::optional<Pos2> pointer) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (const auto* m = std::get_if<ev::PointerMoved>(&*it)) {
            pointer = as_imgui_keeps(m->pos);
        } else if (std::holds_alternative<ev::PointerGone>(*it)) {
            pointer.reset();
        } else if (const auto* b = std::get_if<ev::PointerButton>(&*it)) {
            const Pos2 pos = b->pos;
            if (b->pressed && pointer != as_imgui_keeps(pos)) it = events.insert(it, ev::PointerMoved{pos}) + 1;
            pointer = as_imgui_keeps(pos);
        }
    }
}

// Frames the keyboard waits at most for a focus that does not come (a window too small
// to show its field).
constexpr int FOCUS_HOLD_LIMIT = 8;

}  // namespace

Context::Context(ContextOptions options, TextureBackend* textures)
    : options_(options), textures_(textures != nullptr ? textures : &null_textures_) {
    ImGuiContext* prev = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the shell keeps nothing on disk
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Painter meshes and dense pages need more than 65 536 vertices per list.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ClipboardUserData = this;
    io.UserData = &text_atlas_texture_;
    io.GetClipboardTextFn = &Context::clipboard_get;
    io.SetClipboardTextFn = &Context::clipboard_set;
    map_keys(io);
    io.DisplaySize = ImVec2(800, 600);
    build_imgui_atlas();
    // ImGui draws with the style in force from the start; what the application writes
    // into ImGui's style itself stays until a style is set.
    apply_to_imgui(style());
    style_dirty_ = false;
    if (prev != nullptr) ImGui::SetCurrentContext(prev);
}

Context::~Context() {
    if (imgui_frame_) {
        ImGui::SetCurrentContext(imgui_);
        ImGui::EndFrame();
    }
    ImGui::DestroyContext(imgui_);
}

void Context::set_texture_backend(TextureBackend* backend) {
    textures_.set_backend(backend != nullptr ? backend : &null_textures_);
}

void Context::build_imgui_atlas() {
    // ImGui insists on a built atlas of its own; standard widgets draw with the engine's
    // glyphs (FontBridge), so a small one will do. No baked lines: the texture bound is
    // the engine's atlas, which has none.
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Flags |= ImFontAtlasFlags_NoBakedLines;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

void Context::set_pixels_per_point(float ppp) {
    if (!(ppp > 0)) return;
    zoom_ = ppp / native_ppp_;
    request_repaint();
}

bool Context::is_popup_open() const {
    if (imgui_frame_) {
        ImGuiContext* prev = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(imgui_);
        bool open = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        ImGui::SetCurrentContext(prev);
        return open;
    }
    return popup_open_;
}

void Context::begin_frame(RawInput raw) {
    ImGui::SetCurrentContext(imgui_);
    if (raw.viewport.native_pixels_per_point > 0) native_ppp_ = raw.viewport.native_pixels_per_point;
    viewport_ = raw.viewport;
    repaint_.frame_started(RepaintHandle::Clock::now());
    // The application and ImGui see the same events in a frame: what ImGui could not take
    // in order waits, for both, for the next one.
    std::vector<Event> events = std::move(held_);
    held_.clear();
    events.insert(events.end(), std::make_move_iterator(raw.events.begin()), std::make_move_iterator(raw.events.end()));
    move_before_presses(events, imgui_pointer(imgui_->IO));
    const std::size_t cut = frame_cut(events);
    held_.assign(std::make_move_iterator(events.begin() + std::ptrdiff_t(cut)), std::make_move_iterator(events.end()));
    events.resize(cut);
    raw.events = std::move(events);
    // What the frame's input changed (a window a button closed, a tab clicked) is drawn only
    // by the frame after it, whatever the widget: events the shell had long read (held here
    // or trickling to ImGui) ask for that frame as new ones do.
    took_input_ = !raw.events.empty() || !raw.dropped_files.empty() || !feed_queue_.empty();
    input_.begin(std::move(raw), pixels_per_point());
    // Commands sent before the frame (while the application was built) go out with it.
    copied_.reset();
    cursor_.reset();
    access_.clear();
    imgui_frame_ = false;
}

bool Context::hold_events_from(std::size_t first) {
    if (imgui_frame_ || first >= input_.events.size()) return false;
    std::vector<Event>& events = input_.events;
    held_.insert(held_.begin(), std::make_move_iterator(events.begin() + std::ptrdiff_t(first)),
                 std::make_move_iterator(events.end()));
    events.resize(first);
    return true;
}

std::size_t Context::frame_cut(const std::vector<Event>& events) {
    // ImGui 1.86 sees key and button state once per frame, and a text field takes the
    // frame's characters before its keys. The frame therefore ends before a key that would
    // change twice, before a character typed after a key the field reads, and before any
    // key once a button changed twice (that button's rest trickles to ImGui alone, so the
    // keys after it would reach ImGui a frame after the application saw them).
    const ImGuiContext& g = *imgui_;
    const ImGuiIO& io = g.IO;
    bool down[size_t(Key::Count_)] = {};
    for (size_t i = 1; i < size_t(Key::Count_); ++i) down[i] = io.KeysDown[i];
    bool changed_key[size_t(Key::Count_)] = {};
    bool button_down[5] = {}, changed_button[5] = {};
    for (int b = 0; b < 5; ++b) button_down[b] = io.MouseDown[b];
    bool field_key = false, button_twice = false;
    // ImGui sees one set of modifiers per frame: while a text field has the keyboard, the
    // frame's presses of the keys it reads share theirs, and its characters come in a frame
    // without Ctrl. (Without one, the window's own keys go by their events.)
    std::optional<Modifiers> chord;
    bool typed = false;
    const auto same_modifiers = [&](Modifiers m) {
        if (!wants_keyboard_) return true;
        if ((chord && !chord->matches(m)) || (typed && drops_text(m))) return false;
        chord = m;
        return true;
    };
    bool in_frame = false;  // past what trickles from the last frame
    std::optional<Pos2> changed_at;  // where a button changed in this frame

    // Whether the event can go in this frame, noting what it changes.
    const auto fits = [&](const Event& e) {
        if (const auto* k = std::get_if<ev::Key>(&e)) {
            const size_t idx = size_t(k->key);
            if (idx == 0 || idx >= size_t(Key::Count_)) return true;
            if (button_twice) return false;
            if (k->pressed && imgui_reads(io, k->key) && !same_modifiers(k->modifiers)) return false;
            if (down[idx] != k->pressed) {
                if (changed_key[idx]) return false;
                changed_key[idx] = true;
                down[idx] = k->pressed;
                if (k->pressed && field_reads_key(*k)) field_key = true;
            }
            return true;
        }
        if (const Key ck = clipboard_key(e); ck != Key::None) {
            const size_t idx = size_t(ck);
            if (button_twice || changed_key[idx] || !same_modifiers(Modifiers::ctrl_only())) return false;
            changed_key[idx] = true;
            down[idx] = true;
            return true;
        }
        if (std::holds_alternative<ev::Text>(e)) {
            if (button_twice || field_key || (chord && drops_text(*chord))) return false;
            typed = true;
            return true;
        }
        if (const auto* b = std::get_if<ev::PointerButton>(&e)) {
            const int bi = int(b->button);
            if (bi > 4 || button_down[bi] == b->pressed) return true;
            if (in_frame && b->pressed && imgui_pointer(io) != as_imgui_keeps(b->pos)) return false;
            if (changed_button[bi]) {
                button_twice = true;
            } else {
                changed_button[bi] = true;
                button_down[bi] = b->pressed;
            }
            changed_at = as_imgui_keeps(b->pos);
        }
        // ImGui would judge the button where the pointer went after it.
        if (const auto* m = std::get_if<ev::PointerMoved>(&e)) return !changed_at || *changed_at == as_imgui_keeps(m->pos);
        if (std::holds_alternative<ev::PointerGone>(e)) return !changed_at;
        return true;
    };
    // What trickles to ImGui from the last frame comes first in this one.
    for (const Event& e : feed_queue_) {
        if (const auto* b = std::get_if<ev::PointerButton>(&e); b != nullptr && int(b->button) <= 4) {
            fits(e);
        } else if (const Key ck = clipboard_key(e); ck != Key::None) {
            changed_key[size_t(ck)] = true;
        } else if (const auto* k = std::get_if<ev::Key>(&e); k != nullptr && size_t(k->key) < size_t(Key::Count_)) {
            // A clipboard key's release, or what the feed could not take.
            if (down[size_t(k->key)] != k->pressed) changed_key[size_t(k->key)] = true;
            down[size_t(k->key)] = k->pressed;
        }
    }

    // A field asked for the keyboard focus: the keys wait until it has it, so the first
    // one typed after the request lands in the field.
    // A request asked again in every frame that never completes holds them once.
    const bool focus_pending = focus_request_pending(g);
    const bool wait_for_focus = focus_pending && focus_hold_frames_ < FOCUS_HOLD_LIMIT;
    focus_hold_frames_ = focus_pending ? std::min(focus_hold_frames_ + 1, FOCUS_HOLD_LIMIT) : 0;

    in_frame = true;
    size_t i = 0;
    for (; i < events.size(); ++i) {
        if (wait_for_focus && is_keyboard(events[i])) break;
        if (!fits(events[i])) break;
    }
    return i;
}

void Context::feed_imgui() {
    ImGuiIO& io = ImGui::GetIO();
    // Events ImGui could not see last frame come first, then what the application left.
    std::vector<Event> queue = std::move(feed_queue_);
    feed_queue_.clear();
    queue.insert(queue.end(), input_.events.begin(), input_.events.end());

    // ImGui 1.86 sees only state per frame: a button that changes twice in one frame would
    // lose a click, so the rest of the events waits for the next frame. (The frame's keys
    // never need it: begin_frame ended the frame before such a key, and the keys after a
    // button that trickles.)
    bool changed_key[size_t(Key::Count_)] = {};
    bool changed_button[5] = {};
    Modifiers mods = input_.modifiers;
    bool chord = false, typed = false;
    size_t i = 0;
    for (; i < queue.size(); ++i) {
        const Event& e = queue[i];
        if (const auto* k = std::get_if<ev::Key>(&e)) {
            size_t idx = size_t(k->key);
            if (idx == 0 || idx >= size_t(Key::Count_)) continue;
            if (io.KeysDown[idx] != k->pressed) {
                if (changed_key[idx]) break;
                changed_key[idx] = true;
                io.KeysDown[idx] = k->pressed;
            } else if (k->pressed && k->repeat) {
                // ImGui repeats held keys by itself.
            }
            // The frame's presses of the keys ImGui reads give its modifiers (begin_frame gave
            // them the same ones); other keys only in a frame without one.
            const bool read = k->pressed && imgui_reads(io, k->key);
            if (read || !chord) mods = k->modifiers;
            chord = chord || read;
        } else if (Key ck = clipboard_key(e); ck != Key::None) {
            // Left in the list: a text field may take it, as Ctrl+C/X/V.
            size_t idx = size_t(ck);
            if (changed_key[idx]) break;
            changed_key[idx] = true;
            io.KeysDown[idx] = true;
            mods = Modifiers::ctrl_only();
            chord = true;
            if (const auto* p = std::get_if<ev::Paste>(&e)) paste_text_ = p->text;
            // Its release goes to the next frame.
            feed_queue_.push_back(ev::Key{ck, Modifiers::ctrl_only(), false, false});
        } else if (const auto* t = std::get_if<ev::Text>(&e)) {
            io.AddInputCharactersUTF8(t->text.c_str());
            typed = true;
        } else if (const auto* m = std::get_if<ev::PointerMoved>(&e)) {
            io.MousePos = ImVec2(m->pos.x, m->pos.y);
        } else if (const auto* b = std::get_if<ev::PointerButton>(&e)) {
            int bi = int(b->button);
            if (bi > 4) continue;
            if (io.MouseDown[bi] != b->pressed) {
                if (changed_button[bi]) break;
                changed_button[bi] = true;
                io.MouseDown[bi] = b->pressed;
            }
            io.MousePos = ImVec2(b->pos.x, b->pos.y);
        } else if (std::holds_alternative<ev::PointerGone>(e)) {
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        } else if (const auto* w = std::get_if<ev::MouseWheel>(&e)) {
            float unit = w->unit == WheelUnit::Line ? 1.0f
                         : w->unit == WheelUnit::Page ? input_.screen_rect.height() / LINE_SCROLL_POINTS
                                                      : 1.0f / LINE_SCROLL_POINTS;
            io.MouseWheel += w->delta.y * unit;
            io.MouseWheelH += w->delta.x * unit;
        } else if (const auto* f = std::get_if<ev::WindowFocused>(&e)) {
            io.AddFocusEvent(f->focused);
        }
        // Zoom, touch, raw motion and access actions are not ImGui's business.
    }
    for (; i < queue.size(); ++i) feed_queue_.push_back(std::move(queue[i]));
    if (!feed_queue_.empty()) request_repaint();
    // Without a press, the frame's characters say Ctrl is up: they come without it (an input
    // method may commit on Ctrl+Space, the frame after).
    if (typed && !chord && drops_text(mods)) mods.ctrl = mods.command = false;
    io.KeyCtrl = mods.ctrl || mods.command;
    io.KeyShift = mods.shift;
    io.KeyAlt = mods.alt;
    io.KeySuper = false;
}

void Context::ensure_imgui_frame() {
    if (imgui_frame_) return;
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    float ppp = pixels_per_point();
    // Bridged fonts hold device pixels; ImGui lays out in points.
    io.FontGlobalScale = 1.0f / ppp;
    if (text_.fonts && text_.fonts->pixels_per_point() != ppp) {
        text_.fonts->set_pixels_per_point(ppp);
        text_.pixels_per_point = ppp;
    }
    // Standard widgets draw from the engine's atlas too: one texture for all text.
    {
        text::TextContext& t = text();
        if (!bridge_) bridge_ = std::make_unique<FontBridge>();
        bridge_->sync_generation(*t.fonts);
        io.FontDefault = bridge_->imfont(*t.fonts, io.Fonts, {options_.font_size, text::FontFamily::proportional()}, ppp);
        io.Fonts->TexID = text_atlas_texture_;
        Pos2 white = t.fonts->with_atlas([](const text::FontAtlas& a) { return a.white_uv(); });
        io.Fonts->TexUvWhitePixel = ImVec2(white.x, white.y);
    }
    Vec2 size = input_.screen_rect.size();
    io.DisplaySize = ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y));
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    double t = input_.time;
    io.DeltaTime = float(std::max(1e-4, t - last_imgui_time_));
    if (frame_nr_ == 0 && last_imgui_time_ == 0) io.DeltaTime = 1.0f / 60;
    last_imgui_time_ = t;
    if (style_dirty_) {
        apply_to_imgui(style());
        style_dirty_ = false;
    }
    feed_imgui();
    drop_unbegun_popups();
    ImGui::NewFrame();
    imgui_frame_ = true;
}

void Context::drop_unbegun_popups() {
    // Switching from one open menu to another, the toolkit opens the new one and begins its
    // window only in the next frame. Escape pressed in that frame closes the top popup by
    // reading its window, which it does not have yet: the popup is closed here instead (and
    // the ones it would hold), as Escape would have closed it.
    ImGuiContext& g = *imgui_;
    const ImGuiIO& io = g.IO;
    const int escape = io.KeyMap[ImGuiKey_Escape];
    if (escape < 0 || !io.KeysDown[escape] || io.NavInputsDownDuration[ImGuiNavInput_Cancel] >= 0) return;
    for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
        if (g.OpenPopupStack[i].Window != nullptr) continue;
        g.OpenPopupStack.resize(i);
        break;
    }
}

FrameOutput Context::end_frame() {
    ensure_imgui_frame();
    popup_open_ = ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGuiMouseCursor mc = ImGui::GetMouseCursor();
    // A text field that was active in this frame asked for the keyboard for the next one.
    wants_keyboard_ = ImGui::GetCurrentContext()->WantTextInputNextFrame == 1;
    // ImGui measures a window that appears (a menu opened by a click) in a hidden frame: the
    // frame that shows it follows at once, not at the next input.
    for (const ImGuiWindow* w : imgui_->Windows)
        if (w->Active && w->Appearing && w->Hidden) request_repaint();
    ImGui::Render();
    paste_text_.reset();
    imgui_frame_ = false;
    ++frame_nr_;

    FrameOutput out;
    out.draw_data = ImGui::GetDrawData();
    if (cursor_) {
        out.cursor = *cursor_;
    } else {
        switch (mc) {
            case ImGuiMouseCursor_TextInput: out.cursor = CursorIcon::Text; break;
            case ImGuiMouseCursor_Hand: out.cursor = CursorIcon::PointingHand; break;
            case ImGuiMouseCursor_ResizeEW: out.cursor = CursorIcon::ResizeHorizontal; break;
            case ImGuiMouseCursor_ResizeNS: out.cursor = CursorIcon::ResizeVertical; break;
            case ImGuiMouseCursor_ResizeAll: out.cursor = CursorIcon::ResizeAll; break;
            case ImGuiMouseCursor_NotAllowed: out.cursor = CursorIcon::NotAllowed; break;
            case ImGuiMouseCursor_None: out.cursor = CursorIcon::None; break;
            default: out.cursor = CursorIcon::Default; break;
        }
    }
    out.copied_text = std::move(copied_);
    copied_.reset();
    out.commands = std::move(commands_);
    commands_.clear();
    out.repaint = took_input_ || !feed_queue_.empty() || !held_.empty();
    if (text_.fonts) {
        text::AtlasDelta delta = text_.fonts->take_atlas_delta();
        if (delta.whole || !delta.image.rgba.empty()) out.atlas_delta = std::move(delta);
        text_.fonts->end_frame(frame_nr_);
    }
    return out;
}

float Context::animate_bool(Id id, bool value, float seconds) {
    double now = input_.time;
    auto [it, inserted] = anims_.try_emplace(id.value(), Anim{value ? 1.0f : 0.0f, now, value});
    Anim& a = it->second;
    if (inserted) return a.value;
    float target = value ? 1.0f : 0.0f;
    if (seconds <= 0) {
        a.value = target;
    } else {
        float step = float(now - a.time) / seconds;
        a.value = value ? std::min(1.0f, a.value + step) : std::max(0.0f, a.value - step);
    }
    a.time = now;
    a.target = value;
    if (a.value != target) request_repaint();
    return a.value;
}

// Out of line: GCC 12 sees uninitialised members where a caller inlines the growth of the list.
void Context::send_viewport_cmd(ViewportCommand cmd) { commands_.push_back(std::move(cmd)); }

void Context::modal_wait(std::chrono::milliseconds longest) {
    if (modal_wait_) {
        modal_wait_(longest);
    } else {
        std::this_thread::sleep_for(longest);
    }
}

void Context::set_style_of(Theme theme, Style style) {
    styles_[std::size_t(theme)] = std::move(style);
    if (theme == system_theme_) style_dirty_ = true;
}

void Context::set_styles(const Style& style) {
    styles_ = {style, style};
    style_dirty_ = true;
}

const char* Context::clipboard_get(void* user) {
    auto* self = static_cast<Context*>(user);
    if (self->paste_text_) {
        self->clipboard_buffer_ = *self->paste_text_;
    } else {
        self->clipboard_buffer_ = self->clipboard_reader_ ? self->clipboard_reader_() : std::string();
    }
    return self->clipboard_buffer_.c_str();
}

void Context::clipboard_set(void* user, const char* text) {
    static_cast<Context*>(user)->copied_ = std::string(text != nullptr ? text : "");
}

}  // namespace ui

namespace ui {

Painter Context::layer_painter(Layer layer) {
    ensure_imgui_frame();
    ImDrawList* list = layer == Layer::Background ? ImGui::GetBackgroundDrawList() : ImGui::GetForegroundDrawList();
    return Painter(list, input_.screen_rect, pixels_per_point(), text_.fonts.get());
}

ImFont* Context::imfont(const text::FontId& id) {
    if (!bridge_) bridge_ = std::make_unique<FontBridge>();
    return bridge_->imfont(*text().fonts, ImGui::GetIO().Fonts, id, pixels_per_point());
}

void Context::ensure_glyphs(std::string_view utf8, ImFont* font) {
    if (!bridge_) bridge_ = std::make_unique<FontBridge>();
    if (font == nullptr) font = imfont({options_.font_size, text::FontFamily::proportional()});
    bridge_->ensure(*text().fonts, font, utf8);
}

text::TextContext& Context::text() {
    if (!text_.fonts) {
        float ppp = pixels_per_point();
        text_.fonts = std::make_shared<text::Fonts>(text::FontDefinitions::builtin(), ppp, max_texture_side());
        text_.pixels_per_point = ppp;
        text_.data = std::make_shared<text::ContextData>();
    }
    return text_;
}

}  // namespace ui
