// The registry's keys and values in memory, and their text form:
//   quorvin-reader-registry 1
//   key "Software\Classes\.pdb\OpenWithProgids"
//   value "Quorvin.Reader.pdb" 0
//   value "" 1 51007500...
// A value line belongs to the key line above it; its bytes are in hexadecimal
// (absent when there are none). Every key above a listed key exists too, so a key
// without values is written only when no key below it comes next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reg::store {

// What a store may hold, far above what the program keeps there: a text past
// these is refused, and so is a change that would take a store past them.
inline constexpr std::size_t MAX_TEXT_BYTES = 8'388'608;
inline constexpr std::size_t MAX_KEYS = 65'536;  // the root included
inline constexpr std::size_t MAX_VALUES = 65'536;
inline constexpr std::size_t MAX_DEPTH = 512;  // components of a key's path

struct Value {
    std::string name;  // as first written; "" is the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const Value&, const Value&) = default;
};

struct Key {
    std::string name;        // the last component of its path, as first written; "" for the root
    std::size_t parent = 0;  // index of the key above, always an earlier one; the root's is 0
    std::vector<Value> values;
    friend bool operator==(const Key&, const Key&) = default;
};

// The keys in the order they were made; the root is always the first. Names
// under one key, and values of one key, are found by their case-folded form.
class Store {
public:
    Store();

    const std::vector<Key>& keys() const { return keys_; }
    Key& key_at(std::size_t index) { return keys_[index]; }
    // Room for as many keys and values, made ahead of a large store.
    void reserve(std::size_t keys, std::size_t values);
    std::size_t value_count() const { return values_.size(); }

    // The key at `path`, compared without regard to case; "" is the root.
    Key* find(std::string_view path);
    // Components joined by '\', as first written.
    std::string path(const Key& key) const;
    // The key, made with every missing key above it; `made` tells whether any was.
    // None, and nothing made, for a path that is not valid, deeper than MAX_DEPTH
    // or that would take the store past MAX_KEYS.
    Key* create(std::string_view path, bool* made = nullptr);
    bool has_subkeys(const Key& key) const;
    // Removes the key's subkeys, and the key itself unless it is the root (whose
    // values are emptied instead).
    void remove_tree(const Key& key);
    // Removes a key that has no subkeys; false (nothing removed) for the root or a key with some.
    bool remove(const Key& key);

    Value* find_value(Key& key, std::string_view name);
    // Replaces the value of that name (its name keeps its first spelling) or adds
    // one; false, and nothing changed, when one more would pass MAX_VALUES.
    bool set_value(Key& key, std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data);
    bool remove_value(Key& key, std::string_view name);

    friend bool operator==(const Store& a, const Store& b) { return a.keys_ == b.keys_; }

private:
    // A case-folded name under its owner: a key's parent, or the key a value belongs to.
    struct Name {
        std::size_t owner;
        std::string folded;
    };
    // The same, looked up without a copy.
    struct NameRef {
        std::size_t owner;
        std::string_view folded;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(const NameRef& n) const;
        std::size_t operator()(const Name& n) const { return (*this)(NameRef{n.owner, n.folded}); }
    };
    struct NameEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.owner == b.owner && std::string_view(a.folded) == std::string_view(b.folded);
        }
    };
    using NameMap = std::unordered_map<Name, std::size_t, NameHash, NameEqual>;

    // `name` case-folded, in scratch_ until the next call.
    std::string_view fold(std::string_view name);
    std::size_t index_of(const Key& key) const { return static_cast<std::size_t>(&key - keys_.data()); }
    void reindex();

    std::vector<Key> keys_;
    NameMap children_;  // to the index in keys_
    NameMap values_;    // to the place in the owner's values
    std::string scratch_;
};

// A key path with empty components ("a\\b", "\a", "a\") is not valid.
bool valid_path(std::string_view path);
// How many components a path has ("" has none).
std::size_t depth(std::string_view path);

// None when the text is not a store, or holds more than a store may; `error`,
// when given, then says why. Lines not understood are skipped. Ill-formed UTF-8
// reads as U+FFFD.
std::optional<Store> parse(std::string_view text, std::string* error = nullptr);
std::string text(const Store& store);

}  // namespace reg::store
