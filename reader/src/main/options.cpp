/*
 * Turns the arguments after the program's name into StartOptions in one pass. Each UTF-8 argument
 * starting with -- is looked up in kValueOptions and in kFlags. A value option takes the following
 * argument and applies it through its own function, and a flag sets a bool field. Any other
 * argument is the document. A version or help request answers at once, the first error found ends
 * the parse, and combination_error then checks the finished options together.
 */
#include "main/options.h"

#include "sys/numbers.h"
#include "sys/unicode.h"
#include "sys/utf8.h"

#include <limits>

namespace main_ {

using config::InfoKind;
using config::MENU_KEYS;
using config::MENU_TITLES;
using config::SidebarTab;
using config::StartOptions;
using config::WindowSize;

namespace {

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// Splits at the first x or X, so 1000x800 gives 1000 by 800. Each side is a decimal number up to
// the 32-bit maximum, and a zero side is refused, so 10x0 is an error.
std::optional<WindowSize> window_size(std::string_view text) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = sys::decimal_number(text.substr(0, x), kU32);
    const auto h = sys::decimal_number(text.substr(x + 1), kU32);
    if (!w || !h || *w == 0 || *h == 0) return std::nullopt;
    return WindowSize{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::optional<std::uint8_t> menu_index(std::string_view text) {
    // Case is ignored on both sides. The argument may be a menu key or a menu title, and the index
    // is their shared position in MENU_KEYS and MENU_TITLES.
    const std::string lower = sys::lower_case(text);
    for (std::size_t i = 0; i < MENU_KEYS.size(); ++i) {
        if (lower == MENU_KEYS[i] || lower == sys::lower_case(MENU_TITLES[i])) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Sets the option's field from its value; false when the value is bad.
using Apply = bool (*)(StartOptions&, const std::string& value);

template <std::optional<std::string> StartOptions::*field>
bool set_text(StartOptions& o, const std::string& value) {
    // Text options are stored after UTF-8 sanitizing. set_path below keeps the argument's bytes as
    // they are, since a file name need not be UTF-8.
    o.*field = sys::utf8::sanitize(value);
    return true;
}

template <std::optional<std::filesystem::path> StartOptions::*field>
bool set_path(StartOptions& o, const std::string& value) {
    o.*field = std::filesystem::path(value);
    return true;
}

struct ValueOption {
    std::string_view name;
    std::string_view needs;      // the error when no value follows
    std::string_view bad;        // the bad-value error, before the value
    bool empty_is_missing;       // an empty value gets the `needs` error
    Apply apply;
};

// Each option is matched by its exact name. A repeated numeric option keeps the last value: --page
// 3 --page 5 leaves page 5, because each apply overwrites its field.
const ValueOption kValueOptions[] = {
    {"--page", "--page needs a page number", "--page: not a page number: ", false,
     [](StartOptions& o, const std::string& v) {
         const auto n = sys::decimal_number(v, kU32);
         if (n) o.page = static_cast<std::uint32_t>(*n);
         return n.has_value();
     }},
    {"--scroll", "--scroll needs a number of points", "--scroll: not a number: ", false,
     [](StartOptions& o, const std::string& v) {
         const auto n = sys::decimal_number(v, kU32);
         if (n) o.scroll = static_cast<std::uint32_t>(*n);
         return n.has_value();
     }},
    {"--follow-link", "--follow-link needs a link number", "--follow-link: not a link number: ", false,
     [](StartOptions& o, const std::string& v) {
         const auto n = sys::decimal_number(v, kU64);
         if (n) o.follow_link = *n;
         return n.has_value();
     }},
    {"--follow", "--follow needs an href, e.g. b/p2.htm#ancre", "", true, set_text<&StartOptions::follow>},
    {"--path", "--path needs a page name, e.g. ref/43/003/016.htm#ancre", "", true, set_text<&StartOptions::path>},
    {"--find", "--find needs a text to find", "", true, set_text<&StartOptions::find>},
    {"--settings", "--settings needs a file", "", false, set_path<&StartOptions::settings>},
    {"--screenshot", "--screenshot needs an output file", "", false, set_path<&StartOptions::screenshot>},
    {"--window", "--window needs a size, e.g. 1000x800", "--window: not a size WxH: ", false,
     [](StartOptions& o, const std::string& v) {
         const auto size = window_size(v);
         if (size) o.window = size;
         return size.has_value();
     }},
    {"--dialog", "--dialog needs a dialog name", "--dialog: unknown dialog: ", false,
     [](StartOptions& o, const std::string& v) {
         // info, shortcuts and about share info_dialog, so a later one replaces an earlier one.
         // options and assoc each set a field of their own.
         if (v == "info") o.info_dialog = InfoKind::Document;
         else if (v == "shortcuts") o.info_dialog = InfoKind::Shortcuts;
         else if (v == "about") o.info_dialog = InfoKind::About;
         else if (v == "options") o.dialog_options = true;
         else if (v == "assoc") o.dialog_assoc = true;
         else return false;
         return true;
     }},
    {"--panel", "--panel needs a tab name", "--panel: unknown tab: ", false,
     [](StartOptions& o, const std::string& v) {
         if (v == "signets") o.panel = SidebarTab::Signets;
         else if (v == "sommaire") o.panel = SidebarTab::Sommaire;
         else if (v == "recents") o.panel = SidebarTab::Recents;
         else return false;
         return true;
     }},
    {"--open-menu", "--open-menu needs a menu name", "--open-menu: unknown menu: ", false,
     [](StartOptions& o, const std::string& v) {
         const auto index = menu_index(v);
         if (index) o.open_menu = index;
         return index.has_value();
     }},
};

struct Flag {
    std::string_view name;
    bool StartOptions::*field;
};

const Flag kFlags[] = {
    {"--dark", &StartOptions::dark},
    {"--fullscreen", &StartOptions::fullscreen},
    {"--content-only", &StartOptions::content_only},
};

// Only the message is set; an error result carries default options.
ParsedArgs error(std::string message) { return {ParsedArgs::Answer::Error, {}, std::move(message)}; }

// The checks that look at the options together, in the order they are reported.
std::optional<std::string_view> combination_error(const StartOptions& o) {
    if (o.content_only && !o.screenshot) return "--content-only needs --screenshot";
    if (o.window && !o.screenshot) return "--window needs --screenshot";
    if (o.panel && !o.screenshot) return "--panel needs --screenshot";
    if (o.panel && o.content_only) return "--panel cannot be combined with --content-only";
    if (o.path && o.page) return "--path cannot be combined with --page";
    // A scroll counts as given only when it is non-zero, so --path with --scroll 0 passes this
    // check.
    if (o.path && o.scroll != 0) return "--path cannot be combined with --scroll";
    if (o.path && !o.document) return "--path needs a document to open";
    if (o.follow && !o.document) return "--follow needs a document to open";
    return std::nullopt;
}

}  // namespace

ParsedArgs parse_args(std::span<const std::string> args) {
    StartOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Bytes that are no text can only name a file.
        const bool is_text = sys::utf8::is_valid(arg);
        if (is_text) {
            // These answer before any later argument is looked at: --version --bogus gives the
            // version, while --bogus --version gives the unknown-option error.
            if (arg == "-V" || arg == "--version") return {ParsedArgs::Answer::Version, {}, {}};
            if (arg == "-h" || arg == "--help") return {ParsedArgs::Answer::Usage, {}, {}};
        }
        if (is_text && arg.starts_with("--")) {
            bool known = false;
            for (const ValueOption& opt : kValueOptions) {
                if (arg != opt.name) continue;
                known = true;
                // The next argument is the value, whatever it looks like.
                if (i + 1 == args.size() || (opt.empty_is_missing && args[i + 1].empty()))
                    return error(std::string(opt.needs));
                const std::string& value = args[++i];
                // The rejected value is sanitized before it goes into the message, which is text.
                if (!opt.apply(o, value)) return error(std::string(opt.bad) + sys::utf8::sanitize(value));
                break;
            }
            for (const Flag& flag : kFlags) {
                if (arg != flag.name) continue;
                known = true;
                // A flag may be given more than once; a repeat only sets its field again.
                o.*flag.field = true;
            }
            if (!known) return error("unknown option: " + arg);
            continue;
        }
        // Anything else is taken as the document, including a single-dash word like -x or
        // non-UTF-8 bytes starting with --. A second such argument is an error.
        if (o.document) return error("only one document can be opened");
        o.document = std::filesystem::path(arg);
    }
    // The result is Run only when every argument parsed and no combination check failed. Otherwise
    // the first failing check, in combination_error's order, is reported.
    if (auto message = combination_error(o)) return error(std::string(*message));
    return {ParsedArgs::Answer::Run, std::move(o), {}};
}

}  // namespace main_
