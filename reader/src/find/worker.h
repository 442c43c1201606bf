// The search of a document's text on the worker pool: the text is cut into ranges of
// 32 KiB units, which one to eight tasks claim one after the other; each searches its
// ranges in the document's own encoding and reports hits, progress and each range's
// end over a channel the UI thread drains without waiting.
#pragma once

#include "layout/range_rects.h"
#include "read/doc.h"
#include "read/error.h"
#include "sys/channel.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sys {
class WorkerPool;
}

namespace find {

inline constexpr std::uint32_t TEXT_RECORD_SPAN = 32768;  // text bytes per unit
inline constexpr std::size_t SEARCH_BATCH = 4096;         // hits per message
inline constexpr std::uint64_t MAX_SEARCH_HITS = 1000000;
inline constexpr std::size_t SEARCH_TEXT_MAX = 4096;      // bytes of query text
inline constexpr unsigned MAX_SEARCH_THREADS = 8;
inline constexpr unsigned RANGES_PER_THREAD = 4;
inline constexpr std::chrono::milliseconds SEARCH_REPAINT_INTERVAL{40};

using Hit = layout::TextRange;
using Repaint = std::function<void()>;

struct SearchQuery {
    std::string text;  // UTF-8
    bool match_case = false;
    bool whole_word = false;
    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// Units [first, end) of the text.
struct SearchRange {
    std::uint32_t first = 0, end = 0;
    friend bool operator==(const SearchRange&, const SearchRange&) = default;
};

struct SearchMessage {
    enum class Kind : std::uint8_t { Hits, Progress, Finished, Exited };
    Kind kind = Kind::Exited;
    std::uint64_t range = 0;             // every kind but Exited
    std::vector<Hit> hits;               // Hits: ascending starts, at most SEARCH_BATCH
    std::uint32_t units_done = 0;        // Progress
    std::optional<std::string> error;    // Finished: why the range failed
};

// What the tasks of one search share, and the UI thread with them.
struct SearchShared {
    std::atomic<std::uint64_t> next_range{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> capped{false};
    std::atomic<std::uint64_t> hits{0};
};

// Everything a task needs; copied into the posted batch, read by every task.
struct SearchJob {
    sys::Sender<SearchMessage> sender;
    SearchQuery query;
    std::shared_ptr<const qr::read::doc::Document> document;
    std::shared_ptr<const std::vector<SearchRange>> ranges;
    std::shared_ptr<SearchShared> shared;
    Repaint repaint;
};

// The units of a document's text: its text records, or the 32 KiB slices of a PalmDoc text.
std::uint32_t text_units(const qr::read::doc::Document& document);
// The processor count clamped to 1..MAX_SEARCH_THREADS.
unsigned search_threads(unsigned processors);
// min(units, 4 × threads) contiguous ranges from unit 0, the first units mod count one longer.
std::vector<SearchRange> plan_ranges(std::uint32_t units, unsigned threads);

// Where a range's search reports: every hit in ascending order, and after each unit the
// number of the range's units searched.
class SearchEvents {
public:
    virtual ~SearchEvents() = default;
    virtual void hit(std::uint32_t start, std::uint32_t length) = 0;
    virtual void progress(std::uint32_t units_done) = 0;
};

// Searches units [range.first, range.end), looking at the stop flag before each unit. A
// match is reported by the range that holds its start, with the text after the range
// read as far as the match and its word test need. A query with a character the
// document's character set cannot encode finds nothing and is no error.
std::optional<qr::read::FormatError> search_range(const qr::read::doc::Document& document, const SearchQuery& query,
                                                  SearchRange range, const std::atomic<bool>& stop,
                                                  SearchEvents& events);

// A task: claims ranges until none is left or the stop flag is up. It sends Exited last,
// whatever happens, then asks for a repaint.
void search_worker(const SearchJob& job, std::size_t index) noexcept;

// Posts `count` tasks on `pool`; returns how many will run: count, or 0 without a worker.
unsigned start_workers(sys::WorkerPool& pool, SearchJob job, unsigned count);

}  // namespace find
