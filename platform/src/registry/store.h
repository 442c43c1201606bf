// The registry's keys and values in memory, and their text form:
//   quorvin-reader-registry 1
//   key "Software\Classes\.pdb\OpenWithProgids"
//   value "Quorvin.Reader.pdb" 0
//   value "" 1 51007500...
// A value line belongs to the key line above it; its bytes are in hexadecimal
// (absent when there are none). Every key above a listed key exists too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reg::store {

struct Value {
    std::string name;  // as first written; "" is the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const Value&, const Value&) = default;
};

struct Key {
    std::string path;    // components joined by '\', as first written; "" is the root
    std::string folded;  // the path case-folded, for lookups
    std::vector<Value> values;
    friend bool operator==(const Key&, const Key&) = default;
};

// The keys in the order they were made; the root (path "") is always the first.
class Store {
public:
    Store();

    const std::vector<Key>& keys() const { return keys_; }
    Key& key_at(std::size_t index) { return keys_[index]; }
    Key* find(std::string_view path);
    // The key, made with every missing key above it; `made` tells whether any was.
    Key& create(std::string_view path, bool* made = nullptr);
    bool has_subkeys(const Key& key) const;
    // Removes the key's subkeys, and the key itself unless it is the root (whose
    // values are emptied instead).
    void remove_tree(const Key& key);
    void remove(const Key& key);

    friend bool operator==(const Store&, const Store&) = default;

private:
    std::vector<Key> keys_;
};

Value* find_value(Key& key, std::string_view name);
void set_value(Key& key, std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data);
bool remove_value(Key& key, std::string_view name);

// A key path with empty components ("a\\b", "\a", "a\") is not valid.
bool valid_path(std::string_view path);

// None when the first line is not the header; lines not understood are skipped.
// Ill-formed UTF-8 reads as U+FFFD.
std::optional<Store> parse(std::string_view text);
std::string text(const Store& store);

}  // namespace reg::store
