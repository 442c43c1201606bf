#include "read/link_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <span>
#include <utility>

#include "read/names.h"
#include "read/sections.h"
#include "sys/sys.h"
#include "sys/worker_pool.h"

namespace qr::read::page {
namespace {

// The section of the document's own links; a row's second column is its target.
constexpr std::uint32_t LINK_SECTION = 5;
// Stored values from here on name another document or nothing.
constexpr std::uint32_t FIRST_NAMED_TARGET = 0x40000000;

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

template <class Bytes>
void append_name(Bytes& bytes, std::string_view name) {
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
        out.lowest = std::min(out.lowest, offset);
        out.highest = std::max(out.highest, offset);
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

// Runs task(k) for every k in [0, tasks): on the process's workers when there
// are several, else on the caller alone.
template <class F>
void in_parallel(unsigned tasks, F&& task) {
    if (tasks <= 1) {
        for (unsigned k = 0; k < tasks; ++k) task(std::size_t{k});
        return;
    }
    sys::worker_pool().run(tasks, task);
}

// Runs first() and second(): side by side when `together`, else one after the other.
template <class First, class Second>
void side_by_side(bool together, First&& first, Second&& second) {
    if (!together) {
        first();
        second();
        return;
    }
    in_parallel(2, [&](std::size_t k) {
        if (k == 0) {
            first();
        } else {
            second();
        }
    });
}

// The bounds of `parts` consecutive stretches of [0, count) that hold about
// equal weight, from the prefix sums of the weights (count + 1 of them).
std::vector<std::size_t> split_by_weight(const std::vector<std::uint64_t>& prefix, std::size_t parts) {
    const std::size_t count = prefix.size() - 1;
    std::vector<std::size_t> bounds{0};
    for (std::size_t p = 1; p < parts; ++p) {
        const std::uint64_t goal = prefix.back() * p / parts;
        const auto at = static_cast<std::size_t>(std::lower_bound(prefix.begin(), prefix.end(), goal) - prefix.begin());
        bounds.push_back(std::clamp(at, bounds.back(), count));
    }
    bounds.push_back(count);
    return bounds;
}

// One chunk's anchors, named within its own bytes, which go to the index's
// bytes from byte_base on.
struct AnchorSource {
    std::span<const IndexedAnchor> anchors;
    std::uint32_t byte_base;
};

using Anchors = decltype(LinkTargetIndex::anchors);

constexpr unsigned kBucketBits = 11;

// Sorts anchors whose offsets less `lo` differ only in their low `bits` bits,
// stably, in 8-bit digits from the lowest; `scratch` is at least as long.
void sort_low_bits(IndexedAnchor* a, std::size_t n, std::uint32_t lo, unsigned bits, IndexedAnchor* scratch) {
    if (bits == 0 || n < 2) return;
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const IndexedAnchor x = a[i];
            std::size_t j = i;
            for (; j > 0 && a[j - 1].offset > x.offset; --j) a[j] = a[j - 1];
            a[j] = x;
        }
        return;
    }
    IndexedAnchor* from = a;
    IndexedAnchor* to = scratch;
    for (unsigned shift = 0; shift < bits; shift += 8) {
        auto digit = [&](const IndexedAnchor& x) { return ((x.offset - lo) >> shift) & 0xFF; };
        std::array<std::size_t, 256> place{};
        for (std::size_t i = 0; i < n; ++i) ++place[digit(from[i])];
        std::size_t at = 0;
        for (auto& p : place) at += std::exchange(p, at);
        for (std::size_t i = 0; i < n; ++i) to[place[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != a) std::copy(from, from + n, a);
}

// Stable by offset, on up to `tasks` threads; the offsets lie in [lo, hi]. The
// anchors are dealt, in source order, into buckets of equal offset ranges:
// every task counts and then deals a stretch of the sources, and the places are
// handed out bucket by bucket, task by task, so each bucket keeps the input
// order. Each bucket (a few hundred anchors, in cache) is then sorted on its own
// by the bits the bucket leaves. The names move by their source's base on the way.
Anchors sort_anchors(const std::vector<AnchorSource>& sources, std::uint32_t lo, std::uint32_t hi, unsigned tasks) {
    std::vector<std::uint64_t> before(sources.size() + 1, 0);  // anchors before each source
    for (std::size_t i = 0; i < sources.size(); ++i) before[i + 1] = before[i] + sources[i].anchors.size();
    const std::size_t total = before.back();
    Anchors sorted(total);  // each place is dealt exactly one anchor below
    if (total == 0) return sorted;
    // A task deals a thousand anchors at least: fewer are not worth waking a worker.
    tasks = static_cast<unsigned>(std::clamp<std::uint64_t>(total / 1024, 1, tasks));
    const std::vector<std::size_t> stretch = split_by_weight(before, tasks);

    const unsigned bits = static_cast<unsigned>(std::bit_width(hi - lo));
    const unsigned shift = bits > kBucketBits ? bits - kBucketBits : 0;
    const std::size_t buckets = ((hi - lo) >> shift) + 1;
    auto bucket_of = [lo, shift](std::uint32_t offset) { return (offset - lo) >> shift; };

    // next[t][b]: task t's anchors in bucket b, then where its next one goes.
    std::vector<std::vector<std::uint64_t>> next(tasks, std::vector<std::uint64_t>(buckets, 0));
    in_parallel(tasks, [&](std::size_t t) {
        for (std::size_t i = stretch[t]; i < stretch[t + 1]; ++i) {
            for (const IndexedAnchor& a : sources[i].anchors) ++next[t][bucket_of(a.offset)];
        }
    });
    std::vector<std::uint64_t> bucket_start(buckets + 1, 0);
    std::uint64_t at = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        bucket_start[b] = at;
        for (unsigned t = 0; t < tasks; ++t) at += std::exchange(next[t][b], at);
    }
    bucket_start[buckets] = at;
    in_parallel(tasks, [&](std::size_t t) {
        std::vector<std::uint64_t>& place = next[t];
        for (std::size_t i = stretch[t]; i < stretch[t + 1]; ++i) {
            const std::uint32_t base = sources[i].byte_base;
            for (const IndexedAnchor& a : sources[i].anchors) {
                sorted[place[bucket_of(a.offset)]++] = {a.offset, a.start + base, a.end + base};
            }
        }
    });
    const std::vector<std::size_t> bucket_stretch = split_by_weight(bucket_start, tasks);
    in_parallel(tasks, [&](std::size_t t) {
        std::vector<IndexedAnchor> scratch;
        for (std::size_t b = bucket_stretch[t]; b < bucket_stretch[t + 1]; ++b) {
            const std::size_t n = bucket_start[b + 1] - bucket_start[b];
            if (scratch.size() < n) scratch.resize(n);
            sort_low_bits(sorted.data() + bucket_start[b], n, lo, shift, scratch.data());
        }
    });
    return sorted;
}

// Runs the items on `threads` threads; the results come back in item order.
std::vector<IndexItemResult> run_items(const doc::Document& doc, IndexWork& work,
                                       const std::vector<IndexItem>& items, unsigned threads) {
    std::vector<IndexItemResult> results(items.size());
    in_parallel(threads, [&](std::size_t) {
        for (auto& [i, result] : index_worker(doc, work, items)) results[i] = std::move(result);
    });
    return results;
}

// The chunks' anchors and names in item order, sorted, and the first chunk that failed.
void merge_chunks(const std::vector<IndexItemResult>& results, unsigned threads, LinkTargetIndex& index) {
    std::vector<AnchorSource> sources;
    std::vector<const std::vector<std::uint8_t>*> names;
    std::vector<std::uint64_t> names_before{0};  // name bytes before each source
    std::uint64_t bytes = 0;
    std::uint32_t lo = 0xFFFFFFFF, hi = 0;
    for (const auto& r : results) {
        if (const auto* failed = std::get_if<IndexItemResult::Failed>(&r.what)) {
            if (!index.error) index.error = failed->error;
        } else if (const auto* found = std::get_if<IndexItemResult::Anchors>(&r.what)) {
            // Within the budget, which is below 2^32.
            sources.push_back({found->anchors, static_cast<std::uint32_t>(bytes)});
            names.push_back(&found->bytes);
            bytes += found->bytes.size();
            names_before.push_back(bytes);
            lo = std::min(lo, found->lowest);
            hi = std::max(hi, found->highest);
        }
    }
    // The names are copied beside the sort, which needs no more than their bases,
    // each task copying a stretch of the chunks.
    index.anchor_bytes.resize(bytes);  // every byte is copied in below
    const unsigned copiers = static_cast<unsigned>(std::clamp<std::uint64_t>(bytes / (64 * 1024), 1, threads));
    const std::vector<std::size_t> stretch = split_by_weight(names_before, copiers);
    auto copy_names = [&](std::size_t t) {
        for (std::size_t i = stretch[t]; i < stretch[t + 1]; ++i) {
            std::copy(names[i]->begin(), names[i]->end(), index.anchor_bytes.begin() + sources[i].byte_base);
        }
    };
    side_by_side(
        threads > 1, [&] { in_parallel(copiers, copy_names); },
        [&] { index.anchors = sort_anchors(sources, lo, hi, threads); });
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
    run.threads = n;
    const std::vector<IndexItemResult> results = run_items(doc, work, items, n);

    LinkTargetIndex index;
    run.reread = std::any_of(results.begin(), results.end(), [](const IndexItemResult& r) {
        return std::holds_alternative<IndexItemResult::OverBudget>(r.what);
    });
    auto anchors = [&] {
        if (run.reread) {
            // Which chunks fitted depends on who finished first: start again in record order.
            reread_chunks(doc, work.budget, index);
            const auto [lo, hi] = std::minmax_element(
                index.anchors.begin(), index.anchors.end(),
                [](const IndexedAnchor& a, const IndexedAnchor& b) { return a.offset < b.offset; });
            if (lo != index.anchors.end()) index.anchors = sort_anchors({{index.anchors, 0}}, lo->offset, hi->offset, n);
        } else {
            merge_chunks(results, n, index);
        }
    };
    // A chunk's problem comes before a slice's: kept apart until both are known.
    std::optional<FormatError> slice_error;
    auto targets = [&] {
        for (const auto& r : results) {
            const auto* slice = std::get_if<IndexItemResult::Targets>(&r.what);
            if (!slice) continue;
            if (!slice->targets) {
                if (!slice_error) slice_error = slice->targets.error();
                continue;
            }
            index.targets.insert(index.targets.end(), slice->targets->begin(), slice->targets->end());
        }
        sort_targets(index.targets);
    };
    side_by_side(n > 1, anchors, targets);
    if (!index.error) index.error = slice_error;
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
