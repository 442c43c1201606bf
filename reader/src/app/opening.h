// An opening in progress: why it was started and what the window keeps of it while the
// loader thread reads the file; the window's opening state; and the body of the
// opening-progress window.
#pragma once

#include "loading/loading.h"
#include "nav/history.h"
#include "sys/channel.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ui {
class Ui;
}

namespace app {

// Why a file is being opened; it decides what becomes of the result.
class LoadPurpose {
public:
    // The Open dialog, a recent or dropped file, the command line.
    struct Open {
        bool restore_position = false;  // go to the saved reading position
        bool closed_previous = false;   // this opening closed a document that was shown
    };
    // A back, forward or home step, or a jump, into another document.
    struct History {
        std::optional<nav::Position> previous;   // where the reader was when the jump began
        std::optional<nav::History> saved;       // the history before the jump changed it
        std::uint32_t target_offset = 0;
        bool record = false;                     // record the jump in the history
    };
    // A link to another document: where in it to go.
    struct FollowLink {
        std::string page_name;
        std::string anchor;
        std::optional<nav::Position> previous;  // where the reader was when the link was followed
    };

    LoadPurpose(Open v) : v_(v) {}
    LoadPurpose(History v) : v_(std::move(v)) {}
    LoadPurpose(FollowLink v) : v_(std::move(v)) {}

    template <class V>
    V* get_if() { return std::get_if<V>(&v_); }
    template <class V>
    const V* get_if() const { return std::get_if<V>(&v_); }

private:
    std::variant<Open, History, FollowLink> v_;
};

// The App's opening while the loader thread runs.
struct PendingLoad {
    sys::Receiver<loading::LoadResult> receiver;
    std::filesystem::path path;
    std::chrono::nanoseconds start{};  // monotonic
    std::shared_ptr<loading::LoadProgress> progress;
    LoadPurpose purpose;
};

// The window's openings: the one in progress, and how the next one is read.
struct Opening {
    // The opening in progress, if any, leaving none.
    std::optional<PendingLoad> take();

    std::optional<PendingLoad> pending;  // the opening the loader thread is reading
    loading::LoadHooks hooks;            // tests: another converter, a hook between read steps
    bool synchronous = false;            // read at once on the UI thread, not on the loader thread
    std::uint32_t start_page = 0;        // the page open_document reads: --page, 0 for a file chosen later
};

// The file name shown for `path`; empty when it has none.
std::string opening_name(const std::filesystem::path& path);

// The progress bar's text: bytes read and total in megabytes, one decimal.
std::string opening_progress_text(std::uint64_t read, std::uint64_t total);
// How full the bar is: read ÷ total, 0 without a total, at most 1.
float opening_fraction(std::uint64_t read, std::uint64_t total);

// The opening-progress window's body: the name, the bar, "Annuler" (which sets `cancel`).
void opening_progress(ui::Ui& ui, const std::string& name, std::uint64_t read, std::uint64_t total, bool& cancel);

}  // namespace app
