// Any bytes, written as the text of a document (every text record checked
// through the store), packed into a Palm database and opened by the document
// reader, must decode back to exactly the same bytes.
#include "read/doc.h"
#include "read/inflate.h"
#include "read/text_cache.h"
#include "zuvu/zuvu.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void put_u16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put_u16(b, v >> 16);
    put_u16(b, v & 0xFFFF);
}

// Header, record list, records.
std::vector<std::uint8_t> pack(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> db(60, 0);
    const char* tc = "ZUvuRidI";
    db.insert(db.end(), tc, tc + 8);
    db.resize(76, 0);
    put_u16(db, static_cast<std::uint32_t>(records.size()));
    std::uint32_t at = static_cast<std::uint32_t>(78 + 8 * records.size());
    for (const auto& r : records) {
        put_u32(db, at);
        put_u32(db, 0);
        at += static_cast<std::uint32_t>(r.size());
    }
    for (const auto& r : records) db.insert(db.end(), r.begin(), r.end());
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zuvu::WriterInput in;
    in.text.assign(data, data + size);
    in.pages.push_back({0, 0});
    zuvu::AssemblyOptions options;
    options.force_store = true;
    auto assembled = zuvu::assemble(in, options, 0, {}, {});
    if (!assembled) __builtin_trap();

    auto doc = qr::read::doc::classify_document(pack(assembled.value().records));
    if (!doc) __builtin_trap();
    if ((*doc)->text_length != size) __builtin_trap();

    std::vector<std::uint8_t> text;
    const std::uint32_t records = static_cast<std::uint32_t>((size + 0x7FFF) / 0x8000);
    for (std::uint32_t k = 0; k < records; ++k)
        for (std::uint32_t j = 0; j < 8; ++j)
            if (!qr::read::inflate::decode_text_record(**doc, k, j, text)) __builtin_trap();
    if (text.size() != size || !std::equal(text.begin(), text.end(), data)) __builtin_trap();
    return 0;
}
