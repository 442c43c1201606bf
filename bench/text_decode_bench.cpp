// Decoding compressed text records, against libdeflate's raw inflate of the
// very same blocks (the model's bits and each segment's bits, behind a DEFLATE
// block header); and PalmDoc LZ77 decoding against a plain decoder of the scheme.
// Throughput is counted in bytes of decoded text.
#include "read/inflate.h"
#include "read/palmdoc_lz77.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "../format/tests/support/lz77_encoder.h"
#include "../format/tests/support/text_encoder.h"

namespace {

using namespace testsupport::textenc;
namespace tr = qr::read::inflate;

// About 1 MiB of mixed text: prose, markup and UTF-8 CJK.
Bytes sample_text() {
    Bytes text;
    std::uint32_t seed = 1;
    while (text.size() < (1u << 20)) {
        for (Kind k : {Kind::Prose, Kind::Markup, Kind::Prose, Kind::Cjk}) {
            Bytes part = generate(k, 24000, seed++);
            text.insert(text.end(), part.begin(), part.end());
        }
    }
    text.resize(1u << 20);
    return text;
}

struct TextFixture {
    Bytes text;
    std::vector<EncodedRecord> records;
    std::vector<Bytes> deflate_blocks;  // one raw DEFLATE stream per coded block

    TextFixture() : text(sample_text()), records(encode_text(text)) {
        for (const EncodedRecord& rec : records) {
            auto h = tr::parse_text_record(rec.bytes);
            if (!h) std::abort();
            for (std::size_t b = 0; b < h->segment_count; ++b) {
                auto seg = h->segment(b);
                if (seg.empty()) continue;
                BitString bs;
                bs.put(1, 1);
                bs.put(2, 2);
                Bytes m = swap_words(Bytes(h->model.begin(), h->model.end()));
                for (std::size_t i = 0; i < rec.model_bits; ++i) bs.put((m[i / 8] >> (i % 8)) & 1, 1);
                Bytes s = swap_words(Bytes(seg.begin(), seg.end()));
                for (std::size_t i = 0; i < s.size() * 8; ++i) bs.put((s[i / 8] >> (i % 8)) & 1, 1);
                deflate_blocks.push_back(bs.bytes);
            }
        }
    }
};

TextFixture& text_fixture() {
    static TextFixture f;
    return f;
}

// As the text-block cache decodes a record: the model once, then every block. Less work than
// the baseline, which cannot share one code between blocks, so not the headline pair.
void BM_TextBlocks(benchmark::State& state) {
    TextFixture& f = text_fixture();
    std::vector<std::uint8_t> out;
    out.reserve(4096 * 8);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const EncodedRecord& rec : f.records) {
            auto h = tr::parse_text_record(rec.bytes);
            auto d = tr::read_model(h->model);
            if (!h || !d) state.SkipWithError("decode failed");
            for (std::size_t b = 0; b < h->segment_count; ++b) {
                out.clear();
                if (!tr::decode_segment(&*d, *h, b, out)) state.SkipWithError("decode failed");
                total += out.size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_TextBlocks)->Name("text_blocks_shared_model/subject")->Unit(benchmark::kMillisecond);

// One block at a time, reading the model for each block as a lone block read does: the same
// work as libdeflate reading each block's header.
void BM_TextBlockAlone(benchmark::State& state) {
    TextFixture& f = text_fixture();
    std::vector<std::uint8_t> out;
    out.reserve(4096);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const EncodedRecord& rec : f.records) {
            auto h = tr::parse_text_record(rec.bytes);
            for (std::size_t b = 0; b < h->segment_count; ++b) {
                auto d = tr::read_model(h->model);
                out.clear();
                if (!d || !tr::decode_segment(&*d, *h, b, out)) state.SkipWithError("decode failed");
                total += out.size();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_TextBlockAlone)->Name("text_blocks/subject")->Unit(benchmark::kMillisecond);

// Baseline for both: libdeflate inflating each block as its own raw DEFLATE
// stream (DEFLATE has no way to share one code between blocks), into a
// 4096-byte area as the reader's blocks are.
void BM_LibdeflateBlocks(benchmark::State& state) {
    TextFixture& f = text_fixture();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (d == nullptr) std::abort();
    std::vector<std::uint8_t> out(4096);
    for (auto _ : state) {
        std::size_t total = 0;
        for (const Bytes& blk : f.deflate_blocks) {
            std::size_t n = 0;
            if (libdeflate_deflate_decompress(d, blk.data(), blk.size(), out.data(), out.size(), &n) !=
                LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate failed");
            }
            total += n;
        }
        benchmark::DoNotOptimize(total);
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_LibdeflateBlocks)->Name("text_blocks/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateBlocks)->Name("text_blocks_shared_model/baseline")->Unit(benchmark::kMillisecond);

struct PalmFixture {
    Bytes text;
    std::vector<Bytes> records;
    PalmFixture() {
        text = generate(Kind::Prose, 1u << 20, 5);
        for (std::size_t at = 0; at < text.size(); at += 4096) {
            records.push_back(testsupport::lz77::compress(Bytes(text.begin() + at, text.begin() + std::min(text.size(), at + 4096))));
        }
    }
};

PalmFixture& palm_fixture() {
    static PalmFixture f;
    return f;
}

void BM_PalmDoc(benchmark::State& state) {
    PalmFixture& f = palm_fixture();
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        out.reserve(f.text.size());
        for (const Bytes& r : f.records) {
            if (!qr::read::palmdoc::decode_lz77(r, 4096, out)) state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_PalmDoc)->Name("palmdoc_decode/subject")->Unit(benchmark::kMillisecond);

// A plain decoder of the same scheme: byte by byte, with the same checks (a record's own
// output only, at most `max_size` bytes, the output left as it was on failure).
bool plain_lz77(std::span<const std::uint8_t> in, std::size_t max_size, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    const auto fail = [&] {
        out.resize(start);
        return false;
    };
    for (std::size_t i = 0; i < in.size();) {
        const std::uint8_t c = in[i++];
        if (c >= 0x01 && c <= 0x08) {
            if (c > in.size() - i) return fail();
            for (std::uint8_t k = 0; k < c; ++k) out.push_back(in[i++]);
        } else if (c < 0x80) {
            out.push_back(c);
        } else if (c >= 0xC0) {
            out.push_back(' ');
            out.push_back(c ^ 0x80);
        } else {
            if (i == in.size()) return fail();
            const unsigned pair = (unsigned{c} << 8) | in[i++];
            const std::size_t distance = (pair >> 3) & 0x7FF, length = (pair & 7) + 3;
            if (distance == 0 || distance > out.size() - start) return fail();
            for (std::size_t k = 0; k < length; ++k) {
                const std::uint8_t b = out[out.size() - distance];
                out.push_back(b);
            }
        }
        if (out.size() - start > max_size) return fail();
    }
    return true;
}

// Baseline: the plain decoder on the same records, into a fresh buffer as the subject's.
void BM_PalmDocPlain(benchmark::State& state) {
    PalmFixture& f = palm_fixture();
    {
        std::vector<std::uint8_t> check;
        for (const Bytes& r : f.records) {
            if (!plain_lz77(r, 4096, check)) std::abort();
        }
        if (check != f.text) std::abort();
    }
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        out.reserve(f.text.size());
        for (const Bytes& r : f.records) {
            if (!plain_lz77(r, 4096, out)) state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_PalmDocPlain)->Name("palmdoc_decode/baseline")->Unit(benchmark::kMillisecond);

// The bare memory traffic of the output: a fresh buffer of the text filled by memcpy, one
// record's output at a time.
void BM_PalmDocMemcpy(benchmark::State& state) {
    PalmFixture& f = palm_fixture();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(f.text.size());
        for (std::size_t at = 0; at < f.text.size(); at += 4096) {
            std::memcpy(out.data() + at, f.text.data() + at, std::min<std::size_t>(4096, f.text.size() - at));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}
BENCHMARK(BM_PalmDocMemcpy)->Name("palmdoc_decode_memcpy")->Unit(benchmark::kMillisecond);

}  // namespace
