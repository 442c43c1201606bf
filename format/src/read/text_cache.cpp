/*
 * Turns a range of text offsets into bytes. For a PalmDoc document it slices the text that is
 * already decoded. Otherwise each block-sized piece of the range is served from the document's
 * shared block cache, and on a miss the whole section 0 text record is decoded and all its good
 * blocks are cached. The cache is touched only under its mutex and decoding runs unlocked, so two
 * threads may decode the same record. decode_text_record reads one block directly, with no cache.
 */
#include "read/text_cache.h"

#include <algorithm>
#include <optional>

#include "read/inflate.h"

namespace qr::read::page {

namespace {

constexpr std::uint64_t kBlock = inflate::BLOCK_SIZE;

// One decoded block of a record: its bytes, or why it could not be decoded.
struct DecodedBlock {
    std::vector<std::uint8_t> bytes;
    // Set when the block failed. Such a block is never put in the cache, so a later read decodes
    // its record again.
    std::optional<FormatError> error;
};

// Decodes every block of text record r of section 0. The model is read once,
// and only when a coded block needs it, so a damaged model spares stored blocks.
Result<std::vector<DecodedBlock>> decode_record(const doc::Document& document, std::uint32_t r) {
    const doc::SectionRange section = document.sections[0];
    if (r >= section.count) return FormatError::damaged("text block past the records of section 0");
    const auto record = document.record(section.first + r);
    if (!record) return FormatError::damaged("text record past the last record");
    auto header = inflate::parse_text_record(*record);
    if (!header) return header.error();
    // Stays empty until the first coded, non-empty segment, then holds the model or its error for
    // every later block of the record.
    std::optional<Result<inflate::TextDecoder>> model;
    std::vector<DecodedBlock> blocks(header->segment_count);
    for (std::uint32_t k = 0; k < header->segment_count; ++k) {
        const inflate::TextDecoder* decoder = nullptr;
        if (!header->stored(k) && !header->segment(k).empty()) {
            if (!model) model.emplace(inflate::read_model(header->model));
            if (!*model) {
                blocks[k].error = model->error();
                continue;
            }
            decoder = &model->value();
        }
        auto done = inflate::decode_segment(decoder, *header, k, blocks[k].bytes);
        if (!done) blocks[k].error = done.error();
    }
    return blocks;
}

template <class Out>
Result<void> append_text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end, Out& out) {
    // The range is checked before anything is appended, and an empty range returns at once without
    // touching the cache.
    if (end < start || end > document.text_length) return FormatError::damaged("text range past the end of the text");
    if (start == end) return {};
    if (document.is_palmdoc()) {
        const auto& text = *document.palmdoc_text;
        if (end > text.size()) return FormatError::damaged("text range past the end of the text");
        out.insert(out.end(), text.begin() + start, text.begin() + end);
        return {};
    }
    const std::size_t before = out.size();
    // Removes everything this call appended, including bytes from earlier blocks, so a failure
    // leaves out as it was on entry.
    auto fail = [&](FormatError e) -> Result<void> {
        out.resize(before);
        return e;
    };
    out.reserve(before + std::min<std::uint32_t>(end - start, 0x8000));
    TextBlockCache& cache = document.text_cache;
    // Example: start = kBlock + 10 and end = 3 * kBlock visit blocks 1 and 2. Block 1 copies bytes
    // [10, kBlock) and block 2 copies [0, kBlock), since (end - 1) / kBlock is 2.
    for (std::uint32_t b = start / kBlock; b <= (end - 1) / kBlock; ++b) {
        const std::uint64_t first = b * kBlock;
        const std::size_t lo = static_cast<std::size_t>(std::max<std::uint64_t>(start, first) - first);
        const std::size_t hi = static_cast<std::size_t>(std::min<std::uint64_t>(first + kBlock, end) - first);
        {
            std::lock_guard lock(cache.mutex);
            // Each lookup bumps the clock, and a hit stamps its entry with the new value as its
            // last use.
            const std::uint64_t now = ++cache.clock;
            if (auto it = cache.index.find(b); it != cache.index.end()) {
                TextBlockEntry& e = cache.entries[it->second];
                e.last_use = now;
                // A cached block too short to reach hi fails as truncated, and the bytes already
                // appended are undone.
                if (e.bytes.size() < hi) return fail(FormatError::truncated("text block"));
                out.insert(out.end(), e.bytes.begin() + static_cast<std::ptrdiff_t>(lo),
                           e.bytes.begin() + static_cast<std::ptrdiff_t>(hi));
                continue;
            }
        }
        // A miss: decode the whole record outside the lock; another thread may
        // be decoding the same record, and the first insertion wins.
        const std::uint32_t r = b / inflate::BLOCKS_PER_RECORD;
        // With eight blocks per record, block 19 is block 3 of text record 2.
        const std::uint32_t want = b % inflate::BLOCKS_PER_RECORD;
        auto blocks = decode_record(document, r);
        if (!blocks) return fail(blocks.error());
        std::optional<FormatError> error;
        if (want >= blocks->size()) {
            error = FormatError::truncated("text block");  // past the record's segments: no such block
        } else if ((*blocks)[want].error) {
            error = (*blocks)[want].error;
        } else if ((*blocks)[want].bytes.size() < hi) {
            error = FormatError::truncated("text block");
        } else {
            // The bytes are copied into out here, before the insertions below move them into the
            // cache.
            const auto& bytes = (*blocks)[want].bytes;
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(lo),
                       bytes.begin() + static_cast<std::ptrdiff_t>(hi));
        }
        {
            // Every good block of the record is cached, not just the wanted one, so later reads of
            // its neighbours hit. The wanted block is inserted last.
            std::lock_guard lock(cache.mutex);
            const std::uint32_t base = r * static_cast<std::uint32_t>(inflate::BLOCKS_PER_RECORD);
            for (std::uint32_t k = 0; k < blocks->size(); ++k) {
                if (k != want && !(*blocks)[k].error) cache.insert(base + k, std::move((*blocks)[k].bytes));
            }
            if (want < blocks->size() && !(*blocks)[want].error) cache.insert(b, std::move((*blocks)[want].bytes));
        }
        // The error is returned only after caching, so the record's good blocks are kept even when
        // the wanted block failed.
        if (error) return fail(*error);
    }
    return {};
}

}  // namespace

Result<void> text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end,
                         std::vector<std::uint8_t>& out) {
    return append_text_blocks(document, start, end, out);
}

Result<void> text_blocks(const doc::Document& document, std::uint32_t start, std::uint32_t end, std::string& out) {
    return append_text_blocks(document, start, end, out);
}

}  // namespace qr::read::page

namespace qr::read::inflate {

Result<void> decode_text_record(const doc::Document& document, std::uint32_t k, std::uint32_t j,
                                std::vector<std::uint8_t>& out) {
    if (document.is_palmdoc()) {
        // A record holds eight blocks: j = 8 is not the next record's first block.
        if (j >= BLOCKS_PER_RECORD) return {};
        const auto& text = *document.palmdoc_text;
        // This is the offset of block j in the flat text: k whole records of eight blocks, plus j
        // blocks, computed in 64 bits.
        const std::uint64_t at = std::uint64_t{k} * (BLOCK_SIZE * BLOCKS_PER_RECORD) + std::uint64_t{j} * BLOCK_SIZE;
        if (at >= text.size()) return {};
        const std::uint64_t until = std::min<std::uint64_t>(at + BLOCK_SIZE, text.size());
        out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(until));
        return {};
    }
    const std::uint64_t r = std::uint64_t{document.sections[0].first} + k;
    // The record number is widened first, so a k that would wrap past 32 bits gives the
    // missing-record error.
    const auto record = r <= 0xFFFFFFFF ? document.record(static_cast<std::uint32_t>(r)) : std::nullopt;
    if (!record) return FormatError::damaged("text record past the last record");
    auto header = parse_text_record(*record);
    if (!header) return header.error();
    if (j >= header->segment_count || header->segment(j).empty()) return {};
    // The model is needed by a coded block only: a damaged one spares stored blocks.
    if (header->stored(j)) return decode_segment(nullptr, *header, j, out);
    auto decoder = read_model(header->model);
    if (!decoder) return decoder.error();
    return decode_segment(&*decoder, *header, j, out);
}

}  // namespace qr::read::inflate
