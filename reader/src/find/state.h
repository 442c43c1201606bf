// The search as the UI thread holds it: the results of each range as its messages
// arrive, the pending find request answered from them in document order, and the
// frame statistics its summary line reports.
#pragma once

#include "find/worker.h"
#include "pageview/search_view.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace find {

using Nanos = std::chrono::nanoseconds;

struct RangeResults {
    std::vector<Hit> hits;  // ascending starts
    std::uint64_t start_offset = 0, end_offset = 0;
    std::uint32_t units_done = 0, unit_count = 0;
    bool done = false;
};

enum class Direction : std::uint8_t { None, Forward, Backward };

struct FindRequest {
    Direction direction = Direction::None;
    std::uint32_t from = 0;
    friend bool operator==(const FindRequest&, const FindRequest&) = default;
};

enum class SearchStatus : std::uint8_t { Running, Done, Cancelled };
std::string_view status_word(SearchStatus status);

inline constexpr std::string_view NO_WORKER_TEXT = "aucun fil de recherche n\u2019a pu d\u00e9marrer";

struct SearchState {
    explicit SearchState(sys::Receiver<SearchMessage> rx) : receiver(std::move(rx)) {}

    sys::Receiver<SearchMessage> receiver;
    SearchQuery query;
    std::vector<RangeResults> ranges;
    std::uint64_t hits_stored = 0;
    bool capped = false;
    std::shared_ptr<SearchShared> shared;
    std::optional<std::string> error;  // the first a range reported
    Nanos start_time{0};
    std::optional<Nanos> elapsed;
    std::uint64_t workers_alive = 0, workers_started = 0;
    bool cancelled = false;
    // What the page view reads, pointing into `ranges`; rebuilt after every drain.
    std::vector<pageview::SearchRangeHits> views;

    bool over() const { return workers_alive == 0 || cancelled; }
    SearchStatus status() const {
        return cancelled ? SearchStatus::Cancelled : workers_alive == 0 ? SearchStatus::Done : SearchStatus::Running;
    }
    // Stops the tasks; a search still running counts as cancelled from `now`.
    void halt(Nanos now);
    void refresh_views();
};

// A new search's state for `ranges`, its tasks not yet started.
SearchState new_search(sys::Receiver<SearchMessage> rx, SearchQuery query, const std::vector<SearchRange>& ranges,
                       std::shared_ptr<SearchShared> shared, Nanos now);

// Takes every message ready without waiting; true when one was taken. A cancelled
// search frees what arrives unread but still counts its tasks out.
bool drain(SearchState& search);

struct Answer {
    enum class Kind : std::uint8_t { Wait, Hit, NotFound };
    Kind kind = Kind::Wait;
    Hit hit{};
    bool wrapped = false;
};

// The request's answer from the hits stored so far: waiting while an earlier part of
// the text that may still hold the answer is being searched.
Answer answer(const SearchState& search, FindRequest request);

// 1 + the stored hits before the hit starting where `current` starts; 0 without one.
std::uint64_t ordinal_of(const SearchState& search, std::optional<Hit> current);

struct FrameStats {
    std::uint32_t frames = 0;
    Nanos longest_frame{0}, longest_gap{0};
    std::optional<Nanos> previous_start;
};

// The last step of a frame: counts it while the search's tasks run.
void measure_frame(FrameStats& stats, const SearchState* search, Nanos frame_start, Nanos now);

// The most of a query a log line holds.
inline constexpr std::size_t LOGGED_QUERY_BYTES = 200;

// A query as the log lines name it: "«text»"; one longer than LOGGED_QUERY_BYTES is cut at the
// start of the character that would pass them, and gives its length: "«text…» (24576 bytes)".
std::string logged_query(std::string_view text);

// "find {}: {} hits{} in {} ms on {} threads, {}; {} frames during the search, longest {} ms, longest gap {} ms",
// the query as logged_query gives it
std::string summary_line(const SearchState& search, const FrameStats& stats);

}  // namespace find
