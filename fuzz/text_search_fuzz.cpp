// Opens arbitrary bytes as a document, decodes its text block by block through
// the shared cache, turns it into UTF-8 in the document's character set and runs
// a case-insensitive search for a fixed pattern over the blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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
    return 0;
}
