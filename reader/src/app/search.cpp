// The window's side of the search: starting, continuing, stopping and halting it, the
// per-frame polling that moves to the hits, and what the page view, the status bar and
// the toolbar's counter read of it. The tasks themselves are find's.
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

void App::start_search(ui::Context& ctx, bool backward) {
    find::SearchQuery query{find_bar.query, find_bar.case_sensitive, find_bar.whole_word};
    const loading::OpenDocument* open = document.loaded();
    if (query.text.empty() || open == nullptr) return;
    const std::uint32_t from = open->page_count == 0 ? 0 : current_position()->offset;
    const find::Direction direction = backward ? find::Direction::Backward : find::Direction::Forward;

    if (search && !search->cancelled && search->query == query) {
        std::uint32_t next = from;
        if (current_hit && open->page_count > 0 && open->document->page_of_offset(current_hit->start) == open->current_page)
            next = backward ? current_hit->start
                            : (current_hit->start == 0xFFFFFFFF ? current_hit->start : current_hit->start + 1);
        find_request = {direction, next};
        poll_search(ctx);
        return;
    }

    sys::log(fmt::format("find {} (case {}, whole word {}) from {}", find::logged_query(query.text), query.match_case,
                         query.whole_word, from));
    stop_search();
    const unsigned threads = find::search_threads(search_processors.value_or(sys::processor_count()));
    const auto ranges = std::make_shared<const std::vector<find::SearchRange>>(
        find::plan_ranges(find::text_units(*open->document), threads));
    auto [tx, rx] = sys::channel<find::SearchMessage>();
    auto shared = std::make_shared<find::SearchShared>();
    const auto tasks = static_cast<unsigned>(std::min<std::size_t>(ranges->size(), threads));
    unsigned started = 0;
    if (tasks > 0) {
        find::SearchJob job{std::move(tx), query, open->document, ranges, shared, ctx.repaint_handle().notifier()};
        started = find::start_workers(search_pool != nullptr ? *search_pool : sys::worker_pool(), std::move(job), tasks);
    }
    search.emplace(find::new_search(std::move(rx), std::move(query), *ranges, std::move(shared), settings.now()));
    search->workers_alive = search->workers_started = started;
    if (started == 0) {
        search->elapsed = std::chrono::nanoseconds{0};
        if (!ranges->empty()) search->error = std::string(find::NO_WORKER_TEXT);
    }
    find_request = {direction, from};
    poll_search(ctx);
}

void App::stop_search() {
    if (search) search->halt(settings.now());
    search.reset();
    current_hit.reset();
    find_request = {};
    ++search_generation;
    search_frames = {};
    summary_logged = false;
}

void App::halt_search() {
    if (search) search->halt(settings.now());
    find_request = {};
}

void App::poll_search(ui::Context& ctx) {
    bool changed = false;
    if (search) {
        changed = find::drain(*search);
        if (search->shared && search->shared->capped.load(std::memory_order_acquire) && !search->capped) {
            search->capped = true;
            changed = true;
        }
        if (!search->elapsed && search->over()) {
            search->elapsed = std::max(std::chrono::nanoseconds{0}, settings.now() - search->start_time);
            changed = true;
        }
    }

    std::optional<find::Answer> found;
    const find::Direction asked = find_request.direction;
    if (find_request.direction != find::Direction::None) {
        const find::Answer a = search ? find::answer(*search, find_request) : find::Answer{find::Answer::Kind::NotFound};
        if (a.kind != find::Answer::Kind::Wait) {
            found = a;
            find_request = {};
        }
    }

    if (search && search->over() && !summary_logged) {
        summary_logged = true;
        sys::log(find::summary_line(*search, search_frames));
    }

    if (found && found->kind == find::Answer::Kind::Hit) {
        current_hit = found->hit;
        if (const std::optional<nav::Position> at = current_position())
            jump_to(ctx, nav::Position{at->path, found->hit.start}, true, std::nullopt);
        notice.reset();
        if (found->wrapped)
            notice = asked == find::Direction::Backward ? "début du document atteint : recherche reprise à la fin"
                                        : "fin du document atteinte : recherche reprise au début";
        sys::log(fmt::format("find: hit {} (of those found so far) at {}{}", find::ordinal_of(*search, current_hit),
                             found->hit.start, found->wrapped ? ", wrapped" : ""));
    } else if (found && search) {
        notice = fmt::format("« {} » introuvable dans le document", search->query.text);
    }

    if (changed) ctx.request_repaint();

    if (!search) {
        find_bar.counter.clear();
    } else {
        find_bar.counter = fmt::format("{} / {}{}", format_count(find::ordinal_of(*search, current_hit)),
                                       format_count(search->hits_stored), search->capped ? "+" : "");
    }
}

bool App::search_settled() const {
    return find_request.direction == find::Direction::None && (!search || search->over()) && !start_find;
}

pageview::SearchView App::search_view() const {
    if (!search) return {{search_generation, 0, std::nullopt}, false, {}, std::nullopt};
    return {{search_generation, search->hits_stored, current_hit ? std::optional(current_hit->start) : std::nullopt},
            true,  // the page view's "running" search is the one the window holds, over or not
            search->views,
            current_hit};
}

std::optional<SearchSummary> search_summary(const App& app) {
    if (!app.search) return std::nullopt;
    const find::SearchState& search = *app.search;
    SearchSummary s;
    s.hits = search.hits_stored;
    s.capped = search.capped;
    s.cancelled = search.cancelled;
    s.running = !search.over();
    s.error = search.error;
    for (const find::RangeResults& r : search.ranges) s.ranges.emplace_back(r.units_done, r.unit_count);
    return s;
}

void App::startup_search(ui::Context& ctx) {
    if (!start_find) return;
    if (ctx.frame_nr() < STARTUP_SEARCH_FRAME) {
        ctx.request_repaint();
        return;
    }
    find_bar.query = std::move(*start_find);
    start_find.reset();
    start_search(ctx, false);
}

void App::measure_search_frame() {
    find::measure_frame(search_frames, search ? &*search : nullptr, frame_start, settings.now());
}

}  // namespace app
