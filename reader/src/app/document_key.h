// The identity of an opened document file, by which its settings entry is found.
#pragma once

#include "config/document_key.h"

#include <filesystem>
#include <optional>

namespace app {

// The file's final path (every link resolved), size and last-write time; none when the
// file is gone or cannot be examined.
std::optional<config::DocumentKey> document_key(const std::filesystem::path& path);

}  // namespace app
