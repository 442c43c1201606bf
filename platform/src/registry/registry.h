// The registry calls the reader makes, kept under HKEY_CURRENT_USER in a text file
// of the user's data folder: keys and typed values by name, compared without
// regard to case, with the Windows error numbers callers test.
#pragma once

#include "sys/paths.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reg {

// Windows error numbers.
using Status = std::int32_t;
inline constexpr Status ERROR_SUCCESS = 0;
inline constexpr Status ERROR_INVALID_FUNCTION = 1;  // any other failure of the store's file
inline constexpr Status ERROR_FILE_NOT_FOUND = 2;    // no such key or value
inline constexpr Status ERROR_PATH_NOT_FOUND = 3;    // no data folder: there is no store
inline constexpr Status ERROR_ACCESS_DENIED = 5;     // no right to the file, or a key with subkeys
inline constexpr Status ERROR_INVALID_HANDLE = 6;
inline constexpr Status ERROR_LOCK_VIOLATION = 33;   // another process kept the store locked
inline constexpr Status ERROR_INVALID_PARAMETER = 87;
inline constexpr Status ERROR_DISK_FULL = 112;
inline constexpr Status ERROR_MORE_DATA = 234;       // the caller's buffer is too small
inline constexpr Status ERROR_REGISTRY_QUOTA_LIMIT = 613;  // the change would take the store past its bounds
inline constexpr Status ERROR_BADDB = 1009;          // the store's file is not a store, or holds too much
inline constexpr Status ERROR_KEY_DELETED = 1018;    // the key behind a handle is gone

// Value types.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;  // UTF-16LE text with its terminating zero

// Access rights.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// An open key: its path under HKEY_CURRENT_USER (components joined by '\', as the
// store spells them) and the rights it was opened with. Not a file handle: the
// key lives only while the store holds it.
struct Hkey {
    std::string path;
    std::uint32_t access = 0;
    bool open = false;
};

inline const Hkey HKEY_CURRENT_USER{"", KEY_ALL_ACCESS, true};

// Sub-key paths are components separated by '\'; an empty path names `root` itself.
// Value names may be empty: the key's default value.

// Opens `sub_key` of `root`, creating it and every missing key above it.
Status reg_create_key(const Hkey& root, std::string_view sub_key, Hkey* result);
// Opens an existing key; ERROR_FILE_NOT_FOUND when there is none.
Status reg_open_key_ex(const Hkey& root, std::string_view sub_key, std::uint32_t options, std::uint32_t access,
                       Hkey* result);
// Writes a value, replacing one of the same name.
Status reg_set_value_ex(const Hkey& key, std::string_view name, std::uint32_t type,
                        std::span<const std::uint8_t> data);
// Reads a value's type and bytes. `*size` holds the buffer's size and receives the
// value's; with no buffer only the size is given; a short buffer gives
// ERROR_MORE_DATA with the size needed.
Status reg_query_value_ex(const Hkey& key, std::string_view name, std::uint32_t* type, std::uint8_t* data,
                          std::uint32_t* size);
Status reg_delete_value(const Hkey& key, std::string_view name);
// Removes `sub_key` with its values and everything under it (only what is under
// `root`, and its values, when `sub_key` is empty).
Status reg_delete_tree(const Hkey& root, std::string_view sub_key);
// Removes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
Status reg_delete_key(const Hkey& root, std::string_view sub_key);
Status reg_close_key(Hkey& key);

// The bytes of a REG_SZ value holding `text` (UTF-8): UTF-16LE and a zero character.
std::vector<std::uint8_t> sz_data(std::string_view text);

// "<data folder>/Quorvin Reader/quorvin-reader-registry.txt"; none without a data folder.
std::optional<std::filesystem::path> default_store_path(const sys::EnvReader& read_env = {});

// Tests: every call uses `path` as the store (none: there is no store) while alive.
class ScopedStore {
public:
    explicit ScopedStore(std::optional<std::filesystem::path> path);
    ~ScopedStore();
    ScopedStore(const ScopedStore&) = delete;
    ScopedStore& operator=(const ScopedStore&) = delete;

private:
    std::optional<std::filesystem::path> path_;
    const std::optional<std::filesystem::path>* previous_;
};

}  // namespace reg
