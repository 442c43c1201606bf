/*
 * Caches what the declarations of one list of matched rules leave in a DeclaredValues, keyed by
 * that list, and also maps a pair of result and parent record to a handle. The caller builds the
 * list and its running hash with begin and add, then calls restore; on kNoResult it works out the
 * values itself and calls keep. Each result is stored as the 8-byte words that differ from the
 * initial record or from zero weights, with their byte offsets, in shared arrays that entries
 * index into. Both tables use open addressing with linear probing, stay at most half full, and
 * hash with the per-instance seed.
 */
#include "dom/rule_results.h"

#include "css/rules.h"

#include <algorithm>
#include <cstring>

namespace dom {

namespace {

// The record and the weights (4 bytes per slot) must each split into whole 8-byte words, since
// keep and restore copy nothing smaller.
static_assert(sizeof(css::values::ComputedStyle) % 8 == 0 && css::values::kSlotCount % 2 == 0);

constexpr std::size_t kBudget = std::size_t{16} << 20;  // bytes of lists and their results
// Once this many pairs are kept, keep_handle drops any new ones.
constexpr std::size_t kMaxUnder = std::size_t{1} << 20;  // handles kept by result and parent
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

// Spreads every input bit over the result, because only the low bits choose a slot.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
}

// memcpy reads a word at any alignment without breaking aliasing rules.
std::uint64_t load(const void* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

// Finds `hash`'s place in an open-addressed table of indexes + 1.
template <typename Same>
std::size_t probe(const std::vector<std::uint32_t>& table, std::uint64_t hash, Same same) {
    // The table size must be a power of two with at least one free slot, or the loop never ends;
    // the callers keep it at most half full.
    const std::size_t mask = table.size() - 1;
    std::size_t i = hash & mask;
    while (table[i] != 0 && !same(table[i] - 1)) i = (i + 1) & mask;
    return i;
}

template <typename Hash>
void rehash(std::vector<std::uint32_t>& table, std::size_t count, Hash hash) {
    // Doubles the size and places entries 0 to count − 1 again; a match test that always fails
    // puts each entry in the first free slot.
    table.assign(table.size() * 2, 0);
    for (std::uint32_t n = 0; n < count; ++n) table[probe(table, hash(n), [](std::uint32_t) { return false; })] = n + 1;
}

}  // namespace

// The key is drawn per cascade, so that a page cannot aim its lists at one place of a table.
RuleResults::RuleResults() {
    seed_ = css::rules::random_key();
    table_.assign(1024, 0);
    under_.resize(1024);
}

void RuleResults::begin(std::uint32_t name) {
    current_.clear();
    // The name is the first member of the list and is hashed like any rule.
    hash_ = seed_;
    add(name);
}

void RuleResults::add(std::uint32_t rule) {
    current_.push_back(rule);
    hash_ = (hash_ ^ rule) * kMultiplier;
}

std::uint64_t RuleResults::finished_hash() const { return mix(hash_ ^ current_.size()); }

const RuleResults::Entry* RuleResults::find() const {
    const std::uint64_t h = finished_hash();
    const std::size_t i = probe(table_, h, [&](std::uint32_t n) {
        const Entry& e = entries_[n];
        // A matching hash is not enough: the count and every rule are compared too, so a collision
        // costs only a further probe step.
        return e.hash == h && e.rule_count == current_.size() &&
               std::equal(current_.begin(), current_.end(), rules_.begin() + e.rules);
    });
    return table_[i] ? &entries_[table_[i] - 1] : nullptr;
}

std::uint32_t RuleResults::restore(css::props::DeclaredValues& d) const {
    const Entry* e = find();
    if (!e) return kNoResult;
    const std::uint16_t* at = word_at_.data() + e->words;
    const std::uint64_t* value = word_value_.data() + e->words;
    auto* record = reinterpret_cast<std::uint8_t*>(&d.record);
    // Words that were not stored equal their start value, which is why declared must already hold
    // the initial record and zero weights.
    for (std::uint32_t i = 0; i < e->record_words; ++i) std::memcpy(record + *at++, value++, 8);
    auto* weights = reinterpret_cast<std::uint8_t*>(d.weights.data());
    for (std::uint32_t i = 0; i < e->weight_words; ++i) std::memcpy(weights + *at++, value++, 8);
    // An entry's index in entries_ is its result number.
    return static_cast<std::uint32_t>(e - entries_.data());
}

std::uint32_t RuleResults::keep(const css::props::DeclaredValues& d, const css::values::ComputedStyle& initial) {
    // Each entry is charged for two table slots, because the table is at most half full.
    const std::size_t bytes = entries_.size() * (sizeof(Entry) + 2 * sizeof(std::uint32_t)) +
                              rules_.size() * sizeof(std::uint32_t) +
                              word_at_.size() * (sizeof(std::uint16_t) + sizeof(std::uint64_t));
    if (bytes > kBudget) return kNoResult;
    Entry e;
    e.hash = finished_hash();
    e.words = static_cast<std::uint32_t>(word_at_.size());
    // Every word is written, and the count moves past those that differ.
    std::size_t n = e.words;
    word_at_.resize(n + kRecordWords + kWeightWords);
    word_value_.resize(n + kRecordWords + kWeightWords);
    const auto differing = [&](const std::uint8_t* now, const std::uint8_t* start, std::uint32_t words) {
        const std::size_t first = n;
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint64_t v = load(now + 8 * w);
            word_at_[n] = static_cast<std::uint16_t>(8 * w);
            word_value_[n] = v;
            // Every word is written at n, but n moves on only when the word differs from its start
            // (zero for weights), so the next word overwrites an equal one. For example, three
            // record words with only the second changed leave one word, at offset 8.
            n += v != (start ? load(start + 8 * w) : 0);
        }
        return static_cast<std::uint16_t>(n - first);
    };
    e.record_words = differing(reinterpret_cast<const std::uint8_t*>(&d.record), reinterpret_cast<const std::uint8_t*>(&initial), kRecordWords);
    e.weight_words = differing(reinterpret_cast<const std::uint8_t*>(d.weights.data()), nullptr, kWeightWords);
    word_at_.resize(n);
    word_value_.resize(n);
    e.rules = static_cast<std::uint32_t>(rules_.size());
    e.rule_count = static_cast<std::uint32_t>(current_.size());
    rules_.insert(rules_.end(), current_.begin(), current_.end());
    entries_.push_back(e);
    // The table holds index + 1, so entries_.size() after the push marks the new entry; past half
    // full, the table doubles and every entry, the new one included, is placed again.
    if (entries_.size() * 2 <= table_.size())
        table_[probe(table_, e.hash, [](std::uint32_t) { return false; })] = static_cast<std::uint32_t>(entries_.size());
    else
        rehash(table_, entries_.size(), [&](std::uint32_t n) { return entries_[n].hash; });
    return static_cast<std::uint32_t>(entries_.size() - 1);
}

namespace {

// Adding 1 keeps every key nonzero, even for kNoResult, since 0 marks an empty slot.
std::uint64_t under_key(std::uint32_t result, std::uint32_t parent) { return (std::uint64_t{result} + 1) << 32 | parent; }

}  // namespace

std::size_t RuleResults::under_slot(const std::vector<Under>& table, std::uint64_t key) const {
    const std::size_t mask = table.size() - 1;
    std::size_t i = mix(key ^ seed_) & mask;
    while (table[i].key != 0 && table[i].key != key) i = (i + 1) & mask;
    return i;
}

std::uint32_t RuleResults::handle_under(std::uint32_t result, std::uint32_t parent) const {
    // An empty slot holds handle 0, which is the answer when nothing is kept.
    return under_[under_slot(under_, under_key(result, parent))].handle;
}

void RuleResults::keep_handle(std::uint32_t result, std::uint32_t parent, std::uint32_t handle) {
    if (under_count_ >= kMaxUnder) return;
    // The table grows before the insert so that probing always finds a free slot.
    if ((under_count_ + 1) * 2 > under_.size()) {
        std::vector<Under> bigger(under_.size() * 2);
        for (const Under& u : under_)
            if (u.key != 0) bigger[under_slot(bigger, u.key)] = u;
        under_ = std::move(bigger);
    }
    const std::uint64_t key = under_key(result, parent);
    Under& slot = under_[under_slot(under_, key)];
    // A pair that is already kept keeps its first handle and is not counted again.
    if (slot.key == key) return;
    slot = Under{key, handle};
    ++under_count_;
}

}  // namespace dom
