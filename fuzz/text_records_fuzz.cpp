// Text records, PalmDoc LZ77 records, whole documents read through the text
// reader, and the text-block cache against a plain model of its least recently
// used rule. The first byte picks the path; the rest is the input. Besides not
// crashing, the output must stay within what each path may produce.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/palmdoc_lz77.h"
#include "read/text_cache.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

using namespace qr::read;

namespace {

// Lookups and insertions as the text reader makes them, each block drawn from the
// input over more blocks than the cache holds, so that it must evict. The model
// keeps each block's last use; the cache must hold exactly the blocks it keeps.
void cache_against_model(ByteSpan in) {
    if (in.empty()) return;
    page::TextBlockCache cache;
    std::unordered_map<std::uint32_t, std::uint64_t> last_use;  // the model: block -> its last use
    std::map<std::uint64_t, std::uint32_t> by_use;              // and the other way round
    std::uint64_t clock = 0;
    auto use = [&](std::uint32_t block) {
        if (auto it = last_use.find(block); it != last_use.end()) by_use.erase(it->second);
        last_use[block] = clock;
        by_use[clock] = block;
    };
    const std::size_t ops = std::min<std::size_t>(in.size() * 4, 1024);
    for (std::size_t i = 0; i < ops; ++i) {
        const std::uint32_t block = (in[i % in.size()] * 7u + static_cast<std::uint32_t>(i / in.size()) * 131u) % 1024;
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.index.find(block); it != cache.index.end()) {
            if (!last_use.count(block)) __builtin_trap();
            cache.entries[it->second].last_use = ++cache.clock;
            ++clock;
            use(block);
            continue;
        }
        if (last_use.count(block)) __builtin_trap();
        cache.insert(block, std::vector<std::uint8_t>(1, static_cast<std::uint8_t>(block)));
        ++clock;
        if (last_use.size() == page::TextBlockCache::kCapacity) {
            last_use.erase(by_use.begin()->second);
            by_use.erase(by_use.begin());
        }
        use(block);
        if (cache.entries.size() != last_use.size() || cache.index.size() != last_use.size()) __builtin_trap();
        // The whole content now and then: every block held is one the model keeps.
        if (i % 128 != 127 && i + 1 != ops) continue;
        for (const auto& [b, at] : cache.index) {
            if (!last_use.count(b) || cache.entries[at].block != b || cache.entries[at].bytes.at(0) != std::uint8_t(b))
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const ByteSpan in(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            auto h = inflate::parse_text_record(in);
            if (!h) return 0;
            auto model = inflate::read_model(h->model);
            for (std::size_t i = 0; i < h->segment_count; ++i) {
                std::vector<std::uint8_t> out = {0x5A};
                auto r = inflate::decode_segment(model ? &*model : nullptr, *h, i, out);
                if (out.empty() || out[0] != 0x5A || out.size() > 4097) __builtin_trap();
                if (!r && out.size() != 1) __builtin_trap();
            }
            return 0;
        }
        case 1: {
            std::vector<std::uint8_t> out;
            const std::size_t max = 1 + (size % 4096);
            auto r = palmdoc::decode_lz77(in, max, out);
            if (out.size() > max || (!r && !out.empty())) __builtin_trap();
            return 0;
        }
        case 3:
            cache_against_model(in);
            return 0;
        default: {
            auto d = doc::classify_document(std::vector<std::uint8_t>(in.begin(), in.end()));
            if (!d) return 0;
            const std::uint32_t end = std::min<std::uint32_t>((*d)->text_length, 1u << 20);
            std::vector<std::uint8_t> out;
            auto r = page::text_blocks(**d, 0, end, out);
            if (r ? out.size() != end : !out.empty()) __builtin_trap();
            for (std::uint32_t k = 0; k < 4; ++k) {
                for (std::uint32_t j = 0; j < 9; ++j) {
                    std::vector<std::uint8_t> block;
                    (void)inflate::decode_text_record(**d, k, j, block);
                    if (block.size() > 4096) __builtin_trap();
                }
            }
            return 0;
        }
    }
}
