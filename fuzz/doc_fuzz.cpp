// Opens arbitrary bytes as a document and reads every table of the container
// layer: section runs, group records, page starts and bookmarks.
#include <cstddef>
#include <cstdint>

#include "read/bookmarks.h"
#include "read/doc.h"
#include "read/sections.h"

using namespace qr::read;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void check_table(const Result<tables::SectionTable>& t, std::uint32_t lo, std::uint32_t hi) {
    if (!t) {
        (void)t.error().fmt();
        return;
    }
    if (lo >= hi) check(t->rows.empty());
    for (const auto& row : t->rows) check(row.key < hi && (row.has_end == 1 || row.end == hi));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteSpan bytes(data, size);
    auto kind = doc::document_kind(bytes);
    auto opened = doc::classify_document(doc::FileImage(data, data + size));
    check(kind.ok() || !opened.ok());
    if (!opened) {
        (void)opened.error().fmt();
        return 0;
    }
    const doc::Document& d = **opened;
    check(d.record_offsets.size() == std::size_t(d.record_count) + 1 && d.record_offsets.back() == size);
    for (std::uint32_t n = 0; n <= d.record_count; ++n) {
        const ByteSpan image = d.image();
        if (auto r = d.record(n)) check(r->data() >= image.data() && r->data() + r->size() <= image.data() + image.size());
    }

    const std::uint32_t ranges[][2] = {{0, 0xFFFFFFFF}, {0, 1}, {100, 5000}, {0xFFFFFFFE, 0xFFFFFFFF}, {7, 7}};
    for (std::uint32_t s = 0; s < doc::kSectionCount; ++s) {
        for (const auto& r : ranges) check_table(tables::section_table(d, s, r[0], r[1]), r[0], r[1]);
    }
    for (auto which : {tables::WhichGroupRecord::First, tables::WhichGroupRecord::Second}) {
        for (std::uint32_t g = 0; g < 4; ++g) check_table(tables::group_table(d, which, g, 0, 0xFFFFFFFF), 0, 0xFFFFFFFF);
    }

    if (const auto& starts = page::page_starts(d)) {
        for (std::size_t i = 1; i < starts->size(); ++i) check((*starts)[i - 1] < (*starts)[i]);
        check(starts->back() <= d.text_length);
        for (std::uint32_t p = 0; p < 3 && p < starts->size(); ++p) {
            auto range = d.page_range(p);
            check(range && range->first <= range->second);
            check(d.page_of_offset(range->first) == p || (*starts)[0] > range->first);
        }
    }
    if (const auto& marks = names::bookmarks(d)) {
        for (const auto& b : *marks) (void)b.name.size();
    }
    return 0;
}
