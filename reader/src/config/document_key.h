// The identity of an opened file, by which its settings entry is found, and the
// small sets that hold such identities and paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace config {

struct DocumentKey {
    std::filesystem::path path;  // the file's canonical path, as the system reports it for the open file
    std::uint64_t size = 0;      // bytes
    std::uint64_t time = 0;      // last write, whole seconds since 1970; 0 for earlier times

    // Size and time equal, paths equal component by component.
    friend bool operator==(const DocumentKey& a, const DocumentKey& b);
};

// The key of the file at `path`: its final path (every link resolved), size and last-write
// time; none when the file is gone or cannot be examined.
std::optional<DocumentKey> document_key(const std::filesystem::path& path);

// A key seen through its parts, to look entries up without copying their paths.
struct DocumentKeyView {
    std::string_view path;
    std::uint64_t size = 0;
    std::uint64_t time = 0;
};

bool same_key(const DocumentKeyView& a, const DocumentKeyView& b);
std::size_t hash_key(const DocumentKeyView& key);

// The documents whose settings entry a window changed since its last save.
class DocKeySet {
public:
    // Adds a key; an equal key already present stays and this one is dropped.
    // Returns whether the key was added.
    bool insert(DocumentKey key);
    bool contains(const DocumentKeyView& key) const;
    bool contains(const DocumentKey& key) const { return contains(view(key)); }
    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }
    void clear() { keys_.clear(); }

private:
    static DocumentKeyView view(const DocumentKey& k) { return {k.path.native(), k.size, k.time}; }
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const DocumentKey& k) const { return hash_key(view(k)); }
        std::size_t operator()(const DocumentKeyView& k) const { return hash_key(k); }
    };
    struct Equal {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const { return same_key(as_view(a), as_view(b)); }
        static DocumentKeyView as_view(const DocumentKey& k) { return view(k); }
        static DocumentKeyView as_view(const DocumentKeyView& k) { return k; }
    };
    std::unordered_set<DocumentKey, Hash, Equal> keys_;
};

// Paths, equal when equal component by component.
class PathSet {
public:
    // Adds a path; returns whether an equal path was already present (the new
    // one is then dropped).
    bool insert_owned(const std::filesystem::path& path);
    bool contains(std::string_view path) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view p) const;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // Kept as native strings so lookups by view need no conversion.
    std::unordered_set<std::string, Hash, Equal> paths_;
};

}  // namespace config
