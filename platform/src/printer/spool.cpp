#include "printer/spool.h"

#include "process/process.h"
#include "sys/log.h"
#include "sys/sys.h"

#include <array>
#include <sstream>

namespace printer::spool {

namespace {

std::string missing(std::string_view name) { return std::string(name) + " not found on PATH"; }

// Whether the spooler's program is on PATH; without the CUPS client it is not, and the log
// says so. Looked up first, so a missing program never has a child complain on the terminal.
// (The name, not the path found, is what the child is given: env would take a path holding
// "=" for a variable.)
bool on_path(std::string_view name, std::string_view without) {
    if (process::find_in_path(name)) return true;
    sys::log("print: " + missing(name) + ": " + std::string(without));
    return false;
}

std::optional<std::string> lpstat(const char* option) {
    // The default's line is parsed, so its wording must not be translated.
    const std::array<std::string, 4> argv{"env", "LC_ALL=C", "lpstat", option};
    process::Options options;
    options.capture_stdout = true;
    process::Outcome out = process::run(argv, options);
    if (!out.exited_with(0)) return std::nullopt;
    return std::move(out.out);
}

}  // namespace

Destinations destinations() {
    Destinations d;
    if (!on_path("lpstat", "no printer listed")) return d;
    if (std::optional<std::string> listed = lpstat("-e")) {
        std::istringstream lines(*listed);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) d.names.push_back(line);
    }
    if (std::optional<std::string> def = lpstat("-d")) {
        constexpr std::string_view PREFIX = "system default destination: ";
        if (def->starts_with(PREFIX)) {
            std::string name = def->substr(PREFIX.size());
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            if (!name.empty()) d.default_name = std::move(name);
        }
    }
    return d;
}

std::string submit(const std::filesystem::path& file, std::string_view printer, int copies, std::string_view title) {
    // Its failure's log line says it; a line of its own would say it twice.
    if (!process::find_in_path("lp")) return missing("lp");
    const std::array<std::string, 9> argv{"lp", "-d", std::string(printer), "-n", std::to_string(copies < 1 ? 1 : copies),
                                          "-t", std::string(title), "--", file.string()};
    const process::Outcome out = process::run(argv);
    if (!out.started()) return "lp not started: " + sys::error_text(out.spawn_error);
    if (out.signal) return "lp ended by signal " + std::to_string(*out.signal);
    if (!out.exited_with(0)) return "lp refused the job (exit status " + std::to_string(out.exit_code.value_or(-1)) + ")";
    return {};
}

std::string suggested_pdf_name(std::string_view title) {
    std::string name;
    for (char c : title)
        if (c != '/' && c != '\0') name += c;
    const std::size_t first = name.find_first_not_of('-');
    name.erase(0, first == std::string::npos ? name.size() : first);
    if (name.empty()) name = "page";
    return name + ".pdf";
}

}  // namespace printer::spool
