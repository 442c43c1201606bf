// Command lines of any bytes (arguments split at NUL): the parser must not
// crash, must give the same answer twice, and a run it accepts must pass every
// check it promises.
#include "main/options.h"
#include "sys/utf8.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Aborting makes libFuzzer keep the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// An absent text passes; a present one must be non-empty and unchanged by sanitize.
bool valid_text(const std::optional<std::string>& text) {
    return !text || (!text->empty() && sys::utf8::sanitize(*text) == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string arg;
    // A NUL ends an argument: "a\0b" gives "a" and "b", "a\0" gives "a" and "", and empty input
    // gives no arguments.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) args.push_back(std::move(arg));

    const main_::ParsedArgs first = main_::parse_args(args);
    // A second parse of the same arguments must compare equal to the first.
    check(main_::parse_args(args) == first);
    using Answer = main_::ParsedArgs::Answer;
    if (first.answer == Answer::Error) {
        check(!first.error.empty() && sys::utf8::sanitize(first.error) == first.error);
        return 0;
    }
    check(first.error.empty());
    if (first.answer != Answer::Run) return 0;
    const config::StartOptions& o = first.options;
    // Each option below is only accepted together with the ones it depends on, such as screenshot
    // for content_only, window and panel.
    check(!o.content_only || o.screenshot);
    check(!o.window || (o.screenshot && o.window->width >= 1 && o.window->height >= 1));
    check(!o.panel || (o.screenshot && !o.content_only));
    check(!o.path || (!o.page && o.scroll == 0 && o.document));
    check(!o.follow || o.document);
    check(valid_text(o.follow) && valid_text(o.path) && valid_text(o.find));
    check(!o.open_menu || *o.open_menu < config::MENU_TITLES.size());
    return 0;
}
