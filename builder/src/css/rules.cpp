/*
 * Provides keyed hashing of names and the two lookup structures built on it. NameIndex maps byte
 * strings to numbers through a hash map whose SipHash keys each index draws from random_key.
 * NameTable pairs such an index with a list of spellings. It can fold ASCII upper case, so that
 * names differing only in case share one number.
 */
#include "css/rules.h"

#include "css/fold.h"

#include <cstring>
#include <random>

namespace css::rules {

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined; the calls here use only 13, 16,
// 17, 21 and 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-1-3: names come from pages, so a keyed hash keeps crafted names from
// piling into one bucket.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view s) {
    std::uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    std::uint64_t v3 = 0x7465646279746573ull ^ k1;
    auto round = [&] {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t at = 0;
    // Full 8-byte blocks are read little-endian, with one compression round per block.
    for (; at + 8 <= n; at += 8) {
        std::uint64_t m = 0;
        for (int i = 7; i >= 0; --i) m = m << 8 | p[at + i];
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // The last word holds the length modulo 256 in its top byte and the remaining 0 to 7 bytes
    // below it. An 11-byte name puts its bytes 8 to 10 in the low three bytes and 11 in the top
    // byte.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t i = 0; at + i < n; ++i) last |= static_cast<std::uint64_t>(p[at + i]) << (8 * i);
    v3 ^= last;
    round();
    v0 ^= last;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

bool has_upper(std::string_view s) {
    for (const char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

}  // namespace

std::uint64_t random_key() {
    // The system's source once per thread (opening it costs more than a page's
    // small sheet); the keys after it follow from that draw, which no page sees.
    thread_local std::uint64_t state = [] {
        std::random_device rd;
        return std::uint64_t{rd()} << 32 | rd();
    }();
    // Each call adds a fixed constant to the thread's state and mixes the result, so successive
    // calls on one thread give different keys.
    std::uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::size_t NameIndex::Hash::operator()(std::string_view s) const {
    return static_cast<std::size_t>(siphash(k0, k1, s));
}

// Each index draws its own two keys, so the same name hashes differently in different indexes.
NameIndex::NameIndex() : map_(0, [] {
          Hash h;
          h.k0 = random_key();
          h.k1 = random_key();
          return h;
      }()) {}

std::optional<std::uint32_t> NameIndex::find(std::string_view key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
}

void NameIndex::insert(std::string_view key, std::uint32_t value) {
    const auto it = map_.find(key);
    // Inserting a key that is already present replaces its value.
    if (it != map_.end()) it->second = value;
    else map_.emplace(std::string(key), value);
}

std::uint32_t NameTable::append(std::string_view key, std::string_view spelling) {
    const auto index = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(spelling);
    index_.insert(key, index);
    return index;
}

// intern does not fold, even in a folding table.
std::uint32_t NameTable::intern(std::string_view bytes) {
    if (const auto found = index_.find(bytes)) return *found;
    return append(bytes, bytes);
}

std::optional<std::uint32_t> NameTable::find(std::string_view bytes) const {
    // has_upper avoids building a folded copy when the name has no upper-case letters.
    if (fold_ && has_upper(bytes)) return index_.find(folded(bytes));
    return index_.find(bytes);
}

std::uint32_t NameTable::intern_folded(std::string_view bytes) {
    if (const auto found = find(bytes)) return *found;
    // The folded form becomes the key while the original spelling is kept. With folding on, DIV is
    // stored under div, and later finds for div or Div return its number.
    if (fold_ && has_upper(bytes)) return append(folded(bytes), bytes);
    return append(bytes, bytes);
}

}  // namespace css::rules
