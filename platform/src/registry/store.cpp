/*
 * Keeps the registry's keys in a vector in the order they were made, each key's parent at an
 * earlier index, with two hash maps that find a child key or a value from its owner's index and
 * its case-folded name. Each lookup folds through the one scratch_ buffer, so a folded view lasts
 * only until the next fold and is copied before another is made. Removing keys compacts the
 * vector, renumbers parents and rebuilds both maps; removing a value renumbers the later values of
 * its key. parse builds a store line by line through create and set_value, and text writes one
 * back that parse reads the same.
 */
#include "registry/store.h"

#include "sys/numbers.h"
#include "sys/quoted_words.h"
#include "sys/unicode.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace reg::store {

namespace {

// The header line must be this word followed by "1", nothing else.
constexpr std::string_view HEADER_WORD = "quorvin-reader-registry";

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Pairs of digits, high first: "1aF0" gives {0x1a, 0xf0}. An odd length or any other character
// gives none, and parse then skips the line.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view word) {
    if (word.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(word.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hex_digit(word[2 * i]), lo = hex_digit(word[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

}  // namespace

// Name and NameRef both hash through here, so a lookup by view finds an entry stored with a copy.
// The owner's index, multiplied by a fixed odd constant, separates equal names under different
// owners.
std::size_t Store::NameHash::operator()(const NameRef& n) const {
    return std::hash<std::string_view>{}(n.folded) ^ (n.owner * 0x9E3779B97F4A7C15ull);
}

// Names are mostly ASCII, whose full case folding maps A-Z alone.
std::string_view Store::fold(std::string_view name) {
    // A single byte of 0x80 or above sends the whole name to sys::fold_case; otherwise only A-Z
    // are lowered, so "Software" becomes "software".
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return scratch_ = sys::fold_case(name);
    scratch_.assign(name);
    for (char& c : scratch_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return scratch_;
}

// The root sits at index 0 with an empty name and parent 0; every path starts from it.
Store::Store() { keys_.push_back(Key{}); }

// children_ holds one entry for each key but the root, so the key count is enough room for it.
void Store::reserve(std::size_t keys, std::size_t values) {
    keys_.reserve(keys);
    children_.reserve(keys);
    values_.reserve(values);
}

// Each component is looked up under the key found so far; the first one missing gives none, and ""
// stays at the root.
Key* Store::find(std::string_view path) {
    std::size_t index = 0;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const auto it = children_.find(NameRef{index, fold(path.substr(start, end - start))});
        if (it == children_.end()) return nullptr;
        index = it->second;
        start = end + 1;
    }
    return &keys_[index];
}

// Climbs from the key to the root, then joins the names in reverse; each name counts one separator
// so the reservation covers the result. The root gives "".
std::string Store::path(const Key& key) const {
    std::vector<const std::string*> names;
    std::size_t size = 0;
    for (std::size_t i = index_of(key); i != 0; i = keys_[i].parent) {
        names.push_back(&keys_[i].name);
        size += keys_[i].name.size() + 1;
    }
    std::string out;
    out.reserve(size);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '\\';
        out += **it;
    }
    return out;
}

Key* Store::create(std::string_view path, bool* made) {
    if (made) *made = false;
    // Refused before anything changes, so a failed call leaves the store as it was.
    if (!valid_path(path) || depth(path) > MAX_DEPTH) return nullptr;
    std::size_t index = 0;  // the root
    std::size_t start = 0;
    bool making = false;  // past the last key that exists: nothing below is there either
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        const std::string_view name = fold(component);
        if (!making) {
            if (const auto it = children_.find(NameRef{index, name}); it != children_.end()) {
                index = it->second;
                start = end + 1;
                continue;
            }
            // From here on every component is new, so one check covers all of them: with 65,534
            // keys, "a\b" with neither part present needs 2 and is allowed, while a path of 3 new
            // components is refused.
            if (keys_.size() + depth(path.substr(start)) > MAX_KEYS) return nullptr;
            making = true;
            if (made) *made = true;
        }
        // Keys above keep the spelling they were made with; only a new component takes the caller's.
        keys_.push_back(Key{std::string(component), index, {}});
        // The map takes the folded name while the key keeps the caller's spelling.
        children_.emplace(Name{index, std::string(name)}, keys_.size() - 1);
        index = keys_.size() - 1;
        start = end + 1;
    }
    // A pointer into keys_: a later push_back may move the vector, so callers keep an index, not
    // this pointer.
    return &keys_[index];
}

bool Store::has_subkeys(const Key& key) const {
    const std::size_t index = index_of(key);
    // Starts past the root because the root's parent is 0 too and would count as its own subkey.
    return std::any_of(keys_.begin() + 1, keys_.end(), [&](const Key& k) { return k.parent == index; });
}

void Store::remove_tree(const Key& key) {
    const std::size_t top = index_of(key);
    // Keys come after the key above them, so one pass in order marks a whole tree.
    std::vector<bool> gone(keys_.size());
    // Starts at 1 so the root is never marked. Example: root(0), a(1, parent 0), b(2, parent 1),
    // c(3, parent 0); removing a marks 1 and then 2 through its parent.
    for (std::size_t i = std::max<std::size_t>(top, 1); i < keys_.size(); ++i)
        gone[i] = i == top || gone[keys_[i].parent] || (top == 0 && keys_[i].parent == 0);
    if (top == 0) keys_.front().values.clear();
    // Old index to new. A parent comes before its children, so its entry is filled by the time a
    // child reads it; in the example c moves from 3 to 1 and keeps parent 0.
    std::vector<std::size_t> moved_to(keys_.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (gone[i]) continue;
        moved_to[i] = kept;
        Key& k = keys_[i];
        k.parent = moved_to[k.parent];
        if (kept != i) keys_[kept] = std::move(k);
        ++kept;
    }
    keys_.resize(kept);
    // Indices changed, so both maps are rebuilt and any Key pointer or reference held from before
    // must be looked up again.
    reindex();
}

bool Store::remove(const Key& key) {
    // For a key with no subkeys, remove_tree removes that key alone.
    if (index_of(key) == 0 || has_subkeys(key)) return false;
    remove_tree(key);
    return true;
}

void Store::reindex() {
    children_.clear();
    values_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // Each fold is copied into its Name before the next call overwrites scratch_.
        if (i != 0) children_.emplace(Name{keys_[i].parent, std::string(fold(keys_[i].name))}, i);
        for (std::size_t v = 0; v < keys_[i].values.size(); ++v)
            values_.emplace(Name{i, std::string(fold(keys_[i].values[v].name))}, v);
    }
}

Value* Store::find_value(Key& key, std::string_view name) {
    const auto it = values_.find(NameRef{index_of(key), fold(name)});
    return it == values_.end() ? nullptr : &key.values[it->second];
}

bool Store::set_value(Key& key, std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
    const NameRef folded{index_of(key), fold(name)};
    // An existing value keeps its first spelling and its place; only type and data change.
    if (const auto it = values_.find(folded); it != values_.end()) {
        Value& v = key.values[it->second];
        v.type = type;
        v.data = std::move(data);
        return true;
    }
    // values_ holds the values of every key, so this bounds the whole store.
    if (values_.size() >= MAX_VALUES) return false;
    // Its place is the size before the push, where the new value lands.
    values_.emplace(Name{folded.owner, std::string(folded.folded)}, key.values.size());
    key.values.push_back(Value{std::string(name), type, std::move(data)});
    return true;
}

bool Store::remove_value(Key& key, std::string_view name) {
    const std::size_t owner = index_of(key);
    const auto it = values_.find(NameRef{owner, fold(name)});
    if (it == values_.end()) return false;
    const std::size_t place = it->second;
    values_.erase(it);
    key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(place));
    // Erasing shifts later values down one, so their entries follow: removing place 1 of [x, y, z]
    // moves z's entry from 2 to 1.
    for (std::size_t v = place; v < key.values.size(); ++v)
        values_.find(NameRef{owner, fold(key.values[v].name)})->second = v;
    return true;
}

std::size_t depth(std::string_view path) {
    // "a\b\c" has 3 components: two separators plus one.
    return path.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

bool valid_path(std::string_view path) {
    // "" names the root. Otherwise the path may not start or end with a separator or hold two in a
    // row.
    if (path.empty()) return true;
    return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

std::optional<Store> parse(std::string_view text, std::string* error) {
    const auto refuse = [&](std::string why) -> std::optional<Store> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Checked before any line is read.
    if (text.size() > MAX_TEXT_BYTES)
        return refuse("a registry store of " + std::to_string(text.size()) + " bytes, more than " +
                      std::to_string(MAX_TEXT_BYTES));
    std::size_t pos = 0;
    const std::vector<std::string_view> header = sys::words::split_plain(sys::words::next_line(text, pos));
    if (header.size() != 2 || header[0] != HEADER_WORD || header[1] != "1")
        return refuse("not a registry store: the first line is not \"quorvin-reader-registry 1\"");

    Store store;
    // A line makes one value, or one key and those above it: most lines make one.
    const std::string_view rest = text.substr(pos);
    // Used only to reserve room, capped at the limits that parse refuses past anyway.
    const auto lines = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
    store.reserve(std::min(lines + 1, MAX_KEYS), std::min(lines, MAX_VALUES));
    constexpr std::size_t NONE = SIZE_MAX;
    // Value lines before the first key line, or after a skipped one, have no key and are dropped.
    std::size_t current = NONE;  // index of the key the value lines belong to
    std::size_t line = 1;
    sys::words::Splitter splitter;
    while (pos < text.size()) {
        ++line;
        // A line that split rejects is skipped.
        if (!splitter.split(sys::words::next_line(text, pos))) continue;
        const auto w = splitter.words();
        if (w.size() == 2 && w[0] == "key") {
            current = NONE;
            if (!valid_path(w[1])) continue;
            // Checked here so the error names the depth, where create's none would not say why.
            if (depth(w[1]) > MAX_DEPTH)
                return refuse("line " + std::to_string(line) + ": a key " + std::to_string(depth(w[1])) +
                              " levels deep, more than " + std::to_string(MAX_DEPTH));
            const Key* k = store.create(w[1]);
            if (!k) return refuse("line " + std::to_string(line) + ": more than " + std::to_string(MAX_KEYS) + " keys");
            // Kept as an index, which the next create cannot move, unlike the pointer.
            current = static_cast<std::size_t>(k - store.keys().data());
        } else if ((w.size() == 3 || w.size() == 4) && w[0] == "value" && current != NONE) {
            const auto type = sys::decimal_number(w[2], UINT32_MAX);
            // Three words mean a value with no bytes.
            auto data = w.size() == 4 ? hex_bytes(w[3]) : std::optional<std::vector<std::uint8_t>>(std::in_place);
            // A bad type or bad hex drops only this line.
            if (!type || !data) continue;
            // Keys are only appended while reading, so the index stays valid.
            if (!store.set_value(store.key_at(current), w[1], static_cast<std::uint32_t>(*type), std::move(*data)))
                return refuse("line " + std::to_string(line) + ": more than " + std::to_string(MAX_VALUES) +
                              " values");
        }
    }
    return store;
}

std::string text(const Store& store) {
    static constexpr char HEX[] = "0123456789abcdef";
    const std::vector<Key>& keys = store.keys();
    std::string out;
    out += HEADER_WORD;
    out += " 1\n";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        // A key made on the way to the next one is made again by reading that one's line.
        if (k.values.empty() && (i == 0 || (i + 1 < keys.size() && keys[i + 1].parent == i))) continue;
        out += "key ";
        sys::words::append_quoted(out, store.path(k));
        out += '\n';
        for (const Value& v : k.values) {
            out += "value ";
            sys::words::append_quoted(out, v.name);
            out += ' ';
            out += std::to_string(v.type);
            // Empty data writes no fourth word, which parse reads back as no bytes.
            if (!v.data.empty()) {
                out += ' ';
                const std::size_t at = out.size();
                // Two lowercase digits per byte, high half first: 0x1a becomes "1a".
                out.resize(at + 2 * v.data.size());
                for (std::size_t b = 0; b < v.data.size(); ++b) {
                    out[at + 2 * b] = HEX[v.data[b] >> 4];
                    out[at + 2 * b + 1] = HEX[v.data[b] & 0xF];
                }
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace reg::store
