/*
 * Answers whether a path names a regular file, matching missing components case-insensitively
 * against folder listings. file_exists keeps each component that exists as written and otherwise
 * takes the first listed entry whose lower-cased name matches. Listings come from a per-thread
 * DirCache that reads each folder once and sorts it, and lower_name gives the key both sides are
 * compared by.
 */
#include "crawl/lookup.h"

#include "css/rules.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace crawl {

namespace {

namespace fs = std::filesystem;

struct Entry {
    std::string name;   // as the file system gives it
    std::string order;  // its UTF-8 form, the sort key
    std::string lower;
};

// Folder listings, never refreshed: a thread serves one opening.
class DirCache {
public:
    // The native path string maps through index_ to a position in lists_. file_exists uses each
    // returned reference before asking for another listing, since adding a folder may reallocate
    // lists_.
    const std::vector<Entry>& listing(const fs::path& dir) {
        const std::string key = dir.native();
        if (const auto found = index_.find(key)) return lists_[*found];
        index_.insert(key, static_cast<std::uint32_t>(lists_.size()));
        return lists_.emplace_back(list(dir));
    }

private:
    static std::vector<Entry> list(const fs::path& dir) {
        std::vector<Entry> entries;
        std::error_code ec;
        // An empty path lists the current folder; entries it may not read are skipped, and an
        // error ends the listing with what was read so far.
        fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, fs::directory_options::skip_permission_denied,
                                  ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().native();
            std::string order = sys::utf8::sanitize(name);
            std::string lower = lower_name(name);
            entries.push_back({std::move(name), std::move(order), std::move(lower)});
        }
        // Sorting by the UTF-8 form makes the first case-insensitive match the same on every run,
        // whatever order the file system lists entries in.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
        return entries;
    }

    css::rules::NameIndex index_;  // keyed hash: names on disk choose no slot
    std::vector<std::vector<Entry>> lists_;
};

DirCache& dir_cache() {
    thread_local DirCache cache;
    return cache;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

std::string lower_name(std::string_view name) {
    std::string out;
    // Each character takes its full lower-case mapping, so one character may become several.
    for (const char32_t c : sys::utf8::decode(name))
        for (const char32_t l : sys::lower_case(c)) sys::utf8::append(out, l);
    return out;
}

bool file_exists(const std::string& path) {
    if (path.empty()) return false;
    if (is_regular(path)) return true;
    fs::path resolved;
    for (const fs::path& component : fs::path(path)) {
        const std::string& name = component.native();
        // Roots, '.' and '..' pass through unchecked.
        if (name.empty() || name == "/" || name == "." || name == "..") {
            resolved /= component;
            continue;
        }
        std::error_code ec;
        if (fs::exists(resolved / component, ec)) {
            resolved /= component;
            continue;
        }
        // With 'Docs/README.TXT' asked for and 'docs/readme.txt' on disk, neither component exists
        // as written, so each is replaced by the listed name whose lowered form matches.
        const std::string wanted = lower_name(name);
        const auto& entries = dir_cache().listing(resolved);
        const auto match =
            std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.lower == wanted; });
        if (match == entries.end()) return false;
        resolved /= match->name;
    }
    // The resolved path must still be a regular file, so a match that ends on a folder gives
    // false.
    return is_regular(resolved);
}

}  // namespace crawl
