// The print dialog: the printer (or a PDF file) and the number of copies, asked through zenity or
// kdialog like the file-open dialog. Printer names and answers are values, never shell text.
#pragma once

#include "process/process.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialogs {

// The destination offered beside the printers: a PDF file chosen next.
inline constexpr std::string_view SAVE_AS_PDF = "Enregistrer en PDF…";

struct PrintChoice {
    enum class Kind : std::uint8_t { Chosen, Cancelled, Failed, NoBackend };
    Kind kind = Kind::Failed;
    std::optional<std::string> printer;  // none: save as `pdf_file`
    std::filesystem::path pdf_file;
    int copies = 1;
};

// The printers offered: the spooler's, the default first, then SAVE_AS_PDF. A name that would
// not survive the dialog's own list syntax ("|", a line break) is left out.
std::vector<std::string> print_destinations(const std::vector<std::string>& printers,
                                            const std::optional<std::string>& default_printer);

// Argument vectors of the two programs (`attach`: the X11 window that owns the dialog).
std::vector<std::string> zenity_print_arguments(const std::vector<std::string>& destinations,
                                                std::optional<std::uint64_t> attach);
std::vector<std::string> zenity_save_arguments(std::string_view suggested, std::optional<std::uint64_t> attach);

// Copies typed by the person: 1 to 999, anything else 1.
int parse_copies(std::string_view text);

// Shows the dialog and, for a PDF, the save dialog with `suggested_pdf_name`; `wait` is called
// while they are shown.
PrintChoice print_dialog(const std::vector<std::string>& printers, const std::optional<std::string>& default_printer,
                         std::string_view suggested_pdf_name, std::optional<std::uint64_t> attach = {},
                         const process::WaitCallback& wait = {});

}  // namespace dialogs
