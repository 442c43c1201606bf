/*
 * Stores each distinct computed style record once and hands out handles to it. A record is hashed
 * by CRC-32 over its stored bytes, and that hash picks a place in an open-addressed table whose
 * placement is keyed per store, so a page cannot predict where its records land. A record is
 * appended, and pushed onto its bucket chain, only when no equal record is found there. Handles
 * are kFirstHandle plus a whole number of strides, which lets find reject any handle that does not
 * land exactly on a stored record. The constructor draws the key and then calls clear, which the
 * table needs before it is first used.
 */
#include "css/style_store.h"

#include "css/rules.h"
#include "vazir/crc.h"

#include <bit>
#include <cstddef>

namespace css::engine {

// The hash and the equality test both read the record's in-memory bytes, so these checks pin its
// layout: little-endian kinds first, then the payload right after them, with no other bytes.
static_assert(std::endian::native == std::endian::little, "records are hashed in their stored byte order");
static_assert(sizeof(values::ComputedStyle) == kRecordBytes);
static_assert(offsetof(values::ComputedStyle, payload) == values::kSlotCount * 4);

std::uint32_t record_hash(const values::ComputedStyle& style) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&style);
    // This is the usual CRC-32 finish: the register starts at all ones and the result is inverted.
    return ~vazir::crc_update(0xffffffffu, {bytes, kRecordBytes});
}

namespace {

std::size_t place(std::uint32_t hash, std::uint64_t key, std::size_t mask) {
    std::uint64_t h = (hash ^ key) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(h ^ (h >> 29)) & mask;
}

}  // namespace

StyleStore::StyleStore() {
    key_ = rules::random_key();
    clear();
}

void StyleStore::clear() {
    records_.clear();
    bucket_heads_.fill(0xffffffffu);
    by_hash_.assign(1024, 0);
    end_mark_ = 0;
}

std::uint32_t StyleStore::store(const values::ComputedStyle& style) {
    const std::uint32_t hash = record_hash(style);
    std::size_t mask = by_hash_.size() - 1;
    std::size_t i = place(hash, key_, mask);
    // Linear probing stops at the first empty entry. An entry whose upper half holds another hash
    // is passed over without reading any record; only an entry whose hash matches is compared in
    // full.
    for (; by_hash_[i] != 0; i = (i + 1) & mask) {
        if (by_hash_[i] >> 32 != hash) continue;
        const auto at = static_cast<std::uint32_t>(by_hash_[i]) - 1;
        if (records_[at].style == style) return kFirstHandle + kStoredRecordStride * at;
    }
    const auto index = static_cast<std::uint32_t>(records_.size());
    std::uint32_t& head = bucket_heads_[hash & (kBucketCount - 1)];
    records_.push_back(StoredStyle{head, hash, style, values::kSlotCount});
    head = index;
    const auto entry = [](std::uint32_t h, std::uint32_t n) { return std::uint64_t{h} << 32 | (n + 1); };
    // The table is kept at most half full. For example, storing the 513th record in 1024 entries
    // gives 513 × 2 > 1024, so the table is rebuilt with 2048 entries, and every record, the new
    // one included, is placed again from its stored hash.
    if (records_.size() * 2 <= by_hash_.size()) {
        by_hash_[i] = entry(hash, index);
    } else {
        by_hash_.assign(by_hash_.size() * 2, 0);
        mask = by_hash_.size() - 1;
        for (std::uint32_t n = 0; n < records_.size(); ++n) {
            std::size_t j = place(records_[n].hash, key_, mask);
            while (by_hash_[j] != 0) j = (j + 1) & mask;
            by_hash_[j] = entry(records_[n].hash, n);
        }
    }
    // The end mark sits one stride past the newest record, so find refuses handles of records that
    // are not stored yet.
    end_mark_ = kStoredRecordStride * (index + 1);
    return kFirstHandle + kStoredRecordStride * index;
}

const StoredStyle* StyleStore::find(std::uint32_t handle) const {
    if (handle < kFirstHandle || handle >= end_mark_ || (handle - kFirstHandle) % kStoredRecordStride != 0)
        return nullptr;
    const std::uint32_t index = (handle - kFirstHandle) / kStoredRecordStride;
    return index < records_.size() ? &records_[index] : nullptr;
}

}  // namespace css::engine
