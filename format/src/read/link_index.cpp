#include "read/link_index.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "read/names.h"
#include "read/sections.h"
#include "sys/sys.h"
#include "sys/thread.h"

namespace qr::read::page {
namespace {

// The section of the document's own links; a row's second column is its target.
constexpr std::uint32_t LINK_SECTION = 5;
// Stored values from here on name another document or nothing.
constexpr std::uint32_t FIRST_NAMED_TARGET = 0x40000000;

// The workers nest no deeper than a chunk decoder; a small stack is cheaper to
// map and unmap for threads that live a few milliseconds.
const sys::ThreadOptions kSmallStack{std::size_t{256} << 10, {}};

// A 04 0f record of the name section, or nothing.
std::optional<ByteSpan> chunk_record(const doc::Document& doc, std::uint32_t r) {
    const auto rec = doc.record(r);
    if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) return std::nullopt;
    return rec;
}

// The record numbers of a section that lie in the record list.
std::vector<std::uint32_t> records_present(const doc::Document& doc, std::uint32_t section) {
    const doc::SectionRange& range = doc.sections[section];
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{range.first} + range.count, doc.record_count);
    std::vector<std::uint32_t> out;
    for (std::uint64_t r = range.first; r < end; ++r) out.push_back(static_cast<std::uint32_t>(r));
    return out;
}

std::uint64_t name_budget(const doc::Document& doc) {
    // Anchor positions are 32-bit, so the budget cannot pass what they address.
    return std::min<std::uint64_t>(doc.image().size(), std::numeric_limits<std::uint32_t>::max());
}

void append_name(std::vector<std::uint8_t>& bytes, std::string_view name) {
    bytes.insert(bytes.end(), name.begin(), name.end());
}

// Gathers a chunk's named anchors into its own buffer.
struct Gather final : names::ChunkVisitor {
    IndexItemResult::Anchors out;
    bool entry(std::string_view, std::uint32_t) override { return true; }
    bool anchor(std::string_view name, std::uint32_t offset) override {
        if (name.empty()) return true;
        const auto start = static_cast<std::uint32_t>(out.bytes.size());
        append_name(out.bytes, name);
        out.anchors.push_back({offset, start, static_cast<std::uint32_t>(out.bytes.size())});
        return true;
    }
};

// Appends a chunk's named anchors to the index while their names fit the
// budget; the first that does not ends the chunk.
struct GatherWithin final : names::ChunkVisitor {
    LinkTargetIndex& index;
    std::uint64_t budget;
    bool full = false;
    GatherWithin(LinkTargetIndex& i, std::uint64_t b) : index(i), budget(b) {}
    bool entry(std::string_view, std::uint32_t) override { return true; }
    bool anchor(std::string_view name, std::uint32_t offset) override {
        if (name.empty()) return true;
        if (index.anchor_bytes.size() + name.size() > budget) {
            full = true;
            return false;
        }
        const auto start = static_cast<std::uint32_t>(index.anchor_bytes.size());
        append_name(index.anchor_bytes, name);
        index.anchors.push_back({offset, start, static_cast<std::uint32_t>(index.anchor_bytes.size())});
        return true;
    }
};

// The chunks once more, one after the other, keeping the names while they fit.
void reread_chunks(const doc::Document& doc, std::uint64_t budget, LinkTargetIndex& index) {
    for (const std::uint32_t r : records_present(doc, names::NAME_SECTION)) {
        const auto rec = chunk_record(doc, r);
        if (!rec) continue;
        GatherWithin gather(index, budget);
        auto walked = names::walk_name_chunk(*rec, gather);
        if (!walked) {
            if (!index.error) index.error = walked.error();
        } else if (gather.full && !index.error) {
            index.error = FormatError::damaged("04 0f names larger than the file");
        }
    }
}

void sort_targets(std::vector<std::uint32_t>& targets) {
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
}

// Stable by offset. The sort runs after all the threads are done, so it bounds
// the speed-up: a radix sort (three stable passes of 11 bits, skipping those
// where every offset has the same digit) costs a fraction of a merge sort.
void sort_anchors(std::vector<IndexedAnchor>& anchors) {
    if (anchors.size() < 256) {
        std::stable_sort(anchors.begin(), anchors.end(),
                         [](const IndexedAnchor& a, const IndexedAnchor& b) { return a.offset < b.offset; });
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr std::uint32_t kDigits = 1u << kBits;
    std::vector<IndexedAnchor> scratch(anchors.size());
    std::vector<std::uint32_t> count(kDigits);
    for (unsigned shift = 0; shift < 32; shift += kBits) {
        std::fill(count.begin(), count.end(), 0u);
        for (const IndexedAnchor& a : anchors) ++count[(a.offset >> shift) & (kDigits - 1)];
        if (count[(anchors.front().offset >> shift) & (kDigits - 1)] == anchors.size()) continue;
        std::uint32_t at = 0;
        for (auto& c : count) at += std::exchange(c, at);
        for (const IndexedAnchor& a : anchors) scratch[count[(a.offset >> shift) & (kDigits - 1)]++] = a;
        anchors.swap(scratch);
    }
}

// Runs the items on the caller and up to threads - 1 started threads; the
// results come back in item order.
std::vector<IndexItemResult> run_items(const doc::Document& doc, IndexWork& work,
                                       const std::vector<IndexItem>& items, unsigned threads, IndexRun& run) {
    std::vector<IndexItemResult> results(items.size());
    run.threads = 1;
    if (threads <= 1) {
        for (std::size_t i = 0; i < items.size(); ++i) results[i] = index_item(doc, work, items[i]);
        return results;
    }

    struct Slot {
        std::vector<std::pair<std::size_t, IndexItemResult>> done;
        std::exception_ptr failure;
    };
    std::vector<Slot> slots(threads);
    auto work_on = [&](Slot& slot) {
        try {
            slot.done = index_worker(doc, work, items);
        } catch (...) {
            slot.failure = std::current_exception();
        }
    };
    {
        // Declared after the slots they fill: joined (by their destructors, at
        // the latest) before the slots go away.
        std::vector<sys::Thread> started;
        started.reserve(threads - 1);
        for (unsigned k = 1; k < threads; ++k) {
            // A thread that cannot start leaves its share to the others: the
            // counter hands out every item whoever takes it.
            auto spawned = sys::spawn_thread("link index", [&work_on, &slot = slots[k]] { work_on(slot); }, kSmallStack);
            if (!spawned.ok()) break;
            started.push_back(std::move(spawned.thread));
        }
        run.workers_started = static_cast<unsigned>(started.size());
        run.threads = 1 + run.workers_started;
        work_on(slots[0]);
        for (auto& t : started) t.join();
    }
    for (const Slot& slot : slots) {
        if (slot.failure) std::rethrow_exception(slot.failure);
    }
    for (Slot& slot : slots) {
        for (auto& [i, result] : slot.done) results[i] = std::move(result);
    }
    return results;
}

}  // namespace

std::vector<IndexItem> index_items(const doc::Document& doc) {
    std::vector<IndexItem> items;
    // A record past the file could only give nothing: record 0 may claim 65535 of
    // them in a file of a few bytes.
    for (const std::uint32_t r : records_present(doc, names::NAME_SECTION)) items.push_back({IndexItem::Chunk{r}});
    // 64-bit, so a text that ends near 2^32 still ends the walk.
    const std::uint64_t length = doc.text_length;
    for (std::uint64_t start = 0;; start += INDEX_SLICE) {
        const std::uint64_t end = std::min(length, start + INDEX_SLICE);
        items.push_back({IndexItem::Slice{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)}});
        if (start + INDEX_SLICE >= length) break;
    }
    return items;
}

IndexItemResult index_item(const doc::Document& doc, IndexWork& work, const IndexItem& item) {
    if (const auto* slice = std::get_if<IndexItem::Slice>(&item.what)) {
        auto table = tables::section_table(doc, LINK_SECTION, slice->start, slice->end);
        if (!table) return {IndexItemResult::Targets{table.error()}};
        std::vector<std::uint32_t> targets;
        for (const auto& row : table->rows) {
            if (row.has_end == 1 && row.end < FIRST_NAMED_TARGET) targets.push_back(row.end);
        }
        sort_targets(targets);
        return {IndexItemResult::Targets{std::move(targets)}};
    }

    const auto rec = chunk_record(doc, std::get<IndexItem::Chunk>(item.what).record);
    if (!rec) return {IndexItemResult::Nothing{}};
    if (work.stop.load(std::memory_order_relaxed)) return {IndexItemResult::OverBudget{}};
    Gather gather;
    auto walked = names::walk_name_chunk(*rec, gather);
    if (!walked) return {IndexItemResult::Failed{walked.error()}};
    IndexItemResult::Anchors& out = gather.out;
    const std::uint64_t added = out.bytes.size();
    const std::uint64_t before = work.bytes.fetch_add(added, std::memory_order_relaxed);
    const std::uint64_t after =
        before > std::numeric_limits<std::uint64_t>::max() - added ? std::numeric_limits<std::uint64_t>::max()
                                                                   : before + added;
    if (after > work.budget) {
        work.stop.store(true, std::memory_order_relaxed);
        return {IndexItemResult::OverBudget{}};
    }
    return {std::move(out)};
}

std::vector<std::pair<std::size_t, IndexItemResult>> index_worker(const doc::Document& doc, IndexWork& work,
                                                                  const std::vector<IndexItem>& items) {
    std::vector<std::pair<std::size_t, IndexItemResult>> done;
    for (;;) {
        const std::uint64_t i = work.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= items.size()) break;
        done.emplace_back(static_cast<std::size_t>(i), index_item(doc, work, items[i]));
    }
    return done;
}

LinkTargetIndex gather_link_index(const doc::Document& doc, unsigned threads, IndexRun* run_out) {
    const std::vector<IndexItem> items = index_items(doc);
    unsigned n = std::clamp(threads, 1u, MAX_INDEX_THREADS);
    if (n > items.size()) n = static_cast<unsigned>(items.size());

    IndexWork work;
    work.budget = name_budget(doc);
    IndexRun run;
    std::vector<IndexItemResult> results = run_items(doc, work, items, n, run);

    LinkTargetIndex index;
    const bool over_budget = std::any_of(results.begin(), results.end(), [](const IndexItemResult& r) {
        return std::holds_alternative<IndexItemResult::OverBudget>(r.what);
    });
    if (over_budget) {
        // Which chunks fitted depends on who finished first: start again in record order.
        run.reread = true;
        reread_chunks(doc, work.budget, index);
    } else {
        // Sized once: the merge is serial, growing the buffers would copy them again.
        std::size_t bytes = 0, anchors = 0;
        for (const auto& r : results) {
            if (const auto* found = std::get_if<IndexItemResult::Anchors>(&r.what)) {
                bytes += found->bytes.size();
                anchors += found->anchors.size();
            }
        }
        index.anchor_bytes.reserve(bytes);
        index.anchors.reserve(anchors);
        for (auto& r : results) {
            if (auto* failed = std::get_if<IndexItemResult::Failed>(&r.what)) {
                if (!index.error) index.error = failed->error;
            } else if (auto* found = std::get_if<IndexItemResult::Anchors>(&r.what)) {
                const auto base = static_cast<std::uint32_t>(index.anchor_bytes.size());
                index.anchor_bytes.insert(index.anchor_bytes.end(), found->bytes.begin(), found->bytes.end());
                for (const IndexedAnchor& a : found->anchors) {
                    index.anchors.push_back({a.offset, base + a.start, base + a.end});
                }
            }
        }
    }
    for (auto& r : results) {
        auto* slice = std::get_if<IndexItemResult::Targets>(&r.what);
        if (!slice) continue;
        if (!slice->targets) {
            if (!index.error) index.error = slice->targets.error();
            continue;
        }
        index.targets.insert(index.targets.end(), slice->targets->begin(), slice->targets->end());
    }

    if (run.threads > 1) {
        auto sorter = sys::spawn_thread("link index sort", [&index] { sort_targets(index.targets); }, kSmallStack);
        run.sort_thread = sorter.ok();
        sort_anchors(index.anchors);
        if (sorter.ok()) {
            sorter.thread.join();
        } else {
            sort_targets(index.targets);
        }
    } else {
        sort_anchors(index.anchors);
        sort_targets(index.targets);
    }
    if (run_out) *run_out = run;
    return index;
}

std::uint64_t index_work(const doc::Document& doc) {
    std::uint64_t work = 0;
    for (const std::uint32_t r : records_present(doc, names::NAME_SECTION)) {
        if (const auto rec = chunk_record(doc, r)) work += rec->size() + CHUNK_COST;
    }
    for (const std::uint32_t r : records_present(doc, LINK_SECTION)) {
        if (const auto rec = doc.record(r)) work += rec->size();
    }
    return work;
}

unsigned index_threads(const doc::Document& doc, unsigned processors) {
    return index_work(doc) < THREADED_INDEX_WORK ? 1 : std::clamp(processors, 1u, MAX_INDEX_THREADS);
}

const LinkTargetIndex& build_link_index(const doc::Document& doc) {
    return doc.link_targets
        .get([&]() -> Result<LinkTargetIndex> {
            return gather_link_index(doc, index_threads(doc, sys::processor_count()));
        })
        .value();
}

}  // namespace qr::read::page
