/*
 * Builds a document's settings key from its resolved path, size and modification time, or none
 * when that lookup fails.
 */
#include "app/document_key.h"

#include "sys/paths.h"

namespace app {

std::optional<config::DocumentKey> document_key(const std::filesystem::path& path) {
    sys::FinalPathAndStat found = sys::final_path_and_stat(path);
    if (!found.ok()) return std::nullopt;
    return config::DocumentKey{std::move(found.path), found.size, found.modified};
}

}  // namespace app
