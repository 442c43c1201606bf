// The command line, read into the run's config::StartOptions.
#pragma once

#include "config/start_options.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace main_ {

// What the command line asks for.
struct ParsedArgs {
    // parse_args picks one answer. It gives Version or Usage as soon as it meets a UTF-8 -V,
    // --version, -h or --help, and Error at the first bad argument or failed combination check. It
    // gives Run only once the whole command line has been read.
    enum class Answer : std::uint8_t {
        // options is then the parsed result, with every option absent from the command line left
        // at its StartOptions default.
        Run,      // options holds the run's options
        // The version and usage answers carry default options and an empty error. The arguments
        // after the request are never examined.
        Version,  // print the version line
        Usage,    // print the usage text
        // The message is one line, such as "unknown option: --x", "--window needs --screenshot" or
        // "--page: not a page number: abc". A bad value's non-UTF-8 bytes are sanitized first.
        Error,    // error holds the usage error's message
    };
    // A default-constructed ParsedArgs reads as a run with default options.
    Answer answer = Answer::Run;
    // Filled only for Run; the other answers leave it as constructed, so two Error results with
    // the same message compare equal.
    config::StartOptions options;
    // Empty for every answer but Error.
    std::string error;
    // Defaulted member-wise equality over answer, options and error. It relies on StartOptions
    // comparing with == itself.
    friend bool operator==(const ParsedArgs&, const ParsedArgs&) = default;
};

// Reads the arguments that follow the program's name (bytes, not necessarily UTF-8).
ParsedArgs parse_args(std::span<const std::string> args);

// The usage text, without a final line feed.
inline constexpr std::string_view USAGE = R"usage(usage: quorvin-reader [<file.pdb>] [--page N] [--scroll Y] [--follow-link N] [--follow <href>]
                      [--path <source>[#ancre]] [--dark] [--open-menu <menu>]
                      [--dialog <info|shortcuts|about|options|assoc>]
                      [--find <text>] [--settings <file>] [--fullscreen]
                      [--screenshot <out.png>] [--window WxH] [--content-only]
                      [--panel <sommaire|signets|recents>]
       quorvin-reader --version

  <file.pdb>              a vAzir document (.pdb, .prc), or a text or HTML file (.txt,
                          .htm, .log, .py…) converted in memory as Quorvin Builder does
  --screenshot <out.png> open the document, capture the 1280x800 window as PNG, quit
                          (settings: only those of --settings, read and never written)
  --window WxH            with --screenshot: size of the window (and of the capture) in
                          physical pixels, e.g. 1000x800, drawn 1 point per pixel
  --content-only          with --screenshot: show and capture the reading area only (no
                          menu, tool bar, side panel nor status bar), 1 point per pixel
  --panel <tab>           with --screenshot: show the side panel, on that tab (sommaire,
                          signets or recents)
  --settings <file>       settings file to read and write instead of the user's
  --page N                page shown (0-based; without it nor --scroll, the document
                          reopens where it was left; past the end: the last page)
  --scroll Y              start Y points down the page (default 0)
  --follow-link N         follow the N-th link (from 0) of that page first (a URL is not
                          opened during a --screenshot run; with --path, the link is looked
                          for on the page --path shows)
  --follow <href>         follow the link of the page shown (with --path, of the page it
                          shows) whose target is <href>, compared
                          exactly as the document writes it (b/p2.htm#ancre: the prefix the
                          Builder kept, the page and its anchor; case matters); only a link to
                          another document is looked for, and with --follow-link N the page
                          searched is the one that link reaches; exits with code 2 when the
                          link leads nowhere (no such link on the page, its document not
                          beside it, or not opening)
  --path <source>         show the page the document exports under <source>, at its anchor
                          when one is given (ref/43/003/016.htm#top): that name written
                          lowercase, `/` between the folders and `\` read as `/`, the bytes
                          the Builder escapes as %xx; the document must export its pages'
                          names, so the conversion needs Export all, else the run fails with
                          code 2, as it does for a page or an anchor the document does not
                          have; the name is relative to the folder of the document's start
                          page (ref/43/003/016.htm is reached when that page sits in ref/),
                          the anchor compared as the document writes it, case included, the
                          page name ignoring A-Z case; applied at the opening, so --follow-link
                          and --follow look for their link on the page it shows; not with
                          --page nor --scroll
  --dark                  start with the dark theme (vAzir's colour theme on the content)
  --open-menu <menu>      open a menu at start: fichier, edition, signets, affichage,
                          outils, fenetre or aide
  --dialog <name>         open a dialog at start: info, shortcuts, about, options
                          (Tools ▸ Options), or assoc (the proposal to open .pdb files
                          with the reader)
  --find <text>           search the document for <text>, wait for the search to end,
                          show its first hit (a --screenshot run captures it then)
  --fullscreen            start in full-screen reading (a --screenshot run keeps its
                          1280x800 window and shows the full-screen interface))usage";

}  // namespace main_
