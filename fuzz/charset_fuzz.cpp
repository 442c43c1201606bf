// Text in any character set, decoded and fed to the search in blocks cut at
// arbitrary places: nothing may read out of bounds, decoding must give valid
// UTF-8, and the cut blocks must leave the buffer a single feed leaves. Some
// patterns are longer than the search takes.
#include "read/charset.h"
#include "read/mbcs.h"
#include "read/search.h"

#include <cstdlib>
#include <span>
#include <string>

namespace charset = qr::read::charset;
namespace search = qr::read::search;
using qr::read::TextCharset;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool valid_utf8(const std::string& s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t at = pos;
        const std::uint32_t c = charset::next_utf8(s, pos);
        // A replacement character that was not written as one is an invalid sequence.
        if (c == 0xFFFD && s.compare(at, 3, "\xEF\xBF\xBD") != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t kind = data[0] % 6;
    const std::uint8_t index = kind == TextCharset::SingleByte ? data[1] % charset::kSingleByteTables
                               : kind == TextCharset::MultiByte ? data[1] % qr::read::mbcs::kSets
                                                                : 0;
    const bool fold = data[1] & 0x80;
    const std::size_t cut = data[2];
    const std::span<const std::uint8_t> text(data + 3, size - 3);
    const TextCharset cs{static_cast<TextCharset::Kind>(kind), index};

    check(valid_utf8(charset::decode_text(cs, text)));
    if (kind == TextCharset::MultiByte) {
        for (const auto& e : qr::read::mbcs::length_exceptions(index, text, 0)) check(e.offset < text.size());
    }

    search::Searcher searcher(cs, fold);
    const std::size_t n = std::min<std::size_t>(text.size(), 8);
    std::string pattern(reinterpret_cast<const char*>(text.data()), n);
    // Now and then a pattern past the longest one the search takes.
    if ((data[2] & 0xC0) == 0xC0 && n > 0) {
        while (pattern.size() <= search::kMaxPattern) pattern += pattern;
    }
    const auto status = searcher.set_pattern(pattern);
    check(searcher.pattern().size() <= search::kMaxPattern);
    if (status != search::Searcher::PatternStatus::Ok) check(searcher.pattern().empty());
    // A UTF-8 pattern is taken as it is, so its length alone decides.
    if (kind == TextCharset::Utf8) {
        check((status == search::Searcher::PatternStatus::TooLong) == (pattern.size() > search::kMaxPattern));
    }
    search::SearchBuffers whole, pieces;
    whole.offset = pieces.offset = data[2];
    searcher.append_block(whole, text);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t len = std::min(text.size() - at, cut % 17 + 1 + at % 5);
        searcher.append_block(pieces, text.subspan(at, len));
        at += len;
    }
    check(whole.bytes == pieces.bytes && whole.marks == pieces.marks && whole.walked == pieces.walked);
    std::size_t from = 0;
    while (auto p = search::find_hit(searcher, whole, from)) {
        check(*p + searcher.pattern().size() <= whole.bytes.size());
        from = *p + 1;
    }
    return 0;
}
