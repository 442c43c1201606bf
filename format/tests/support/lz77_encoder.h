// A PalmDoc LZ77 compressor for tests and benchmarks. It uses every token kind:
// single bytes, literal runs of 1..8 bytes, back-references of 3..10 bytes up to
// 2047 back, and the space-plus-character pair. Header only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testsupport::lz77 {

using Bytes = std::vector<std::uint8_t>;

// Compresses one record; back-references stay inside it.
inline Bytes compress(const Bytes& in) {
    Bytes out;
    Bytes run;  // bytes waiting for a literal-run token
    auto flush = [&] {
        for (std::size_t at = 0; at < run.size(); at += 8) {
            const std::size_t n = std::min<std::size_t>(8, run.size() - at);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), run.begin() + static_cast<std::ptrdiff_t>(at),
                       run.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        run.clear();
    };
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t best = 0, best_d = 0;
        for (std::size_t d = 1; d <= std::min<std::size_t>(i, 2047); ++d) {
            std::size_t l = 0;
            while (l < 10 && i + l < in.size() && in[i + l - d] == in[i + l]) ++l;
            if (l > best) {
                best = l;
                best_d = d;
                if (l == 10) break;
            }
        }
        const std::uint8_t b = in[i];
        if (best >= 3) {
            flush();
            const std::uint32_t v = 0x8000 | std::uint32_t(best_d << 3) | std::uint32_t(best - 3);
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
            i += best;
        } else if (b == ' ' && i + 1 < in.size() && in[i + 1] >= 0x40 && in[i + 1] < 0x80) {
            flush();
            out.push_back(in[i + 1] ^ 0x80);
            i += 2;
        } else if (b == 0 || (b >= 0x09 && b < 0x80)) {
            flush();
            out.push_back(b);
            ++i;
        } else {
            run.push_back(b);
            ++i;
        }
    }
    flush();
    return out;
}

}  // namespace testsupport::lz77
