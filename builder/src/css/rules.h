// The flat tables of collected style rules and the name tables they index.
//
// A ruleset of n selectors gives n StyleRule entries sharing one declaration
// block; each rule's simple selectors lie one after another, its subject last.
// Indices are u32 positions in the engine's vectors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace css::rules {

inline constexpr std::uint32_t kNoElementName = 0x7fffffffu;

struct StyleRule {
    std::int32_t next = -1;  // next rule of the same chain (older), -1 at the end
    std::uint32_t first = 0;  // first simple selector
    std::uint32_t last = 0;   // the subject
    std::uint32_t count = 0;  // simple selectors
    std::uint32_t block = 0;  // declaration block
};

// How a simple selector relates to the one before it.
enum class Combinator : std::uint32_t { First = 1, Descendant = 2, Child = 3, Adjacent = 4 };

struct SimpleSelector {
    Combinator combinator = Combinator::First;
    std::uint32_t element_name = kNoElementName;   // index in the element-name table
    std::uint32_t first_condition = 0;
    std::uint32_t condition_count = 0;
};

enum class ConditionType : std::uint32_t { PseudoClass = 0, PseudoElement = 1, Attribute = 2, Id = 3 };

// A class selector «.x» is the attribute condition class, includes, «x».
struct SelectorCondition {
    ConditionType type = ConditionType::PseudoClass;
    std::uint32_t code = 0;       // pseudo code, or the match kind of an attribute test
    std::uint32_t attribute = 0;  // attribute-name index (type 2)
    std::int32_t value = -1;      // value index: «lang()» argument, attribute value, identifier; -1 none
};

// One declared value: its payload lies in the engine's payload store.
struct DeclarationEntry {
    std::uint32_t payload_offset = 0;
    std::uint32_t payload_size = 0;  // the size of its kind
    std::uint32_t slot = 0;
    std::uint32_t kind = 0;
    std::uint32_t flags = 0;  // 0x10 !important
};

struct DeclarationBlock {
    std::uint32_t first_entry = 0;
    std::uint32_t count = 0;
};

// A fresh 64-bit key for a keyed hash, from the system's random source: a page
// cannot aim its names at one place of a table whose key it does not know.
std::uint64_t random_key();

// Maps byte strings to u32 values. The hash is keyed, with keys drawn for each
// index, so nothing may depend on the order of its entries.
class NameIndex {
public:
    NameIndex();

    std::optional<std::uint32_t> find(std::string_view key) const;
    // Sets the value of `key`, replacing the value of a key already present.
    void insert(std::string_view key, std::uint32_t value);
    std::size_t size() const { return map_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::uint64_t k0 = 0;
        std::uint64_t k1 = 0;
        std::size_t operator()(std::string_view s) const;
    };
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> map_;
};

// Interned names: a name's index is its position. A folding table keys names
// by their ASCII lower-case form and keeps the first spelling seen.
class NameTable {
public:
    explicit NameTable(bool fold) : fold_(fold) {}

    std::uint32_t intern(std::string_view bytes);
    std::uint32_t intern_folded(std::string_view bytes);
    std::optional<std::uint32_t> find(std::string_view bytes) const;

    std::string_view name(std::uint32_t index) const { return names_.at(index); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(names_.size()); }

private:
    std::uint32_t append(std::string_view key, std::string_view spelling);

    bool fold_;
    std::vector<std::string> names_;
    NameIndex index_;
};

}  // namespace css::rules
