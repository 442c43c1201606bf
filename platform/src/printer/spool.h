// The print spooler: the printers it knows and handing it a finished PDF. Names and titles
// are passed as arguments of their own, never through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace printer::spool {

struct Destinations {
    std::vector<std::string> names;
    std::optional<std::string> default_name;
};

// The spooler's destinations (`lpstat -e`) and its default (`lpstat -d`), read in the C locale;
// none when lpstat fails, or is not on PATH (then logged, and no program started).
Destinations destinations();

// Queues `file` on `printer`, `copies` times, under `title`. Empty when lp accepted it, else
// why not, for the log: lp not on PATH (then not started), not started, or how it ended.
std::string submit(const std::filesystem::path& file, std::string_view printer, int copies, std::string_view title);

// A file name for saving the document as PDF: the title without "/" and NUL, never starting
// with "-", ending in ".pdf".
std::string suggested_pdf_name(std::string_view title);

}  // namespace printer::spool
