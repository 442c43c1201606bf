#include "css/style_store.h"

#include "deflate/deflate.h"

#include <bit>
#include <cstddef>

namespace css::engine {

static_assert(std::endian::native == std::endian::little, "records are hashed in their stored byte order");
static_assert(sizeof(values::ComputedStyle) == kRecordBytes);
static_assert(offsetof(values::ComputedStyle, payload) == values::kSlotCount * 4);

std::uint32_t record_hash(const values::ComputedStyle& style) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&style);
    return ~deflate::crc_update(0xffffffffu, {bytes, kRecordBytes});
}

void StyleStore::clear() {
    records_.clear();
    bucket_heads_.fill(0xffffffffu);
    by_hash_.clear();
    end_mark_ = 0;
}

std::uint32_t StyleStore::store(const values::ComputedStyle& style) {
    const std::uint32_t hash = record_hash(style);
    const auto found = by_hash_.find(hash);
    if (found != by_hash_.end())
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
            if (records_[*it].style == style) return kFirstHandle + kStoredRecordStride * *it;
    const auto index = static_cast<std::uint32_t>(records_.size());
    std::uint32_t& head = bucket_heads_[hash & (kBucketCount - 1)];
    records_.push_back(StoredStyle{head, hash, style, values::kSlotCount});
    head = index;
    if (found != by_hash_.end()) found->second.push_back(index);
    else by_hash_.emplace(hash, std::vector<std::uint32_t>{index});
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
