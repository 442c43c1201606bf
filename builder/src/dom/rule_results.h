// What the matched rules of an element leave in the declared values, kept per
// list of matched rules. Elements that match the same rules start from the
// same values wherever they stand in the tree (inheritance and attributes
// come after), so each list's declarations are applied once per cascade. And
// elements whose attributes change nothing get the same record from the same
// list under the same parent record.
#pragma once

#include "css/props.h"
#include "css/values.h"

#include <cstdint>
#include <vector>

namespace dom {

class RuleResults {
public:
    RuleResults();

    // Starts the list of the next element: its name, then `add` for each
    // matched rule in visiting order. Rules every element of the name
    // matches may be left out of the list.
    void begin(std::uint32_t name);
    void add(std::uint32_t rule);

    static constexpr std::uint32_t kNoResult = 0xFFFFFFFFu;

    // Sets `declared` to the result kept for the list and returns its number.
    // `declared` must hold the initial record and no weights, as when the
    // result was kept. kNoResult when no result is kept for the list.
    std::uint32_t restore(css::props::DeclaredValues& declared) const;
    // Keeps the list's result, made from `initial` with no weights, and
    // returns its number. Past a budget of memory nothing more is kept:
    // kNoResult.
    std::uint32_t keep(const css::props::DeclaredValues& declared, const css::values::ComputedStyle& initial);

    // The handle an element got from result `result` under a parent with
    // record `parent` (0 for none) when its attributes changed nothing: the
    // same for every such element. 0 when none is kept.
    std::uint32_t handle_under(std::uint32_t result, std::uint32_t parent) const;
    void keep_handle(std::uint32_t result, std::uint32_t parent, std::uint32_t handle);

private:
    // A result is the 8-byte words of the record and of the weights that
    // differ from the start, with their places.
    static constexpr std::uint32_t kRecordWords = sizeof(css::values::ComputedStyle) / 8;
    static constexpr std::uint32_t kWeightWords = css::values::kSlotCount * 4 / 8;

    struct Entry {
        std::uint64_t hash = 0;
        std::uint32_t rules = 0, rule_count = 0;  // in rules_
        std::uint32_t words = 0;                  // in word_at_ and word_value_: record words, then weight words
        std::uint16_t record_words = 0, weight_words = 0;
    };

    std::uint64_t finished_hash() const;
    const Entry* find() const;

    std::uint64_t seed_;
    std::uint64_t hash_ = 0;
    std::vector<std::uint32_t> current_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> table_;  // entry index + 1, 0 for none; a power of two in size
    std::vector<std::uint32_t> rules_;
    struct Under {
        std::uint64_t key = 0;  // result + 1, then the parent's handle; 0 for none
        std::uint32_t handle = 0;
    };
    std::vector<Under> under_;  // open-addressed, a power of two in size
    // The place of `key` in `table`, or the free place where it would go.
    std::size_t under_slot(const std::vector<Under>& table, std::uint64_t key) const;
    std::size_t under_count_ = 0;
    std::vector<std::uint16_t> word_at_;  // byte offset in the record, or in the weights
    std::vector<std::uint64_t> word_value_;
};

}  // namespace dom
