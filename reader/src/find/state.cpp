/*
 * Keeps the main thread's view of a text search whose workers report through a message receiver.
 * new_search lays out one result slot per searched range, drain folds queued messages into those
 * slots, and answer and ordinal_of read the stored hits to pick the next hit or count one. The
 * shared stop flag is how this side asks the workers to stop; halt and the hit cap both raise it.
 * measure_frame and summary_line gather frame timings while workers run and turn them into one log
 * line.
 */
#include "find/state.h"

#include "sys/utf8.h"

#include <fmt/format.h>

#include <algorithm>

namespace find {

namespace {

std::int64_t whole_ms(Nanos d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Clamps to zero so a clock read out of order never yields a negative span.
Nanos since(Nanos start, Nanos now) { return now > start ? now - start : Nanos{0}; }

// The index of the first range whose end lies above `offset`, or ranges.size().
std::size_t range_above(const SearchState& s, std::uint32_t offset) {
    // Relies on ranges sorted by end_offset; an offset equal to a range's end belongs to the next
    // range.
    auto it = std::upper_bound(s.ranges.begin(), s.ranges.end(), std::uint64_t{offset},
                               [](std::uint64_t o, const RangeResults& r) { return o < r.end_offset; });
    return static_cast<std::size_t>(it - s.ranges.begin());
}

bool pending(const SearchState& s, const RangeResults& r) { return !s.over() && !r.done; }

}  // namespace

std::string_view status_word(SearchStatus status) {
    switch (status) {
    case SearchStatus::Running: return "Running";
    case SearchStatus::Done: return "Done";
    case SearchStatus::Cancelled: return "Cancelled";
    }
    // Reached only for a value outside the enumerators.
    return "Running";
}

void SearchState::halt(Nanos now) {
    // Only the first halt while workers live records the elapsed time; the stop flag is raised on
    // every call.
    if (!cancelled && workers_alive > 0) {
        cancelled = true;
        elapsed = since(start_time, now);
    }
    if (shared) shared->stop.store(true, std::memory_order_release);
}

void SearchState::refresh_views() {
    views.clear();
    for (const RangeResults& r : ranges) {
        // Views carry 32-bit offsets, so larger offsets are clamped to 0xFFFFFFFF.
        views.push_back({static_cast<std::uint32_t>(std::min<std::uint64_t>(r.start_offset, 0xFFFFFFFF)),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(r.end_offset, 0xFFFFFFFF)), r.hits});
    }
}

SearchState new_search(sys::Receiver<SearchMessage> rx, SearchQuery query, const std::vector<SearchRange>& ranges,
                       std::shared_ptr<SearchShared> shared, Nanos now) {
    SearchState s(std::move(rx));
    s.query = std::move(query);
    s.shared = std::move(shared);
    s.start_time = now;
    for (const SearchRange& r : ranges) {
        RangeResults out;
        // Widened before multiplying so a large record index cannot overflow 32 bits.
        out.start_offset = std::uint64_t{r.first} * TEXT_RECORD_SPAN;
        out.end_offset = std::uint64_t{r.end} * TEXT_RECORD_SPAN;
        out.unit_count = r.end - r.first;
        s.ranges.push_back(std::move(out));
    }
    // Views exist before any message arrives, so readers never see an empty list for a started
    // search.
    s.refresh_views();
    return s;
}

bool drain(SearchState& s) {
    bool changed = false;
    for (;;) {
        // Never blocks: takes what is queued now and stops at the first non-value status.
        sys::Received<SearchMessage> r = s.receiver.try_recv();
        if (r.status != sys::RecvStatus::Value) break;
        changed = true;
        SearchMessage& m = *r.value;
        if (m.kind == SearchMessage::Kind::Exited) {
            // Exits are counted even after cancelling, so workers_alive still reaches zero.
            if (s.workers_alive > 0) --s.workers_alive;
            continue;
        }
        // After cancelling, and for a range index past the list, results are dropped.
        if (s.cancelled || m.range >= s.ranges.size()) continue;
        RangeResults& range = s.ranges[m.range];
        switch (m.kind) {
        case SearchMessage::Kind::Hits: {
            // Hits are capped across all ranges: with hits_stored three below MAX_SEARCH_HITS and
            // a message of 5, take is 3, the search is marked capped and workers are told to stop.
            const std::uint64_t room = s.hits_stored < MAX_SEARCH_HITS ? MAX_SEARCH_HITS - s.hits_stored : 0;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, m.hits.size()));
            range.hits.insert(range.hits.end(), m.hits.begin(), m.hits.begin() + static_cast<std::ptrdiff_t>(take));
            s.hits_stored += take;
            if (take < m.hits.size()) {
                s.capped = true;
                if (s.shared) s.shared->stop.store(true, std::memory_order_release);
            }
            break;
        }
        case SearchMessage::Kind::Progress: range.units_done = std::min(range.unit_count, m.units_done); break;
        case SearchMessage::Kind::Finished:
            range.done = true;
            // Only the first reported error is kept.
            if (!s.error) s.error = std::move(m.error);
            break;
        case SearchMessage::Kind::Exited: break;
        }
    }
    // Views are rebuilt only when something arrived; the return value tells the caller whether to
    // redraw.
    if (changed) s.refresh_views();
    return changed;
}

Answer answer(const SearchState& s, FindRequest request) {
    const std::uint32_t f = request.from;
    const std::size_t n = s.ranges.size();
    if (request.direction == Direction::Forward) {
        // Binary searches here need each range's hits sorted by start; forward takes the first hit
        // at or past from.
        const std::size_t k0 = range_above(s, f);
        for (std::size_t k = k0; k < n; ++k) {
            const RangeResults& r = s.ranges[k];
            auto it = std::lower_bound(r.hits.begin(), r.hits.end(), f,
                                       [](const Hit& h, std::uint32_t v) { return h.start < v; });
            if (it != r.hits.end()) return {Answer::Kind::Hit, *it, false};
            // A range still running with no hit past from yet answers with the default Answer
            // rather than skipping ahead.
            if (pending(s, r)) return {};
        }
        // Wraps from the first range up to k0, marking the hit as wrapped.
        for (std::size_t k = 0; n > 0 && k <= std::min(k0, n - 1); ++k) {
            const RangeResults& r = s.ranges[k];
            if (!r.hits.empty()) return {Answer::Kind::Hit, r.hits.front(), true};
            if (pending(s, r)) return {};
        }
        return {Answer::Kind::NotFound};
    }
    if (n == 0) return {Answer::Kind::NotFound};
    // Backward takes the last hit strictly before from, starting in the range that holds from or
    // in the last range.
    const std::size_t k0 = std::min(range_above(s, f), n - 1);
    for (std::size_t k = k0 + 1; k-- > 0;) {
        const RangeResults& r = s.ranges[k];
        const auto j = static_cast<std::size_t>(std::lower_bound(r.hits.begin(), r.hits.end(), f, [](const Hit& h,
                                                                 std::uint32_t v) { return h.start < v; }) -
                                                r.hits.begin());
        // Waits only when no stored hit lies at or past from.
        if (pending(s, r) && j == r.hits.size()) return {};
        if (j > 0) return {Answer::Kind::Hit, r.hits[j - 1], false};
    }
    // Wraps from the end down to k0; in k0 only hits at or past from are left.
    for (std::size_t k = n; k-- > k0;) {
        const RangeResults& r = s.ranges[k];
        if (pending(s, r)) return {};
        if (r.hits.empty()) continue;
        if (k > k0 || r.hits.back().start >= f) return {Answer::Kind::Hit, r.hits.back(), true};
    }
    return {Answer::Kind::NotFound};
}

std::uint64_t ordinal_of(const SearchState& s, std::optional<Hit> current) {
    if (!current) return 0;
    std::uint64_t before = 0;
    for (const RangeResults& r : s.ranges) {
        auto it = std::lower_bound(r.hits.begin(), r.hits.end(), current->start,
                                   [](const Hit& h, std::uint32_t v) { return h.start < v; });
        // Ordinal is 1-based across ranges: with ranges of 3 and 5 hits, the second hit of the
        // second range gives 3 + 1 + 1 = 5; 0 when not found.
        if (it != r.hits.end() && it->start == current->start) return before + (it - r.hits.begin()) + 1;
        before += r.hits.size();
    }
    return 0;
}

void measure_frame(FrameStats& stats, const SearchState* search, Nanos frame_start, Nanos now) {
    const Nanos duration = since(frame_start, now);
    // Frames count only while workers run, so the gap never spans time outside the search.
    if (search == nullptr || search->cancelled || search->workers_alive == 0) return;
    ++stats.frames;
    stats.longest_frame = std::max(stats.longest_frame, duration);
    if (stats.previous_start) stats.longest_gap = std::max(stats.longest_gap, since(*stats.previous_start, frame_start));
    stats.previous_start = frame_start;
}

std::string logged_query(std::string_view text) {
    if (text.size() <= LOGGED_QUERY_BYTES) return fmt::format("«{}»", text);
    std::size_t cut = LOGGED_QUERY_BYTES;
    // Back to the start of the character cut through; bytes of broken text are cut anywhere.
    while (cut > LOGGED_QUERY_BYTES - 3 && sys::utf8::is_continuation(text[cut])) --cut;
    // If three steps back still land on a continuation the text is broken, and the cut stays at
    // the limit.
    if (sys::utf8::is_continuation(text[cut])) cut = LOGGED_QUERY_BYTES;
    return fmt::format("«{}…» ({} bytes)", text.substr(0, cut), text.size());
}

std::string summary_line(const SearchState& s, const FrameStats& stats) {
    // Elapsed shows 0 ms when no time was recorded.
    return fmt::format("find {}: {} hits{} in {} ms on {} threads, {}; {} frames during the search, longest {} ms, "
                       "longest gap {} ms",
                       logged_query(s.query.text), s.hits_stored, s.capped ? " (stopped)" : "", s.elapsed ? whole_ms(*s.elapsed) : 0,
                       s.workers_started, status_word(s.status()), stats.frames, whole_ms(stats.longest_frame),
                       whole_ms(stats.longest_gap));
}

}  // namespace find
