// Text records, PalmDoc LZ77 records and whole documents read through the text
// reader. The first byte picks the path; the rest is the input. Besides not
// crashing, the output must stay within what each path may produce.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/palmdoc_lz77.h"
#include "read/text_cache.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace qr::read;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const ByteSpan in(data + 1, size - 1);
    switch (data[0] % 3) {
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
