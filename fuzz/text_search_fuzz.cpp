// Opens arbitrary bytes as a document, decodes its text block by block through
// the shared cache, turns it into UTF-8 in the document's character set and runs
// a case-insensitive search for a fixed pattern over the blocks. Then searches the
// whole text by ranges on this thread, for a query cut from the text itself and
// flags drawn from the input: hits ascending, each the pattern's bytes, and the
// same hits whether the text is one range per unit or a few larger ones.
#include <algorithm>
#include <atomic>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "find/worker.h"
#include "read/charset.h"
#include "read/doc.h"
#include "read/search.h"
#include "read/text_cache.h"

using namespace qr::read;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr std::uint32_t kBlock = 4096;
constexpr std::uint32_t kMaxText = 256 * kBlock;  // keeps one input's work bounded
constexpr std::uint32_t kMaxUnits = 48;

struct Collect final : find::SearchEvents {
    std::vector<std::uint32_t> hits;
    void hit(std::uint32_t start, std::uint32_t) override { hits.push_back(start); }
    void progress(std::uint32_t) override {}
};

// The hits of `ranges` one after the other; none when a range failed.
std::optional<std::vector<std::uint32_t>> search_ranges(const doc::Document& d, const find::SearchQuery& q,
                                                        const std::vector<find::SearchRange>& ranges) {
    std::atomic<bool> stop{false};
    std::vector<std::uint32_t> all;
    for (const find::SearchRange& r : ranges) {
        Collect c;
        if (find::search_range(d, q, r, stop, c)) return std::nullopt;
        check(std::is_sorted(c.hits.begin(), c.hits.end()));
        check(c.hits.empty() || (c.hits.front() >= std::uint64_t{r.first} * find::TEXT_RECORD_SPAN &&
                                 c.hits.back() < std::uint64_t{r.end} * find::TEXT_RECORD_SPAN));
        all.insert(all.end(), c.hits.begin(), c.hits.end());
    }
    return all;
}

void search_by_ranges(const doc::Document& d, TextCharset charset, const std::vector<std::uint8_t>& text,
                      const std::uint8_t* data, std::size_t size) {
    const std::uint32_t units = find::text_units(d);
    if (units == 0 || units > kMaxUnits || text.empty()) return;
    // A query of 1 to 8 bytes of the text, as UTF-8, so it has a code in the document's set.
    const std::size_t at = (size * 2654435761u) % text.size();
    const std::size_t len = 1 + size % 8;
    const std::vector<std::uint8_t> cut(text.begin() + static_cast<std::ptrdiff_t>(at),
                                        text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), at + len)));
    const find::SearchQuery query{charset::decode_text(charset, cut), (data[0] & 1) != 0, (data[0] & 2) != 0};
    search::Searcher searcher(charset, !query.match_case);
    if (query.text.size() > find::SEARCH_TEXT_MAX ||
        searcher.set_pattern(query.text) != search::Searcher::PatternStatus::Ok || searcher.pattern().empty())
        return;
    std::vector<find::SearchRange> per_unit;
    for (std::uint32_t u = 0; u < units; ++u) per_unit.push_back({u, u + 1});
    const auto few = search_ranges(d, query, find::plan_ranges(units, 1));
    const auto many = search_ranges(d, query, per_unit);
    if (!few || !many) return;
    check(*few == *many);
    // Each hit holds the pattern: in the folded text, or as it stands when nothing folds
    // (multi-byte text folds character by character, from where its walk starts).
    if (charset.kind == TextCharset::MultiByte && !query.match_case) return;
    std::vector<std::uint8_t> folded = text;
    searcher.fold_case(folded.data(), folded.size(), 0);
    const auto pattern = searcher.pattern();
    for (const std::uint32_t hit : *few) {
        if (hit + pattern.size() > folded.size()) continue;  // past the text decoded here
        check(std::memcmp(folded.data() + hit, pattern.data(), pattern.size()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto opened = doc::classify_document(doc::FileImage(data, data + size));
    if (!opened) return 0;
    const doc::Document& d = **opened;

    const TextCharset charset = charset::text_charset(d.text_flags, d.mib_enum);
    search::Searcher searcher(charset, true);
    bool searchable = searcher.set_pattern("Cœur É") == search::Searcher::PatternStatus::Ok;
    search::SearchBuffers buffers;

    const std::uint32_t end = std::min(d.text_length, kMaxText);
    std::vector<std::uint8_t> joined;
    bool whole = true;
    for (std::uint32_t at = 0; at < end; at += kBlock) {
        const std::uint32_t stop = std::min(end, at + kBlock);
        std::vector<std::uint8_t> block{0xAB};  // a failed read must leave it as it was
        if (!page::text_blocks(d, at, stop, block)) {
            check(block.size() == 1 && block[0] == 0xAB);
            whole = false;
            break;
        }
        check(block.size() == 1 + (stop - at));
        block.erase(block.begin());
        joined.insert(joined.end(), block.begin(), block.end());
        if (searchable) {
            if (!searcher.feed_block(d, buffers, block)) {
                searchable = false;
                continue;
            }
            const std::size_t settled = search::settled_end(searcher, buffers);
            check(settled <= buffers.bytes.size());
            const auto pattern = searcher.pattern();
            for (std::size_t from = 0; auto hit = search::find_hit(searcher, buffers, from); from = *hit + 1) {
                check(*hit + pattern.size() <= settled);
                check(std::memcmp(buffers.bytes.data() + *hit, pattern.data(), pattern.size()) == 0);
            }
        }
    }
    if (whole && end > 0) {
        // The cache now holds these blocks: one read of the whole range gives the same bytes.
        std::vector<std::uint8_t> again;
        check(page::text_blocks(d, 0, end, again).ok() && again == joined);
    }
    (void)charset::decode_text(charset, joined);
    if (whole && joined.size() == d.text_length) search_by_ranges(d, charset, joined, data, size);
    return 0;
}
