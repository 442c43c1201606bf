/*
 * Shows a file-open dialog by running zenity or kdialog as a child process and reading the chosen
 * path from its standard output. dialog_backend picks the program from PATH and the desktop name.
 * zenity_arguments or kdialog_arguments turn the filters into that program's argument vector.
 * open_file_dialog runs it and maps the exit status and output to an OpenOutcome, which starts out
 * as Failed.
 */
#include "dialogs/dialogs.h"

#include "sys/sys.h"

namespace dialogs {

namespace {

std::string patterns(const FileFilter& f) {
    std::string out;
    for (const std::string_view ext : f.extensions) {
        if (!out.empty()) out += ' ';
        out += ext == "*" ? std::string("*") : "*." + std::string(ext);
    }
    return out;
}

// Splits the value at each ':' and compares every piece exactly. So "ubuntu:KDE" matches, but
// "kde" and "KDE-x" do not.
bool kde_desktop(const std::optional<std::string>& desktop) {
    if (!desktop) return false;
    // A colon-separated list, e.g. "KDE" or "ubuntu:KDE".
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = desktop->find(':', start);
        if (desktop->substr(start, end == std::string::npos ? std::string::npos : end - start) == "KDE") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

}  // namespace

Backend dialog_backend(const sys::EnvReader& env) {
    // An empty reader falls back to the process environment.
    const sys::EnvReader read = env ? env : sys::EnvReader(&sys::env);
    const bool zenity = process::find_in_path("zenity", read).has_value();
    const bool kdialog = process::find_in_path("kdialog", read).has_value();
    // kdialog wins only on a KDE desktop; elsewhere zenity is preferred, and kdialog is used only
    // when zenity is missing.
    if (kdialog && kde_desktop(read("XDG_CURRENT_DESKTOP"))) return Backend::Kdialog;
    if (zenity) return Backend::Zenity;
    return kdialog ? Backend::Kdialog : Backend::None;
}

std::vector<std::string> zenity_arguments(std::span<const FileFilter> filters) {
    std::vector<std::string> args{"zenity", "--file-selection"};
    // zenity selects the first filter given.
    for (const FileFilter& f : filters) args.push_back("--file-filter=" + std::string(f.name) + " | " + patterns(f));
    return args;
}

std::vector<std::string> kdialog_arguments(std::span<const FileFilter> filters) {
    std::string filter;
    for (const FileFilter& f : filters) {
        // Each filter becomes "Name (*.a *.b)", and the filters are joined with ";;".
        if (!filter.empty()) filter += ";;";
        filter += std::string(f.name) + " (" + patterns(f) + ")";
    }
    // An empty start folder leaves the choice to the dialog.
    return {"kdialog", "--getopenfilename", "", filter};
}

OpenOutcome open_file_dialog(std::span<const FileFilter> filters, const process::WaitCallback& wait) {
    OpenOutcome outcome;
    const Backend backend = dialog_backend();
    if (backend == Backend::None) {
        outcome.kind = OpenOutcome::Kind::NoBackend;
        return outcome;
    }
    const std::vector<std::string> args =
        backend == Backend::Zenity ? zenity_arguments(filters) : kdialog_arguments(filters);
    process::Outcome run = process::run(args, {.capture_stdout = true, .wait = wait});
    // Exit status 1 counts as the person cancelling, and is checked before the output is looked
    // at.
    if (run.exited_with(1)) {
        outcome.kind = OpenOutcome::Kind::Cancelled;
        return outcome;
    }
    // The path is data: only the line feed that ends the answer goes.
    std::string& out = run.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // Any other exit status, an empty answer, or a NUL byte in the answer leaves the default
    // Failed kind.
    if (!run.exited_with(0) || out.empty() || out.find('\0') != std::string::npos) return outcome;
    outcome.kind = OpenOutcome::Kind::Chosen;
    outcome.path = std::filesystem::path(std::move(out));
    return outcome;
}

}  // namespace dialogs
