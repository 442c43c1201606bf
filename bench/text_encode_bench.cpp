// The page text's encoder over 16 MiB of mixed 16-bit text (prose, markup,
// accented Latin, CJK and characters past U+FFFF), into UTF-8 and into
// windows-1252, against copying its output in memory. Throughput is counted in
// bytes of output, so the rates compare directly.
#include "css/builder.h"
#include "sys/utf8.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../format/tests/support/text_encoder.h"

namespace {

using testsupport::textenc::Kind;
using testsupport::textenc::generate;

// Cycles generated prose, markup, prose and CJK parts, each converted from UTF-8, followed by a
// fixed line with accented Latin, quotes and one surrogate pair. This repeats until the target is
// reached, and the text is then cut to exactly that size.
std::vector<std::uint16_t> mixed_text() {
    std::u16string text;
    std::uint32_t seed = 1;
    // 8 << 20 is 8,388,608 units of two bytes each, or 16 MiB.
    constexpr std::size_t kUnits = std::size_t{8} << 20;  // 16 MiB
    while (text.size() < kUnits) {
        for (const Kind k : {Kind::Prose, Kind::Markup, Kind::Prose, Kind::Cjk}) {
            const auto part = generate(k, 6000, seed++);
            text += sys::utf8::to_utf16(std::string(part.begin(), part.end()));
        }
        text += u"caf\u00e9 na\u00efve \u201cquoted\u201d \u2014 \U0001F600 \u0141\u00f3d\u017a\n";
    }
    text.resize(kUnits);
    // The cut can split a surrogate pair, so a high surrogate left at the end becomes 'x'.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = u'x';
    return {text.begin(), text.end()};
}

// Built on first call and shared by all four benchmarks, which keeps generation out of every timed
// loop.
const std::vector<std::uint16_t>& text() {
    static const std::vector<std::uint16_t> t = mixed_text();
    return t;
}

// Aborts when encoding fails, so no rate is reported for empty output.
std::size_t output_size(std::uint32_t charset) {
    const auto out = css::builder::Converter::encode_wide_text(charset, text());
    if (!out) std::abort();
    return out->size();
}

void BM_Encode(benchmark::State& state, std::uint32_t charset) {
    const auto& units = text();
    const std::size_t size = output_size(charset);
    for (auto _ : state) {
        auto out = css::builder::Converter::encode_wide_text(charset, units);
        benchmark::DoNotOptimize(out->data());
    }
    // Counts the output bytes measured once by output_size, the same unit the copy baseline
    // counts.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// memcpy of the output into a buffer made beforehand.
void BM_CopyOutput(benchmark::State& state, std::uint32_t charset) {
    // Encoded once outside the loop, so the baseline copies exactly the bytes the subject
    // produces.
    const auto source = css::builder::Converter::encode_wide_text(charset, text());
    if (!source) std::abort();
    std::vector<std::uint8_t> out(source->size());
    for (auto _ : state) {
        std::memcpy(out.data(), source->data(), source->size());
        benchmark::DoNotOptimize(out.data());
        // Keeps the copy's stores from being discarded as unused.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source->size()));
}

// The charset is passed as a number: 106 for the utf8 pair and 2252 for the windows_1252 pair.
BENCHMARK_CAPTURE(BM_Encode, utf8, 106u)->Name("encode_wide_utf8/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyOutput, utf8, 106u)->Name("encode_wide_utf8/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, windows_1252, 2252u)->Name("encode_wide_1252/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CopyOutput, windows_1252, 2252u)
    ->Name("encode_wide_1252/baseline")
    ->Unit(benchmark::kMillisecond);

}  // namespace
