// Opening a document: the loader thread is started here, its result is taken by the
// frame, and the progress window shows while it reads.
#include "app/opening.h"

#include "app/app.h"
#include "app/dialog_buttons.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/utf8.h"
#include "ui/context.h"
#include "ui/dialog.h"
#include "ui/ui.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <utility>

namespace app {

namespace {

// The width of the progress bar, in points.
constexpr float PROGRESS_WIDTH = 320;  // points
// The dialog is offset by {0, -90} from the screen's centre.
constexpr float WINDOW_RISE = 90;      // points above the screen's centre
// While a load is pending, the frame repaints every 100 ms so the bar keeps moving.
constexpr auto PROGRESS_REFRESH = std::chrono::milliseconds(100);
const ui::Id OPENING_WINDOW = ui::Id::from("opening-progress");

// A history move given up or failed leaves the lists as they were before it.
void restore_history(nav::History& history, LoadPurpose& purpose) {
    // Only a History purpose that carries saved lists restores them, and they are moved out of it.
    if (auto* h = purpose.get_if<LoadPurpose::History>(); h != nullptr && h->saved) history = std::move(*h->saved);
}

}  // namespace

std::string opening_name(const std::filesystem::path& path) {
    // A path with no filename part gives an empty name.
    return path.has_filename() ? sys::utf8::sanitize(path.filename().native()) : std::string();
}

std::string opening_progress_text(std::uint64_t read, std::uint64_t total) {
    // One Mo is 1,048,576 bytes. Example: 5,242,880 of 10,485,760 bytes reads "5.0 / 10.0 Mo".
    return fmt::format("{:.1f} / {:.1f} Mo", static_cast<double>(read) / 1'048'576.0,
                       static_cast<double>(total) / 1'048'576.0);
}

float opening_fraction(std::uint64_t read, std::uint64_t total) {
    // A zero total gives 0 rather than dividing by zero. A read count past the total is clamped,
    // so 3 of 2 gives 1.0.
    if (total == 0) return 0;
    return static_cast<float>(std::min(1.0, static_cast<double>(read) / static_cast<double>(total)));
}

void opening_progress(ui::Ui& ui, const std::string& name, std::uint64_t read, std::uint64_t total, bool& cancel) {
    ui::Context& ctx = ui.ctx();
    const std::string label = fmt::format("Ouverture de {}…", name);
    // The name can hold any character, so its glyphs are made available before the label is drawn.
    ctx.ensure_glyphs(label);
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ctx.access().add({ui::Id::from("opening-name"), ui::AccessRole::Label, label, {{a.x, a.y}, {b.x, b.y}}, false});
    ui::progress_bar(ui, PROGRESS_WIDTH, opening_fraction(read, total), opening_progress_text(read, total));
    cancel_opening_button(ctx, cancel);
}

// ---------------------------------------------------------------------------
// Starting and giving up
// ---------------------------------------------------------------------------

void App::open_document(ui::Context& ctx, const std::filesystem::path& path, bool restore_position) {
    // The old document's position is saved and the search stopped before the document is dropped.
    save_reading_position();
    search.stop(settings.now());
    // If an Open was already pending, its closed_previous carries over. This keeps the flag set
    // across chained openings after the shown document was dropped.
    bool closed_previous = document.loaded() != nullptr;
    if (!closed_previous && opening.pending) {
        if (const auto* open = opening.pending->purpose.get_if<LoadPurpose::Open>()) closed_previous = open->closed_previous;
    }
    // The shown document is dropped before the new one starts loading.
    document.state = loading::DocumentState::Empty{};
    start_loading(ctx, path, opening.start_page, LoadPurpose::Open{restore_position, closed_previous});
}

void App::start_loading(ui::Context& ctx, const std::filesystem::path& path, std::uint32_t page,
                        LoadPurpose purpose) {
    // Giving up an earlier load first restores the history that load carried.
    cancel_opening();
    // In synchronous mode the document is read on this thread and finished at once; `progress` is
    // never shown.
    if (opening.synchronous) {
        const std::chrono::nanoseconds started = sys::monotonic_now();
        loading::LoadProgress progress;
        loading::LoadResult result = loading::load_document(path, page, progress, opening.hooks);
        finish_loading(ctx, path, std::move(purpose), std::move(result), sys::elapsed_ms(started));
        return;
    }
    loading::Loader loader = loading::start_loader(path, page, ctx.repaint_handle().notifier(), opening.hooks);
    const std::chrono::nanoseconds started = sys::monotonic_now();
    cancel_opening();
    opening.pending = PendingLoad{std::move(loader.receiver), path, started, std::move(loader.progress), std::move(purpose)};
    ctx.request_repaint();
}

std::optional<PendingLoad> Opening::take() {
    // A moved-from optional still holds a value, so `pending` is reset to leave it empty.
    std::optional<PendingLoad> taken = std::move(pending);
    pending.reset();
    return taken;
}

void App::cancel_opening() {
    std::optional<PendingLoad> pending = opening.take();
    if (!pending) return;
    restore_history(history, pending->purpose);
    // The flag is stored with relaxed ordering, and the loader reads it.
    pending->progress->cancel.store(true, std::memory_order_relaxed);
    // The receiver goes with `pending`: the loader's result is dropped by its failed send.
}

// ---------------------------------------------------------------------------
// The frame's step
// ---------------------------------------------------------------------------

bool App::receive_opening(ui::Context& ctx) {
    if (!opening.pending) return false;
    sys::Received<loading::LoadResult> got = opening.pending->receiver.try_recv();
    // Empty means no result yet. Any status other than Value becomes an Io LoadError carrying
    // OPENING_STOPPED.
    if (got.status == sys::RecvStatus::Empty) return false;
    PendingLoad pending = std::move(*opening.take());
    // The time since the load started is passed to finish_loading.
    const std::uint64_t elapsed = sys::elapsed_ms(pending.start);
    loading::LoadResult result = got.status == sys::RecvStatus::Value
                                     ? std::move(*got.value)
                                     : loading::LoadResult(loading::LoadError(
                                           loading::LoadError::Io{std::string(loading::OPENING_STOPPED)}));
    finish_loading(ctx, pending.path, std::move(pending.purpose), std::move(result), elapsed);
    // The page panel was drawn before this step: the document shows in the next frame, which
    // nothing else would ask for.
    ctx.request_repaint();
    return true;
}

void App::opening_step(ui::Context& ctx) {
    // A result that has arrived, or no pending load, means no progress window this frame.
    if (receive_opening(ctx) || !opening.pending) return;

    const std::string name = opening_name(opening.pending->path);
    const std::uint64_t read = opening.pending->progress->bytes_read.load(std::memory_order_relaxed);
    const std::uint64_t total = opening.pending->progress->total.load(std::memory_order_relaxed);
    // Escape gives up the load without drawing the window.
    bool cancel = escape_cancels_opening();
    if (!cancel)
        ui::dialog_window(ctx, OPENING_WINDOW, {"Ouverture", {0, -WINDOW_RISE}},
                          [&](ui::Ui& ui) { opening_progress(ui, name, read, total, cancel); });

    // While nothing is cancelled, the next repaint is asked for after PROGRESS_REFRESH.
    if (!cancel) {
        ctx.request_repaint_after(PROGRESS_REFRESH);
        return;
    }
    // When cancelled, the load is taken first, so `opening` holds nothing afterwards.
    PendingLoad pending = std::move(*opening.take());
    restore_history(history, pending.purpose);
    const LoadPurpose::Open* open = pending.purpose.get_if<LoadPurpose::Open>();
    const bool closed_previous = open != nullptr && open->closed_previous;
    sys::log(fmt::format("opening of {} cancelled", sys::utf8::sanitize(pending.path.native())));
    // The notice also says when the previous document was closed for this opening, pointing to the
    // recent files to reopen it.
    notice = closed_previous
                 ? fmt::format("ouverture de {} annulée ; le document précédent est fermé (Récents pour le rouvrir)", name)
                 : fmt::format("ouverture de {} annulée", name);
    // The loader is told to stop. Its result is dropped along with the receiver in `pending`.
    pending.progress->cancel.store(true, std::memory_order_relaxed);
    ctx.request_repaint();
}

}  // namespace app
