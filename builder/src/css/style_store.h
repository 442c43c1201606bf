// The page's style store: every distinct computed record of a page, stored
// once, found again by a CRC-32 of its bytes. Elements hold handles into it,
// valid for one page: the conversion empties it at each page start.
#pragma once

#include "css/values.h"

#include <array>
#include <cstdint>
#include <vector>

namespace css::engine {

inline constexpr std::uint32_t kStoredRecordStride = 1520;
inline constexpr std::uint32_t kFirstHandle = 8;
inline constexpr std::uint32_t kBucketCount = 1024;

struct StoredStyle {
    std::uint32_t previous = 0xffffffffu;  // the record stored before it in its bucket
    std::uint32_t hash = 0;
    values::ComputedStyle style;
    std::uint32_t slot_count = values::kSlotCount;
};

class StyleStore {
public:
    StyleStore();

    void clear();

    // The handle of a record equal to `style`, storing it first when it is new.
    std::uint32_t store(const values::ComputedStyle& style);

    // The stored record a handle names; none for a handle below 8, at or past
    // the end mark, off the stride, or past the records.
    const StoredStyle* find(std::uint32_t handle) const;

    const std::vector<StoredStyle>& records() const { return records_; }
    std::uint32_t end_mark() const { return end_mark_; }

private:
    std::vector<StoredStyle> records_;
    std::array<std::uint32_t, kBucketCount> bucket_heads_{};
    // Record index + 1 by hash, open-addressed (0 for none), a power of two in
    // size; the place is drawn from the hash with a per-store key. The hash
    // sits in the upper half, so that passing over other records reads none.
    std::vector<std::uint64_t> by_hash_;
    std::uint64_t key_ = 0;
    std::uint32_t end_mark_ = 0;
};

// The bytes a stored record is hashed and compared by: the 80 kinds
// (little-endian), then the payload.
inline constexpr std::size_t kRecordBytes = values::kSlotCount * 4 + values::kPayloadSize;
std::uint32_t record_hash(const values::ComputedStyle& style);

}  // namespace css::engine
