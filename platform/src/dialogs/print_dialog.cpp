/*
 * Asks for a print destination through zenity or kdialog. The destination list is built from the
 * spooler's printers plus the save-as-PDF entry and offered in a combo box. After that comes
 * either a copies question or a save dialog. Every child's answer goes through answer_line, which
 * tells cancelling (exit 1) apart from failure, and only a name from the offered list is accepted.
 * zenity asks for the printer and the copies in one form that answers on two lines, while kdialog
 * needs a second dialog for the copies.
 */
#include "dialogs/print_dialog.h"

#include "dialogs/dialogs.h"

#include <algorithm>
#include <charconv>

namespace dialogs {

namespace {

constexpr std::string_view TITLE = "Imprimer la page";

// Keeps a name only when it is non-empty, holds no '|' or line break, and does not start with '-'.
// The names are joined by '|' for zenity and passed as separate arguments to kdialog, where a
// leading '-' would look like an option.
bool listable(std::string_view name) {
    return !name.empty() && name.find_first_of("|\n\r") == std::string_view::npos && name.front() != '-';
}

// The window id goes in decimal, so 12345 gives "--attach=12345"; with no id, nothing is added.
void add_attach(std::vector<std::string>& args, std::optional<std::uint64_t> attach) {
    if (attach) args.push_back("--attach=" + std::to_string(*attach));
}

// The answer's first line, or none when the program did not answer as asked.
std::optional<std::string> answer_line(process::Outcome& run, bool& cancelled) {
    // The cancelled flag is set from exit status 1 before anything else, and callers read it only
    // when no line comes back.
    cancelled = run.exited_with(1);
    if (!run.exited_with(0) || run.out.find('\0') != std::string::npos) return std::nullopt;
    std::string& out = run.out;
    // Only the final line feed is dropped; any line feeds inside the answer stay.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Built from PrintChoice's defaults: Failed, no printer, an empty path and one copy.
PrintChoice failed() { return {}; }
PrintChoice cancelled() { return {PrintChoice::Kind::Cancelled, std::nullopt, {}, 1}; }

}  // namespace

std::vector<std::string> print_destinations(const std::vector<std::string>& printers,
                                            const std::optional<std::string>& default_printer) {
    std::vector<std::string> out;
    // The default printer comes first, then the rest in the spooler's order, skipping names
    // already listed; SAVE_AS_PDF always comes last, so the list is never empty. For example,
    // printers {"A","B"} with default "B" give {"B","A",SAVE_AS_PDF}.
    if (default_printer && listable(*default_printer)) out.push_back(*default_printer);
    for (const std::string& p : printers)
        if (listable(p) && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    out.emplace_back(SAVE_AS_PDF);
    return out;
}

std::vector<std::string> zenity_print_arguments(const std::vector<std::string>& destinations,
                                                std::optional<std::uint64_t> attach) {
    std::string values;
    for (const std::string& d : destinations) {
        if (!values.empty()) values += '|';
        values += d;
    }
    // With the separator set to a line feed, zenity prints the combo value and the entry on
    // separate lines, and print_dialog splits them at the first line feed.
    std::vector<std::string> args{"zenity", "--forms", "--title=" + std::string(TITLE), "--text=" + std::string(TITLE),
                                  "--separator=\n", "--add-combo=Imprimante", "--combo-values=" + values,
                                  "--add-entry=Copies"};
    add_attach(args, attach);
    return args;
}

std::vector<std::string> zenity_save_arguments(std::string_view suggested, std::optional<std::uint64_t> attach) {
    std::vector<std::string> args{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                  "--title=Enregistrer en PDF", "--filename=" + std::string(suggested),
                                  "--file-filter=PDF | *.pdf"};
    add_attach(args, attach);
    return args;
}

// Trims leading and trailing spaces; the whole rest must then be a decimal number from 1 to 999.
// So " 3 " gives 3, while "0", "1000", "-2", "3x" and "" all give 1.
int parse_copies(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || n < 1 || n > 999) return 1;
    return n;
}

PrintChoice print_dialog(const std::vector<std::string>& printers, const std::optional<std::string>& default_printer,
                         std::string_view suggested_pdf_name, std::optional<std::uint64_t> attach,
                         const process::WaitCallback& wait) {
    const Backend backend = dialog_backend();
    if (backend == Backend::None) return {PrintChoice::Kind::NoBackend, std::nullopt, {}, 1};
    const std::vector<std::string> destinations = print_destinations(printers, default_printer);
    const process::Options options{.capture_stdout = true, .wait = wait};
    bool was_cancelled = false;

    std::string printer;
    int copies = 1;
    if (backend == Backend::Zenity) {
        process::Outcome run = process::run(zenity_print_arguments(destinations, attach), options);
        const std::optional<std::string> line = answer_line(run, was_cancelled);
        if (!line) return was_cancelled ? cancelled() : failed();
        // The first line is the printer; when the answer has no line feed, copies stays 1.
        const std::size_t cut = line->find('\n');
        printer = line->substr(0, cut);
        if (cut != std::string::npos) copies = parse_copies(std::string_view(*line).substr(cut + 1));
    } else {
        std::vector<std::string> args{"kdialog", "--title", std::string(TITLE), "--combobox", "Imprimante :"};
        args.insert(args.end(), destinations.begin(), destinations.end());
        // destinations is never empty, so front() is defined; it is the default printer whenever
        // that one was listable.
        args.insert(args.end(), {"--default", destinations.front()});
        // The --attach pair goes straight after the program name, ahead of every other option.
        if (attach) args.insert(args.begin() + 1, {"--attach", std::to_string(*attach)});
        process::Outcome run = process::run(args, options);
        const std::optional<std::string> line = answer_line(run, was_cancelled);
        if (!line) return was_cancelled ? cancelled() : failed();
        printer = *line;
    }
    // Only a name the dialog was given is taken.
    if (std::find(destinations.begin(), destinations.end(), printer) == destinations.end()) return failed();

    if (printer != SAVE_AS_PDF) {
        if (backend == Backend::Kdialog) {
            // kdialog asks for the copies in a second dialog prefilled with "1"; cancelling this
            // one cancels the whole print.
            std::vector<std::string> args{"kdialog", "--title", std::string(TITLE), "--inputbox", "Copies :", "1"};
            if (attach) args.insert(args.begin() + 1, {"--attach", std::to_string(*attach)});
            process::Outcome run = process::run(args, options);
            const std::optional<std::string> line = answer_line(run, was_cancelled);
            if (!line) return was_cancelled ? cancelled() : failed();
            copies = parse_copies(*line);
        }
        return {PrintChoice::Kind::Chosen, printer, {}, copies};
    }

    // For the PDF entry a save dialog follows: zenity's asks before overwriting a file, and
    // kdialog's gets the suggested name and a "*.pdf" filter.
    std::vector<std::string> save =
        backend == Backend::Zenity
            ? zenity_save_arguments(suggested_pdf_name, attach)
            : std::vector<std::string>{"kdialog", "--getsavefilename", std::string(suggested_pdf_name), "*.pdf"};
    if (backend == Backend::Kdialog && attach) save.insert(save.begin() + 1, {"--attach", std::to_string(*attach)});
    process::Outcome run = process::run(save, options);
    const std::optional<std::string> path = answer_line(run, was_cancelled);
    if (!path) return was_cancelled ? cancelled() : failed();
    // An exit status of 0 with an empty line gives no file, and counts as failure.
    if (path->empty()) return failed();
    return {PrintChoice::Kind::Chosen, std::nullopt, std::filesystem::path(*path), 1};
}

}  // namespace dialogs
