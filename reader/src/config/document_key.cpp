/*
 * Compares, hashes and stores document keys, comparing paths component by component through
 * winpath rather than byte by byte. document_key builds a key from the file's final path and stat.
 * same_key and hash_key work on the copy-free DocumentKeyView, so DocKeySet can look up a view
 * without building a DocumentKey. PathSet uses the same path rules for plain strings.
 */
#include "config/document_key.h"

#include "sys/paths.h"
#include "winpath/winpath.h"

#include <algorithm>

namespace config {

bool operator==(const DocumentKey& a, const DocumentKey& b) {
    return same_key({a.path.native(), a.size, a.time}, {b.path.native(), b.size, b.time});
}

std::optional<DocumentKey> document_key(const std::filesystem::path& path) {
    sys::FinalPathAndStat found = sys::final_path_and_stat(path);
    if (!found.ok()) return std::nullopt;
    return DocumentKey{std::move(found.path), found.size, found.modified};
}

bool same_key(const DocumentKeyView& a, const DocumentKeyView& b) {
    // Size and time are cheap integer tests, so the path comparison runs only when both already
    // match.
    return a.size == b.size && a.time == b.time && winpath::equal_components(a.path, b.path);
}

std::size_t hash_key(const DocumentKeyView& key) {
    std::size_t h = winpath::hash_components(key.path);
    // Size and time are mixed into the path hash one after the other. Keys that differ only in
    // size or modification time then usually land in different buckets.
    h ^= std::hash<std::uint64_t>{}(key.size) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>{}(key.time) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

bool DocKeySet::insert(DocumentKey key) { return keys_.insert(std::move(key)).second; }

bool DocKeySet::contains(const DocumentKeyView& key) const {
    // A save asks for every entry while a window changes only a few: comparing
    // sizes and times first spares hashing each entry's path.
    if (keys_.size() <= 8)
        return std::any_of(keys_.begin(), keys_.end(), [&](const DocumentKey& k) { return same_key(view(k), key); });
    // Past eight keys the hash lookup is used. Both branches decide equality through same_key, so
    // they give the same answer.
    return keys_.find(key) != keys_.end();
}

std::size_t PathSet::Hash::operator()(std::string_view p) const { return winpath::hash_components(p); }

bool PathSet::Equal::operator()(std::string_view a, std::string_view b) const {
    return winpath::equal_components(a, b);
}

bool PathSet::insert_owned(const std::filesystem::path& path) {
    // The sense is the reverse of DocKeySet::insert: true here means the path was already present
    // and nothing was added.
    return !paths_.insert(path.native()).second;
}

bool PathSet::contains(std::string_view path) const { return paths_.find(path) != paths_.end(); }

}  // namespace config
