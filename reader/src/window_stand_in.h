// Stands in for the reading window until it exists: "opening the window" reads
// the command-line document with the document reader and says what it holds.
#pragma once

#include "main/entry.h"

#include <filesystem>
#include <string>

namespace main_ {

// A launcher for main_::main. It never fails; a --screenshot run ends without
// a capture.
std::optional<LaunchError> run_window_stand_in(const StartOptions& options,
                                               const std::shared_ptr<ScreenshotOutcome>& outcome,
                                               const std::shared_ptr<RunStatus>& status, Renderer renderer);

struct DocumentSummary {
    bool ok = false;
    std::string text;  // what the document holds, or why it cannot be read
};

// Reads and classifies the document at `path`.
DocumentSummary describe_document(const std::filesystem::path& path);

}  // namespace main_
