// The window's side of the search: starting, continuing, stopping and halting it, the
// per-frame polling that moves to the hits, and what the page view, the status bar and
// the toolbar's counter read of it. The tasks themselves are find's.
#include "app/search.h"

#include "app/app.h"

#include "app/buttons.h"
#include "app/status_bar.h"
#include "sys/log.h"
#include "sys/sys.h"
#include "sys/worker_pool.h"

#include <fmt/format.h>

namespace app {

namespace {

// The frame in which a --find text starts its search: the window has been laid out by then.
constexpr std::uint64_t STARTUP_SEARCH_FRAME = 3;

}  // namespace

// Does nothing without query text or a loaded document. When the same query is already held and
// not cancelled, only a new request is posted and its hits are kept. Otherwise the old search is
// stopped and a new one is planned and started.
void App::start_search(ui::Context& ctx, bool backward) {
    find::SearchQuery query{search.bar.query, search.bar.case_sensitive, search.bar.whole_word};
    const loading::OpenDocument* open = document.loaded();
    if (query.text.empty() || open == nullptr) return;
    // The current position is read only when the document has pages; with none the search starts
    // at offset 0.
    const std::uint32_t from = open->page_count == 0 ? 0 : current_position()->offset;
    const find::Direction direction = backward ? find::Direction::Backward : find::Direction::Forward;

    // Same text, case and whole-word settings: this is a "next" or "previous" on the running
    // search.
    if (search.state && !search.state->cancelled && search.state->query == query) {
        std::uint32_t next = from;
        const std::optional<find::Hit>& hit = search.current_hit;
        // The request starts from the current hit only while that hit is on the current page;
        // after scrolling away it starts from the current position. Forward asks from one past the
        // hit, so a hit at 120 asks from 121 and is not found again; backward asks from 120. The
        // 0xFFFFFFFF check keeps the +1 from wrapping to 0.
        if (hit && open->page_count > 0 && open->document->page_of_offset(hit->start) == open->current_page)
            next = backward ? hit->start : (hit->start == 0xFFFFFFFF ? hit->start : hit->start + 1);
        search.request = {direction, next};
        poll_search(ctx);
        return;
    }

    sys::log(fmt::format("find {} (case {}, whole word {}) from {}", find::logged_query(query.text), query.match_case,
                         query.whole_word, from));
    // Stopping first halts the old tasks and raises the generation before new tasks start.
    search.stop(settings.now());
    const unsigned threads = find::search_threads(search.processors.value_or(sys::processor_count()));
    const auto ranges = std::make_shared<const std::vector<find::SearchRange>>(
        find::plan_ranges(find::text_units(*open->document), threads));
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    auto shared = std::make_shared<find::SearchShared>();
    // There are no more tasks than ranges: 3 ranges and 8 threads give 3 tasks; no ranges gives
    // none.
    const auto tasks = static_cast<unsigned>(std::min<std::size_t>(ranges->size(), threads));
    unsigned started = 0;
    if (tasks > 0) {
        // The job takes the sending end of the channel; the receiving end goes to the new state
        // below.
        find::SearchJob job{std::move(tx), query, open->document, ranges, shared, ctx.repaint_handle().notifier()};
        // `started` can be lower than `tasks`; the state counts the workers actually started.
        started = find::start_workers(search.pool != nullptr ? *search.pool : sys::worker_pool(), std::move(job), tasks);
    }
    find::SearchState& state =
        search.state.emplace(find::new_search(std::move(rx), std::move(query), *ranges, std::move(shared), settings.now()));
    state.workers_alive = state.workers_started = started;
    // With no worker the search gets a zero elapsed time at once. It gets an error only when there
    // were ranges to search, so a document with no text ends with no hits and no error.
    if (started == 0) {
        state.elapsed = std::chrono::nanoseconds{0};
        if (!ranges->empty()) state.error = std::string(find::NO_WORKER_TEXT);
    }
    search.request = {direction, from};
    // Polling at once lets an answer that is already available be used in this same call.
    poll_search(ctx);
}

// Resetting the frame statistics and the summary flag lets the next search measure and log its own
// summary.
void SearchSession::stop(std::chrono::nanoseconds now) {
    if (state) state->halt(now);
    state.reset();
    current_hit.reset();
    request = {};
    ++generation;
    frames = {};
    summary_logged = false;
}

// The state, its hits, the current hit and the generation stay, so the page view still shows the
// hits.
void SearchSession::halt(std::chrono::nanoseconds now) {
    if (state) state->halt(now);
    request = {};
}

// Drains the workers' messages, answers the pending request when it can, moves to a hit or sets
// the notice, and rebuilds the toolbar counter. It is called at once by start_search and again on
// later polls.
void App::poll_search(ui::Context& ctx) {
    std::optional<find::SearchState>& state = search.state;
    bool changed = false;
    if (state) {
        changed = find::drain(*state);
        // The workers' cap flag is copied once into the state, so it marks a change only the first
        // time it is seen.
        if (state->shared && state->shared->capped.load(std::memory_order_acquire) && !state->capped) {
            state->capped = true;
            changed = true;
        }
        // The elapsed time is taken at the first poll that finds the search over and is clamped to
        // zero.
        if (!state->elapsed && state->over()) {
            state->elapsed = std::max(std::chrono::nanoseconds{0}, settings.now() - state->start_time);
            changed = true;
        }
    }

    std::optional<find::Answer> found;
    // The direction is kept here because the request is cleared before the wrap notice needs it.
    const find::Direction asked = search.request.direction;
    if (search.request.direction != find::Direction::None) {
        // Without a state the answer is NotFound. A Wait answer leaves the request pending for a
        // later poll.
        const find::Answer a = state ? find::answer(*state, search.request) : find::Answer{find::Answer::Kind::NotFound};
        if (a.kind != find::Answer::Kind::Wait) {
            found = a;
            search.request = {};
        }
    }

    // The summary is logged once per search, at the first poll that finds it over.
    if (state && state->over() && !search.summary_logged) {
        search.summary_logged = true;
        sys::log(find::summary_line(*state, search.frames));
    }

    if (found && found->kind == find::Answer::Kind::Hit) {
        search.current_hit = found->hit;
        // The jump keeps the current file and goes to the hit's start offset.
        if (const std::optional<nav::Position> at = current_position())
            jump_to(ctx, nav::Position{at->path, found->hit.start}, true, std::nullopt);
        // A hit clears the old notice; only a wrap around the document's end or start sets a new
        // one.
        notice.reset();
        if (found->wrapped)
            notice = asked == find::Direction::Backward ? "début du document atteint : recherche reprise à la fin"
                                        : "fin du document atteinte : recherche reprise au début";
        sys::log(fmt::format("find: hit {} (of those found so far) at {}{}", find::ordinal_of(*state, search.current_hit),
                             found->hit.start, found->wrapped ? ", wrapped" : ""));
    } else if (found && state) {
        notice = fmt::format("« {} » introuvable dans le document", state->query.text);
    }

    if (changed) ctx.request_repaint();

    if (!state) {
        search.bar.counter.clear();
    } else {
        // The counter reads, for example, "3 / 42+": ordinal of the current hit, hits stored, and
        // "+" when capped.
        search.bar.counter = fmt::format("{} / {}{}", format_count(find::ordinal_of(*state, search.current_hit)),
                                         format_count(state->hits_stored), state->capped ? "+" : "");
    }
}

bool SearchSession::settled() const {
    return request.direction == find::Direction::None && (!state || state->over()) && !start_text;
}

pageview::SearchView SearchSession::view() const {
    // Without a search the view carries the generation, no hits and not running.
    if (!state) return {{generation, 0, std::nullopt}, false, {}, std::nullopt};
    return {{generation, state->hits_stored, current_hit ? std::optional(current_hit->start) : std::nullopt},
            true,  // the page view's "running" search is the one the window holds, over or not
            state->views,
            current_hit};
}

std::optional<SearchSummary> search_summary(const App& app) {
    if (!app.search.state) return std::nullopt;
    const find::SearchState& search = *app.search.state;
    SearchSummary s;
    s.hits = search.hits_stored;
    s.capped = search.capped;
    s.cancelled = search.cancelled;
    s.running = !search.over();
    s.error = search.error;
    // One (done, total) pair per range, in the state's order; search_text sums them for the
    // progress.
    for (const find::RangeResults& r : search.ranges) s.ranges.emplace_back(r.units_done, r.unit_count);
    return s;
}

void App::startup_search(ui::Context& ctx) {
    if (!search.start_text) return;
    // Until the startup frame, a repaint is requested so the frames keep coming.
    if (ctx.frame_nr() < STARTUP_SEARCH_FRAME) {
        ctx.request_repaint();
        return;
    }
    // The text is moved into the search box and the start text cleared, so this runs once.
    search.bar.query = std::move(*search.start_text);
    search.start_text.reset();
    start_search(ctx, false);
}

void SearchSession::measure_frame(std::chrono::nanoseconds now) {
    find::measure_frame(frames, state ? &*state : nullptr, frame_start, now);
}

}  // namespace app
