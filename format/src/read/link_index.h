// The link-target index of a document: every named anchor of the name chunks
// and every text offset the document's own links point to, gathered once on up
// to MAX_INDEX_THREADS threads (the caller and the process's worker pool) so
// that a page can find the positions links land on inside it. The result never
// depends on the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "read/doc.h"
#include "read/error.h"

namespace qr::read::page {

// Text per slice item.
inline constexpr std::uint32_t INDEX_SLICE = 0x100000;
inline constexpr unsigned MAX_INDEX_THREADS = 16;

// Work below which one thread gathers the index faster than several, in bytes
// of the name chunks and link tables to read, each chunk counting CHUNK_COST
// more for its fixed cost (one thread reads some 130 bytes a microsecond and
// spends about 4 us on each chunk). Measured on 8 cores (bench
// link_index_cutover) with the process's worker pool, whose workers are
// already running: handing out the steps of one build still costs some
// 100-200 us, and one thread and eight break even near 50-60 KiB of work.
inline constexpr std::uint64_t CHUNK_COST = 512;
inline constexpr std::uint64_t THREADED_INDEX_WORK = 64 * 1024;

struct IndexedAnchor {
    std::uint32_t offset = 0;  // text offset the anchor stands for
    std::uint32_t start = 0;   // its name is anchor_bytes[start, end)
    std::uint32_t end = 0;
    bool operator==(const IndexedAnchor&) const = default;
};

// The allocator of the index's two big buffers: growing one leaves the new
// elements as the memory has them, so that the threads that fill the buffer,
// each its own part, are the first to touch it, rather than one thread clearing
// it all first. Only for element types that any bytes make valid.
template <class T>
struct FillLaterAllocator : std::allocator<T> {
    static_assert(std::is_trivially_copyable_v<T>);
    using value_type = T;
    template <class U>
    struct rebind {
        using other = FillLaterAllocator<U>;
    };
    FillLaterAllocator() = default;
    template <class U>
    FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const FillLaterAllocator&, const FillLaterAllocator&) { return true; }
};

struct LinkTargetIndex {
    // by offset; equal offsets in record, entry, anchor order
    std::vector<IndexedAnchor, FillLaterAllocator<IndexedAnchor>> anchors;
    // the anchors' names back to back
    std::vector<std::uint8_t, FillLaterAllocator<std::uint8_t>> anchor_bytes;
    std::vector<std::uint32_t> targets;      // ascending, distinct
    std::optional<FormatError> error;        // the first problem met; the rest is still gathered

    std::string_view name(const IndexedAnchor& a) const {
        return {reinterpret_cast<const char*>(anchor_bytes.data()) + a.start, std::size_t{a.end - a.start}};
    }
    bool operator==(const LinkTargetIndex&) const = default;
};

// One unit of work: a record of the name section, or a range of text offsets.
struct IndexItem {
    struct Chunk {
        std::uint32_t record = 0;
    };
    struct Slice {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
    };
    std::variant<Chunk, Slice> what;
};

struct IndexItemResult {
    struct Nothing {};  // not a 04 0f record
    struct Anchors {
        std::vector<IndexedAnchor> anchors;  // positions in bytes
        std::vector<std::uint8_t> bytes;
        std::uint32_t lowest = 0xFFFFFFFF;   // the least and the greatest offset, when there are anchors
        std::uint32_t highest = 0;
    };
    struct Failed {
        FormatError error;
    };
    struct OverBudget {};
    struct Targets {
        Result<std::vector<std::uint32_t>> targets;  // sorted, distinct
    };
    std::variant<Nothing, Anchors, Failed, OverBudget, Targets> what;
};

// What the threads of one build share.
struct IndexWork {
    std::uint64_t budget = 0;                // most bytes of anchor names
    std::atomic<std::uint64_t> bytes{0};     // names gathered so far
    std::atomic<bool> stop{false};           // set once the names pass the budget
    std::atomic<std::uint64_t> next{0};      // the next item to take
};

// How a build ran, for tests and benchmarks.
struct IndexRun {
    unsigned threads = 0;  // tasks the work was spread over; 1: the caller alone, no worker asked
    bool reread = false;   // whether the chunks were read again in record order
};

// The document's index, gathered on first use with index_threads(doc, processor
// count) threads. Borrowed from the document; never fails.
const LinkTargetIndex& build_link_index(const doc::Document& doc);

// The work of a document's index (see THREADED_INDEX_WORK), and the threads to
// gather it with: one below THREADED_INDEX_WORK, else one per processor (at
// most MAX_INDEX_THREADS).
std::uint64_t index_work(const doc::Document& doc);
unsigned index_threads(const doc::Document& doc, unsigned processors);

// Gathers the index anew with at most `threads` threads (0 counts as 1, more
// than MAX_INDEX_THREADS as MAX_INDEX_THREADS). The document's slot is not used.
LinkTargetIndex gather_link_index(const doc::Document& doc, unsigned threads, IndexRun* run = nullptr);

// The work items of a document: a chunk item per record of the name section
// that the file holds, then the text in slices of INDEX_SLICE.
std::vector<IndexItem> index_items(const doc::Document& doc);

IndexItemResult index_item(const doc::Document& doc, IndexWork& work, const IndexItem& item);

// Takes items one at a time from the work's counter until none is left; each
// result comes with the item's position.
std::vector<std::pair<std::size_t, IndexItemResult>> index_worker(const doc::Document& doc, IndexWork& work,
                                                                  const std::vector<IndexItem>& items);

}  // namespace qr::read::page
