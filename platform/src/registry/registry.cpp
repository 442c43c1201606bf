/*
 * Implements registry-style key and value calls over one text file. Each call checks its handle
 * and arguments. It then either reads the whole file through query, or runs a locked
 * read-change-write through modify. Both parse the file into a store::Store and pass it to a
 * lambda that does the work and returns a Status. An Hkey holds only a path, an access mask and an
 * open flag, so every call looks its key up again by path; a key removed in the meantime gives
 * ERROR_KEY_DELETED. While a ScopedStore lives, every call uses its path instead of the default
 * file.
 */
#include "registry/registry.h"

#include "registry/store.h"
#include "sys/atomic_file.h"
#include "sys/file_lock.h"
#include "sys/sys.h"
#include "sys/utf8.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

namespace reg {

namespace {

// How long modify waits for the lock before giving up with ERROR_LOCK_VIOLATION.
constexpr std::chrono::milliseconds LOCK_WAIT = std::chrono::seconds(2);

std::mutex store_override_lock;
// Points at the path_ of the newest live ScopedStore, or is null when there is none. Reads and
// writes of the pointer hold store_override_lock.
const std::optional<std::filesystem::path>* store_override = nullptr;

std::optional<std::filesystem::path> store_path() {
    {
        std::lock_guard guard(store_override_lock);
        // The path is copied while the lock is held.
        if (store_override) return *store_override;
    }
    return default_store_path();
}

// Errors not listed here become ERROR_INVALID_FUNCTION.
Status from_errno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        default: return ERROR_INVALID_FUNCTION;
    }
}

// `root`'s path followed by `sub_key`; none when the result has an empty component.
std::optional<std::string> full_path(const Hkey& root, std::string_view sub_key) {
    // Root path "Software" and sub_key "A\B" give "Software\A\B". An empty sub_key gives the
    // root's own path, and an empty root gives sub_key alone.
    if (!store::valid_path(sub_key)) return std::nullopt;
    std::string path = root.path;
    if (!path.empty() && !sub_key.empty()) path += '\\';
    path += sub_key;
    return path;
}

Status read_store(const std::filesystem::path& path, store::Store& out) {
    // A file larger than MAX_TEXT_BYTES comes back as TooLarge, which is reported as ERROR_BADDB.
    const sys::ReadResult read = sys::read_file(path.native(), store::MAX_TEXT_BYTES);
    if (read.failure) {
        switch (read.failure->kind) {
            case sys::ReadError::Open:
                // A missing file is an empty store, so the first write creates it.
                if (read.failure->error_number == ENOENT) {
                    out = store::Store();
                    return ERROR_SUCCESS;
                }
                return from_errno(read.failure->error_number);
            case sys::ReadError::Io: return from_errno(read.failure->error_number);
            case sys::ReadError::NotRegular:
            case sys::ReadError::TooLarge: return ERROR_BADDB;
        }
    }
    auto parsed = store::parse(sys::utf8::as_text(read.bytes));
    if (!parsed) return ERROR_BADDB;
    out = std::move(*parsed);
    return ERROR_SUCCESS;
}

// Reads the store for a query. A writer replaces the file whole, so a reader
// always sees one version and needs no lock.
template <class Query>
Status query(Query q) {
    const auto path = store_path();
    // There is no store path, for example when no local application data folder is known.
    if (!path) return ERROR_PATH_NOT_FOUND;
    store::Store s;
    if (const Status status = read_store(*path, s); status != ERROR_SUCCESS) return status;
    return q(s);
}

// A read-change-write of the store under its lock, so changes of two processes
// never overwrite each other. `change` returns a status and sets `changed` when
// there is something to write.
template <class Change>
Status modify(Change change) {
    const auto path = store_path();
    if (!path) return ERROR_PATH_NOT_FOUND;
    // The store's folder is created first, because the first write needs it.
    if (path->has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path->parent_path(), ec);
        if (ec) return from_errno(ec.value());
    }
    const sys::LockResult lock = sys::lock_exclusively(sys::lock_path_for(*path), LOCK_WAIT);
    if (!lock.ok()) return lock.timed_out ? ERROR_LOCK_VIOLATION : from_errno(lock.error_number);
    store::Store s;
    // The file is read only once the lock is held, so the change starts from the latest version
    // written.
    if (const Status status = read_store(*path, s); status != ERROR_SUCCESS) return status;
    bool changed = false;
    const Status status = change(s, changed);
    // Nothing is written when the change failed or left the store as it was.
    if (status != ERROR_SUCCESS || !changed) return status;
    // A store that would not read back is never written.
    const std::string text = store::text(s);
    if (text.size() > store::MAX_TEXT_BYTES) return ERROR_REGISTRY_QUOTA_LIMIT;
    // write_atomically replaces the file whole, which is what lets query read without the lock.
    if (const int error = sys::write_atomically(*path, text); error != 0) return from_errno(error);
    return ERROR_SUCCESS;
}

}  // namespace

Status reg_create_key(const Hkey& root, std::string_view sub_key, Hkey* result) {
    if (!root.open) return ERROR_INVALID_HANDLE;
    if (!result) return ERROR_INVALID_PARAMETER;
    const auto path = full_path(root, sub_key);
    // Path and depth are checked before the lock is taken, so a bad argument never waits.
    if (!path || !sys::utf8::is_valid(*path) || store::depth(*path) > store::MAX_DEPTH)
        return ERROR_INVALID_PARAMETER;
    return modify([&](store::Store& s, bool& changed) {
        // The root key itself must still be in the store.
        if (!s.find(root.path)) return ERROR_KEY_DELETED;
        // create sets `changed` itself, so creating a key that already exists writes nothing.
        const store::Key* k = s.create(*path, &changed);
        if (!k) return ERROR_REGISTRY_QUOTA_LIMIT;
        *result = Hkey{s.path(*k), KEY_ALL_ACCESS, true};
        return ERROR_SUCCESS;
    });
}

// `options` is ignored. `access` is stored in the handle as given, and later calls check against
// it.
Status reg_open_key_ex(const Hkey& root, std::string_view sub_key, std::uint32_t /*options*/, std::uint32_t access,
                       Hkey* result) {
    if (!root.open) return ERROR_INVALID_HANDLE;
    if (!result) return ERROR_INVALID_PARAMETER;
    const auto path = full_path(root, sub_key);
    if (!path) return ERROR_INVALID_PARAMETER;
    return query([&](store::Store& s) {
        const store::Key* k = s.find(*path);
        if (!k) return ERROR_FILE_NOT_FOUND;
        *result = Hkey{s.path(*k), access, true};
        return ERROR_SUCCESS;
    });
}

Status reg_set_value_ex(const Hkey& key, std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (!sys::utf8::is_valid(name)) return ERROR_INVALID_PARAMETER;
    return modify([&](store::Store& s, bool& changed) {
        store::Key* k = s.find(key.path);
        if (!k) return ERROR_KEY_DELETED;
        if (!s.set_value(*k, name, type, std::vector<std::uint8_t>(data.begin(), data.end())))
            return ERROR_REGISTRY_QUOTA_LIMIT;
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status reg_query_value_ex(const Hkey& key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* size) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // Without `data`, `size` alone asks for the size the value needs.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    return query([&](store::Store& s) {
        store::Key* k = s.find(key.path);
        if (!k) return ERROR_KEY_DELETED;
        const store::Value* v = s.find_value(*k, name);
        if (!v) return ERROR_FILE_NOT_FOUND;
        if (type) *type = v->type;
        const auto needed = static_cast<std::uint32_t>(v->data.size());
        // For example, a 10-byte value with *size 4 sets *size to 10 and returns ERROR_MORE_DATA.
        // With `data` null it sets *size to 10 and returns ERROR_SUCCESS.
        if (!size) return ERROR_SUCCESS;
        const std::uint32_t room = *size;
        *size = needed;
        if (!data) return ERROR_SUCCESS;
        if (room < needed) return ERROR_MORE_DATA;
        if (needed != 0) std::memcpy(data, v->data.data(), needed);
        return ERROR_SUCCESS;
    });
}

Status reg_delete_value(const Hkey& key, std::string_view name) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return modify([&](store::Store& s, bool& changed) {
        store::Key* k = s.find(key.path);
        if (!k) return ERROR_KEY_DELETED;
        // The result of remove_value decides both whether the file is written and which status is
        // returned.
        changed = s.remove_value(*k, name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

Status reg_delete_tree(const Hkey& root, std::string_view sub_key) {
    if (!root.open) return ERROR_INVALID_HANDLE;
    const auto path = full_path(root, sub_key);
    // An empty sub_key names the root key itself.
    if (!path) return ERROR_INVALID_PARAMETER;
    return modify([&](store::Store& s, bool& changed) {
        const store::Key* k = s.find(*path);
        if (!k) return ERROR_FILE_NOT_FOUND;
        s.remove_tree(*k);
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status reg_delete_key(const Hkey& root, std::string_view sub_key) {
    if (!root.open) return ERROR_INVALID_HANDLE;
    const auto path = full_path(root, sub_key);
    // An empty full path is the top of the store, which is refused.
    if (!path || path->empty()) return ERROR_INVALID_PARAMETER;
    return modify([&](store::Store& s, bool& changed) {
        const store::Key* k = s.find(*path);
        if (!k) return ERROR_FILE_NOT_FOUND;
        if (!s.remove(*k)) return ERROR_ACCESS_DENIED;  // it has subkeys
        changed = true;
        return ERROR_SUCCESS;
    });
}

Status reg_close_key(Hkey& key) {
    if (!key.open) return ERROR_INVALID_HANDLE;
    // Only the flag changes; no resource is held. Closing the same Hkey again gives
    // ERROR_INVALID_HANDLE.
    key.open = false;
    return ERROR_SUCCESS;
}

// UTF-16LE followed by a two-byte terminator. For example, "ab" becomes 61 00 62 00 00 00.
std::vector<std::uint8_t> sz_data(std::string_view text) {
    const std::u16string units = sys::utf8::to_utf16(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve((units.size() + 1) * 2);
    for (const char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::optional<std::filesystem::path> default_store_path(const sys::EnvReader& read_env) {
    auto folder = sys::local_app_data(read_env);
    if (!folder) return std::nullopt;
    return *folder / "Quorvin Reader" / "quorvin-reader-registry.txt";
}

ScopedStore::ScopedStore(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
    std::lock_guard guard(store_override_lock);
    // Overrides stack: each one saves the pointer it replaces, and its destructor puts that
    // pointer back. Scopes must therefore end in reverse order of creation.
    previous_ = store_override;
    store_override = &path_;
}

ScopedStore::~ScopedStore() {
    std::lock_guard guard(store_override_lock);
    store_override = previous_;
}

}  // namespace reg
