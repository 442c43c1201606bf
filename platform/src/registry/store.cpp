#include "registry/store.h"

#include "sys/numbers.h"
#include "sys/quoted_words.h"
#include "sys/unicode.h"

#include <algorithm>
#include <cstdint>

namespace reg::store {

namespace {

constexpr std::string_view HEADER_WORD = "quorvin-reader-registry";

bool is_under(std::string_view folded, std::string_view parent_folded) {
    if (parent_folded.empty()) return !folded.empty();
    return folded.size() > parent_folded.size() + 1 && folded.starts_with(parent_folded) &&
           folded[parent_folded.size()] == '\\';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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

Store::Store() { keys_.push_back(Key{}); }

Key* Store::find(std::string_view path) {
    const std::string folded = sys::fold_case(path);
    for (Key& k : keys_)
        if (k.folded == folded) return &k;
    return nullptr;
}

Key& Store::create(std::string_view path, bool* made) {
    if (made) *made = false;
    std::size_t index = 0;  // the root
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        // Keys above keep the spelling they were made with; only a new component takes the caller's.
        std::string child = keys_[index].path;
        if (!child.empty()) child += '\\';
        child += path.substr(start, end - start);
        start = end + 1;
        if (Key* k = find(child)) {
            index = static_cast<std::size_t>(k - keys_.data());
            continue;
        }
        std::string folded = sys::fold_case(child);
        keys_.push_back(Key{std::move(child), std::move(folded), {}});
        index = keys_.size() - 1;
        if (made) *made = true;
    }
    return keys_[index];
}

bool Store::has_subkeys(const Key& key) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const Key& k) { return is_under(k.folded, key.folded); });
}

void Store::remove_tree(const Key& key) {
    const std::string folded = key.folded;  // `key` goes with the erase
    if (folded.empty()) keys_.front().values.clear();
    std::erase_if(keys_, [&](const Key& k) {
        return is_under(k.folded, folded) || (!folded.empty() && k.folded == folded);
    });
}

void Store::remove(const Key& key) {
    const std::string folded = key.folded;
    if (folded.empty()) return;
    std::erase_if(keys_, [&](const Key& k) { return k.folded == folded; });
}

Value* find_value(Key& key, std::string_view name) {
    const std::string folded = sys::fold_case(name);
    for (Value& v : key.values)
        if (sys::fold_case(v.name) == folded) return &v;
    return nullptr;
}

void set_value(Key& key, std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
    if (Value* v = find_value(key, name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    key.values.push_back(Value{std::string(name), type, std::move(data)});
}

bool remove_value(Key& key, std::string_view name) {
    Value* v = find_value(key, name);
    if (!v) return false;
    key.values.erase(key.values.begin() + (v - key.values.data()));
    return true;
}

bool valid_path(std::string_view path) {
    if (path.empty()) return true;
    return path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

std::optional<Store> parse(std::string_view text) {
    std::size_t pos = 0;
    const std::vector<std::string_view> header = sys::words::split_plain(sys::words::next_line(text, pos));
    if (header.size() != 2 || header[0] != HEADER_WORD || header[1] != "1") return std::nullopt;

    Store store;
    constexpr std::size_t NONE = SIZE_MAX;
    std::size_t current = NONE;  // index of the key the value lines belong to
    sys::words::Splitter splitter;
    while (pos < text.size()) {
        if (!splitter.split(sys::words::next_line(text, pos))) continue;
        const auto w = splitter.words();
        if (w.size() == 2 && w[0] == "key") {
            current = NONE;
            if (!valid_path(w[1])) continue;
            Key& k = store.create(w[1]);
            current = static_cast<std::size_t>(&k - store.keys().data());
        } else if ((w.size() == 3 || w.size() == 4) && w[0] == "value" && current != NONE) {
            const auto type = sys::decimal_number(w[2], UINT32_MAX);
            auto data = w.size() == 4 ? hex_bytes(w[3]) : std::optional<std::vector<std::uint8_t>>(std::in_place);
            if (!type || !data) continue;
            // Keys are only appended while reading, so the index stays valid.
            set_value(store.key_at(current), w[1], static_cast<std::uint32_t>(*type), std::move(*data));
        }
    }
    return store;
}

std::string text(const Store& store) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out += HEADER_WORD;
    out += " 1\n";
    for (const Key& k : store.keys()) {
        if (k.path.empty() && k.values.empty()) continue;
        out += "key ";
        sys::words::append_quoted(out, k.path);
        out += '\n';
        for (const Value& v : k.values) {
            out += "value ";
            sys::words::append_quoted(out, v.name);
            out += ' ';
            out += std::to_string(v.type);
            if (!v.data.empty()) {
                out += ' ';
                for (const std::uint8_t b : v.data) {
                    out += HEX[b >> 4];
                    out += HEX[b & 0xF];
                }
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace reg::store
