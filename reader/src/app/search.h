// The window's search: the toolbar's search box, the search its tasks run, the hit last
// moved to and the request waiting for an answer. Starting a search and moving to its hits
// need the document and the notice: those are App's (app/search.cpp).
#pragma once

#include "app/toolbar.h"
#include "find/state.h"
#include "pageview/search_view.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace sys {
class WorkerPool;
}

namespace app {

struct SearchSession {
    // Forgets the search, stopping its tasks; a new generation drops the pages' hits.
    // `now` is on the settings clock, as for every method here.
    void stop(std::chrono::nanoseconds now);
    // Stops the tasks but keeps the hits; the pending request goes.
    void halt(std::chrono::nanoseconds now);
    // No request pending, no search running, no --find text waiting.
    bool settled() const;
    // What the page view reads of the search.
    pageview::SearchView view() const;
    // Adds the frame begun at `frame_start` to the frame statistics.
    void measure_frame(std::chrono::nanoseconds now);

    // Raised by every stop of the search: a new one, an opening, a closing.
    std::uint64_t generation = 0;
    std::optional<find::SearchState> state;
    find::FindRequest request;
    std::optional<find::Hit> current_hit;  // the hit last moved to
    bool summary_logged = false;
    find::FrameStats frames;
    std::chrono::nanoseconds frame_start{0};  // of this frame, on the settings clock
    sys::WorkerPool* pool = nullptr;          // tests; none: the process's pool
    std::optional<unsigned> processors;       // tests; none: the machine's count
    std::optional<std::string> start_text;    // the --find text, for the start-up search
    FindBar bar;                              // the toolbar's search box
};

}  // namespace app
