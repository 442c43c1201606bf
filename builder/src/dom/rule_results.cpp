#include "dom/rule_results.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace dom {

namespace {

static_assert(sizeof(css::values::ComputedStyle) % 8 == 0 && css::values::kSlotCount % 2 == 0);

constexpr std::size_t kBudget = std::size_t{16} << 20;  // bytes of lists and their results
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    return h ^ (h >> 33);
}

std::uint64_t load(const void* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

// Finds `hash`'s place in an open-addressed table of indexes + 1.
template <typename Same>
std::size_t probe(const std::vector<std::uint32_t>& table, std::uint64_t hash, Same same) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = hash & mask;
    while (table[i] != 0 && !same(table[i] - 1)) i = (i + 1) & mask;
    return i;
}

template <typename Hash>
void rehash(std::vector<std::uint32_t>& table, std::size_t count, Hash hash) {
    table.assign(table.size() * 2, 0);
    for (std::uint32_t n = 0; n < count; ++n) table[probe(table, hash(n), [](std::uint32_t) { return false; })] = n + 1;
}

}  // namespace

// The key is drawn per cascade, so that a page cannot aim its lists at one place of a table.
RuleResults::RuleResults() {
    std::random_device rd;
    seed_ = std::uint64_t{rd()} << 32 | rd();
    table_.assign(1024, 0);
    word_table_.assign(1024, 0);
    last_.fill(kNone);
}

void RuleResults::begin(std::uint32_t name) {
    current_.clear();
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
        return e.hash == h && e.rule_count == current_.size() &&
               std::equal(current_.begin(), current_.end(), rules_.begin() + e.rules);
    });
    return table_[i] ? &entries_[table_[i] - 1] : nullptr;
}

std::uint32_t RuleResults::restore(css::props::DeclaredValues& d) const {
    const Entry* e = find();
    if (!e) return kNoResult;
    const std::uint16_t* id = entry_words_.data() + e->words;
    auto* record = reinterpret_cast<std::uint8_t*>(&d.record);
    for (std::uint32_t i = 0; i < e->record_words; ++i, ++id)
        std::memcpy(record + 8 * words_[*id].at, &words_[*id].value, 8);
    auto* weights = reinterpret_cast<std::uint8_t*>(d.weights.data());
    for (std::uint32_t i = 0; i < e->weight_words; ++i, ++id)
        std::memcpy(weights + 8 * (words_[*id].at - kRecordWords), &words_[*id].value, 8);
    return static_cast<std::uint32_t>(e - entries_.data());
}

std::uint64_t RuleResults::word_hash(const Word& w) const { return mix(w.value ^ seed_ ^ (std::uint64_t{w.at} << 52)); }

std::uint32_t RuleResults::word_found(const Word& w) {
    std::size_t i = probe(word_table_, word_hash(w), [&](std::uint32_t n) { return words_[n].value == w.value && words_[n].at == w.at; });
    if (word_table_[i]) return word_table_[i] - 1;
    if (words_.size() >= kNone) return kNone;
    words_.push_back(w);
    if (words_.size() * 2 <= word_table_.size()) word_table_[i] = static_cast<std::uint32_t>(words_.size());
    else rehash(word_table_, words_.size(), [&](std::uint32_t n) { return word_hash(words_[n]); });
    return static_cast<std::uint32_t>(words_.size() - 1);
}

bool RuleResults::add_word(std::uint64_t value, std::uint32_t at) {
    std::uint16_t& last = last_[at];
    if (last == kNone || words_[last].value != value) {
        const std::uint32_t id = word_found(Word{value, at});
        if (id == kNone) return false;
        last = static_cast<std::uint16_t>(id);
    }
    entry_words_.push_back(last);
    return true;
}

std::uint32_t RuleResults::keep(const css::props::DeclaredValues& d, const css::values::ComputedStyle& initial) {
    const std::size_t bytes = entries_.size() * (sizeof(Entry) + 2 * sizeof(std::uint32_t)) +
                              rules_.size() * sizeof(std::uint32_t) + entry_words_.size() * sizeof(std::uint16_t);
    if (full_ || bytes > kBudget) return kNoResult;
    Entry e;
    e.hash = finished_hash();
    e.words = static_cast<std::uint32_t>(entry_words_.size());
    const auto* record = reinterpret_cast<const std::uint8_t*>(&d.record);
    const auto* start = reinterpret_cast<const std::uint8_t*>(&initial);
    const auto* weights = reinterpret_cast<const std::uint8_t*>(d.weights.data());
    for (std::uint32_t at = 0; at < kRecordWords + kWeightWords; ++at) {
        const bool in_record = at < kRecordWords;
        const std::uint64_t v = in_record ? load(record + 8 * at) : load(weights + 8 * (at - kRecordWords));
        if (v == (in_record ? load(start + 8 * at) : 0)) continue;
        if (!add_word(v, at)) {
            entry_words_.resize(e.words);
            full_ = true;
            return kNoResult;
        }
        ++(in_record ? e.record_words : e.weight_words);
    }
    e.rules = static_cast<std::uint32_t>(rules_.size());
    e.rule_count = static_cast<std::uint32_t>(current_.size());
    rules_.insert(rules_.end(), current_.begin(), current_.end());
    entries_.push_back(e);
    if (entries_.size() * 2 <= table_.size())
        table_[probe(table_, e.hash, [](std::uint32_t) { return false; })] = static_cast<std::uint32_t>(entries_.size());
    else
        rehash(table_, entries_.size(), [&](std::uint32_t n) { return entries_[n].hash; });
    return static_cast<std::uint32_t>(entries_.size() - 1);
}

}  // namespace dom
