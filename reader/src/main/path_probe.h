// The recent-file probe: whether a path still names a file, and its size. It may block for a
// long time (a network share gone away), so only probe threads call it.
#pragma once

#include "sidebar/probe.h"

#include <filesystem>

namespace main_ {

// Links are followed; only a regular file is a file (a folder, a FIFO or a device is missing,
// as is anything whose metadata cannot be read).
sidebar::ProbeOutcome path_is_file(const std::filesystem::path& path);

}  // namespace main_
